#include "foundation/stlz4.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <memory>
#include <limits>
#include <optional>
#include <vector>

#include "foundation/errdef.h"
#include "support/faulty_fs.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

constexpr int64_t S = 65536;  // a small segment size keeps the files tiny
using Bytes = std::vector<uint8_t>;

// Bytes that compress somewhat (runs of text) but never repeat at a power-of-two distance, so a
// piece taken from the wrong place of a buffer shows.
Bytes Pattern(size_t n, uint32_t seed) {
  Bytes v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    if (i % 7 == 0) x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    v[i] = static_cast<uint8_t>(i % 7 < 3 ? 'a' + x % 26 : x >> (8 * (i % 4)));
  }
  return v;
}

// A segment file made independently of the stream: "IMZ ", L, then one LZ4 block of data.
Bytes Encode(const Bytes& data, std::optional<uint32_t> declared = std::nullopt) {
  Bytes out(8 + static_cast<size_t>(LZ4_compressBound(static_cast<int>(data.size()))));
  std::memcpy(out.data(), "IMZ ", 4);
  uint32_t L = declared.value_or(static_cast<uint32_t>(data.size()));
  for (int b = 0; b < 4; ++b) out[4 + b] = static_cast<uint8_t>(L >> (8 * b));
  int c = LZ4_compress_default(reinterpret_cast<const char*>(data.data()), reinterpret_cast<char*>(out.data() + 8),
                               static_cast<int>(data.size()), static_cast<int>(out.size() - 8));
  out.resize(8 + static_cast<size_t>(c));
  return out;
}

// The data of a segment file, checked to be "IMZ " + L + a block that fills the rest of the file
// and decompresses to exactly L bytes ("IMZ~" in segment 0 while its writer has the image open).
Bytes Decode(const Bytes& file) {
  EXPECT_GE(file.size(), 8u);
  if (file.size() < 8) return {};
  EXPECT_TRUE(std::memcmp(file.data(), "IMZ ", 4) == 0 || std::memcmp(file.data(), "IMZ~", 4) == 0);
  uint32_t L = file[4] | file[5] << 8 | file[6] << 16 | static_cast<uint32_t>(file[7]) << 24;
  Bytes out(L);
  int got = LZ4_decompress_safe(reinterpret_cast<const char*>(file.data() + 8), reinterpret_cast<char*>(out.data()),
                                static_cast<int>(file.size() - 8), static_cast<int>(L));
  EXPECT_EQ(got, static_cast<int>(L)) << "the block does not end where the file ends";
  return out;
}

Bytes Slice(const Bytes& v, int64_t from, int64_t n) { return Bytes(v.begin() + from, v.begin() + from + n); }

Bytes Read_Back(TStream64& s, int64_t from, int64_t count) {
  Bytes out(static_cast<size_t>(count));
  s.Seek64(from, soBeginning);
  out.resize(static_cast<size_t>(s.Read(out.data(), count)));
  return out;
}

