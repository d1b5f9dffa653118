/*
 * Tests the byte-wise big integer routines: digit strings in a caller-given alphabet, int64
 * conversion, addition, multiplication and signed division with remainder. A 128-bit integer
 * serves as the oracle. From_I128 and To_I128 carry values between the two types, and To_I128 also
 * asserts the normal form: no zero top byte, and zero always positive. Notify_Text turns a raised
 * ENotifyException into its message, so that the overflow texts can be compared.
 */
#include "foundation/Bigint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <functional>
#include <algorithm>

#include "foundation/errdef.h"

namespace rq {
namespace {

const std::string kBase36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

__extension__ typedef __int128 i128;  // the oracle's type
__extension__ typedef unsigned __int128 u128;

// A big integer from a 128-bit value (the oracle's type).
RBigInt From_I128(i128 v) {
  // Int holds the magnitude least significant byte first; for example -300 has magnitude 0x012C,
  // so Int[0] = 0x2C, Int[1] = 0x01 and Sign = -1.
  RBigInt r;
  r.Sign = v < 0 ? -1 : 1;
  // Negating after the cast to unsigned keeps the most negative i128 from overflowing.
  u128 mag = v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v);
  for (int i = 0; i < 16; ++i) r.Int[i] = static_cast<uint8_t>(mag >> (8 * i));
  // All 16 bytes are filled, and BigInt_Normalize is relied on to drop the zero high bytes, which
  // To_I128 then checks.
  r.Len = 16;
  BigInt_Normalize(r);
  return r;
}

i128 To_I128(const RBigInt& x) {
  EXPECT_LE(x.Len, 16);
  if (x.Len > 0) {
    EXPECT_NE(x.Int[x.Len - 1], 0) << "not normalised";
  } else {
    EXPECT_EQ(x.Sign, 1) << "zero must be positive";
  }
  u128 mag = 0;
  // Rebuilds the magnitude from the top byte down, shifting in 8 bits per byte.
  for (int i = x.Len - 1; i >= 0; --i) mag = (mag << 8) | x.Int[i];
  return x.Sign < 0 ? -static_cast<i128>(mag) : static_cast<i128>(mag);
}

std::string Notify_Text(const std::function<void()>& f) {
  try {
    f();
  } catch (const ENotifyException& e) {
    return e.Message();
  }
  // Reached only when f returns normally; exceptions of other types pass through to the test.
  return "(no exception)";
}

TEST(BigIntDigits, Base36Table) {
  // 12960 = 10*36^2 reads "A00"; 46655 = 36^3-1 is the largest three-digit value and 46656 the
  // smallest four-digit one.
  const struct { int64_t value; const char* text; } rows[] = {
      {12960, "A00"}, {46655, "ZZZ"}, {46656, "1000"}, {0, "0"}, {35, "Z"}, {-12960, "-A00"},
      {std::numeric_limits<int64_t>::max(), "1Y2P0IJ32E8E7"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(BigInt_To_Str(BigInt_From_Int64(r.value), kBase36), r.text) << r.value;
    EXPECT_EQ(BigInt_To_Int64(BigInt_From_Str(r.text, kBase36)), r.value) << r.text;
  }
}

TEST(BigIntDigits, ReadingRules) {
  const struct { const char* text; const char* alphabet; int64_t value; } rows[] = {
      {"-0", "0123456789", 0},      {"--5", "0123456789", 5},  {"  -12 ", "0123456789", -12},
      {"A0?", kBase36.c_str(), 12960},  // an unknown character is digit 0
      {"a00", kBase36.c_str(), 0},      // case matters: 'a' is unknown
      {"", "0123456789", 0},        {"ba", "aab", 2 * 3 + 0},   // first occurrence of 'a' is digit 0
  };
  // The base is the alphabet's length, so in "aab" 'b' is digit 2 and "ba" reads 2*3+0 = 6.
  for (const auto& r : rows) {
    RBigInt x = BigInt_From_Str(r.text, r.alphabet);
    EXPECT_EQ(BigInt_To_Int64(x), r.value) << r.text;
    // A zero result must come back positive, "-0" included.
    if (r.value == 0) {
      EXPECT_EQ(x.Sign, 1) << r.text;
    }
  }
}

TEST(BigIntDigits, DegenerateAlphabetsRaise) {
  // A one-character alphabet and an empty one both raise EConvertError.
  EXPECT_THROW(BigInt_To_Str(BigInt_From_Int64(5), "0"), EConvertError);
  EXPECT_THROW(BigInt_From_Str("5", ""), EConvertError);
}

TEST(BigIntInt64, LimitsAndNumberTooBig) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(BigInt_To_Int64(BigInt_From_Int64(max)), max);
  EXPECT_EQ(BigInt_To_Int64(BigInt_From_Int64(-max)), -max);
  RBigInt min = BigInt_From_Int64(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(min.Len, 8);
  EXPECT_EQ(min.Sign, -1);
  // Conversion back accepts magnitudes up to 2^63-1 only, so -2^63 raises just as +2^63 does.
  EXPECT_EQ(Notify_Text([&] { BigInt_To_Int64(min); }), "Number too big");
  RBigInt two63 = BigInt_Add_Int64(1, BigInt_From_Int64(max));
  EXPECT_EQ(Notify_Text([&] { BigInt_To_Int64(two63); }), "Number too big");
  RBigInt huge = BigInt_Mul(two63, two63);
  EXPECT_EQ(Notify_Text([&] { BigInt_To_Int64(huge); }), "Number too big");
}

TEST(BigIntArith, DivModSignsTable) {
  // The quotient truncates toward zero and the remainder takes the dividend's sign, as C++ / and %
  // do: -7/2 gives -3 remainder -1.
  const struct { int64_t a, b, q, r; } rows[] = {
      {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1}, {7, 2, 3, 1}, {0, 5, 0, 0},
      {255, 256, 0, 255}, {65536, 256, 256, 0}, {-6, 3, -2, 0},
  };
  for (const auto& row : rows) {
    RBigInt q, r;
    BigInt_DivMod(BigInt_From_Int64(row.a), BigInt_From_Int64(row.b), q, r);
    EXPECT_EQ(To_I128(q), row.q) << row.a << " / " << row.b;
    EXPECT_EQ(To_I128(r), row.r) << row.a << " % " << row.b;
  }
}

TEST(BigIntArith, ZeroDivisorRaises) {
  RBigInt q, r;
  // A default RBigInt is zero.
  EXPECT_THROW(BigInt_DivMod(BigInt_From_Int64(1), RBigInt{}, q, r), EDivByZero);
}

TEST(BigIntArith, RandomAgainstInt128) {
  std::mt19937_64 rng(20240607);
  // Keeps the top `bits` bits of a 128-bit draw, so the magnitude is below 2^bits, then picks a
  // sign; with at most 62 bits, products fit easily in i128.
  auto random_value = [&](int bits) {
    uint64_t hi = rng(), lo = rng();
    u128 v = (static_cast<u128>(hi) << 64) | lo;
    v >>= 128 - bits;
    i128 s = static_cast<i128>(v);
    return (rng() & 1) ? -s : s;
  };
  for (int n = 0; n < 2000; ++n) {
    int bits_a = 1 + static_cast<int>(rng() % 62), bits_b = 1 + static_cast<int>(rng() % 62);
    i128 a = random_value(bits_a), b = random_value(bits_b);
    RBigInt A = From_I128(a), B = From_I128(b);
    ASSERT_EQ(To_I128(BigInt_Add(A, B)), a + b);
    ASSERT_EQ(To_I128(BigInt_Mul(A, B)), a * b);
    if (b == 0) continue;
    // Adds or subtracts (|b|-1)/2 to a*b, so the quotient lands near a and the remainder is
    // usually nonzero.
    i128 wide = a * b + (rng() & 1 ? 1 : -1) * (b > 0 ? b - 1 : -b - 1) / 2;  // long dividends too
    RBigInt q, r;
    BigInt_DivMod(From_I128(wide), B, q, r);
    // i128 has no stream operator, so the operands are printed as long long.
    ASSERT_EQ(To_I128(q), wide / b) << static_cast<long long>(a) << " " << static_cast<long long>(b);
    ASSERT_EQ(To_I128(r), wide % b);
  }
}

TEST(BigIntArith, OppositeEqualMagnitudesGivePositiveZero) {
  RBigInt z = BigInt_Add(BigInt_From_Int64(-300), BigInt_From_Int64(300));
  EXPECT_EQ(z.Len, 0);
  EXPECT_EQ(z.Sign, 1);
  RBigInt m = BigInt_Mul(BigInt_From_Int64(-5), RBigInt{});
  EXPECT_EQ(m.Len, 0);
  EXPECT_EQ(m.Sign, 1);
}

TEST(BigIntArith, OverflowBeyond255BytesRaises) {
  // Every byte set, so adding 1 carries out of the top byte.
  RBigInt big;  // 256^255 - 1: every byte 0xFF
  big.Len = kBigIntBytes;
  std::fill(big.Int, big.Int + kBigIntBytes, 0xFF);
  EXPECT_EQ(Notify_Text([&] { BigInt_Add(big, BigInt_From_Int64(1)); }), "Addition error");
  RBigInt half;
  half.Len = 200;
  // half is 256^199; its square needs 399 bytes, far more than the value can hold.
  half.Int[199] = 1;
  EXPECT_EQ(Notify_Text([&] { BigInt_Mul(half, half); }), "UAddition error");
  // The largest value still converts back and forth through base 36.
  std::string text = BigInt_To_Str(big, kBase36);
  // A magnitude comparison of 0 means equal.
  EXPECT_EQ(BigInt_Compare_Magnitude(BigInt_From_Str(text, kBase36), big), 0);
}

}  // namespace
}  // namespace rq
