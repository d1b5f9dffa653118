/*
 * Converts integers, Booleans and dates to text and back, and pads, trims and splits byte strings.
 * All integer parsing goes through Try_Str_To_Int64, which reads blanks, a sign and a base prefix
 * and leaves the digits to Parse_Magnitude. Str_To_Integer and Str_To_Int64 add the empty-text
 * rule and raise EConvertError through Raise_Not_Integer, while Str_To_Bool falls back to it after
 * the words. Hex output always comes from Format's "%x", grouped output from "%.0n"; no state is
 * kept between calls.
 */
#include "foundation/helpers.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "foundation/errdef.h"
#include "foundation/format.h"

namespace rq {
namespace {

// Format's "%x" gives upper-case digits without padding, so 255 becomes "FF".
std::string Hex_Of(uint64_t n) { return Format("%x", n); }

// Digits of a magnitude in the given base into v; false on an empty text, a bad digit or overflow.
bool Parse_Magnitude(const std::string& s, size_t i, int base, uint64_t& v) {
  if (i >= s.size()) return false;
  v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    // Any character that is not a hex digit maps to 99, which fails the base test below in base 10
    // and base 16 alike.
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (d >= base) return false;
    // Checked before multiplying: v * base + d fits in 64 bits only while v <= (UINT64_MAX - d) /
    // base, so one digit too many fails instead of wrapping.
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  return true;
}

[[noreturn]] void Raise_Not_Integer(const std::string& s) {
  throw EConvertError("'" + s + "' is not a valid integer value");
}

}  // namespace

std::string Integer_To_Str(int32_t n) { return std::to_string(n); }
// The cast to uint32_t keeps the result to 32 bits, so -1 gives "FFFFFFFF" and not sixteen F's.
std::string Integer_To_Hex(int32_t n) { return Hex_Of(static_cast<uint32_t>(n)); }

std::string Integer_To_Str_Mode(int32_t n, uint8_t mode) {
  switch (mode) {
    case 0: return Integer_To_Str(n);
    // Every int32 is exact as a double; "%.0n" groups it with no decimals, e.g. 1234567 gives
    // "1,234,567" with the default separator.
    case 1: return Format("%.0n", static_cast<double>(n));
    // The precision pads with zeros to eight digits, so 255 gives "000000FF".
    case 3: return Format("%.8x", static_cast<uint32_t>(n));
    case 4: return Integer_To_Hex(n);
    default: return "";
  }
}

std::string NativeInt_To_Str(int64_t n) { return std::to_string(n); }
std::string NativeUInt_To_Hex(uint64_t n) { return Hex_Of(n); }
std::string UInt64_To_Hex(uint64_t n) { return Hex_Of(n); }
std::string Int64_To_Thousands(int64_t n) { return Format("%.0n", static_cast<double>(n)); }
std::string Boolean_To_Str(bool b) { return b ? "True" : "False"; }

std::string DateTime_To_Str(TDateTime t) {
  QDateTime dt = DateTime_To_QDateTime(t);
  return (QLocale().toString(dt.date(), QLocale::ShortFormat) + ' ' + dt.time().toString("hh:mm:ss")).toStdString();
}

bool Try_Str_To_Int64(const std::string& s, int64_t& v) {
  // Only spaces are skipped; a text of spaces alone, or an empty one, fails here.
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  bool neg = s[i] == '-';
  if (s[i] == '-' || s[i] == '+') ++i;
  int base = 10;
  // "$" or "0x"/"0X" selects hex; a lone "0" stays decimal, and a prefix with no digits after it
  // fails in Parse_Magnitude.
  if (i < s.size() && s[i] == '$') {
    base = 16, ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16, i += 2;
  }
  uint64_t m = 0;
  if (!Parse_Magnitude(s, i, base, m)) return false;
  // A negative magnitude may reach 2^63, so "-9223372036854775808" is accepted while
  // "9223372036854775808" is rejected.
  if (neg ? m > uint64_t(INT64_MAX) + 1 : m > uint64_t(INT64_MAX)) return false;
  // Negating in unsigned arithmetic wraps to the two's complement, so a magnitude of 2^63 becomes
  // INT64_MIN without signed overflow.
  v = neg ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
  return true;
}

int32_t Str_To_Integer(const std::string& s) {
  // An empty text gives 0, but a text of only spaces fails the parse below and raises.
  if (s.empty()) return 0;
  int64_t v = 0;
  // A value that parses but lies outside 32 bits gets the same message, e.g. "$FFFFFFFF"
  // (4294967295) raises.
  if (!Try_Str_To_Int64(s, v) || v < INT32_MIN || v > INT32_MAX) Raise_Not_Integer(s);
  return static_cast<int32_t>(v);
}

int64_t Str_To_Int64(const std::string& s) {
  if (s.empty()) return 0;
  int64_t v = 0;
  if (!Try_Str_To_Int64(s, v)) Raise_Not_Integer(s);
  return v;
}

bool Str_To_Bool(const std::string& s) {
  QString q = QString::fromStdString(s);
  if (q.compare("True", Qt::CaseInsensitive) == 0) return true;
  if (q.compare("False", Qt::CaseInsensitive) == 0) return false;
  int64_t v = 0;
  // Integer forms, hex included, are tried before the double, so "$10" and "0x10" are True.
  if (Try_Str_To_Int64(s, v)) return v != 0;
  bool ok = false;
  double d = q.toDouble(&ok);  // "C" locale: "." decimal point
  return ok && d != 0;
}

std::string Str_To_Utf8(const std::string& s) { return s; }
char First_Char_Or(const std::string& s, char def) { return s.empty() ? def : s[0]; }

std::string Pad_Left_Char(const std::string& s, int width, char ch) {
  // The comparison is made in int, so a zero or negative width returns s unchanged.
  return int(s.size()) >= width ? s : std::string(width - s.size(), ch) + s;
}
std::string Pad_Left(const std::string& s, int width) { return Pad_Left_Char(s, width, ' '); }
std::string Pad_Right_Char(const std::string& s, int width, char ch) {
  return int(s.size()) >= width ? s : s + std::string(width - s.size(), ch);
}
std::string Pad_Right(const std::string& s, int width) { return Pad_Right_Char(s, width, ' '); }

std::string Trim_Start_Chars(const std::string& s, const std::vector<char>& chars) {
  size_t i = 0;
  while (i < s.size() && std::find(chars.begin(), chars.end(), s[i]) != chars.end()) ++i;
  return s.substr(i);
}

std::vector<std::string> Split_By_Separators(const std::string& s, const std::vector<std::string>& separators,
                                             bool dropEmpty) {
  std::vector<std::string> parts;
  std::string rest = s;
  for (;;) {
    size_t at = std::string::npos, len = 0;
    for (const auto& sep : separators) {
      // An empty separator would match at position 0 on every pass and never consume text, so it
      // is skipped.
      if (sep.empty()) continue;
      if (size_t p = rest.find(sep); p != std::string::npos) {
        // The first separator in array order wins, e.g. "a,b;c" with {";", ","} first yields "a,b"
        // and leaves "c".
        at = p, len = sep.size();
        break;
      }
    }
    if (at == std::string::npos) break;
    std::string part = rest.substr(0, at);
    if (!(part.empty() && dropEmpty)) parts.push_back(part);
    rest.erase(0, at + len);
  }
  // A trailing empty rest is dropped even when dropEmpty is false, so "a," gives only {"a"}.
  if (!rest.empty()) parts.push_back(rest);
  return parts;
}

void Utf8_Append_Char(std::string& s, char c) { s.push_back(c); }

std::string Utf8_Lookup(const DynUtf8StringArray& keys, const std::string& key, const std::vector<std::string>& values,
                        const std::string& def) {
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return i < values.size() ? values[i] : def;
  return def;
}

}  // namespace rq