TEST(LZ4Stream, WritesAcrossBordersRoundTrip) {
  test::ScratchDir dir;
  const Bytes data = Pattern(2 * S + 5000, 1);
  {
    TLZ4Stream s(dir / "disk.imz", fmCreate, S, static_cast<int64_t>(data.size()));
    s.WriteBuffer(data.data(), 1536);                    // sectors, as image copies write
    s.WriteBuffer(data.data() + 1536, 40000);            // more than one write piece
    s.WriteBuffer(data.data() + 41536, S + 10000);       // more than a segment
    s.WriteBuffer(data.data() + 41536 + S + 10000, static_cast<int64_t>(data.size()) - 41536 - S - 10000);
    EXPECT_EQ(Read_Back(s, S - 100, 200), Slice(data, S - 100, 200));  // before anything is closed
    EXPECT_EQ(s.Size64(), static_cast<int64_t>(data.size()));
    s.Close();
  }
  const struct { const char* name; int64_t from, length; } files[] = {
      {"disk.imz", 0, S}, {"disk.001", S, S}, {"disk.002", 2 * S, 5000}};
  for (const auto& f : files) EXPECT_EQ(Decode(dir.Get(f.name)), Slice(data, f.from, f.length)) << f.name;

  TLZ4Stream r(dir / "disk.imz", fmOpenRead, 12345, 0);  // the segment size comes from the header
  EXPECT_TRUE(r.ReadOnly());
  EXPECT_EQ(r.Segment_Size_Setting(), S);
  ASSERT_EQ(r.Segment_Count(), 3);
  EXPECT_EQ(r.Size64(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(r.GetSegmentSize(1), S);
  EXPECT_EQ(r.GetSegmentSize(2), 5000);
  EXPECT_EQ(r.GetSegmentName(2), dir / "disk.002");
  EXPECT_EQ(r.GetSegmentName(3), "");
  EXPECT_EQ(r.Info(), dir / "disk.imz");
  EXPECT_EQ(Read_Back(r, 0, static_cast<int64_t>(data.size())), data);
  EXPECT_EQ(Read_Back(r, 2 * S - 3, 6), Slice(data, 2 * S - 3, 6));
  // Reads are not clipped at the size: the last segment reads as zeros behind its data.
  EXPECT_EQ(Read_Back(r, 2 * S + 4990, 20), [&] {
    Bytes e = Slice(data, 2 * S + 4990, 10);
    e.resize(20, 0);
    return e;
  }());
  EXPECT_EQ(Read_Back(r, 3 * S - 5, 100).size(), 5u);  // behind the last segment nothing comes
  r.Seek64(S + 1, soBeginning);
  EXPECT_EQ(r.Current_Segment_Name(), dir / "disk.001");
}

TEST(LZ4Stream, SwitchingSegmentsWritesBackAndRewritesShrink) {
  test::ScratchDir dir;
  const Bytes noisy = Pattern(S, 2);
  TLZ4Stream s(dir / "w.imz", fmCreate, S, 0);
  s.WriteBuffer(noisy.data(), S);
  s.WriteBuffer(noisy.data(), 100);  // into segment 1: segment 0 is written back now
  EXPECT_EQ(Decode(dir.Get("w.imz")), noisy);
  EXPECT_TRUE(dir.Get("w.001").empty());
  EXPECT_EQ(Read_Back(s, 10, 10), Slice(noisy, 10, 10));  // reading segment 0 writes segment 1 back
  EXPECT_EQ(Decode(dir.Get("w.001")), Slice(noisy, 0, 100));

  size_t before = dir.Get("w.imz").size();
  const Bytes zeros(S, 0);
  s.Seek64(0, soBeginning);
  s.WriteBuffer(zeros.data(), S);
  s.Flush();  // Flush writes the segment in memory
  Bytes file = dir.Get("w.imz");
  EXPECT_LT(file.size(), before / 10);
  EXPECT_EQ(Decode(file), zeros);  // cut behind the new block
  s.Close();

  TLZ4Stream r(dir / "w.imz", fmOpenReadWrite, S, 0);
  EXPECT_EQ(r.Size64(), S + 100);
  EXPECT_EQ(Read_Back(r, 0, S + 100), [&] {
    Bytes e = zeros;
    e.insert(e.end(), noisy.begin(), noisy.begin() + 100);
    return e;
  }());
}

TEST(LZ4Stream, SkippedSegmentsAreWrittenAsFullZeroSegments) {
  for (bool bySetSize : {false, true}) {
    SCOPED_TRACE(bySetSize ? "grown by SetSize64" : "written beyond the end");
    test::ScratchDir dir;
    const Bytes head = {7, 8, 9};
    {
      TLZ4Stream s(dir / "g.imz", fmCreate, S, 0);
      s.WriteBuffer(head.data(), 3);
      if (bySetSize) {
        s.SetSize64(3 * S + 8);
        EXPECT_EQ(s.Position64(), 3 * S + 8);
      } else {
        s.Seek64(3 * S + 5, soBeginning);
        s.WriteBuffer(head.data(), 3);
      }
      EXPECT_EQ(s.Size64(), 3 * S + 8);
      s.Close();
    }
    for (const char* name : {"g.001", "g.002"}) {
      Bytes file = dir.Get(name);
      EXPECT_LT(file.size(), 1000u) << name;
      EXPECT_EQ(Decode(file), Bytes(S, 0)) << name;
    }
    Bytes expected(3 * S + 8, 0);
    std::copy(head.begin(), head.end(), expected.begin());
    if (!bySetSize) std::copy(head.begin(), head.end(), expected.begin() + 3 * S + 5);
    EXPECT_EQ(Decode(dir.Get("g.imz")), Slice(expected, 0, S));  // the short first segment was filled

    TLZ4Stream r(dir / "g.imz", fmOpenRead, S, 0);
    EXPECT_EQ(r.Segment_Count(), 4);
    EXPECT_EQ(r.Size64(), 3 * S + 8);
    EXPECT_EQ(Read_Back(r, 0, 3 * S + 8), expected);
  }
}

TEST(LZ4Stream, NeverWrittenBytesReadAsZeros) {
  test::ScratchDir dir;
  const Bytes noisy = Pattern(S, 3);
  const Bytes tail = {1, 2, 3, 4};
  {
    TLZ4Stream s(dir / "z.imz", fmCreate, S, 0);
    s.WriteBuffer(noisy.data(), S);       // the segment buffer is full of noise now
    s.Seek64(S + 100, soBeginning);       // skip forward inside the next segment
    s.WriteBuffer(tail.data(), 4);
    EXPECT_EQ(Read_Back(s, S, 104), [&] {
      Bytes e(100, 0);
      e.insert(e.end(), tail.begin(), tail.end());
      return e;
    }());
    s.Close();
  }
  Bytes second = Decode(dir.Get("z.001"));
  ASSERT_EQ(second.size(), 104u);
  EXPECT_EQ(Slice(second, 0, 100), Bytes(100, 0));
  TLZ4Stream r(dir / "z.imz", fmOpenRead, S, 0);
  EXPECT_EQ(Read_Back(r, 0, S), noisy);
  EXPECT_EQ(Read_Back(r, S, 200), [&] {  // after the noisy segment, behind L as well
    Bytes e(100, 0);
    e.insert(e.end(), tail.begin(), tail.end());
    e.resize(200, 0);
    return e;
  }());
}

// Shrinking leaves the old bytes in the buffer behind the new end; whether the segment is then
// written past a gap, grown by filling or just read, they must come back as zeros.
TEST(LZ4Stream, BytesCutOffByAShrinkComeBackAsZeros) {
  const Bytes noisy = Pattern(S, 9);
  const Bytes tail = {5, 6, 7};
  Bytes expected(S, 0);
  std::copy_n(noisy.begin(), 100, expected.begin());
  std::copy(tail.begin(), tail.end(), expected.begin() + 200);
  for (bool grow : {false, true}) {
    SCOPED_TRACE(grow ? "then grown into the next segment" : "then written past a gap");
    test::ScratchDir dir;
    {
      TLZ4Stream s(dir / "k.imz", fmCreate, S, 0);
      s.WriteBuffer(noisy.data(), S);
      s.SetSize64(100);  // the same segment stays in memory
      EXPECT_EQ(Read_Back(s, 90, 20), [&] {
        Bytes e = Slice(noisy, 90, 10);
        e.resize(20, 0);
        return e;
      }());
      s.Seek64(200, soBeginning);
      s.WriteBuffer(tail.data(), 3);
      EXPECT_EQ(Read_Back(s, 0, S), expected);
      if (grow) s.SetSize64(S + 10);  // segment 0 is filled to its full length
      s.Close();
    }
    Bytes first = Decode(dir.Get("k.imz"));
    EXPECT_EQ(first.size(), grow ? size_t{S} : 203u);
    first.resize(S, 0);
    EXPECT_EQ(first, expected);
  }
}

struct OpenCase {
  const char* title;
  std::vector<std::pair<const char*, int64_t>> files;  // name and data length; the first is opened
  std::vector<std::optional<const char*>> picks;       // answers of the segment picker
  int64_t segments;
  int64_t size;
  int64_t segmentSize;
};

TEST(LZ4Stream, OpeningRules) {
  const OpenCase cases[] = {
      {"single file, .001 not asked for", {{"d.imz", 100}}, {}, 1, 100, 100},
      {"short follow-on ends", {{"d.imz", S}, {"d.001", 10}, {"d.002", S}}, {}, 2, S + 10, S},
      {"whole segments, nothing asked", {{"d.imz", S}, {"d.001", S}}, {}, 2, 2 * S, S},
      {"missing .002 asked, Cancel", {{"d.imz", S}, {"d.001", S}, {"d.003", 9}}, {std::nullopt}, 2, 2 * S, S},
      {"missing .002 picked", {{"d.imz", S}, {"d.001", S}, {"d.003", 9}, {"p.x", S}, {"p.003", 9}}, {"p.x"}, 4,
       3 * S + 9, S},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    test::ScratchDir dir;
    uint32_t seed = 10;
    for (const auto& [name, size] : c.files) dir.Put(name, Encode(Pattern(static_cast<size_t>(size), seed++)));
    test::ScriptedUi ui;  // strict: a question nobody scripted fails the test
    for (const auto& p : c.picks) ui.Answer_Path(p ? std::optional<std::string>(dir / *p) : std::nullopt);
    TLZ4Stream s(dir / c.files[0].first, fmOpenRead, S, 0);
    EXPECT_EQ(s.Segment_Count(), c.segments);
    EXPECT_EQ(s.Size64(), c.size);
    EXPECT_EQ(s.Segment_Size_Setting(), c.segmentSize);
    for (const auto& call : ui.Calls()) EXPECT_EQ(call.Title, "Select multiple image file segment 'd.002'");
    // The picked segment continues under its own name.
    if (c.segments == 4) {
      EXPECT_EQ(Read_Back(s, 3 * S, 9), Pattern(9, 14));
    }
  }
}

TEST(LZ4Stream, BadHeadersAreRefusedAtOpening) {
  Bytes badMagic = Encode(Pattern(100, 1));
  badMagic[2] = 'C';
  Bytes zeroLength = Encode({}, 0);
  Bytes huge = Encode(Pattern(100, 1), 0x7FFFFFF0u);  // a tiny block claiming 2 GiB
  const std::string hugeText =
      "IMZ header error: length 2147483632 does not fit a block of " + std::to_string(huge.size() - 8) + " bytes";
  const struct { const char* title; Bytes first; std::optional<Bytes> second; const char* bad; std::string text; } cases[] = {
      {"under 8 bytes", {'I', 'M', 'Z', ' ', 1}, {}, "h.imz", "Size is less than 8"},
      {"created, never written", {}, {}, "h.imz", "Size is less than 8"},
      {"bad magic", badMagic, {}, "h.imz", "IMZ header error: FileRead failure"},
      {"length 0", zeroLength, {}, "h.imz", "IMZ header error: length 0"},
      {"length its block cannot hold", huge, {}, "h.imz", hugeText},
      {"follow-on longer than a segment", Encode(Bytes(S, 0)), Encode(Bytes(S + 1, 0)), "h.001",
       "IMZ header error: length 65537 exceeds the segment size 65536"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    test::ScratchDir dir;
    dir.Put("h.imz", c.first);
    if (c.second) dir.Put("h.001", *c.second);
    try {
      TLZ4Stream s(dir / "h.imz", fmOpenRead, S, 0);
      ADD_FAILURE() << "opened";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message(), "'" + dir / c.bad + "' contains no valid header. " + c.text + ".");
    }
  }
  uint32_t L = 5;
  std::string text;
  EXPECT_FALSE(TLZ4Stream::Check_LZ4_Header(-1, L, text));
  EXPECT_EQ(text, "IMZ header error: invalid handle");
}

TEST(LZ4Stream, HostileBlocksAreRefusedWhenLoaded) {
  const Bytes data = Pattern(S, 4);
  Bytes truncated = Encode(data);
  truncated.resize(truncated.size() - 7);
  Bytes overlong = Encode(Pattern(S + 1000, 4), 10);  // decompresses past the segment buffer
  Bytes garbage = Encode(data);
  std::fill(garbage.begin() + 8, garbage.end(), 0xFF);
  Bytes tooLong = Encode(Bytes(10, 1), S + 1);    // replaced behind an opened stream's back
  const struct { const char* title; Bytes second; const char* text; } cases[] = {
      {"truncated block", truncated, "IMZ Error: Decompressed size mismatches expected size"},
      {"block longer than the segment", overlong, "IMZ Error: Decompressed size mismatches expected size"},
      {"garbage block", garbage, "IMZ Error: Decompressed size mismatches expected size"},
      {"length over the segment size", tooLong,
       "'%s' contains no valid header. IMZ header error: length 65537 exceeds the segment size 65536."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    test::ScratchDir dir;
    dir.Put("x.imz", Encode(data));
    dir.Put("x.001", Encode(Pattern(S, 8)));
    dir.Put("x.002", Encode(Bytes(10, 1)));
    TLZ4Stream s(dir / "x.imz", fmOpenRead, S, 0);
    dir.Put("x.001", c.second);
    EXPECT_EQ(Read_Back(s, 0, 10), Slice(data, 0, 10));
    try {
      Read_Back(s, S, 10);
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      std::string expected = c.text;
      if (size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, dir / "x.001");
      EXPECT_EQ(e.Message(), expected);
    }
    EXPECT_EQ(Read_Back(s, 5, 10), Slice(data, 5, 10));  // the good segment loads again
    // Whatever a failed load left in the buffer does not show behind a later segment's data.
    try {
      Read_Back(s, S, 10);
    } catch (const Exception&) {
    }
    EXPECT_EQ(Read_Back(s, 2 * S, 100), [] {
      Bytes e(10, 1);
      e.resize(100, 0);
      return e;
    }());
  }
}

TEST(LZ4Stream, ShrinkRewritesTheLastSegmentAndDeletesLaterFiles) {
  const struct { const char* title; int64_t newSize; int segments; const char* gone; } cases[] = {
      {"inside a segment", S + 100, 2, "s.002"},
      {"at a border", S, 1, "s.001"},
  };
  const Bytes data = Pattern(2 * S + 500, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    test::ScratchDir dir;
    {
      TLZ4Stream s(dir / "s.imz", fmCreate, S, 0);
      s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
      s.Close();
    }
    {
      TLZ4Stream s(dir / "s.imz", fmOpenReadWrite, S, 0);  // none of the later files is open
      s.SetSize64(c.newSize);
      EXPECT_EQ(s.Size64(), c.newSize);
      EXPECT_EQ(s.Segment_Count(), c.segments);
      s.Close();
    }
    EXPECT_FALSE(dir.Exists(c.gone));
    EXPECT_FALSE(dir.Exists("s.002"));
    TLZ4Stream r(dir / "s.imz", fmOpenRead, S, 0);
    EXPECT_EQ(r.Size64(), c.newSize);
    EXPECT_EQ(Read_Back(r, 0, c.newSize), Slice(data, 0, c.newSize));
  }
  test::ScratchDir dir;
  TLZ4Stream s(dir / "e.imz", fmCreate, S, 0);
  s.WriteBuffer(data.data(), 1000);
  s.Flush();
  s.SetSize64(0);
  s.Close();
  EXPECT_TRUE(dir.Get("e.imz").empty());
  EXPECT_THROW(s.SetSize64(-1), EStreamError);
}

TEST(LZ4Stream, WriteFailuresReachTheCallerAtClose) {
  const struct { const char* title; bool outright; int32_t code; } cases[] = {
      {"failed write", true, 112},
      {"short write", false, 29},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    test::ScratchDir dir;
    test::FaultyFs fs;
    std::optional<TLZ4Stream> s(std::in_place, dir / "f.imz", fmCreate, S, 0);
    const Bytes data = Pattern(5000, 6);
    s->WriteBuffer(data.data(), 5000);  // in memory only
    if (c.outright) fs.Fail_Writes(112);
    else fs.Limit_Writes(100);
    try {
      s->Close();
      ADD_FAILURE() << "a lost segment was closed as complete";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), "IMZ FileWrite error");
      EXPECT_EQ(e.ErrorCode(), c.code);
    }
    fs.Fail_Writes(0);
    fs.Limit_Writes(-1);
    s->Close();  // harmless after a failure
    s.reset();   // and so is the destructor
  }
}

TEST(LZ4Stream, ReadOnlyAndInvalidSizes) {
  test::ScratchDir dir;
  dir.Put("r.imz", Encode(Pattern(300, 7)));
  {
    test::FaultyFs fs;
    TLZ4Stream s(dir / "r.imz", fmOpenRead | fmShareDenyNone, S, 0);
    EXPECT_TRUE(s.ReadOnly());
    uint8_t b = 1;
    EXPECT_EQ(s.Write(&b, 1), 0);
    try {
      s.SetSize64(1);
      ADD_FAILURE() << "resized";
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message(), "Cannot change size of read-only stream " + dir / "r.imz");
    }
    EXPECT_EQ(Read_Back(s, 0, 300), Pattern(300, 7));
    s.Close();
    EXPECT_EQ(fs.Writes(), 0);
    EXPECT_TRUE(fs.Created().empty());
  }
  for (int64_t size : {int64_t{0}, int64_t{-1}, int64_t{LZ4_MAX_INPUT_SIZE} + 1})
    EXPECT_THROW(TLZ4Stream(dir / "n.imz", fmCreate, size, 0), EArgumentOutOfRangeException) << size;
  EXPECT_FALSE(dir.Exists("n.imz"));
}

