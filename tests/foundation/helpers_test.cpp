/*
 * Table tests for the helpers in foundation/helpers.h. They cover number-to-text and
 * text-to-number conversion, tolerant boolean parsing, padding and trimming, splitting on several
 * separators, key lookup, and conversion between day-count date values, Unix seconds and
 * QDateTime. Each table pairs a computed value with the wanted one, so a failing check names its
 * row.
 */
#include "foundation/helpers.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "foundation/errdef.h"

namespace rq {
namespace {

TEST(Helpers, NumbersToText) {
  // Integer_To_Str_Mode chooses the form from its second argument: 0 is plain, 1 adds thousands
  // separators, 3 gives eight hex digits and 4 gives short hex. Modes 2 and 5 give an empty
  // string. In mode 3, -1 shows as its 32-bit two's complement.
  const std::pair<std::string, std::string> rows[] = {
      {Integer_To_Str(-42), "-42"},
      {Integer_To_Hex(255), "FF"},
      {Integer_To_Hex(0), "0"},
      {Integer_To_Hex(-1), "FFFFFFFF"},
      {Integer_To_Str_Mode(255, 0), "255"},
      {Integer_To_Str_Mode(1234567, 1), "1,234,567"},
      {Integer_To_Str_Mode(255, 2), ""},
      {Integer_To_Str_Mode(255, 3), "000000FF"},
      {Integer_To_Str_Mode(-1, 3), "FFFFFFFF"},
      {Integer_To_Str_Mode(255, 4), "FF"},
      {Integer_To_Str_Mode(255, 5), ""},
      {NativeInt_To_Str(INT64_MIN), "-9223372036854775808"},
      {UInt64_To_Hex(0xFFFFFFFFFFFFFFFFull), "FFFFFFFFFFFFFFFF"},
      {NativeUInt_To_Hex(0x1A), "1A"},
      {Int64_To_Thousands((int64_t{1} << 53) + 1), "9,007,199,254,740,992"},
      {Int64_To_Thousands(-1000), "-1,000"},
      {Boolean_To_Str(true), "True"},
      {Boolean_To_Str(false), "False"},
  };
  for (const auto& [got, want] : rows) EXPECT_EQ(got, want);
}

TEST(Helpers, TextToNumbers) {
  EXPECT_EQ(Str_To_Integer(""), 0);
  EXPECT_EQ(Str_To_Integer("-17"), -17);
  // A "$" prefix makes the text read as hex.
  EXPECT_EQ(Str_To_Integer("$FF"), 255);
  EXPECT_EQ(Str_To_Integer("2147483647"), INT32_MAX);
  EXPECT_EQ(Str_To_Int64("-9223372036854775808"), INT64_MIN);
  // Each of these raises: letters, a fraction, a blank, a lone sign, one past INT32_MAX, and a
  // value far beyond int64 range.
  for (const char* bad : {"x", "12a", "1.5", " ", "-", "2147483648", "99999999999999999999"})
    EXPECT_THROW(Str_To_Integer(bad), EConvertError) << bad;
  EXPECT_THROW(Str_To_Int64("9223372036854775808"), EConvertError);
}

TEST(Helpers, TolerantBoolean) {
  // "True" and "False" are accepted in any letter case, and any number counts, with nonzero
  // meaning true. Other text, including "yes" and the empty string, gives false.
  const std::pair<const char*, bool> rows[] = {
      {"True", true}, {"TRUE", true}, {"false", false}, {"1", true}, {"-1", true},
      {"0", false},   {"2.5", true},  {"0.0", false},   {"yes", false}, {"", false},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(Str_To_Bool(text), want) << text;
}

TEST(Helpers, PaddingAndTrimming) {
  EXPECT_EQ(Pad_Left("abc", 2), "abc");
  EXPECT_EQ(Pad_Left("7", 3), "  7");
  EXPECT_EQ(Pad_Left_Char("7", 3, '0'), "007");
  EXPECT_EQ(Pad_Right_Char("ab", 5, '0'), "ab000");
  // A negative width leaves the text unchanged.
  EXPECT_EQ(Pad_Right("ab", -1), "ab");
  EXPECT_EQ(Trim_Start_Chars("00120", {'0'}), "120");
  // Trimming stops at the first character outside the set; when every character is in it, the
  // result is empty.
  EXPECT_EQ(Trim_Start_Chars("xyx", {'x', 'y'}), "");
  EXPECT_EQ(Trim_Start_Chars("abc", {'x'}), "abc");
  EXPECT_EQ(First_Char_Or("", '?'), '?');
  EXPECT_EQ(First_Char_Or("q", '?'), 'q');
}

TEST(Helpers, SplitBySeparators) {
  using V = std::vector<std::string>;
  // With drop set, empty pieces are removed. Without it, a leading separator yields a leading
  // empty piece, but a trailing separator adds none, and empty input yields no pieces. An empty
  // separator leaves the text whole.
  const struct { std::string s; V seps; bool drop; V want; } rows[] = {
      {"a<br>b", {"<br>"}, false, {"a", "b"}},
      {"<br>a", {"<br>"}, false, {"", "a"}},
      {"a<br>", {"<br>"}, false, {"a"}},
      {"a<br><br>b", {"<br>"}, false, {"a", "", "b"}},
      {"a<br><br>b", {"<br>"}, true, {"a", "b"}},
      {"<br><br>a", {"<br>"}, true, {"a"}},
      {"", {"<br>"}, false, {}},
      {"abc", {""}, false, {"abc"}},
      // The first separator in array order wins, not the earliest in the text.
      {"a;b,c", {",", ";"}, false, {"a;b", "c"}},
  };
  for (const auto& r : rows) EXPECT_EQ(Split_By_Separators(r.s, r.seps, r.drop), r.want) << r.s;
}

TEST(Helpers, Utf8Lookup) {
  // "a" appears twice, and the first match wins, giving "1".
  DynUtf8StringArray keys = {"a", "B", "a"};
  EXPECT_EQ(Utf8_Lookup(keys, "a", {"1", "2", "3"}, "d"), "1");
  EXPECT_EQ(Utf8_Lookup(keys, "b", {"1", "2", "3"}, "d"), "d");  // case counts
  EXPECT_EQ(Utf8_Lookup({}, "a", {}, "d"), "d");
  EXPECT_EQ(Utf8_Lookup(keys, "B", {"1"}, "d"), "d");  // too few values: no read beyond them
  std::string s = "ab";
  Utf8_Append_Char(s, '\xC3');
  EXPECT_EQ(s, "ab\xC3");
}

TEST(Helpers, DateTimeConversions) {
  // Day 25569 is the Unix epoch in this day count. 86400 + 43200 seconds is 1.5 days, so the
  // result is 25570.5.
  EXPECT_DOUBLE_EQ(DateTime_From_Unix(0), 25569.0);
  EXPECT_DOUBLE_EQ(DateTime_From_Unix(86400 + 43200), 25570.5);
  EXPECT_EQ(DateTime_To_Unix(25570.5), 86400 + 43200);
  // Negative seconds round-trip as well.
  EXPECT_EQ(DateTime_To_Unix(DateTime_From_Unix(-1)), -1);
  QDateTime dt = DateTime_To_QDateTime(2.75);  // 1900-01-01 18:00
  EXPECT_EQ(dt.date(), QDate(1900, 1, 1));
  EXPECT_EQ(dt.time(), QTime(18, 0));
  // Day 36526 is 2000-01-01, and six hours adds 6/24 = 0.25.
  EXPECT_DOUBLE_EQ(DateTime_From_QDateTime(QDateTime(QDate(2000, 1, 1), QTime(6, 0))), 36526.25);
  // Adding 56/86400 (56 seconds) and 34/1440 (34 minutes) to 06:00 gives a time that must appear
  // as 06:34:56, whatever the date part looks like.
  EXPECT_NE(DateTime_To_Str(36526.25 + 1.0 / 86400 * 56 + 34.0 / 1440).find("06:34:56"), std::string::npos);
}

}  // namespace
}  // namespace rq
