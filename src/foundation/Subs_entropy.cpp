#include "foundation/Subs_entropy.h"

#include <lz4.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errdef.h"

namespace rq {

TEntropyMeasure CurEntropyMeasure = kDefaultEntropyMeasure;

void Reset_Entropy_Measure() { CurEntropyMeasure = kDefaultEntropyMeasure; }

namespace {

// Occurrences of every byte value in a block; the counts add up to the block's length.
using TByteCounts = std::array<uint32_t, 256>;

// Counts the bytes of a block into four interleaved tables of counters of type C (each lane
// counts every fourth byte), then adds them up. Interleaving keeps runs of one value (zero
// sectors above all) from serialising on a single counter.
template <class C>
TByteCounts Count_Bytes_In_Lanes(const uint8_t* Data, int32_t Len) {
  C lanes[4][256];
  std::memset(lanes, 0, sizeof lanes);
  int32_t i = 0;
  for (; i + 8 <= Len; i += 8) {
    uint64_t w;
    std::memcpy(&w, Data + i, 8);
    for (int k = 0; k < 8; ++k) ++lanes[k % 4][(w >> (8 * k)) & 0xFF];
  }
  for (; i < Len; ++i) ++lanes[0][Data[i]];
  TByteCounts counts;
  for (int v = 0; v < 256; ++v) counts[v] = uint32_t{lanes[0][v]} + lanes[1][v] + lanes[2][v] + lanes[3][v];
  return counts;
}

// Counts the bytes of a block of Len > 0 bytes. Up to 128 KiB no lane can pass 65,535, and
// 16-bit counters halve the tables' memory traffic.
TByteCounts Count_Bytes(const uint8_t* Data, int32_t Len) {
  return Len <= (1 << 17) ? Count_Bytes_In_Lanes<uint16_t>(Data, Len) : Count_Bytes_In_Lanes<uint32_t>(Data, Len);
}

// True when all Len > 0 bytes equal the first.
bool All_Bytes_Equal(const uint8_t* Data, int32_t Len) {
  uint64_t first;
  std::memset(&first, Data[0], 8);
  int32_t i = 0;
  for (; i + 32 <= Len; i += 32) {
    uint64_t w[4];
    std::memcpy(w, Data + i, 32);
    if (((w[0] ^ first) | (w[1] ^ first) | (w[2] ^ first) | (w[3] ^ first)) != 0) return false;
  }
  for (; i < Len; ++i)
    if (Data[i] != Data[0]) return false;
  return true;
}

// Sum of n_v^2 over all values; at most Len^2, which fits 64 bits.
uint64_t Sum_Of_Squared_Counts(const TByteCounts& counts) {
  uint64_t sum = 0;
  for (uint32_t n : counts) sum += uint64_t{n} * n;
  return sum;
}

double Clamp_Unit(double x) { return std::clamp(x, 0.0, 1.0); }

// The Shannon terms for the last length seen: entry k = (k/L) * log2(k/L) for k = 0..L (entry 0
// is 0, so a value that does not occur adds nothing without a test); its size is L + 1. Rebuilt
// whenever a call comes with another length; lives until the program ends.
std::vector<double> g_ShannonTable;

// Makes g_ShannonTable hold the terms for length Len > 0.
void Prepare_Shannon_Table(int32_t Len) {
  if (g_ShannonTable.size() == static_cast<size_t>(Len) + 1) return;
  g_ShannonTable.assign(static_cast<size_t>(Len) + 1, 0.0);
  for (int32_t k = 1; k <= Len; ++k) {
    const double p = static_cast<double>(k) / Len;
    g_ShannonTable[k] = p * Log_2(p);
  }
}

}  // namespace

double Log_2(double x) { return std::log(x) / std::log(2.0); }

double Shannon_Entropy(const uint8_t* Data, int32_t Len) {
  if (Len <= 0) return 0;
  Prepare_Shannon_Table(Len);
  // One value throughout (a sector of zeros above all) has the single term 1 * log2(1) = 0, and
  // the sum below adds nothing but zeros: the same +0 without a histogram.
  if (All_Bytes_Equal(Data, Len)) return 0.0;
  const TByteCounts counts = Count_Bytes(Data, Len);
  // Four partial sums, so the additions do not wait on one another.
  double sum[4] = {0, 0, 0, 0};
  for (int v = 0; v < 256; v += 4)
    for (int j = 0; j < 4; ++j) sum[j] += g_ShannonTable[counts[v + j]];
  return 0.0 - (sum[0] + sum[1] + sum[2] + sum[3]) / 8;
}

double Collision_Entropy(const uint8_t* Data, int32_t Len) {
  if (Len <= 0) return 0;
  // S = sum of (n_v / L)^2, from the exact integer sum of the squared counts.
  const double s = static_cast<double>(Sum_Of_Squared_Counts(Count_Bytes(Data, Len))) / Len / Len;
  if (s <= 0) return 0;
  return Clamp_Unit(-Log_2(s) / 8);
}

double Serial_Correlation(const uint8_t* Data, int32_t Len) {
  if (Len < 2) return 0;
  // Each sum stays below 65025 * 2^31 and fits 64 bits; the products below need 128.
  int64_t a = 0, b = 0, c = 0;
  for (int32_t i = 0; i < Len; ++i) {
    const int64_t x = Data[i];
    a += x;
    b += x * x;
  }
  for (int32_t i = 0; i + 1 < Len; ++i) c += int64_t{Data[i]} * Data[i + 1];
  c += int64_t{Data[Len - 1]} * Data[0];  // the wrap-around pair
  __extension__ using Int128 = __int128;
  const Int128 aa = static_cast<Int128>(a) * a;
  const Int128 d = static_cast<Int128>(Len) * b - aa;
  const double r = d == 0 ? 1.0 : static_cast<double>(static_cast<Int128>(Len) * c - aa) / static_cast<double>(d);
  return Clamp_Unit(1 - std::fabs(r));
}

double Chi_Square(const uint8_t* Data, int32_t Len) {
  if (Len <= 0) return 0;
  // With e = L/256: sum of (n_v - e)^2 / e over all 256 values = sum of n_v^2 / e - L.
  const double e = static_cast<double>(Len) / 256;
  return static_cast<double>(Sum_Of_Squared_Counts(Count_Bytes(Data, Len))) / e - Len;
}

double Chi_Square_Measure(const uint8_t* Data, int32_t Len) {
  // An empty block has no entropy; the formula alone would call it perfectly random (1).
  if (Len <= 0) return 0;
  return Clamp_Unit(1 / (std::log(Chi_Square(Data, Len) + 1) / 10 + 1));
}

double LZ4_Ratio(const uint8_t* Data, int32_t Len) {
  if (Len <= 0) return 0;
  if (Len > LZ4_MAX_INPUT_SIZE)
    throw ERangeError("LZ4_Ratio: a block of " + std::to_string(Len) + " bytes exceeds the LZ4 input limit");
  const int32_t bound = LZ4_compressBound(Len);
  const auto out = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(bound));
  const int32_t c = LZ4_compress_default(reinterpret_cast<const char*>(Data), out.get(), Len, bound);
  if (c <= 0) throw ERangeError("LZ4_Ratio: LZ4 could not compress a block of " + std::to_string(Len) + " bytes");
  return static_cast<double>(std::min(Len, c) - 12) / (bound - 12);
}

}  // namespace rq