// A header that claims more than the largest segment size is refused at opening, even when its
// block could decompress that far: the whole segment would be held in memory.
TEST(LZ4Stream, SegmentSizeAboveTheLargestIsRefused) {
  test::ScratchDir dir;
  constexpr uint32_t kClaimed = 512u << 20;
  Bytes file(8 + (kClaimed / 255) + 4096, 0);  // a block long enough for the claimed length
  std::memcpy(file.data(), "IMZ ", 4);
  for (int b = 0; b < 4; ++b) file[4 + b] = static_cast<uint8_t>(kClaimed >> (8 * b));
  dir.Put("big.imz", file);
  try {
    TLZ4Stream s(dir / "big.imz", fmOpenRead, S, 0);
    ADD_FAILURE() << "opened";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "'" + dir / "big.imz" +
                               "' contains no valid header. IMZ header error: length 536870912 exceeds the "
                               "largest segment size 268435456.");
  }
  EXPECT_THROW(TLZ4Stream(dir / "n.imz", fmCreate, kLZ4MaxSegmentSize + 1, 0), EArgumentOutOfRangeException);
  EXPECT_EQ(LZ4_Segment_Memory_Held(), 0);
}

// Segment buffers are handed on from one image to the next: nothing the earlier image held may
// show in the later one, neither in a gap it leaves nor behind its end, written or read.
TEST(LZ4Stream, ABufferHandedOnFromAnEarlierImageShowsNoneOfItsBytes) {
  test::ScratchDir dir;
  const Bytes full = Pattern(S, 30), piece = Pattern(1000, 31);
  {
    TLZ4Stream a(dir / "a.imz", fmCreate, S, S);
    a.WriteBuffer(full.data(), S);
    a.Close();
  }
  {
    TLZ4Stream b(dir / "b.imz", fmCreate, S, S);
    b.Seek64(5000, soBeginning);  // a gap before the data
    b.WriteBuffer(piece.data(), 1000);
    b.Close();
  }
  Bytes want(6000, 0);
  std::copy(piece.begin(), piece.end(), want.begin() + 5000);
  EXPECT_EQ(Decode(dir.Get("b.imz")), want);
  for (int round = 0; round < 2; ++round) {  // the second reader takes the first one's buffer
    TLZ4Stream r(dir / "b.imz", fmOpenRead, S, 0);
    EXPECT_EQ(Read_Back(r, 0, 6000), want);
    EXPECT_EQ(Read_Back(r, 5900, 500), Slice(want, 5900, 100));
    r.Close();
  }
  EXPECT_EQ(LZ4_Segment_Memory_Held(), 0);
}

