// The contract every image stream keeps, run against each kind: the raw image cut into segment
// files, the compressed container (".imc", itself in segment files) and the LZ4 segment chain
// (".imz"). Segments are small, so that every case crosses segment (and chunk) borders.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/errdef.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "foundation/stream64.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

using Bytes = std::vector<uint8_t>;
// Segment size handed to every stream below; test sizes are multiples of it plus odd offsets, so
// writes and reads straddle segment borders rather than landing neatly on them.
constexpr int64_t kSeg = 65536;

// One test parameter: the fixture builds streams only through open, so every case runs unchanged
// against each kind, and the two flags switch off the checks a kind does not support.
struct StreamKind {
  const char* name;
  const char* file;  // the image's name in the scratch folder
  // Opens (AMode fmCreate: creates) the image.
  std::function<std::unique_ptr<TStream64>(const std::string& path, uint16_t AMode)> open;
  bool resizable;  // SetSize64 cuts and grows (the container only grows by writing)
  bool imageSegments;  // its segments hold image bytes (the container's hold compressed ones)
};

// gtest finds this overload and prints the kind's name in failure messages instead of the struct's
// raw bytes.
void PrintTo(const StreamKind& k, std::ostream* os) { *os << k.name; }

// Each entry passes kSeg as segment size and 0 as the last constructor argument; the Compressed
// kind also names ceLZ4. The booleans are resizable, then imageSegments.
const StreamKind kKinds[] = {
    {"RawSegmented", "img.img",
     [](const std::string& p, uint16_t m) { return std::make_unique<TBigFileStream>(p, m, kSeg, 0); }, true, true},
    {"Compressed", "img.imc",
     [](const std::string& p, uint16_t m) { return std::make_unique<TSqueezedStream>(p, m, kSeg, 0, ceLZ4); },
     false, false},
    {"LZ4Segments", "img.imz",
     [](const std::string& p, uint16_t m) { return std::make_unique<TLZ4Stream>(p, m, kSeg, 0); }, true, true},
};

// Deterministic per (n, seed): every third byte (i % 3 == 0) comes from the seeded generator and
// the rest cycle 'a'..'e' by i % 5, so i = 1 gives 'b', i = 2 gives 'c', i = 3 a random byte.
Bytes Data(size_t n, uint32_t seed) {
  Bytes v(n);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i % 3 == 0 ? rng() : 'a' + i % 5);
  return v;
}

// Prefills with 0xEE so bytes the stream never wrote stand out, then shrinks to the count Read
// returns (a negative count becomes 0), so a short read gives a shorter vector.
Bytes Read_At(TStream64& s, int64_t at, int64_t n) {
  Bytes out(static_cast<size_t>(n), 0xEE);
  EXPECT_EQ(s.Seek64(at, soBeginning), at);
  out.resize(static_cast<size_t>(std::max<int64_t>(0, s.Read(out.data(), n))));
  return out;
}

// ASSERT_* returns from this helper only; the calling test goes on after the failure is recorded.
void Write_At(TStream64& s, int64_t at, const Bytes& b) {
  ASSERT_EQ(s.Seek64(at, soBeginning), at);
  ASSERT_EQ(s.Write(b.data(), static_cast<int64_t>(b.size())), static_cast<int64_t>(b.size()));
}

// Each test gets its own ScratchDir, so the image path is fresh per test; Create opens with
// fmCreate, Open defaults to fmOpenRead.
class StreamContract : public ::testing::TestWithParam<StreamKind> {
 protected:
  std::unique_ptr<TStream64> Create() { return GetParam().open(Path(), fmCreate); }
  std::unique_ptr<TStream64> Open(uint16_t mode = fmOpenRead) { return GetParam().open(Path(), mode); }
  std::string Path() const { return dir_ / GetParam().file; }
  // An image of n bytes of Data(n, seed), closed.
  Bytes Make_Image(size_t n, uint32_t seed = 1) {
    Bytes d = Data(n, seed);
    auto s = Create();
    Write_At(*s, 0, d);
    // Closed here so a later Open sees the finished image.
    s->Close();
    return d;
  }
  test::ScratchDir dir_;
};

