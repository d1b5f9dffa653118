#pragma once
// Signed integers of up to 255 magnitude bytes in a fixed-size record, and their digit strings in
// any alphabet (the base is the alphabet's length). Image segment names count in base 36 with it.
#include <cstdint>
#include <string>

namespace rq {

inline constexpr int kBigIntBytes = 255;

struct RBigInt {
  uint8_t Len = 0;             // magnitude bytes in use; 0 for zero; after normalising Int[Len-1] != 0
  uint8_t Int[kBigIntBytes] = {};  // magnitude, little-endian; only the first Len bytes count
  int32_t Sign = 1;            // +1 or -1; zero is always +1 after normalising
};

// Answers value as a big integer (the smallest 64-bit value included).
RBigInt BigInt_From_Int64(int64_t value);
// Answers x as a signed 64-bit value. Raises ENotifyException "Number too big" when the magnitude
// has more than 8 bytes, or 8 bytes with the top one 0x80 or above (so -2^63 raises too).
int64_t BigInt_To_Int64(const RBigInt& x);
// Answer the signed sum. Raise ENotifyException "Addition error" / "Substraction error" when the
// magnitude would not fit.
RBigInt BigInt_Add(const RBigInt& a, const RBigInt& b);
RBigInt BigInt_Add_Int64(int64_t value, const RBigInt& b);
// Answers the product. Raises ENotifyException "UAddition error" when it needs more than 255 bytes.
RBigInt BigInt_Mul(const RBigInt& a, const RBigInt& b);
// Truncating division: |quotient| = |a| div |b|, |remainder| = |a| mod |b|; the quotient's sign is
// the product of the signs, the remainder's is a's. Raises EDivByZero for a zero divisor.
void BigInt_DivMod(const RBigInt& a, const RBigInt& b, RBigInt& quotient, RBigInt& remainder);
// Answers the digits of x in base = alphabet length, most significant first, "-" before a negative
// value; zero is the alphabet's first character. Raises EConvertError for an alphabet of fewer
// than two characters.
std::string BigInt_To_Str(const RBigInt& x, const std::string& alphabet);
// Answers the number written in text (blanks around it ignored, each leading "-" flips the sign,
// a character outside the alphabet counts as digit 0, case matters). Raises EConvertError for an
// empty alphabet.
RBigInt BigInt_From_Str(const std::string& text, const std::string& alphabet);

// The unit's inner steps, exposed for the tests.
void BigInt_Normalize(RBigInt& x);
// Answers -1, 0 or 1 as |a| is below, equal to or above |b|.
int BigInt_Compare_Magnitude(const RBigInt& a, const RBigInt& b);

}  // namespace rq
