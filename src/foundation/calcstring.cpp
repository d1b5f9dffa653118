#include "foundation/calcstring.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "foundation/Subs.h"

namespace rq {
namespace {

// Any reason the expression has no value; Evaluate_String turns it into 0.
struct TCalcFailure {};

[[noreturn]] void Fail() { throw TCalcFailure{}; }

// The value when it is a finite number; fails on an overflow or an undefined result.
double Checked(double v) {
  if (!std::isfinite(v)) Fail();
  return v;
}

double Divide(double a, double b) {
  if (b == 0) Fail();
  return Checked(a / b);
}

// x when it lies in the domain of a logarithm.
double Positive(double x) {
  if (x <= 0) Fail();
  return x;
}

double Log_Base(double b, double x) {
  if (b <= 0 || b == 1 || x <= 0) Fail();
  return std::log(x) / std::log(b);
}

double Power(double x, double y) {
  if (y == 0 || x == 1) return 1;
  if (x == 0 && y > 0) return 0;
  return std::pow(x, y);  // a negative base with a broken exponent is NaN and fails
}

double Arc_Sin(double x) {
  if (std::fabs(x) > 1) Fail();
  return std::asin(x);
}

double Arc_Cos(double x) {
  if (std::fabs(x) > 1) Fail();
  return std::acos(x);
}

double Arc_CosH(double x) {
  if (x < 1) Fail();
  return std::acosh(x);
}

double Arc_TanH(double x) {
  if (std::fabs(x) >= 1) Fail();
  return std::atanh(x);
}

constexpr double kPi = 3.141592653589793;

using TCalcFunc = double (*)(const double* a);

struct TCalcFuncDef {
  std::string_view Name;  // upper case
  int Args;
  TCalcFunc Func;
};

// The functions an expression may call; names upper case because the text is upper-cased first.
constexpr TCalcFuncDef kFunctions[] = {
    {"LOGBASE10", 1, [](const double* a) { return std::log10(Positive(a[0])); }},
    {"LOGBASE2", 1, [](const double* a) { return std::log2(Positive(a[0])); }},
    {"LOGBASEN", 2, [](const double* a) { return Log_Base(a[0], a[1]); }},
    {"LN", 2, [](const double* a) { return Log_Base(a[0], a[1]); }},  // two arguments, like LogBaseN
    {"EXP", 1, [](const double* a) { return std::exp(a[0]); }},
    {"POWER", 2, [](const double* a) { return Power(a[0], a[1]); }},
    {"ABS", 1, [](const double* a) { return std::fabs(a[0]); }},
    {"ARCCOS", 1, [](const double* a) { return Arc_Cos(a[0]); }},
    {"ARCSIN", 1, [](const double* a) { return Arc_Sin(a[0]); }},
    {"ARCTAN", 1, [](const double* a) { return std::atan(a[0]); }},
    {"ARCTAN2", 2, [](const double* a) { return std::atan2(a[0], a[1]); }},  // (y, x)
    {"ARCCOT", 1, [](const double* a) { return a[0] == 0 ? kPi / 2 : std::atan(1 / a[0]); }},
    {"ARCCSC", 1, [](const double* a) { return Arc_Sin(Divide(1, a[0])); }},
    {"ARCSEC", 1, [](const double* a) { return Arc_Cos(Divide(1, a[0])); }},
    {"COS", 1, [](const double* a) { return std::cos(a[0]); }},
    {"SIN", 1, [](const double* a) { return std::sin(a[0]); }},
    {"TAN", 1, [](const double* a) { return std::tan(a[0]); }},
    {"COT", 1, [](const double* a) { return Divide(1, std::tan(a[0])); }},
    {"SEC", 1, [](const double* a) { return Divide(1, std::cos(a[0])); }},
    {"CSC", 1, [](const double* a) { return Divide(1, std::sin(a[0])); }},
    {"VERSINE", 1, [](const double* a) { return 1 - std::cos(a[0]); }},
    {"COVERSINE", 1, [](const double* a) { return 1 - std::sin(a[0]); }},
    {"HAVERSINE", 1, [](const double* a) { return (1 - std::cos(a[0])) / 2; }},
    {"EXSECANS", 1, [](const double* a) { return Divide(1, std::cos(a[0])) - 1; }},
    {"COSH", 1, [](const double* a) { return std::cosh(a[0]); }},
    {"SINH", 1, [](const double* a) { return std::sinh(a[0]); }},
    {"TANH", 1, [](const double* a) { return std::tanh(a[0]); }},
    {"COTH", 1, [](const double* a) { return Divide(1, std::tanh(a[0])); }},
    {"SECH", 1, [](const double* a) { return Divide(1, Checked(std::cosh(a[0]))); }},
    {"CSCH", 1, [](const double* a) { return Divide(1, Checked(std::sinh(a[0]))); }},
    {"ARCCOSH", 1, [](const double* a) { return Arc_CosH(a[0]); }},
    {"ARCSINH", 1, [](const double* a) { return std::asinh(a[0]); }},
    {"ARCTANH", 1, [](const double* a) { return Arc_TanH(a[0]); }},
    {"ARCCOTH", 1, [](const double* a) { return Arc_TanH(Divide(1, a[0])); }},
    {"ARCSECH", 1, [](const double* a) { return Arc_CosH(Divide(1, a[0])); }},
    {"ARCCSCH", 1, [](const double* a) { return std::asinh(Divide(1, a[0])); }},
};

constexpr int kMaxArgs = 2;
// Deeper nesting than any typed number needs; it bounds the parser's recursion on hostile text.
constexpr int kMaxDepth = 100;

bool Is_Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool Is_Digit(char c) { return c >= '0' && c <= '9'; }
bool Is_Hex_Digit(char c) { return Is_Digit(c) || (c >= 'A' && c <= 'F'); }

// Recursive descent over an upper-cased text: sums of products of signed factors; a factor is
// a number, a constant, a function call or a bracketed expression. Raises TCalcFailure.
class TCalcParser {
 public:
  explicit TCalcParser(std::string_view text) : s_(text) {}

