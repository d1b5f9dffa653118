/*
 * Tests Evaluate_String, which evaluates an arithmetic text to a double, and Expand_Hex_Literals,
 * which rewrites hexadecimal literals as decimal before evaluation. The cases cover precedence,
 * unary sign chains, functions and constants named in any case, and 32-bit signed hex. Every
 * failure must answer 0, and deep nesting and long sign chains must stay bounded.
 */
#include "foundation/calcstring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace rq {
namespace {

struct CalcCase {
  const char* Text;
  double Value;
};

void Expect_Values(std::initializer_list<CalcCase> cases) {
  // EXPECT_DOUBLE_EQ allows a few units of rounding, which the sums of function values below need.
  for (const CalcCase& c : cases) EXPECT_DOUBLE_EQ(Evaluate_String(c.Text), c.Value) << c.Text;
}

TEST(CalcString, ArithmeticWithPrecedenceBracketsAndSigns) {
  Expect_Values({
      {"3*5*7*16*1024", 1720320},
      {"2+3*4", 14},
      {"(2+3)*4", 20},
      {"10-4-3", 3},  // left to right
      {"64/4/2", 8},
      {"7/2", 3.5},
      {"-3+5", 2},
      {"2*-3", -6},
      {"--4", 4},
      {"+-+2", -2},
      {"-(1+2)*3", -9},
      {" 1 +\t2 ", 3},
      {"1.5e3", 1500},
      {"2.5E-1*4", 1},
      {"((((7))))", 7},
      {"0", 0},
  });
}

TEST(CalcString, HexadecimalLiteralsBecomeDecimalFirst) {
  Expect_Values({
      {"0x10+$10", 32},
      {"0XFF*2", 510},
      {"$ff", 255},
      {"$+1", 1},                 // a prefix without digits reads as 0
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},          // 32-bit signed
      {"$100000000", 0},          // more than 8 digits do not convert
      {"0x1E5", 485},             // E is a hex digit here, not an exponent
      {"0x0x1", 1},               // "0x0" becomes 0, which joins the next x into a new prefix
      {"1+$FFFFFFFF", 0},
  });
  // A prefix followed by a non-hex character reads as 0, so "0XG1" becomes "0G1", which the
  // evaluator then rejects.
  EXPECT_EQ(Expand_Hex_Literals("0XG1"), "0G1");
  // "0x0" becomes "0", and that 0 joins the following "x1" into a new prefix, giving "1".
  EXPECT_EQ(Expand_Hex_Literals("0x0x1"), "1");
  EXPECT_EQ(Expand_Hex_Literals("$a-$"), "10-0");
  // The "0x5" inside "10x5" is expanded alone, leaving "1" then "5".
  EXPECT_EQ(Expand_Hex_Literals("10x5"), "15");
  EXPECT_EQ(Expand_Hex_Literals("ln(2,8)"), "LN(2,8)");
}

TEST(CalcString, NamesIgnoreCase) {
  // LN takes the base first and the argument second, so LN(2,8) = 3; ArcTan2 takes y then x.
  Expect_Values({
      {"pi*2", 6.283185307179586},
      {"PI", 3.141592653589793},
      {"Pi", 3.141592653589793},
      {"LN(2,8)", 3},
      {"ln(2, 8)", 3},
      {"LogBaseN(10,1000)", 3},
      {"logbase10(1000)", 3},
      {"LogBase2(1024)", 10},
      {"Power(2,10)", 1024},
      {"Power(-8,0)", 1},
      {"Power(1,1e300)", 1},
      {"Power(0,3)", 0},
      {"Abs(-2.5)", 2.5},
      {"EXP(0)", 1},
      {"ArcTan2(1,0)", std::atan2(1.0, 0.0)},  // (y, x)
      {"ArcCot(0)", 3.141592653589793 / 2},
      {"ArcCos(0)", 3.141592653589793 / 2},
      {"Cos(0)+Sin(0)", 1},
      {"Versine(0)+Coversine(0)+Haversine(0)+Exsecans(0)", 1},
      {"CosH(0)+SinH(0)+TanH(0)+SecH(0)", 2},
      {"ArcCosH(1)+ArcSinH(0)+ArcTanH(0)+1", 1},
      {"ArcCotH(2)", std::atanh(0.5)},
      {"ArcSecH(1)+2", 2},
      {"ArcCscH(1)", std::asinh(1.0)},
      {"ArcCsc(1)+ArcSec(1)", std::asin(1.0)},
      {"Power(2,LogBase2(8))", 8},
  });
}

// Every failure answers 0; the cases are chosen so that a missed failure would answer otherwise.
TEST(CalcString, FailuresAnswerZero) {
  // Overflow to infinity ("1E400", "CosH(1000)") and domain errors answer 0 just as syntax errors
  // do.
  const char* failing[] = {
      "",          "abc",          "1/0",          "5/(3-3)",      "LogBase10(0)",  "LogBase2(-1)",
      "LN(8)",     "LN(1,8)",      "LN(-2,8)",     "LN(2,0)",      "1+",            "(1+2",
      "1+2)",      "1 2",          "2PI",          "PI(1)",        "Cos",           "Cos(1,2)",
      "Foo(1)",    "0XG1",         "1..2",         "1E",           "1E400",         "EXP(1000)",
      "1E300*1E300", "-1E308-1E308", "Power(0,-1)", "Power(-8,0.5)", "ArcSin(1.5)", "ArcCos(-2)",
      "ArcCsc(0)", "ArcSec(0.5)",  "Cot(0)",       "Csc(0)",       "CotH(0)",       "CscH(0)",
      "ArcCosH(0.5)", "ArcTanH(1)", "ArcCotH(0.5)", "ArcSecH(0)",  "ArcSecH(2)",    "CosH(1000)",
      "1,2",       "#",            "1;2",          "\xC3\xA4",     "1+\0" "2",
  };
  for (const char* t : failing) EXPECT_EQ(Evaluate_String(t), 0.0) << t;
}

TEST(CalcString, HostileTextIsBounded) {
  // 100000 brackets or signs answer 0 instead of recursing without limit, while 20 brackets and 40
  // signs still evaluate.
  EXPECT_EQ(Evaluate_String(std::string(100000, '(') + "1" + std::string(100000, ')')), 0.0);
  EXPECT_EQ(Evaluate_String(std::string(100000, '-') + "1"), 0.0);
  EXPECT_EQ(Evaluate_String(std::string(20, '(') + "1" + std::string(20, ')')), 1.0);
  EXPECT_EQ(Evaluate_String(std::string(40, '-') + "1"), 1.0);
  // Each literal grows on expansion ($FFFFF has 6 characters, 1048575 has 7); still linear.
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "$FFFFF+";
  // Each of the 2000 literals is 0xFFFFF = 1048575, and the trailing "0" closes the final plus.
  EXPECT_EQ(Evaluate_String(many + "0"), 2000.0 * 1048575);
}

}  // namespace
}  // namespace rq