// The segment buffers of several open images stay within the shared limit: the unchanged buffer
// used longest ago is released and loads again when its image is read; a buffer that cannot fit
// at all is an out-of-memory error, not a silent failure.
TEST(LZ4Stream, SegmentBuffersOfAllImagesStayWithinTheLimit) {
  test::ScratchDir dir;
  std::vector<Bytes> data;
  for (int k = 0; k < 3; ++k) {
    data.push_back(Pattern(S, 20 + k));
    dir.Put("m" + std::to_string(k) + ".imz", Encode(data.back()));
  }
  struct Limit {
    ~Limit() { Set_LZ4_Segment_Memory_Limit(0); }
  } restore;
  Set_LZ4_Segment_Memory_Limit(3 * S);  // two buffers (each with a guard page), not three
  std::vector<std::unique_ptr<TLZ4Stream>> s;
  for (int k = 0; k < 3; ++k) s.push_back(std::make_unique<TLZ4Stream>(dir / ("m" + std::to_string(k) + ".imz"), fmOpenRead, S, 0));
  for (int round = 0; round < 3; ++round)
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(Read_Back(*s[k], 100 * k, 500), Slice(data[k], 100 * k, 500));
      EXPECT_LE(LZ4_Segment_Memory_Held(), 3 * S);
      EXPECT_GT(LZ4_Segment_Memory_Held(), 0);
    }
  s[2]->Close();
  s[1].reset();
  EXPECT_LE(LZ4_Segment_Memory_Held(), 3 * S / 2);
  Set_LZ4_Segment_Memory_Limit(S / 2);  // one buffer no longer fits
  s[0]->Close();
  try {
    Read_Back(*s[0], 0, 10);
    ADD_FAILURE() << "read";
  } catch (const EOutOfMemory& e) {
    EXPECT_NE(e.Message().find("Out of memory for a segment of 65536 bytes"), std::string::npos) << e.Message();
  }
  s.clear();
  EXPECT_EQ(LZ4_Segment_Memory_Held(), 0);
}

