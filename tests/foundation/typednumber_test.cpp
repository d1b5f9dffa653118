// Typed whole numbers read as the program writes them, and what is said about those that do not.
#include "foundation/typednumber.h"

#include <gtest/gtest.h>

#include <climits>

#include "foundation/format.h"

namespace rq {
namespace {

// Accepted: an optional sign, surrounding blanks, commas only between full groups of three after a
// head of one to three digits, and $ or 0x hex with no commas. Values beyond int64 report TooLarge
// or TooSmall rather than NotANumber. Units, a decimal point, a lone sign or prefix, and empty
// text are NotANumber.
TEST(TypedNumber, ReadsWhatTheProgramWrites) {
  struct Case {
    const char* text;
    TTypedNumber result;
    int64_t value;
  };
  const Case cases[] = {
      {"2048", TTypedNumber::Ok, 2048},
      {"2,048", TTypedNumber::Ok, 2048},
      {" 1,720,320 ", TTypedNumber::Ok, 1720320},
      {"-2,048", TTypedNumber::Ok, -2048},
      {"+7", TTypedNumber::Ok, 7},
      {"$800", TTypedNumber::Ok, 2048},
      {"0x800", TTypedNumber::Ok, 2048},
      {"9,223,372,036,854,775,807", TTypedNumber::Ok, INT64_MAX},
      {"-9223372036854775808", TTypedNumber::Ok, INT64_MIN},
      {"99999999999999999999", TTypedNumber::TooLarge, 0},
      {"9,223,372,036,854,775,808", TTypedNumber::TooLarge, 0},
      {"0x1FFFFFFFFFFFFFFFF", TTypedNumber::TooLarge, 0},
      {"-99999999999999999999", TTypedNumber::TooSmall, 0},
      {"20,48", TTypedNumber::NotANumber, 0},  // separators only between groups of three
      {"2,04", TTypedNumber::NotANumber, 0},
      {"2048,", TTypedNumber::NotANumber, 0},
      {",048", TTypedNumber::NotANumber, 0},
      {"1234,567", TTypedNumber::NotANumber, 0},
      {"2.048", TTypedNumber::NotANumber, 0},
      {"12x", TTypedNumber::NotANumber, 0},
      {"16 KB", TTypedNumber::NotANumber, 0},
      {"", TTypedNumber::NotANumber, 0},
      {"-", TTypedNumber::NotANumber, 0},
      {"$", TTypedNumber::NotANumber, 0},
      {"0x8,00", TTypedNumber::NotANumber, 0},
  };
  // v is compared only for Ok, since the rows leave other outcomes' values unspecified.
  for (const Case& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(Read_Typed_Number(c.text, v), c.result) << c.text;
    if (c.result == TTypedNumber::Ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// An empty result means the number lies within lo..hi. Otherwise the message quotes the text
// without its surrounding blanks and names the violated limit with thousands separators. Text that
// is not a number gets its own message.
TEST(TypedNumber, ProblemsNameTheLimit) {
  struct Case {
    const char* text;
    int64_t lo, hi;
    std::string problem;
  };
  const Case cases[] = {
      {"2,048", 1, INT32_MAX, ""},
      {"99999999999999999999", INT64_MIN, INT64_MAX, "'99999999999999999999' is too large: at most 9,223,372,036,854,775,807."},
      {"3,000,000,000", INT32_MIN, INT32_MAX, "'3,000,000,000' is too large: at most 2,147,483,647."},
      {"-4", 1, INT32_MAX, "'-4' is too small: at least 1."},
      {" abc ", 0, 10, "'abc' is not a whole number."},
  };
  for (const Case& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(Typed_Number_Problem(c.text, c.lo, c.hi, v), c.problem) << c.text;
  }
  // What the program writes reads back to the same number.
  int64_t v = 0;
  // "%.0n" writes 1720320 with separators and no decimals, and Read_Typed_Number accepts that form
  // back unchanged.
  EXPECT_EQ(Read_Typed_Number(Format("%.0n", 1720320.0), v), TTypedNumber::Ok);
  EXPECT_EQ(v, 1720320);
}

}  // namespace
}  // namespace rq
