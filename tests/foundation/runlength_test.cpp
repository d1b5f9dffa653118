/*
 * Tests RunLengthPack and RunLengthUnpack on their stream layout. A stream is a 4-byte
 * little-endian length header followed by blocks of at most 65533 input bytes, each led by a
 * 16-bit length P. A block takes either the marker form or, when every byte value occurs, a table
 * form in which a 16-bit field H separates the data from run offsets stored up to P. Exact vectors
 * pin this layout, and RunLengthPackBound is checked as both sufficient and tight. Random and
 * structured data must round-trip, and damaged streams must end in ERunLengthError or in output
 * within capacity.
 */
#include "foundation/runlength.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace rq {
namespace {

using Bytes = std::vector<uint8_t>;

// Packs into a buffer of exactly the bound, so any write past it trips the sanitizer.
Bytes Pack(const Bytes& in) {
  // The output buffer is exactly RunLengthPackBound long and is then trimmed to the length
  // RunLengthPack reports.
  Bytes out(RunLengthPackBound(in.size()));
  out.resize(RunLengthPack(in.data(), out.data(), in.size(), out.size()));
  return out;
}

Bytes Unpack(const Bytes& packed) {
  // The output is sized from the stream's 4-byte header, and decoding starts past that header and
  // must fill that size exactly.
  Bytes out(RunLengthUnpackedSize(packed.data(), packed.size()));
  size_t n = RunLengthUnpack(packed.data() + 4, out.data(), packed.size() - 4, out.size());
  EXPECT_EQ(n, out.size());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

Bytes Repeat(uint8_t b, size_t n) { return Bytes(n, b); }

// All 256 values ascending, with no two neighbours equal, so this adds no run of its own.
Bytes AllValues() {
  Bytes r(256);
  for (size_t i = 0; i < 256; ++i) r[i] = static_cast<uint8_t>(i);
  return r;
}

TEST(RunLengthPack, ExactVectors) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes out;
  };
  // Traced from these vectors: 32768 gives the header 00 80 00 00. A run ends in the repeated byte
  // and its length minus one, so 4 fives end in 5, 3 and 256 zeros end in 0, FF. A count byte of 0
  // escapes to a 16-bit count, so 257 zeros end in 0, 00 01, which is 256.
  const Case cases[] = {
      {"empty", {}, {0, 0, 0, 0}},
      {"32768 zeros", Repeat(0, 32768), {0x00, 0x80, 0, 0, 0x07, 0, 0x01, 0, 0x01, 0x00, 0x00, 0xFF, 0x7F}},
      {"3 equal stay literal", Repeat(5, 3), {3, 0, 0, 0, 5, 0, 0, 0, 5, 5, 5}},
      {"4 equal form a run", Repeat(5, 4), {4, 0, 0, 0, 5, 0, 0, 0, 0, 5, 3}},
      {"run of 256: one-byte count", Repeat(0, 256), {0, 1, 0, 0, 5, 0, 1, 0, 1, 0, 0xFF}},
      {"run of 257: 16-bit count", Repeat(0, 257), {1, 1, 0, 0, 7, 0, 1, 0, 1, 0, 0, 0x00, 0x01}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pack(c.in), c.out) << c.name;
    EXPECT_EQ(Unpack(c.out), c.in) << c.name;
  }
}

TEST(RunLengthPack, TableFormThresholdIsFive) {
  // Every byte value occurs, so the block takes the table form.
  Bytes four = Pack(Concat({AllValues(), Repeat(7, 4)}));
  Bytes five = Pack(Concat({AllValues(), Repeat(7, 5)}));
  // Four equal bytes stay data: H = 2 + 260, no table.
  EXPECT_EQ(four[6] | four[7] << 8, 262);
  EXPECT_EQ(four[4] | four[5] << 8, 262);
  // Five form a run: data 256 + byte + count 4, H = 260, one entry pointing at the count (259).
  ASSERT_EQ(five[4] | five[5] << 8, 262);
  // The block starts past the 4-byte header and the 2-byte P.
  const uint8_t* block = five.data() + 6;
  EXPECT_EQ(block[0] | block[1] << 8, 260);
  EXPECT_EQ(block[258], 7);
  EXPECT_EQ(block[259], 4);
  // The one table entry, at H, holds 259, the offset of the run's count and not of its byte.
  EXPECT_EQ(block[260] | block[261] << 8, 259);
  EXPECT_EQ(Unpack(five), Concat({AllValues(), Repeat(7, 5)}));
}