// A segment whose load failed is not loaded again: the next read of it fails at once with the
// same error, even though the file has since become readable.
TEST(LZ4Stream, AFailedSegmentLoadIsRemembered) {
  test::ScratchDir dir;
  const Bytes data = Pattern(S, 4), second = Pattern(S / 2, 5);  // the last segment
  Bytes damaged = Encode(second);
  std::fill(damaged.begin() + 8, damaged.end(), 0xFF);
  dir.Put("x.imz", Encode(data));
  dir.Put("x.001", damaged);
  TLZ4Stream s(dir / "x.imz", fmOpenRead, S, 0);
  EXPECT_THROW(Read_Back(s, S, 10), ENotifyException);
  dir.Put("x.001", Encode(second));  // would load now: it is not read again
  EXPECT_EQ(Read_Back(s, 0, 10), Slice(data, 0, 10));
  try {
    Read_Back(s, S + 1, 10);
    ADD_FAILURE() << "read";
  } catch (const ENotifyException& e) {
    EXPECT_EQ(e.Message(), "IMZ Error: Decompressed size mismatches expected size");
  }
  TLZ4Stream fresh(dir / "x.imz", fmOpenRead, S, 0);  // another opening reads the file anew
  EXPECT_EQ(Read_Back(fresh, S, 10), Slice(second, 0, 10));
}

}  // namespace
}  // namespace rq
