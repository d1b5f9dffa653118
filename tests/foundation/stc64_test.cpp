/*
 * Tests TSqueezedStream, a chunked compressed container whose engines 0 to 3 are checked by
 * writing data, reopening it, and comparing sizes, counts and bytes. Expected files are built here
 * from the layout itself: a 512-byte root, 512-byte index sectors of 8-byte items, and the chunk
 * data, so the stream is not checked against its own output. Further cases cover index growth by
 * levels, in-place versus appended rewrites, zero chunks, checks made on opening, damaged chunks
 * answered through a scripted UI, the 40-bit address limit, flushing, and storage over small
 * segments.
 */
#include "foundation/stc64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <tuple>
#include <vector>

#include "foundation/errdef.h"
#include "foundation/format.h"
#include "support/faulty_fs.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int64_t C = kChunkSize;
// Passed as the segment size wherever the container lives in a single file; only the last test
// uses small segments.
constexpr int64_t kOne = kSingleFileSegmentSize;

// ---- expected bytes, written from the container's format, not by the stream ----

void Put_LE(Bytes& b, size_t at, uint64_t v, int n) {
  // Stores the low n bytes of v, little-endian, at offset at; the vector must already hold at + n
  // bytes.
  for (int i = 0; i < n; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Builds the root sector: the magic with its version at offset 0, the total size (8 bytes) at
// 0x1B, the chunk count at 0x23, a 1 at 0x27, the engine at 0x28, the sparse and compressed counts
// at 0x29 and 0x2D, and the top index sector's address at 0x1F8. A new container has its top at
// 512, right after the root.
Bytes Root(uint8_t engine, int64_t size, int32_t count, uint32_t sparse, uint32_t compressed, int64_t top,
           const char* version = "2.0") {
  Bytes b(512, 0);
  std::string magic = std::string("\x1AVQS COMPRESSED IMAGE V") + version + "\x1A";
  std::copy(magic.begin(), magic.end(), b.begin());
  Put_LE(b, 0x1B, static_cast<uint64_t>(size), 8);
  Put_LE(b, 0x23, static_cast<uint32_t>(count), 4);
  b[0x27] = 1;
  b[0x28] = engine;
  Put_LE(b, 0x29, sparse, 4);
  Put_LE(b, 0x2D, compressed, 4);
  Put_LE(b, 0x1F8, static_cast<uint64_t>(top), 8);
  return b;
}

struct Slot {
  int slot;
  uint64_t address;
  uint8_t flags;
  uint16_t length;
};

// Builds an index sector with the level in byte 0 and slot k at 8 + 8k: a 5-byte address, a flags
// byte and a 2-byte length. (512 − 8) / 8 gives 63 slots per sector, which is why the tree grows
// at chunks 63 and 63².
Bytes Sector(uint8_t level, const std::vector<Slot>& slots) {
  Bytes b(512, 0);
  b[0] = level;
  for (const Slot& s : slots) {
    size_t at = 8 + 8 * static_cast<size_t>(s.slot);
    Put_LE(b, at, s.address, 5);
    b[at + 5] = s.flags;
    Put_LE(b, at + 6, s.length, 2);
  }
  return b;
}

// The run-length packer's 13-byte stream of a chunk filled with byte v: header, one block whose
// marker is the lowest absent byte, one long run token.
Bytes Rle_Const(uint8_t v) {
  // The marker is 0 unless the chunk is all zeros, where 0 is present and 1 is the lowest absent
  // byte.
  uint8_t h = v == 0 ? 1 : 0;
  return {0x00, 0x80, 0x00, 0x00, 7, 0, h, 0, h, v, 0, 0xFF, 0x7F};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A whole container file as its writer leaves it on a clean close: the root's writer state says
// closed, with the file's length.
Bytes Closed(Bytes file) {
  // The length is taken after all parts are joined, so it is the size of the whole file, root
  // included.
  const std::string tag = "RQ-CLOSE";
  std::copy(tag.begin(), tag.end(), file.begin() + 0x1E0);
  Put_LE(file, 0x1E8, file.size(), 8);
  return file;
}

// ---- data patterns ----

enum class Pat { Zeros, Constant, Text, Random };

// Random draws from an mt19937 seeded with seed, so equal seeds give equal data; Text steps
// through the word list with a varying stride, so it is repetitive but never one constant byte.
Bytes Make(Pat p, size_t n, uint32_t seed = 1) {
  Bytes v(n, 0);
  std::mt19937 rng(seed);
  static const std::string words = "the quick brown fox jumps over a lazy dog; RAID member sector ";
  for (size_t i = 0; i < n; ++i) {
    switch (p) {
      case Pat::Zeros: break;
      case Pat::Constant: v[i] = 0x5A; break;
      case Pat::Text: v[i] = static_cast<uint8_t>(words[(i * 7 + i / 13) % words.size()]); break;
      case Pat::Random: v[i] = static_cast<uint8_t>(rng()); break;
    }
  }
  return v;
}

// The buffer starts filled with 0xEE and is cut to the count Read returns, so a short read shows
// as a shorter result rather than as filler.
Bytes Read_At(TStream64& s, int64_t at, int64_t n) {
  Bytes out(static_cast<size_t>(n), 0xEE);
  s.Seek64(at, soBeginning);
  out.resize(static_cast<size_t>(s.Read(out.data(), n)));
  return out;
}

void Write_At(TStream64& s, int64_t at, const Bytes& data) {
  s.Seek64(at, soBeginning);
  ASSERT_EQ(s.Write(data.data(), static_cast<int64_t>(data.size())), static_cast<int64_t>(data.size()));
}

// The caller must keep at + n within b.
Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// ---- round trips ----

struct RoundTrip {
  uint8_t engine;
  Pat pattern;
  uint32_t sparse, compressed;  // the root's counts for 2.5 chunks of the pattern
};

class SqueezedRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(SqueezedRoundTrip, ReopensWithDataSizeAndCounts) {
  const RoundTrip& t = GetParam();
  test::ScratchDir dir;
  // Two and a half chunks, so the root's size (not a multiple of C) is checked apart from its
  // chunk count of 3.
  const Bytes data = Make(t.pattern, static_cast<size_t>(2 * C + C / 2));  // a partial last chunk
  {
    TSqueezedStream s(dir / "a.imc", fmCreate, kOne, 0, t.engine);
    for (size_t at = 0; at < data.size(); at += 512)  // sector by sector, as copies write
      s.WriteBuffer(data.data() + at, 512);
    EXPECT_EQ(Read_At(s, 0, static_cast<int64_t>(data.size())), data);  // before anything is stored
    s.Close();
  }
  // The engine argument 3 differs from most written engines; the test expects
  // Get_CompressionEngine to report the engine stored in the root instead.
  TSqueezedStream r(dir / "a.imc", fmOpenRead, kOne, 0, 3);
  EXPECT_TRUE(r.ReadOnly());
  EXPECT_EQ(r.Size64(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(r.Root().Chunk_Count(), 3);
  EXPECT_EQ(r.Get_CompressionEngine(), t.engine);
  EXPECT_EQ(r.Get_SparseChunks(), t.sparse);
  EXPECT_EQ(r.Get_CompressedChunks(), t.compressed);
  EXPECT_EQ(Read_At(r, 0, static_cast<int64_t>(data.size())), data);
  // Past the size and in chunks never written: zeros, and the read is not clipped.
  EXPECT_EQ(Read_At(r, 10 * C - 100, 300), Bytes(300, 0));
  EXPECT_EQ(r.Write(data.data(), 10), 0);  // read-only
}

// Expected counts per row: engine 0 counts nothing as sparse or compressed for any pattern,
// engines 1 to 3 count all three zero chunks as sparse, and constant data compresses in all three
// chunks. With text, engine 1 (the run-length packer) compresses only one chunk while 2 and 3
// compress all three. With random data, every engine except 0 compresses one chunk.
INSTANTIATE_TEST_SUITE_P(
    EnginesAndPatterns, SqueezedRoundTrip,
    ::testing::Values(RoundTrip{0, Pat::Zeros, 0, 0}, RoundTrip{0, Pat::Constant, 0, 0}, RoundTrip{0, Pat::Text, 0, 0},
                      RoundTrip{0, Pat::Random, 0, 0}, RoundTrip{1, Pat::Zeros, 3, 0}, RoundTrip{1, Pat::Constant, 0, 3},
                      RoundTrip{1, Pat::Text, 0, 1}, RoundTrip{1, Pat::Random, 0, 1}, RoundTrip{2, Pat::Zeros, 3, 0},
                      RoundTrip{2, Pat::Constant, 0, 3}, RoundTrip{2, Pat::Text, 0, 3}, RoundTrip{2, Pat::Random, 0, 1},
                      RoundTrip{3, Pat::Zeros, 3, 0}, RoundTrip{3, Pat::Constant, 0, 3}, RoundTrip{3, Pat::Text, 0, 3},
                      RoundTrip{3, Pat::Random, 0, 1}));

// ---- byte layout ----

TEST(SqueezedLayout, NewContainerIsRootAndEmptyLevelZero) {
  test::ScratchDir dir;
  // For both engines, a container closed at once is the root (size 0, count 0, top 512) followed
  // by an empty level-0 sector.
  for (uint8_t engine : {0, 3}) {
    TSqueezedStream s(dir / "n.imc", fmCreate, kOne, 0, engine);
    s.Close();
    EXPECT_EQ(dir.Get("n.imc"), Closed(Cat({Root(engine, 0, 0, 0, 0, 512), Sector(0, {})}))) << int(engine);
  }
}

struct Growth {
  int64_t lastChunk;  // chunks 0 and lastChunk are written, filled with 1 and 2
  Bytes expected;
};

class SqueezedGrowth : public ::testing::TestWithParam<int> {};

// One level holds chunks 0 to 62 and two levels hold 0 to 3,968, so chunk 3,969 needs a third. In
// case 1 the data lies at 1024 and 1037, and the old leaf stays at 512. The level-1 sector at 1050
// names it, and the new level-2 top at 1562 (the root's top) names 1050 and 2074. The sector at
// 2074 names the new leaf at 2586, whose slot 0 holds the second chunk at 1037.
Growth Growth_Case(int which) {
  const Bytes d1 = Rle_Const(1), d2 = Rle_Const(2);
  if (which == 0) {  // chunk 63: a level-1 top after the data names the old top in slot 0
    // Case 0 traced: the old leaf at 512 names chunk 0's 13 bytes at 1024, and chunk 63's 13 bytes
    // follow at 1037. The new level-1 top at 1050 names 512 and the new leaf at 1562, whose slot 0
    // holds chunk 63 at 1037; size and count become 64 chunks.
    return {63, Closed(Cat({Root(1, 64 * C, 64, 0, 2, 1050), Sector(0, {{0, 1024, 1, 13}}), d1, d2,
                            Sector(1, {{0, 512, 0, 512}, {1, 1562, 0, 512}}), Sector(0, {{0, 1037, 1, 13}})}))};
  }
  // chunk 3,969 = 63^2: two new tops, then a level-1 and a level-0 sector for the new branch
  return {3969, Closed(Cat({Root(1, 3970 * C, 3970, 0, 2, 1562), Sector(0, {{0, 1024, 1, 13}}), d1, d2,
                            Sector(1, {{0, 512, 0, 512}}), Sector(2, {{0, 1050, 0, 512}, {1, 2074, 0, 512}}),
                            Sector(1, {{0, 2586, 0, 512}}), Sector(0, {{0, 1037, 1, 13}})}))};
}

TEST_P(SqueezedGrowth, AddsLevelsAndReadsBack) {
  const Growth g = Growth_Case(GetParam());
  test::ScratchDir dir;
  {
    TSqueezedStream s(dir / "g.imc", fmCreate, kOne, 0, 1);
    Write_At(s, 0, Bytes(C, 1));
    Write_At(s, g.lastChunk * C, Bytes(C, 2));
    s.Close();
  }
  EXPECT_EQ(dir.Get("g.imc"), g.expected);
  TSqueezedStream r(dir / "g.imc", fmOpenRead, kOne, 0, 3);
  // 2 levels for case 0, 3 for case 1.
  EXPECT_EQ(r.Index_Tree().Level_Count(), GetParam() + 2);
  EXPECT_EQ(Read_At(r, 0, C), Bytes(C, 1));
  EXPECT_EQ(Read_At(r, g.lastChunk * C, C), Bytes(C, 2));
  // Chunk 1 was never written, and it reads as zeros.
  EXPECT_EQ(Read_At(r, C, C), Bytes(C, 0));
}

INSTANTIATE_TEST_SUITE_P(Levels, SqueezedGrowth, ::testing::Values(0, 1));

TEST(SqueezedLayout, LastCountableChunkUsesSixLevelsAndThePastOneRaises) {
  test::ScratchDir dir;
  // The start of the last chunk the chunk count allows; a write one chunk further must be refused.
  const int64_t last = (kMaxChunkCount - 1) * C;
  {
    TSqueezedStream s(dir / "big.imc", fmCreate, kOne, 0, 2);
    Write_At(s, last, Bytes(100, 7));
    s.Seek64(kMaxChunkCount * C, soBeginning);
    uint8_t b = 1;
    EXPECT_THROW(s.Write(&b, 1), ESqueezedStreamError);
    EXPECT_EQ(s.Size64(), last + 100);  // the refused write changed nothing
    s.Close();
  }
  test::ScriptedUi ui;
  ui.Answer(mrOk);  // 64 TiB in a few kilobytes is implausible, and passed
  TSqueezedStream r(dir / "big.imc", fmOpenRead, kOne, 0, 3);
  // A root claiming that much data for a file of a few kilobytes triggers exactly one question,
  // and mrOk lets the open go on.
  EXPECT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(r.Index_Tree().Level_Count(), 6);
  EXPECT_EQ(r.Root().Chunk_Count(), kMaxChunkCount);
  EXPECT_EQ(Read_At(r, last, 100), Bytes(100, 7));
}

// ---- rewrite rules ----

TEST(SqueezedRewrite, ShorterInPlaceLongerAppendedIncompressibleRaw) {
  test::ScratchDir dir;
  const std::string f = dir / "r.imc";
  { TSqueezedStream s(f, fmCreate, kOne, 0, 1); Write_At(s, 0, Make(Pat::Text, C)); s.Close(); }
  // A text chunk packs to more than 13 bytes, so a constant chunk's 13-byte stream fits in its old
  // place.
  const Bytes first = dir.Get("r.imc");
  TIndexItem old;
  {
    TSqueezedStream s(f, fmOpenReadWrite, kOne, 0, 3);
    old = s.Index_Tree().Get_Index_Item(0);
    ASSERT_GT(old.Length, 13);
    Write_At(s, 0, Bytes(C, 9));  // packs to 13 bytes: rewritten in place
    s.Close();
  }
  Bytes now = dir.Get("r.imc");
  ASSERT_EQ(now.size(), first.size());
  // The chunk keeps its old address and the file keeps its size; only the first 13 bytes at that
  // address changed.
  EXPECT_EQ(Slice(now, static_cast<size_t>(old.Address), 13), Rle_Const(9));
  // The bytes after the shorter data stay as they were.
  EXPECT_EQ(Slice(now, static_cast<size_t>(old.Address) + 13, 20), Slice(first, static_cast<size_t>(old.Address) + 13, 20));
  const Bytes random = Make(Pat::Random, C);
  {
    TSqueezedStream s(f, fmOpenReadWrite, kOne, 0, 3);
    EXPECT_EQ(s.Index_Tree().Get_Index_Item(0), (TIndexItem{old.Address, 1, 13}));
    Write_At(s, 0, random);  // longer: appended, stored as is
    s.Close();
  }
  now = dir.Get("r.imc");
  TSqueezedStream r(f, fmOpenRead, kOne, 0, 3);
  // Random data does not shrink, so it is stored raw (flags 0, length C) at the old end of the
  // file, first.size(). The file grows by exactly C, and the compressed count falls to 0.
  EXPECT_EQ(r.Index_Tree().Get_Index_Item(0), (TIndexItem{static_cast<int64_t>(first.size()), 0, C}));
  EXPECT_EQ(now.size(), first.size() + C);
  EXPECT_EQ(r.Get_CompressedChunks(), 0u);
  EXPECT_EQ(Read_At(r, 0, C), random);
}

TEST(SqueezedRewrite, ZeroChunkIsTheFixedStreamForEngineZeroAndSparseOtherwise) {
  test::ScratchDir dir;
  for (uint8_t engine : {0, 1, 2, 3}) {
    const std::string f = dir / ("z" + std::to_string(engine) + ".imc");
    {
      TSqueezedStream s(f, fmCreate, kOne, 0, engine);
      Write_At(s, 0, Make(Pat::Text, C));
      // Flushing stores the text chunk first, so WriteZero has to replace stored data and take
      // back its compressed count.
      s.Flush();
      s.Seek64(0, soBeginning);
      EXPECT_EQ(s.WriteZero(3 * C), 3 * C);  // over the text chunk, then two new ones
      s.Close();
    }
    TSqueezedStream r(f, fmOpenRead, kOne, 0, 3);
    EXPECT_EQ(Read_At(r, 0, 3 * C), Bytes(3 * C, 0));
    // Chunk 2 was only ever written as zeros.
    const TIndexItem item = r.Index_Tree().Get_Index_Item(2);
    if (engine == 0) {
      EXPECT_EQ(item.Flags, kChunkCompressed);
      // Engine 0 stores a zero chunk as the fixed 46-byte stream kZeroChunkDeflate, flagged
      // compressed yet counted in neither count.
      ASSERT_EQ(item.Length, 46);
      Bytes stored = Slice(dir.Get("z0.imc"), static_cast<size_t>(item.Address), 46);
      EXPECT_EQ(stored, Bytes(kZeroChunkDeflate.begin(), kZeroChunkDeflate.end()));
      // An independent raw inflater must give exactly one chunk of zeros.
      z_stream z{};
      // A window of -15 selects raw deflate with no zlib header; 10 spare bytes in the output let
      // an overlong result show in total_out.
      ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
      Bytes out(C + 10, 0xEE);
      z.next_in = stored.data();
      z.avail_in = 46;
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
      EXPECT_EQ(z.total_out, static_cast<uLong>(C));
      inflateEnd(&z);
      EXPECT_EQ(r.Get_SparseChunks() + r.Get_CompressedChunks(), 0u);
    } else {
      // Engines 1 to 3 store no bytes: the item holds kSparseAddress, the sparse flag and length
      // 0.
      EXPECT_EQ(item, (TIndexItem{kSparseAddress, kChunkSparse, 0}));
      EXPECT_EQ(r.Get_SparseChunks(), 3u) << int(engine);
      EXPECT_EQ(r.Get_CompressedChunks(), 0u) << int(engine);  // the text chunk's count was taken back
    }
  }
}

// ---- opening ----

// An engine-1 container holding one chunk of 0x41 bytes, built by hand.
Bytes One_Chunk_File(const char* version, uint8_t engine = 1) {
  // The root has count 1, compressed 1 and top 512; the leaf's slot 0 names the 13 bytes at 1024.
  // It is not passed through Closed.
  return Cat({Root(engine, C, 1, 0, 1, 512, version), Sector(0, {{0, 1024, 1, 13}}), Rle_Const(0x41)});
}

TEST(SqueezedOpen, AcceptsBothMagicsAndRejectsOthers) {
  test::ScratchDir dir;
  for (const char* v : {"1.0", "2.0"}) {
    TSqueezedStream r(dir.Put("v.imc", One_Chunk_File(v)), fmOpenRead, kOne, 0, 3);
    EXPECT_EQ(Read_At(r, 0, C), Bytes(C, 0x41)) << v;
    EXPECT_EQ(r.Info(), "Squeezed file " + dir / "v.imc");
  }
  // Flipping bit 0x20 in the magic's leading byte, its first letter, the letter before the
  // version, or its closing byte must be refused, and the file must stay unchanged even when
  // opened read-write.
  for (size_t at : {size_t{0}, size_t{1}, size_t{22}, size_t{26}}) {
    Bytes b = One_Chunk_File("2.0");
    b[at] ^= 0x20;
    const std::string f = dir.Put("bad.imc", b);
    try {
      TSqueezedStream r(f, fmOpenReadWrite, kOne, 0, 3);
      ADD_FAILURE() << "opened with byte " << at << " changed";
    } catch (const ESqueezedStreamError& e) {
      EXPECT_EQ(e.Message(), "Not a compressed stream: " + f);
    }
    EXPECT_EQ(dir.Get("bad.imc"), b);
  }
  const std::string f = dir.Put("e4.imc", One_Chunk_File("2.0", 4));
  try {
    TSqueezedStream r(f, fmOpenRead, kOne, 0, 3);
    ADD_FAILURE() << "opened engine 4";
  } catch (const ESqueezedStreamError& e) {
    EXPECT_EQ(e.Message(), "Invalid compression engine: 4");
  }
}

// A root whose size is implausible for its small file asks before the container opens; the
// user may go on (images with gaps are real) or cancel silently. Plausible sizes ask nothing.
TEST(SqueezedOpen, ImplausibleSizeWarnsAndTheUserMayPass) {
  test::ScratchDir dir;
  const Bytes plain = One_Chunk_File("2.0");
  // A size of 2^62 beside a file of about one kilobyte is implausible, so opening asks; Cancel
  // ends with the silent kUserCancelNoShow notification.
  Bytes forged = Cat({Root(1, int64_t{1} << 62, 1, 0, 1, 512), Sector(0, {{0, 1024, 1, 13}}), Rle_Const(0x41)});
  const std::string f = dir.Put("f.imc", forged);
  {
    test::ScriptedUi ui;
    ui.Answer(mrCancel);
    try {
      TSqueezedStream r(f, fmOpenRead, kOne, 0, 3);
      ADD_FAILURE() << "opened";
    } catch (const ENotifyException& e) {
      EXPECT_EQ(e.Message(), kUserCancelNoShow);
    }
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Text, "The compressed image '" + f +
                                      "' claims 4,611,686,018,427,387,904 bytes, but its file holds only " +
                                      Format("%.0n", double(forged.size())) +
                                      " bytes. The size is implausible for the file: it may be damaged or forged. "
                                      "Open it anyway?");
  }
  {
    test::ScriptedUi ui;
    ui.Answer(mrOk);
    TSqueezedStream r(f, fmOpenRead, kOne, 0, 3);
    EXPECT_EQ(r.Size64(), int64_t{1} << 62);
    EXPECT_EQ(Read_At(r, 0, C), Bytes(C, 0x41));
  }
  test::ScriptedUi ui;  // strict: a plausible size asks nothing
  TSqueezedStream r(dir.Put("p.imc", plain), fmOpenRead, kOne, 0, 3);
  EXPECT_EQ(r.Size64(), C);
}

TEST(SqueezedOpen, ShortForeignFileIsNeverTakenForANewContainer) {
  test::ScratchDir dir;
  // 700 bytes: longer than a 512-byte root but shorter than a root and one index sector.
  const Bytes foreign = Make(Pat::Text, 700);
  for (uint16_t mode : {uint16_t(fmOpenRead), uint16_t(fmOpenReadWrite)}) {
    const std::string f = dir.Put("x.bin", foreign);
    EXPECT_THROW(TSqueezedStream(f, mode, kOne, 0, 3), ESqueezedStreamError) << mode;
    EXPECT_EQ(dir.Get("x.bin"), foreign);
  }
  // Opening never writes: an empty file is no container, read-only or not, and stays empty.
  const std::string e = dir.Put("e.imc", {});
  for (uint16_t mode : {uint16_t(fmOpenRead), uint16_t(fmOpenReadWrite)}) {
    try {
      TSqueezedStream s(e, mode, kOne, 0, 2);
      ADD_FAILURE() << "an empty file opened as a container";
    } catch (const ESqueezedStreamError& x) {
      EXPECT_TRUE(x.Message().starts_with("Not a compressed image: ")) << x.Message();
    }
    EXPECT_TRUE(dir.Get("e.imc").empty()) << mode;
  }
  // An unknown engine is refused on create too, and no file is left behind.
  EXPECT_THROW(TSqueezedStream(dir / "c.imc", fmCreate, kOne, 0, 4), ESqueezedStreamError);
  EXPECT_FALSE(dir.Exists("c.imc"));
}

// ---- damaged chunks ----

Bytes Deflated(const Bytes& data) {
  z_stream z{};
  // Raw deflate at level 6; the output buffer is 1 KiB larger than the input, so one Z_FINISH call
  // finishes for these inputs.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(data.size() + 1024);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Damage {
  const char* name;
  uint8_t engine;
  uint8_t flags;
  Bytes stored;
  int64_t length;      // the item's length (may differ from what is stored)
  const char* ui;      // the question asked: "message" (a length box) or "error" (the handler)
  size_t good;         // leading bytes of 0x41 expected after Ignore (the rest zero)
};

// Each good count is what Ignore leaves readable. A short chunk keeps its bytes and is zero-filled
// after them, and an overlong raw item keeps one chunk's worth. Every decoding failure reads as
// all zeros.
std::vector<Damage> Damages() {
  Bytes hostileRle = Rle_Const(0x41);
  hostileRle[3] = 0x7F;                 // header claims 2 GiB
  Bytes longRun = Rle_Const(0x41);
  longRun[12] = 0xFF;                   // one run of 65,536 bytes
  Bytes shortRle = {0x10, 0, 0, 0, 5, 0, 0, 0, 0, 0x41, 0x0F};  // 16 bytes: a short chunk
  Bytes raw40k(40000, 0x41);
  return {
      {"stored length over a chunk", 0, 0, raw40k, 40000, "message", C},
      {"short stored chunk", 0, 0, Bytes(100, 0x41), 100, "message", 100},
      {"inflate beyond a chunk", 2, 1, Deflated(Bytes(40000, 0x41)), -1, "error", 0},
      {"inflate short", 2, 1, Deflated(Bytes(1000, 0x41)), -1, "message", 1000},
      {"garbage deflate", 0, 1, Bytes(50, 0xFF), -1, "error", 0},
      {"run-length header 2 GiB", 1, 1, hostileRle, -1, "error", 0},
      {"run-length run past the chunk", 1, 1, longRun, -1, "error", 0},
      {"run-length short chunk", 1, 1, shortRle, -1, "message", 16},
      {"garbage LZ4", 3, 1, Bytes(64, 0xF0), -1, "error", 0},
      {"stored bytes beyond the file", 3, 1, Bytes(10, 0), 60000, "error", 0},
  };
}

Bytes Damaged_File(const Damage& d) {
  // A negative length makes the item state the stored size; otherwise the item may claim more, as
  // with 60000 for 10 stored bytes that run past the end of the file.
  int64_t len = d.length < 0 ? static_cast<int64_t>(d.stored.size()) : d.length;
  return Cat({Root(d.engine, 2 * C, 2, 0, 1, 512), Sector(0, {{0, 1024, d.flags, static_cast<uint16_t>(len)}}),
              d.stored});
}

TEST(SqueezedDamage, IgnoreReadsZerosOrTheGoodBytesAndCancelRaises) {
  test::ScratchDir dir;
  for (const Damage& d : Damages()) {
    SCOPED_TRACE(d.name);
    const std::string f = dir.Put("d.imc", Damaged_File(d));
    {
      test::ScriptedUi ui;
      // Ignore answers the single question, and the read goes on with the good bytes followed by
      // zeros.
      ui.Answer(mrIgnore);
      TSqueezedStream r(f, fmOpenRead, kOne, 0, 3);
      Bytes want(C, 0);
      std::fill(want.begin(), want.begin() + static_cast<long>(d.good), 0x41);
      EXPECT_EQ(Read_At(r, 0, C), want);
      ASSERT_EQ(ui.Calls().size(), 1u);
      EXPECT_EQ(ui.Calls()[0].Kind, d.ui);
    }
    {
      test::ScriptedUi ui;
      ui.Answer(mrCancel);
      TSqueezedStream r(f, fmOpenRead, kOne, 0, 3);
      Bytes buf(C);
      // Cancel makes the same read throw instead of returning data.
      EXPECT_THROW(r.Read(buf.data(), C), Exception);
    }
  }
}

TEST(SqueezedDamage, WritingIntoADamagedChunkRaisesAndKeepsItsBytes) {
  test::ScratchDir dir;
  for (const Damage& d : Damages()) {
    SCOPED_TRACE(d.name);
    const Bytes before = Damaged_File(d);
    const std::string f = dir.Put("w.imc", before);
    {
      TSqueezedStream s(f, fmOpenReadWrite, kOne, 0, 3);
      uint8_t b = 0x42;
      s.Seek64(10, soBeginning);
      // The one-byte write at offset 10 falls in damaged chunk 0 and must throw; no ScriptedUi is
      // set up, so nothing may be asked.
      EXPECT_THROW(s.Write(&b, 1), Exception);
      s.Close();
    }
    EXPECT_EQ(dir.Get("w.imc"), before);  // no question, and nothing stored over the old data
  }
}

TEST(SqueezedDamage, BrokenIndexAsksWithTheLookupText) {
  test::ScratchDir dir;
  // Two levels whose slot 0 names a child sector beyond the file.
  Bytes b = Cat({Root(3, C, 1, 0, 0, 1024), Sector(0, {}), Sector(1, {{0, 900000, 0, 512}})});
  const std::string f = dir.Put("i.imc", b);
  test::ScriptedUi ui;
  // The first lookup is answered Ignore and reads zeros; the second lookup of the same slot asks
  // again and is answered Cancel, which throws.
  ui.Answer(mrIgnore).Answer(mrCancel);
  TSqueezedStream r(f, fmOpenRead, kOne, 0, 3);
  EXPECT_EQ(Read_At(r, 0, 10), Bytes(10, 0));
  EXPECT_THROW(Read_At(r, C, 10), Exception);  // chunk 1 lies under the same broken slot
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[0].Title, "Error reading compressed stream (VQ#1082)");
}

// ---- limits and flushing ----

TEST(SqueezedLimits, AddressPastFortyBitsRaisesInsteadOfWrapping) {
  test::ScratchDir dir;
  const std::string f = dir / "huge.imc";
  { TSqueezedStream s(f, fmCreate, kOne, 0, 3); s.Close(); }
  // The next append would land at 2^40, one past the largest 5-byte address, so Close must throw;
  // the unchanged file size shows nothing was appended.
  std::filesystem::resize_file(f, uint64_t{1} << 40);  // sparse: nothing is written
  TSqueezedStream s(f, fmOpenReadWrite, kOne, 0, 3);
  Write_At(s, 0, Make(Pat::Random, C));
  try {
    s.Close();
    ADD_FAILURE() << "stored an address past 40 bits";
  } catch (const ESqueezedStreamError& e) {
    EXPECT_NE(e.Message().find("40-bit"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(std::filesystem::file_size(f), uint64_t{1} << 40);
}

TEST(SqueezedLimits, FlushPutsEverythingOnDiskAndCloseReportsFailures) {
  test::ScratchDir dir;
  const std::string f = dir / "f.imc";
  const Bytes text = Make(Pat::Text, 3 * C);
  TSqueezedStream s(f, fmCreate, kOne, 0, 3);
  Write_At(s, 0, text);
  // Flush must put the data and the index on disk, so a second, independent reader sees all three
  // chunks.
  s.Flush();
  {
    TSqueezedStream other(f, fmOpenRead, kOne, 0, 3);  // sees the file as it is on disk
    EXPECT_EQ(other.Size64(), 3 * C);
    EXPECT_EQ(Read_At(other, 0, 3 * C), text);
  }
  test::FaultyFs fs;
  // Only 10 more writes succeed, so storing the next three chunks at Close fails, and the failure
  // must reach the caller.
  fs.Limit_Writes(10);
  Write_At(s, 3 * C, text);
  EXPECT_THROW(s.Close(), Exception);
  EXPECT_NO_THROW(s.Close());  // a second Close does nothing
}

TEST(SqueezedLimits, ContainerOverSmallSegments) {
  test::ScratchDir dir;
  // 8192-byte segments are far smaller than the five chunks written, so the container spans many
  // files; it is created with engine 0.
  constexpr int64_t S = 8192;
  const Bytes data = Cat({Make(Pat::Random, 2 * C), Make(Pat::Text, 3 * C, 2)});
  {
    TSqueezedStream s(dir / "s.imc", fmCreate, S, static_cast<int64_t>(data.size()), 0);
    Write_At(s, 0, data);
    s.Close();
    EXPECT_GT(s.Segment_Count(), 8);
  }
  TSqueezedStream r(dir / "s.imc", fmOpenRead, S, 0, 3);
  // Segment 1 takes the base name with a three-digit number, s.001.
  EXPECT_EQ(r.GetSegmentName(1), dir / "s.001");
  EXPECT_EQ(r.GetSegmentSize(0), S);
  EXPECT_EQ(Read_At(r, 0, static_cast<int64_t>(data.size())), data);
}

}  // namespace
}  // namespace rq
