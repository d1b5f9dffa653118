#include <gtest/gtest.h>
#include <lz4.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/Subs_entropy.h"
#include "foundation/errdef.h"

namespace rq {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kUnchecked = std::numeric_limits<double>::quiet_NaN();

Bytes Zeros(size_t n) { return Bytes(n, 0); }
Bytes Every_Value(int times) {
  Bytes b;
  for (int t = 0; t < times; ++t)
    for (int v = 0; v < 256; ++v) b.push_back(static_cast<uint8_t>(v));
  return b;
}
// n/2 zeros followed by n/2 bytes 255.
Bytes Halves(size_t n) {
  Bytes b(n, 0);
  std::memset(b.data() + n / 2, 0xFF, n / 2);
  return b;
}
Bytes Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(gen());
  return b;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
int32_t Len(const Bytes& b) { return static_cast<int32_t>(b.size()); }

struct Row {
  const char* name;
  Bytes bytes;
  // Expected results; kUnchecked where the row says nothing about a measure.
  double shannon, collision, serial, chi, chi_measure, lz4;
};

// The reference values come from the formulas worked by hand for each block.
std::vector<Row> Rows() {
  const double log3 = std::log2(3.0);
  const double e3 = 3.0 / 256;  // expected count per value in a 3-byte block
  return {
      {"512 zeros", Zeros(512), 0, 0, 0, 130560, 1 / (std::log(130561.0) / 10 + 1), 0},
      {"every value twice", Every_Value(2), 1, 1, kUnchecked, 0, 1, kUnchecked},
      {"256 x 0 then 256 x 255", Halves(512), 0.125, 0.125, 1.0 / 128, 65024, 1 / (std::log(65025.0) / 10 + 1),
       kUnchecked},
      {"abc", Text("abc"), log3 / 8, log3 / 8, 0.5, 3 * (1 - e3) * (1 - e3) / e3 + 253 * e3, kUnchecked, -9.0 / 7},
      {"one byte", Text("A"), 0, 0, 0, 255, 1 / (std::log(256.0) / 10 + 1), -11.0 / 5},
      {"empty", Bytes{}, 0, 0, 0, 0, 0, 0},
  };
}

void Check(const char* what, TEntropyMeasure m, const Bytes& b, double expected) {
  if (std::isnan(expected)) return;
  EXPECT_NEAR(m(b.data(), Len(b)), expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

TEST(EntropyMeasures, KnownBlocks) {
  for (const Row& r : Rows()) {
    SCOPED_TRACE(r.name);
    Check("Shannon", Shannon_Entropy, r.bytes, r.shannon);
    Check("Collision", Collision_Entropy, r.bytes, r.collision);
    Check("Serial", Serial_Correlation, r.bytes, r.serial);
    Check("Chi_Square", Chi_Square, r.bytes, r.chi);
    Check("Chi_Square_Measure", Chi_Square_Measure, r.bytes, r.chi_measure);
    Check("LZ4", LZ4_Ratio, r.bytes, r.lz4);
  }
  // The rounded figures a technician sees for a zero sector and for the 0/255 halves.
  const Bytes z = Zeros(512), h = Halves(512);
  EXPECT_NEAR(Chi_Square_Measure(z.data(), 512), 0.4591, 5e-5);
  EXPECT_NEAR(Serial_Correlation(h.data(), 512), 0.0078, 5e-5);
}

TEST(EntropyMeasures, NegativeLengthGivesZero) {
  const Bytes b = Random(16, 1);
  for (const auto& item : kEntropyMeasureItems) EXPECT_EQ(item.Measure(b.data(), -5), 0) << item.Caption;
  EXPECT_EQ(Chi_Square(b.data(), -5), 0);
}

TEST(EntropyMeasures, RandomBlockLooksRandom) {
  const Bytes b = Random(512, 20240517);
  EXPECT_GT(Shannon_Entropy(b.data(), 512), 0.9);
  EXPECT_LT(Shannon_Entropy(b.data(), 512), 1.0);
  EXPECT_GT(Collision_Entropy(b.data(), 512), 0.85);
  EXPECT_GT(Serial_Correlation(b.data(), 512), 0.8);
  // Chi-square of a uniform source is about 255, far from the zero sector's 130,560.
  EXPECT_GT(Chi_Square_Measure(b.data(), 512), 0.6);
}

TEST(EntropyMeasures, LZ4CompressibleVersusRandom) {
  const Bytes rnd = Random(512, 7);
  // Incompressible: LZ4 expands the block, so the ratio is the sector's ceiling 500/518.
  std::vector<char> out(LZ4_compressBound(512));
  const int c = LZ4_compress_default(reinterpret_cast<const char*>(rnd.data()), out.data(), 512, static_cast<int>(out.size()));
  ASSERT_GT(c, 512) << "the fixture must be incompressible for this check";
  EXPECT_DOUBLE_EQ(LZ4_Ratio(rnd.data(), 512), 500.0 / 518);

  std::string text;
  while (text.size() < 512) text += "The RAID member holds stripe ";
  const Bytes t = Text(text.substr(0, 512));
  const double ratio = LZ4_Ratio(t.data(), 512);
  EXPECT_GT(ratio, 0);
  EXPECT_LT(ratio, 0.2);
}

TEST(EntropyMeasures, LZ4RefusesBlocksBeyondItsInputLimit) {
  const uint8_t b = 0;
  // The data is never touched: the length alone is refused.
  EXPECT_THROW(LZ4_Ratio(&b, LZ4_MAX_INPUT_SIZE + 1), ERangeError);
}

// k zeros then m bytes 255 have r = 1 - L/(k*m) exactly. With 12 million bytes 255 and more,
// L times the sum of squares no longer fits 64 bits.
TEST(EntropyMeasures, SerialCorrelationStaysExactForLongBlocks) {
  const std::pair<size_t, size_t> cases[] = {{256, 256}, {size_t{1} << 20, size_t{1} << 20},
                                             {size_t{1} << 22, size_t{3} << 22}};
  for (const auto& [k, m] : cases) {
    Bytes b(k + m, 0);
    std::memset(b.data() + k, 0xFF, m);
    const double expected = static_cast<double>(k + m) / (static_cast<double>(k) * m);
    EXPECT_NEAR(Serial_Correlation(b.data(), Len(b)), expected, 1e-9 * expected) << k << "+" << m;
  }
}

TEST(EntropyMeasures, ShannonRightWhenLengthsAlternate) {
  const Bytes half = Halves(512), abc = Text("abc"), once = Every_Value(1);
  for (int round = 0; round < 2; ++round) {
    EXPECT_NEAR(Shannon_Entropy(half.data(), 512), 0.125, 1e-12);
    EXPECT_NEAR(Shannon_Entropy(abc.data(), 3), std::log2(3.0) / 8, 1e-12);
    EXPECT_NEAR(Shannon_Entropy(once.data(), 256), 1.0, 1e-12);
  }
}

// The value every stored entropy was computed with: the terms (k/L) log2(k/L) of the byte counts
// summed in four partial sums (value v into sum v mod 4), in this order. The fast paths must give
// these very bits, or entropies stored earlier stop comparing equal to fresh ones.
double Reference_Shannon(const Bytes& b) {
  if (b.empty()) return 0;
  std::array<uint32_t, 256> counts{};
  for (uint8_t x : b) ++counts[x];
  const auto L = static_cast<double>(b.size());
  double sum[4] = {0, 0, 0, 0};
  for (int v = 0; v < 256; ++v) {
    const double p = counts[static_cast<size_t>(v)] / L;
    sum[v % 4] += counts[static_cast<size_t>(v)] ? p * Log_2(p) : 0.0;
  }
  return 0.0 - (sum[0] + sum[1] + sum[2] + sum[3]) / 8;
}

TEST(EntropyMeasures, ShannonGivesTheReferenceBitsForEveryKindOfBlock) {
  Bytes one_off(512, 0xF6);
  one_off[511] = 0xF7;
  Bytes text;
  for (int i = 0; i < 512; ++i) text.push_back(static_cast<uint8_t>("stripe member parity\n"[i % 21]));
  Bytes small_values = Random(512, 3);
  for (auto& x : small_values) x %= 5;
  const std::vector<std::pair<const char*, Bytes>> blocks = {
      {"zeros", Zeros(512)},         {"all 0xFF", Bytes(512, 0xFF)}, {"last byte differs", one_off},
      {"text", text},                {"small values", small_values}, {"random", Random(512, 4)},
      {"7 bytes", Random(7, 5)},     {"9 bytes", Random(9, 6)},      {"one byte", Text("A")},
      {"4 KiB", Random(4096, 7)},    {"200,000 bytes of few values", Bytes(200000, 3)},
      {"200,000 random bytes", Random(200000, 8)},
  };
  for (const auto& [name, b] : blocks) {
    const double got = Shannon_Entropy(b.data(), Len(b)), want = Reference_Shannon(b);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << name << ": " << got << " vs " << want;
  }
}

TEST(EntropyMeasures, LogBaseTwo) {
  EXPECT_NEAR(Log_2(1024), 10, 1e-12);
  EXPECT_NEAR(Log_2(0.5), -1, 1e-12);
  EXPECT_EQ(Log_2(1), 0);
}

TEST(CurrentEntropyMeasure, ShannonByDefaultAndResettable) {
  EXPECT_EQ(kDefaultEntropyMeasure, &Shannon_Entropy);
  CurEntropyMeasure = LZ4_Ratio;
  Reset_Entropy_Measure();
  EXPECT_EQ(CurEntropyMeasure, &Shannon_Entropy);
}

TEST(CurrentEntropyMeasure, MenuChoices) {
  const std::pair<const char*, TEntropyMeasure> expected[] = {
      {"Shannon", Shannon_Entropy},       {"Collision", Collision_Entropy},
      {"Serial Correlation", Serial_Correlation}, {"Chi Square", Chi_Square_Measure},
      {"LZ4 Compression", LZ4_Ratio},
  };
  ASSERT_EQ(std::size(expected), kEntropyMeasureItems.size());
  for (size_t i = 0; i < kEntropyMeasureItems.size(); ++i) {
    EXPECT_STREQ(kEntropyMeasureItems[i].Caption, expected[i].first);
    EXPECT_EQ(kEntropyMeasureItems[i].Measure, expected[i].second) << expected[i].first;
  }
}

}  // namespace
}  // namespace rq