TEST(RunLengthPack, TableEntriesAreStoredLastRunFirst) {
  Bytes in = Concat({Repeat(1, 6), AllValues(), Repeat(2, 300)});
  Bytes packed = Pack(in);
  const uint8_t* block = packed.data() + 6;
  size_t P = packed[4] | packed[5] << 8, H = block[0] | block[1] << 8;
  // Two runs give two 2-byte entries.
  ASSERT_EQ(P - H, 4u);
  // The first run's count field sits right after its byte at offset 2.
  EXPECT_EQ(block[P - 2] | block[P - 1] << 8, 3);
  // The entry at H belongs to the last run, whose three-byte count ends just before H, so it reads
  // H - 3. The entry at P - 2 points at offset 3, the first run's count.
  EXPECT_EQ(block[H] | block[H + 1] << 8, static_cast<int>(H) - 3);  // 0, then 16-bit 299
  EXPECT_EQ(Unpack(packed), in);
}

TEST(RunLengthPack, SplitsIntoBlocksOf65533) {
  Bytes in(70000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 % 251);  // no runs
  Bytes packed = Pack(in);
  size_t P1 = packed[4] | packed[5] << 8;
  // 70000 bytes give a full block of 65533 data bytes plus the 2-byte H field, and 70000 - 65533 =
  // 4467 for the second block.
  EXPECT_EQ(P1, 65533u + 2);
  size_t P2 = packed[6 + P1] | packed[7 + P1] << 8;
  EXPECT_EQ(P2, 4467u + 2);
  EXPECT_EQ(packed.size(), 4 + 2 + P1 + 2 + P2);
  EXPECT_EQ(Unpack(packed), in);
}

// Data without runs in which every value occurs needs the whole bound; an undersized bound
// would overrun at these lengths.
TEST(RunLengthPack, WorstCaseFitsTheBoundExactly) {
  // The lengths sit at block multiples and one or more past them; 65534 spills one byte into a
  // second block, which costs 4 more bytes.
  for (size_t n : {size_t{1}, size_t{65533}, size_t{65534}, size_t{131067}, size_t{131068}, size_t{131069},
                   size_t{196600}, size_t{196602}, size_t{196604}}) {
    Bytes in(n);
    for (size_t i = 0; i < n; ++i) in[i] = static_cast<uint8_t>(i);
    Bytes packed = Pack(in);
    EXPECT_EQ(packed.size(), RunLengthPackBound(n)) << n;
    EXPECT_EQ(Unpack(packed), in) << n;
  }
  EXPECT_EQ(RunLengthPackBound(0), 4u);
  // The bound is n + 4 + 4 per block: 65534 needs two blocks, so 65534 + 4 + 8 = 65546. Zero bytes
  // need only the header.
  EXPECT_EQ(RunLengthPackBound(65534), 65546u);
}

TEST(RunLengthPack, RefusesTooSmallOutput) {
  Bytes in(100, 1), out(RunLengthPackBound(100) - 1, 0xEE);
  EXPECT_THROW(RunLengthPack(in.data(), out.data(), in.size(), out.size()), EArgumentOutOfRangeException);
  // The throw comes before any byte is written, so the buffer keeps its 0xEE fill.
  EXPECT_EQ(out, Bytes(out.size(), 0xEE));
  // A single block call given 65534 bytes, one more than a block holds, throws as well.
  EXPECT_THROW(RunLengthPackBlock(in.data(), out.data(), 65534, out.size()), EArgumentOutOfRangeException);
}

Bytes Generate(int kind, size_t n, std::mt19937& rng) {
  Bytes r(n);
  size_t i = 0;
  while (i < n) {
    uint8_t b = static_cast<uint8_t>(rng());
    // Kind 0 gives single random bytes, kind 1 runs of 1 to 8, and kind 2 runs of up to 600, long
    // enough for the 16-bit count; the last run is cut at n.
    size_t len = kind == 0 ? 1 : kind == 1 ? 1 + rng() % 8 : 1 + rng() % 600;
    for (size_t k = 0; k < len && i < n; ++k) r[i++] = b;
  }
  return r;
}

