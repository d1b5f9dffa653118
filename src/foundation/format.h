#pragma once
// Delphi-style text formatting, the one formatter of the program.
//   %[index:][-][width][.prec]type   with type d u x X e f g n m p s and %%
// "%x" is upper-case hex; "%.3d" pads digits with zeros; "%f" and "%n" default to 2 decimals;
// "%n" groups thousands with the format settings' separator.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace rq {

// The separators of "%n" and "%f" (a seam: tests pin "," and ".").
struct TFormatSettings {
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
};
TFormatSettings& Format_Settings();

class FmtArg {
 public:
  enum class Kind { Int, UInt, Float, Str };
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FmtArg(T v) : kind_(Kind::Int), i_(v), bits_(sizeof(T) * 8) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FmtArg(T v) : kind_(Kind::UInt), u_(v), bits_(sizeof(T) * 8) {}
  FmtArg(bool v) : kind_(Kind::Int), i_(v ? 1 : 0), bits_(32) {}
  FmtArg(double v) : kind_(Kind::Float), f_(v) {}
  FmtArg(float v) : kind_(Kind::Float), f_(v) {}
  FmtArg(long double v) : kind_(Kind::Float), f_(static_cast<double>(v)) {}
  FmtArg(const char* s) : kind_(Kind::Str), s_(s ? s : "") {}
  FmtArg(std::string_view s) : kind_(Kind::Str), s_(s) {}
  FmtArg(const std::string& s) : kind_(Kind::Str), s_(s) {}

  Kind kind() const { return kind_; }
  int64_t i() const { return kind_ == Kind::UInt ? static_cast<int64_t>(u_) : i_; }
  uint64_t u() const { return kind_ == Kind::Int ? static_cast<uint64_t>(i_) : u_; }
  double f() const { return f_; }
  std::string_view s() const { return s_; }
  int bits() const { return bits_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  std::string_view s_;
  int bits_ = 64;
};

// Raises EConvertError for a specifier that does not fit its argument or a missing argument.
std::string Format(std::string_view fmt, std::initializer_list<FmtArg> args);
inline std::string Format(std::string_view fmt) { return Format(fmt, {}); }
template <typename A, typename... R>
std::string Format(std::string_view fmt, const A& a, const R&... r) {
  return Format(fmt, {FmtArg(a), FmtArg(r)...});
}

// Fixed-point text of v with `decimals` digits, grouped by thousands when `group` is set.
std::string Format_Float(double v, int decimals, bool group);

}  // namespace rq
