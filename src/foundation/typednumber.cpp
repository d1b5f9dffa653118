#include "foundation/typednumber.h"

#include "foundation/Subs.h"
#include "foundation/helpers.h"
#include "foundation/strutils.h"

namespace rq {

namespace {

bool Is_Digit(char c) { return c >= '0' && c <= '9'; }

// The digits of a decimal text with its "," separators dropped, or "" when a separator does not
// stand between groups of three (the first group 1 to 3 digits).
std::string Ungrouped(const std::string& digits) {
  if (digits.find(',') == std::string::npos) return digits;
  std::string out;
  size_t group = 0;
  bool first = true;
  for (char c : digits) {
    if (c == ',') {
      if (group == 0 || group > 3 || (!first && group != 3)) return "";
      first = false;
      group = 0;
      continue;
    }
    out += c;
    ++group;
  }
  return group == 3 ? out : "";
}

// Exact grouping of an int64 (a double would round beyond 2^53).
std::string Grouped(int64_t n) {
  const std::string d = std::to_string(n);
  const size_t sign = n < 0 ? 1 : 0;
  std::string out = d.substr(0, sign);
  for (size_t i = sign; i < d.size(); ++i) {
    out += d[i];
    const size_t left = d.size() - i - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return out;
}

}  // namespace

TTypedNumber Read_Typed_Number(const std::string& s, int64_t& v) {
  const std::string t = Trim(s, kBlanks);
  const size_t body = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
  const bool neg = body == 1 && t[0] == '-';
  std::string digits = t.substr(body);
  const bool hex = !digits.empty() && (digits[0] == '$' || digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0);
  if (!hex) digits = Ungrouped(digits);
  if (digits.empty()) return TTypedNumber::NotANumber;
  const std::string plain = t.substr(0, body) + digits;
  if (Try_Str_To_Int64(plain, v)) return TTypedNumber::Ok;
  // The text is well formed but does not fit: say so rather than call it no number.
  const std::string mag = hex ? digits.substr(digits[0] == '$' ? 1 : 2) : digits;
  for (char c : mag)
    if (!(Is_Digit(c) || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))))) return TTypedNumber::NotANumber;
  if (mag.empty()) return TTypedNumber::NotANumber;
  return neg ? TTypedNumber::TooSmall : TTypedNumber::TooLarge;
}

std::string Typed_Number_Problem(const std::string& s, int64_t lo, int64_t hi, int64_t& v) {
  const std::string shown = Trim(s, kBlanks);
  switch (Read_Typed_Number(s, v)) {
    case TTypedNumber::NotANumber: return "'" + shown + "' is not a whole number.";
    case TTypedNumber::TooLarge: return "'" + shown + "' is too large: at most " + Grouped(hi) + ".";
    case TTypedNumber::TooSmall: return "'" + shown + "' is too small: at least " + Grouped(lo) + ".";
    case TTypedNumber::Ok: break;
  }
  if (v > hi) return "'" + shown + "' is too large: at most " + Grouped(hi) + ".";
  if (v < lo) return "'" + shown + "' is too small: at least " + Grouped(lo) + ".";
  return "";
}

}  // namespace rq
