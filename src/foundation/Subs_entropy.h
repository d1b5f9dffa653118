#pragma once
// Entropy measures: each maps a block of bytes to one number from 0 (structured or empty data,
// such as a sector of zeros) to about 1 (data that looks random). Every statistical test of the
// program rests on one such number per sector, computed with the current measure.
#include <array>
#include <cstdint>

namespace rq {

// A measure: the bytes at Data, Len of them; answers the block's entropy. Never raises on any
// block content; a Len of 0 or less answers 0 (Data may then be null).
using TEntropyMeasure = double (*)(const uint8_t* Data, int32_t Len);

// Shannon entropy in bits per byte divided by 8, in 0..1. Uses the process-wide table of
// p*log2(p) terms for the last length seen, rebuilt when the length changes (not thread-safe).
double Shannon_Entropy(const uint8_t* Data, int32_t Len);
// Collision (order-2 Renyi) entropy divided by 8, clamped to 0..1.
double Collision_Entropy(const uint8_t* Data, int32_t Len);
// 1 - |serial correlation coefficient| of the bytes, the last byte paired with the first;
// clamped to 0..1. Blocks shorter than 2 bytes answer 0; all-equal bytes answer 0.
double Serial_Correlation(const uint8_t* Data, int32_t Len);
// 1 / (ln(chi-square + 1) / 10 + 1), clamped to 0..1; an empty block answers 0.
double Chi_Square_Measure(const uint8_t* Data, int32_t Len);
// (min(Len, LZ4 compressed size) - 12) / (LZ4 bound - 12), not clamped: tiny blocks that LZ4
// expands answer below 0. Raises ERangeError for a Len beyond LZ4's input limit
// (LZ4_MAX_INPUT_SIZE, 2,113,929,216 bytes) or should LZ4 fail to compress the block.
double LZ4_Ratio(const uint8_t* Data, int32_t Len);

// The chi-square statistic of the byte counts against a uniform spread, unscaled; 0 for an
// empty block.
double Chi_Square(const uint8_t* Data, int32_t Len);
// Binary logarithm ln(x) / ln(2); -inf for 0, NaN below 0.
double Log_2(double x);

// The measure the program starts with.
inline constexpr TEntropyMeasure kDefaultEntropyMeasure = Shannon_Entropy;
// The process-wide current measure, applied to every sector entropy the program computes. Never
// null. Switching it clears no cache: values computed earlier keep the measure they were made with.
extern TEntropyMeasure CurEntropyMeasure;
// Puts CurEntropyMeasure back to kDefaultEntropyMeasure (for tests).
void Reset_Entropy_Measure();

// A choice of the "Entropy algorithm" menu: its caption and the measure it selects.
struct TEntropyMeasureItem {
  const char* Caption;
  TEntropyMeasure Measure;
};
// The menu's choices in menu order; the first is the default.
inline constexpr std::array<TEntropyMeasureItem, 5> kEntropyMeasureItems{{
    {"Shannon", Shannon_Entropy},
    {"Collision", Collision_Entropy},
    {"Serial Correlation", Serial_Correlation},
    {"Chi Square", Chi_Square_Measure},
    {"LZ4 Compression", LZ4_Ratio},
}};

}  // namespace rq
