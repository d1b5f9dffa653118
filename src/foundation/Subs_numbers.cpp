// Number and size texts, conversions and small arithmetic of the toolbox.
#include <charconv>
#include <cmath>

#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/helpers.h"

namespace rq {
namespace {

// (pos - from) * 100 can pass 64 bits.
__extension__ typedef __int128 Int128;  // exact percent arithmetic on 64-bit positions

// num / den rounded to the nearest integer, a half to the even neighbour; den != 0.
int64_t Round_Div_Half_Even(Int128 num, Int128 den) {
  // Works on magnitudes with den made positive and restores the sign at the end: 250/100 gives 2,
  // 350/100 gives 4, -250/100 gives -2.
  if (den < 0) num = -num, den = -den;
  bool neg = num < 0;
  if (neg) num = -num;
  Int128 q = num / den, r = num % den;
  if (2 * r > den || (2 * r == den && (q & 1))) ++q;
  return static_cast<int64_t>(neg ? -q : q);
}

}  // namespace

std::string Str_Of_Int(int32_t n) { return std::to_string(n); }
std::string Int_To_Str(int32_t n) { return Str_Of_Int(n); }
std::string Int64_To_Str(int64_t n) { return std::to_string(n); }
std::string Format_Thousands(int64_t n) { return Int64_To_Thousands(n); }

std::string Float_To_Str(double x, int width, int decimals) {
  char buf[400];
  // Negative decimals count as 0; should to_chars fail, the six-decimal text of std::to_string is
  // used.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
  std::string s = res.ec == std::errc() ? std::string(buf, res.ptr) : std::to_string(x);
  return Pad_Left(s, width);
}

std::string Format_Digits(double x, int k) {
  double t = std::trunc(x);
  // The characters of the integer part's decimal text, sign included.
  int a = std::fabs(t) < 9e18 ? static_cast<int>(std::to_string(static_cast<int64_t>(t)).size()) : 20;
  // Decimals fill up to k - 1 characters: 3.14159 with k = 4 has a = 1, so the format is "%.2n".
  // Once the integer part is that wide, there are no decimals.
  if (a < k - 1) return Format("%." + std::to_string(k - a - 1) + "n", x);
  return Format("%.0n", x);
}

std::string Size_Str(double bytes, int k) {
  static const char* const kPrefix[] = {"", "K", "M", "G", "T", "P", "E", "Z", "Y"};
  int i = 0;
  while (bytes > 1024 && i < 8) bytes /= 1024, ++i;
  return Format_Digits(bytes, k) + " " + kPrefix[i] + "B";
}

std::string Int_To_Hex_Padded(int32_t n, int width) { return Pad_Left(Integer_To_Hex(n), width); }

std::string Int64_To_Hex(int64_t n, int digits) { return Pad_Left_Char(Format("%x", n), digits, '0'); }

int32_t Hex_To_Int(const std::string& text) {
  // Up to 8 hex digits are read as unsigned, so "FFFFFFFF" answers -1. Empty, longer, signed or
  // partly valid text answers 0.
  if (text.empty() || text.size() > 8) return 0;
  uint32_t v = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return 0;
  return static_cast<int32_t>(v);
}

std::string Bool_To_Str(bool b) { return b ? "TRUE" : "FALSE"; }
std::string Yes_No_Str(bool b) { return b ? "Yes" : "No"; }

std::string Ordinal_Str(int32_t n) {
  static const char* const kSuffix[] = {"th", "st", "nd", "rd"};
  int last = n % 10;  // negative for negative n, which takes "th"
  // Only the last decimal digit picks the suffix.
  return std::to_string(n) + (last >= 1 && last <= 3 ? kSuffix[last] : kSuffix[0]);
}

std::string Plural_S(int64_t n) { return n == 1 ? "" : "s"; }

int64_t Str_To_Int64_Def0(const std::string& text) {
  int64_t v = 0;
  return Try_Str_To_Int64(text, v) ? v : 0;
}
int64_t Str_To_Int64_Safe(const std::string& text) { return Str_To_Int64_Def0(text); }

double Str_To_Float_Dot(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  // Bytes up to 32 are trimmed from both ends, commas read as dots and a leading "+" is skipped
  // because from_chars refuses it, so " +1,5 " gives 1.5. Text not parsed to its end, infinity and
  // NaN answer 0.
  std::string s = text.substr(b, e - b);
  for (char& c : s)
    if (c == ',') c = '.';
  const char* first = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
  double v = 0;
  auto res = std::from_chars(first, s.data() + s.size(), v);
  if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return 0;
  return v;
}

int64_t Int_Power(int64_t base, int32_t exponent) {
  // Computed in double and truncated toward zero, so 2^-1 answers 0; the range test also rejects
  // NaN.
  double v = std::trunc(std::pow(static_cast<double>(base), exponent));
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) throw ERangeError("Int_Power: result beyond 64 bits");
  return static_cast<int64_t>(v);
}

int64_t Factorial(int32_t n) {
  // n of 1 or less answers 1; beyond 20 the unsigned product wraps modulo 2^64.
  uint64_t f = 1;
  for (int32_t i = 2; i <= n; ++i) f *= static_cast<uint64_t>(i);
  return static_cast<int64_t>(f);
}

int64_t Ceil_Div(int64_t a, int64_t b) {
  if (b == 0) throw EDivByZero("Division by zero");
  if (b == -1) return a == INT64_MIN ? INT64_MIN : -a;  // INT64_MIN / -1 would trap
  // Division truncates toward zero, so a positive remainder needs one more: 7 and 2 give 4, -7 and
  // 2 give -3.
  return a / b + (a % b > 0 ? 1 : 0);
}

int32_t Percent_Of_Range(int64_t from, int64_t to, int64_t pos) {
  // Clamped to 0..100 and rounded half to even: from 0 to 200, pos 1 gives 0 and pos 3 gives 2.
  if (pos >= to) return 100;
  if (pos <= from) return 0;
  return static_cast<int32_t>(Round_Div_Half_Even((Int128(pos) - from) * 100, Int128(to) - from));
}

int32_t Percent_Of(int64_t from, int64_t to, int64_t pos) {
  // Not clamped: with from < to, a pos past to answers above 100, and one before from answers
  // below 0.
  if (from == to) return 0;
  return static_cast<int32_t>(Round_Div_Half_Even((Int128(pos) - from) * 100, Int128(to) - from));
}

int32_t Compare_Int64(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }
int32_t Compare_NativeInt(intptr_t a, intptr_t b) { return a < b ? -1 : a > b ? 1 : 0; }

bool Ranges_Overlap(int64_t a1, int64_t b1, int64_t a2, int64_t b2) {
  // Closed ranges, each with a <= b; touching ends count, so [1,5] and [5,9] overlap.
  return (a2 >= a1 && a2 <= b1) || (b2 >= a1 && b2 <= b1) || (a2 <= a1 && b2 >= b1);
}

std::string Iif_Str(bool cond, const std::string& a, const std::string& b) { return cond ? a : b; }
int32_t Iif_Int(bool cond, int32_t a, int32_t b) { return cond ? a : b; }
uint8_t Iif_Byte(bool cond, uint8_t a, uint8_t b) { return cond ? a : b; }
int32_t Assign_Int(int32_t& v, int32_t n) { return v = n; }
std::string Assign_Str_Both(std::string& a, std::string& b, const std::string& s) {
  a = s;
  b = s;
  return s;
}

}  // namespace rq