  double Parse() {
    double v = Expression();
    Skip_Blanks();
    if (pos_ != s_.size()) Fail();
    return v;
  }

 private:
  double Expression() {
    Enter scope(depth_);
    double v = Term();
    for (char op; (op = Peek()) == '+' || op == '-';) {
      ++pos_;
      double r = Term();
      v = Checked(op == '+' ? v + r : v - r);
    }
    return v;
  }

  double Term() {
    double v = Signed_Factor();
    for (char op; (op = Peek()) == '*' || op == '/';) {
      ++pos_;
      double r = Signed_Factor();
      v = op == '*' ? Checked(v * r) : Divide(v, r);
    }
    return v;
  }

  double Signed_Factor() {
    Enter scope(depth_);
    char c = Peek();
    if (c == '-' || c == '+') {
      ++pos_;
      double v = Signed_Factor();
      return c == '-' ? -v : v;
    }
    return Factor();
  }

  double Factor() {
    char c = Peek();
    if (c == '(') {
      ++pos_;
      double v = Expression();
      Expect(')');
      return v;
    }
    if (Is_Digit(c) || c == '.') return Number();
    if (Is_Letter(c)) return Name();
    Fail();
  }

  // A decimal number: digits with an optional fraction and an optional exponent.
  double Number() {
    size_t start = pos_;
    while (pos_ < s_.size() && (Is_Digit(s_[pos_]) || s_[pos_] == '.')) ++pos_;
    if (pos_ < s_.size() && s_[pos_] == 'E') {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      while (pos_ < s_.size() && Is_Digit(s_[pos_])) ++pos_;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, v, std::chars_format::general);
    if (ec != std::errc() || end != s_.data() + pos_) Fail();  // malformed or out of range
    return Checked(v);
  }

  double Name() {
    size_t start = pos_;
    while (pos_ < s_.size() && (Is_Letter(s_[pos_]) || Is_Digit(s_[pos_]))) ++pos_;
    std::string_view name = s_.substr(start, pos_ - start);
    if (Peek() != '(') {
      if (name == "PI") return kPi;
      Fail();
    }
    for (const TCalcFuncDef& f : kFunctions)
      if (f.Name == name) return Checked(Call(f));
    Fail();
  }

  double Call(const TCalcFuncDef& f) {
    Expect('(');
    double args[kMaxArgs] = {};
    for (int i = 0; i < f.Args; ++i) {
      if (i > 0) Expect(',');
      args[i] = Expression();
    }
    Expect(')');
    return f.Func(args);
  }

  char Peek() {
    Skip_Blanks();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }

  void Expect(char c) {
    if (Peek() != c) Fail();
    ++pos_;
  }

  void Skip_Blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }

  // Counts one level of recursion for its lifetime; fails beyond kMaxDepth.
  struct Enter {
    explicit Enter(int& d) : d_(d) {
      if (++d_ > kMaxDepth) Fail();
    }
    ~Enter() { --d_; }
    int& d_;
  };

  std::string_view s_;
  size_t pos_ = 0;  // next character to read, at most s_.size()
  int depth_ = 0;   // open Expression and Signed_Factor calls
};

// Replaces every literal of the prefix; text is already upper case.
void Expand_Prefix(std::string& text, const std::string& prefix) {
  size_t from = 0;
  for (size_t at; (at = text.find(prefix, from)) != std::string::npos;) {
    size_t end = at + prefix.size();
    while (end < text.size() && Is_Hex_Digit(text[end])) ++end;
    std::string digits = text.substr(at + prefix.size(), end - at - prefix.size());
    text.replace(at, end - at, Int_To_Str(Hex_To_Int(digits)));
    // The decimal text holds no prefix and cannot end one before it, so nothing before `at`
    // can match now; a rescan from the start would find the same occurrences.
    from = at;
  }
}

}  // namespace

std::string Expand_Hex_Literals(const std::string& text) {
  std::string s = text;
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  Expand_Prefix(s, "0X");
  Expand_Prefix(s, "$");
  return s;
}

double Evaluate_String(const std::string& text) {
  try {
    std::string s = Expand_Hex_Literals(text);
    return TCalcParser(s).Parse();
  } catch (...) {
    return 0;  // every failure, an exhausted memory included, reads as 0
  }
}

}  // namespace rq
