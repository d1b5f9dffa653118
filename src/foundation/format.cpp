/*
 * Builds text in the manner of Delphi's Format. Format walks the pattern and reads each %
 * directive: an optional argument index followed by ':', a '-' for left alignment, a width, and a
 * '.' precision, where '*' takes the number from the next argument. It then hands the argument to
 * the integer, real, string or pointer code and pads the result with spaces to the width. Real
 * numbers are written in the C locale, and the separators from the shared Format_Settings are put
 * in afterwards. Any bad directive or mismatched argument throws EConvertError through Bad_Format.
 */
#include "foundation/format.h"

#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/errdef.h"

namespace rq {

// Created on first use and shared by every call, so a changed separator affects all later output.
TFormatSettings& Format_Settings() {
  static TFormatSettings s;
  return s;
}

namespace {

// v as printf's "%.*f", "%.*e" or "%.*g" would write it in the "C" locale: always "." as the
// decimal point, whatever locale the C library was switched to (the Qt application switches it
// to the user's, where printf would write "1,50" and the separators below would go wrong).
std::string C_Float_Text(double v, std::chars_format form, int prec) {
  // The largest double in fixed form has about 309 integer digits, so 400 plus the decimals is
  // enough; if to_chars still fails, the result is an empty string.
  std::vector<char> buf(400 + static_cast<size_t>(prec < 0 ? 0 : prec));
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, form, prec < 0 ? 0 : prec);
  return r.ec == std::errc() ? std::string(buf.data(), r.ptr) : std::string();
}

std::string Group_Digits(const std::string& digits, char sep) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    // A separator goes before each digit that has a multiple of three digits after it: "1234567"
    // becomes "1,234,567". A sep of 0 leaves the digits ungrouped.
    if (i > 0 && (n - i) % 3 == 0 && sep != 0) out += sep;
    out += digits[i];
  }
  return out;
}

// A width or prec of -1 means the directive gave none; type holds the lowercased conversion
// letter.
struct TFormatSpec {
  bool left = false;
  int width = -1;
  int prec = -1;
  char type = 0;
};

[[noreturn]] void Bad_Format(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

std::string Format_Int(const FmtArg& a, const TFormatSpec& sp, std::string_view fmt) {
  if (a.kind() == FmtArg::Kind::Float || a.kind() == FmtArg::Kind::Str) Bad_Format(fmt);
  std::string digits;
  bool neg = false;
  if (sp.type == 'x') {
    uint64_t v = a.u();
    // A signed argument of 32 bits or fewer keeps only its low 32 bits, so -1 prints as FFFFFFFF
    // rather than sixteen Fs.
    if (a.kind() == FmtArg::Kind::Int && a.bits() <= 32) v &= 0xFFFFFFFFull;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRIX64, v);
    digits = buf;
  } else if (sp.type == 'u' && a.kind() == FmtArg::Kind::Int && a.i() < 0) {
    // Delphi shows a negative Integer as its unsigned 32-bit value.
    uint64_t v = a.bits() <= 32 ? static_cast<uint32_t>(a.i()) : static_cast<uint64_t>(a.i());
    digits = std::to_string(v);
  } else if (a.kind() == FmtArg::Kind::UInt) {
    digits = std::to_string(a.u());
  } else {
    int64_t v = a.i();
    neg = v < 0;
    // Negating in unsigned arithmetic turns INT64_MIN into 9223372036854775808 without signed
    // overflow.
    digits = neg ? std::to_string(static_cast<uint64_t>(0) - static_cast<uint64_t>(v)) : std::to_string(v);
  }
  // Zeros go in before the sign is added, so -5 with "%.3d" gives "-005".
  if (sp.prec > 0 && static_cast<int>(digits.size()) < sp.prec)
    digits.insert(0, static_cast<size_t>(sp.prec) - digits.size(), '0');
  if (neg) digits.insert(digits.begin(), '-');
  return digits;
}