// The cuts give six pieces written in order, ending at kSeg - 7 and starting at kSeg and 2 * kSeg
// + 1; after them size and position both equal 3 * 65536 + 1000 = 197608.
TEST_P(StreamContract, WritesReadBackBeforeAndAfterReopening) {
  const Bytes d = Data(3 * kSeg + 1000, 2);
  auto s = Create();
  // Pieces of odd sizes, each ending or starting at a segment border, in order.
  const int64_t cuts[] = {0, 512, kSeg - 7, kSeg, kSeg + 4096, 2 * kSeg + 1, 3 * kSeg + 1000};
  for (size_t i = 0; i + 1 < std::size(cuts); ++i)
    Write_At(*s, cuts[i], Bytes(d.begin() + cuts[i], d.begin() + cuts[i + 1]));
  EXPECT_EQ(s->Size64(), static_cast<int64_t>(d.size()));
  EXPECT_EQ(s->Position64(), static_cast<int64_t>(d.size()));
  // Read before closing, across the first border (65436..65636), to check the writer serves its
  // own unflushed data.
  EXPECT_EQ(Read_At(*s, kSeg - 100, 200), Bytes(d.begin() + kSeg - 100, d.begin() + kSeg + 100));
  s->Close();
  auto r = Open();
  EXPECT_TRUE(r->ReadOnly());
  ASSERT_EQ(r->Size64(), static_cast<int64_t>(d.size()));
  EXPECT_EQ(Read_At(*r, 0, r->Size64()), d);
  // Offsets sit on either side of each border; 3 * kSeg reads 10 of the last 1000 bytes.
  for (int64_t at : {int64_t{0}, kSeg - 1, kSeg, 2 * kSeg - 3, 3 * kSeg})
    EXPECT_EQ(Read_At(*r, at, 10), Bytes(d.begin() + at, d.begin() + at + 10)) << at;
}

// The 5000-byte patch covers 63036..68036, crossing the first border; it is mirrored into d so the
// expected image matches.
TEST_P(StreamContract, OverwritesAcrossABorderKeepTheBytesAround) {
  Bytes d = Make_Image(2 * kSeg + 300, 3);
  {
    auto s = Open(fmOpenReadWrite);
    const Bytes patch(5000, 0xA7);
    Write_At(*s, kSeg - 2500, patch);
    std::copy(patch.begin(), patch.end(), d.begin() + kSeg - 2500);
    EXPECT_EQ(s->Size64(), static_cast<int64_t>(d.size())) << "an overwrite inside the image keeps its size";
    s->Close();
  }
  auto r = Open();
  EXPECT_EQ(Read_At(*r, 0, r->Size64()), d);
}

TEST_P(StreamContract, ReadsAtAndPastTheEndBringNoOldData) {
  const Bytes d = Make_Image(kSeg + 700, 4);
  auto r = Open();
  const int64_t size = r->Size64();
  // With size 66236: at size - 10 ten bytes are inside; at size and beyond none. Every byte past
  // them must be 0, so leftover 0xEE fill or stale buffer data fails; std::min keeps the d
  // iterator in range.
  for (int64_t at : {size - 10, size, size + 1, size + 5 * kSeg}) {
    Bytes got = Read_At(*r, at, 64);
    const int64_t inside = std::clamp<int64_t>(size - at, 0, 64);
    ASSERT_GE(static_cast<int64_t>(got.size()), inside) << at;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + inside, d.begin() + std::min(at, size))) << at;
    for (size_t i = static_cast<size_t>(inside); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << at << "+" << i;
  }
}