TEST(RunLengthPack, RoundTripsRandomAndStructuredInput) {
  std::mt19937 rng(42);
  // The sizes cover the 3/4 run threshold, the 255/256/257 count change and the 65533-byte block
  // edges.
  const size_t sizes[] = {1, 2, 3, 4, 5, 6, 255, 256, 257, 1000, 65532, 65533, 65534, 131066, 131067, 131070};
  for (int kind = 0; kind < 3; ++kind) {
    for (size_t n : sizes) {
      Bytes in = Generate(kind, n, rng);
      Bytes packed = Pack(in);
      EXPECT_LE(packed.size(), RunLengthPackBound(n));
      EXPECT_EQ(Unpack(packed), in) << "kind " << kind << " n " << n;
    }
  }
  for (size_t n : {size_t{65533}, size_t{65534}, size_t{200000}}) {
    // One run longer than a block must be split across blocks and still come back whole.
    EXPECT_EQ(Unpack(Pack(Bytes(n, 0xAB))), Bytes(n, 0xAB));
  }
}

struct Damage {
  const char* name;
  Bytes packed;    // a whole stream, header included
  size_t capacity;  // output space offered to the decoder
};

TEST(RunLengthUnpack, RejectsDamagedInput) {
  Bytes run = Pack(Repeat(9, 300));           // marker form, 16-bit count
  Bytes table = Pack(Concat({AllValues(), Repeat(7, 5)}));  // table form, one entry
  auto with = [](Bytes b, size_t at, uint8_t v) { b[at] = v; return b; };
  auto cut = [](Bytes b, size_t n) { b.resize(b.size() - n); return b; };
  auto add = [](Bytes b, Bytes extra) { b.insert(b.end(), extra.begin(), extra.end()); return b; };
  // In table, offset 6 + 260 is the low byte of the one entry, 259 (0x0103). Setting it to 0x04
  // gives 260 = H, and 0x0001 points into the H field. Offset 7 is H's high byte, so 0x02 gives
  // 0x0204 = 516, past P = 262. Offset 6 set to 5 gives H = 261 and a one-byte table.
  const Damage cases[] = {
      {"truncated block", cut(run, 1), 300},
      {"P past the end", with(run, 4, 0x40), 300},
      {"trailing odd byte", add(run, {0x00}), 300},
      {"block shorter than H", add(run, {0x01, 0x00, 0x00}), 400},
      {"marker token cut short", {0, 0, 0, 0, 4, 0, 1, 0, 1, 0}, 100},
      {"16-bit count cut short", {0, 0, 0, 0, 6, 0, 1, 0, 1, 0, 0, 5}, 100},
      {"output beyond capacity", run, 299},
      {"table entry past H", with(table, 6 + 260, 0x04), 261},
      {"table entry before the data", with(with(table, 6 + 260, 0x01), 6 + 261, 0x00), 261},
      {"table start past P", with(table, 7, 0x02), 261},
      {"odd table length", with(table, 6, 0x05), 261},
      {"table output beyond capacity", table, 260},
  };
  for (const auto& c : cases) {
    // Capacities 299 for a 300-byte run and 260 for a 261-byte table output make the output
    // overflow.
    Bytes out(c.capacity);
    EXPECT_THROW(RunLengthUnpack(c.packed.data() + 4, out.data(), c.packed.size() - 4, out.size()), ERunLengthError)
        << c.name;
  }
  // Fewer than 4 bytes cannot hold the length header.
  EXPECT_THROW(RunLengthUnpackedSize(run.data(), 3), ERunLengthError);
}

// Random damage must end in a clean error or output within bounds, never a stray access.
TEST(RunLengthUnpack, SurvivesRandomDamage) {
  std::mt19937 rng(7);
  const Bytes sources[] = {Pack(Generate(1, 3000, rng)), Pack(Concat({AllValues(), Generate(2, 2000, rng)}))};
  for (const Bytes& good : sources) {
    for (int round = 0; round < 500; ++round) {
      Bytes bad = good;
      // Only bytes past the header are overwritten, so the declared size stays and only block
      // contents are damaged.
      for (int k = 0; k < 3; ++k) bad[4 + rng() % (bad.size() - 4)] = static_cast<uint8_t>(rng());
      Bytes out(3000);
      try {
        // Either a count no larger than the capacity or an ERunLengthError passes.
        EXPECT_LE(RunLengthUnpack(bad.data() + 4, out.data(), bad.size() - 4, out.size()), out.size());
      } catch (const ERunLengthError&) {
      }
    }
  }
}

}  // namespace
}  // namespace rq