std::string Format_Real(const FmtArg& a, const TFormatSpec& sp, std::string_view fmt) {
  double v;
  switch (a.kind()) {
    case FmtArg::Kind::Float: v = a.f(); break;
    case FmtArg::Kind::Int: v = static_cast<double>(a.i()); break;
    case FmtArg::Kind::UInt: v = static_cast<double>(a.u()); break;
    default: Bad_Format(fmt);
  }
  // Default precision is 15 for 'e' and 'g' and 2 for the others; for 'e', precision counts
  // significant digits, so to_chars is given one less for the digits after the point.
  const int prec = sp.prec >= 0 ? sp.prec : (sp.type == 'e' || sp.type == 'g' ? 15 : 2);
  switch (sp.type) {
    case 'f': return Format_Float(v, prec, false);
    case 'n':
    case 'm': return Format_Float(v, prec, true);
  }
  std::string s = sp.type == 'e' ? C_Float_Text(v, std::chars_format::scientific, prec > 0 ? prec - 1 : 0)
                                 : C_Float_Text(v, std::chars_format::general, prec);
  // The upper-casing also turns the exponent's 'e' into 'E' and writes inf and nan in capitals.
  for (char& c : s) {
    if (c == '.') c = Format_Settings().DecimalSeparator;
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return s;
}

}  // namespace

std::string Format_Float(double v, int decimals, bool group) {
  // NaN and infinity are handled before to_chars and never get separators.
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  std::string s = C_Float_Text(v, std::chars_format::fixed, decimals);
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.erase(0, 1);
  size_t dot = s.find('.');
  std::string ip = s.substr(0, dot);
  std::string fp = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (group) ip = Group_Digits(ip, Format_Settings().ThousandSeparator);
  std::string out = ip;
  if (!fp.empty()) {
    out += Format_Settings().DecimalSeparator;
    out += fp;
  }
  // "-0.00" reads as "0.00", as the original formatter shows it.
  const bool nonzero = out.find_first_not_of("0.,") != std::string::npos;
  return neg && nonzero ? std::string(1, '-').append(out) : out;
}

std::string Format(std::string_view fmt, std::initializer_list<FmtArg> args) {
  std::vector<const FmtArg*> av;
  // The pointers stay valid only for this call; next is the index of the argument the next
  // directive uses.
  for (const FmtArg& a : args) av.push_back(&a);
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') { out += c; continue; }
    if (++i >= fmt.size()) Bad_Format(fmt);
    if (fmt[i] == '%') { out += '%'; continue; }
    TFormatSpec sp;
    // A '*' takes the next argument as an int; without '*' or digits, dst keeps its value.
    auto read_num = [&](int& dst) {
      if (i < fmt.size() && fmt[i] == '*') {
        if (next >= av.size()) Bad_Format(fmt);
        dst = static_cast<int>(av[next++]->i());
        ++i;
        return;
      }
      if (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        dst = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') dst = dst * 10 + (fmt[i++] - '0');
      }
    };
    int num = -1;
    read_num(num);
    // "%1:s" moves next, so later directives continue from argument 2; a number without ':' is a
    // width, as in "%5d".
    if (i < fmt.size() && fmt[i] == ':') {  // argument index
      if (num < 0) Bad_Format(fmt);
      next = static_cast<size_t>(num);
      ++i;
      num = -1;
      if (i < fmt.size() && fmt[i] == '-') { sp.left = true; ++i; }
      read_num(sp.width);
    } else if (num < 0) {
      if (i < fmt.size() && fmt[i] == '-') { sp.left = true; ++i; }
      read_num(sp.width);
    } else {
      sp.width = num;
    }
    // A '.' with no digits after it means precision 0.
    if (i < fmt.size() && fmt[i] == '.') { ++i; sp.prec = 0; read_num(sp.prec); }
    if (i >= fmt.size()) Bad_Format(fmt);
    sp.type = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i])));
    if (next >= av.size()) Bad_Format(fmt);
    const FmtArg& a = *av[next++];
    std::string piece;
    switch (sp.type) {
      case 'd': case 'u': case 'x': piece = Format_Int(a, sp, fmt); break;
      case 'e': case 'f': case 'g': case 'n': case 'm': piece = Format_Real(a, sp, fmt); break;
      case 's':
        if (a.kind() != FmtArg::Kind::Str) Bad_Format(fmt);
        piece = std::string(a.s());
        // Precision shortens strings: "%.3s" of "abcdef" gives "abc".
        if (sp.prec >= 0 && static_cast<int>(piece.size()) > sp.prec) piece.resize(static_cast<size_t>(sp.prec));
        break;
      case 'p': {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%016" PRIX64, a.u());
        piece = buf;
        break;
      }
      default: Bad_Format(fmt);
    }
    // Width only pads and never shortens; '-' moves the padding to the right.
    if (sp.width > 0 && static_cast<int>(piece.size()) < sp.width) {
      std::string pad(static_cast<size_t>(sp.width) - piece.size(), ' ');
      piece = sp.left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

}  // namespace rq