TEST_P(StreamContract, SeekRules) {
  Make_Image(1000, 5);
  auto r = Open();
  EXPECT_EQ(r->Seek64(100, soBeginning), 100);
  EXPECT_EQ(r->Seek64(50, soCurrent), 150);
  EXPECT_EQ(r->Seek64(-10, soEnd), 990);
  EXPECT_EQ(r->Seek64(5000, soEnd), 6000) << "seeking beyond the size is allowed";
  EXPECT_EQ(r->Size64(), 1000) << "and changes nothing";
  // Origin 7 is none of soBeginning, soCurrent, soEnd.
  EXPECT_EQ(r->Seek64(10, 7), -1) << "an unknown origin";
  EXPECT_EQ(r->Position64(), 6000) << "leaves the position alone";
  EXPECT_EQ(r->Seek64(-1, soBeginning), -1) << "a negative result";
  EXPECT_EQ(r->Position64(), 0) << "puts the position at 0";
  // 1000 + INT64_MAX overflows int64_t.
  EXPECT_EQ(r->Seek64(INT64_MAX, soEnd), -1) << "an overflow";
}

// For the container the segment sizes are compressed bytes, so the sum is compared with Size64
// only when imageSegments; one index past the last segment must give an empty name.
TEST_P(StreamContract, SegmentsAccountForEveryByte) {
  const Bytes d = Make_Image(2 * kSeg + 123, 6);
  auto r = Open();
  int64_t sum = 0;
  for (int64_t i = 0; i < r->Segment_Count(); ++i) {
    EXPECT_NE(r->GetSegmentName(i), "") << i;
    sum += r->GetSegmentSize(i);
  }
  if (GetParam().imageSegments) {
    EXPECT_EQ(sum, r->Size64()) << "segment sizes are image bytes";
  }
  EXPECT_GT(r->Segment_Count(), 1);
  EXPECT_EQ(r->GetSegmentName(r->Segment_Count()), "");
}

// Compares what dir_.Get returns for the image's name before and after a read-only session; a
// write must report 0 bytes and SetSize64 must throw.
TEST_P(StreamContract, ReadOnlyStreamsChangeNothing) {
  const Bytes d = Make_Image(kSeg + 10, 7);
  const Bytes before = dir_.Get(GetParam().file);
  {
    auto r = Open();
    const Bytes junk(100, 0x11);
    r->Seek64(5, soBeginning);
    EXPECT_EQ(r->Write(junk.data(), 100), 0);
    if (GetParam().resizable) {
      EXPECT_THROW(r->SetSize64(10), EStreamError);
    }
    r->Close();
  }
  EXPECT_EQ(dir_.Get(GetParam().file), before);
}

// 195608 bytes are cut to 65636 (position follows to the new size), then grown to 131122, so
// 131122 - 65636 = 65486 = kSeg - 50 zero bytes follow the kept data.
TEST_P(StreamContract, ResizingCutsAndGrowsWithZeros) {
  if (!GetParam().resizable) GTEST_SKIP() << "the size only grows by writing";
  const Bytes d = Make_Image(3 * kSeg - 1000, 8);
  {
    auto s = Open(fmOpenReadWrite);
    s->SetSize64(kSeg + 100);  // drops the last segments
    EXPECT_EQ(s->Size64(), kSeg + 100);
    EXPECT_EQ(s->Position64(), kSeg + 100);
    s->SetSize64(2 * kSeg + 50);  // the bytes cut off come back as zeros
    EXPECT_EQ(s->Size64(), 2 * kSeg + 50);
    EXPECT_THROW(s->SetSize64(-1), EStreamError);
    s->Close();
  }
  auto r = Open();
  ASSERT_EQ(r->Size64(), 2 * kSeg + 50);
  EXPECT_EQ(Read_At(*r, 0, kSeg + 100), Bytes(d.begin(), d.begin() + kSeg + 100));
  EXPECT_EQ(Read_At(*r, kSeg + 100, kSeg - 50), Bytes(kSeg - 50, 0));
}

// Names tests after param.name, e.g. Kinds/StreamContract.SeekRules/RawSegmented.
INSTANTIATE_TEST_SUITE_P(Kinds, StreamContract, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<StreamKind>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace rq
