/*
 * Tests the number and string helpers of Subs.h: size and digit texts, parsing with fallbacks,
 * arithmetic edge cases, percentages, field splitting, search and replace, byte and GUID texts,
 * range parsing, ASCII boxes and array formatting. Most checks are tables. Expect_Rows pairs each
 * result with its expected text and reports the row index on a mismatch, so one failing row does
 * not hide the others.
 */
#include <gtest/gtest.h>

#include "foundation/Subs.h"
#include "foundation/errdef.h"

namespace rq {
namespace {

struct TextRow {
  std::string got, want;
};

// Reports the row index because the rows carry no label of their own.
void Expect_Rows(const std::vector<TextRow>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].got, rows[i].want) << "row " << i;
}

// Up to 1024, Size_Str shows bytes with thousands separators; from 1025 it switches units with two
// decimals, yet 0 shows as "0.00 B". Past the largest unit the value stays in YB: 2e30 / 1024^8 ≈
// 1,654,361. Format_Digits fits the text into about four places counting the point and sign:
// -3.14159 gives only "-3.1", and 31415.9 rounds to "31,416". Int_To_Hex_Padded treats -1 as 32
// bits, and the width is only a minimum.
TEST(SubsNumbers, SizeAndDigitTexts) {
  Expect_Rows({
      {Size_Str(1024, 4), "1,024 B"},
      {Size_Str(1025, 4), "1.00 KB"},
      {Size_Str(0, 4), "0.00 B"},
      {Size_Str(1536, 4), "1.50 KB"},
      {Size_Str(1024.0 * 1024 * 1024 * 3, 4), "3.00 GB"},
      {Size_Str(2e30, 4), "1,654,361 YB"},
      {Format_Digits(3.14159, 4), "3.14"},
      {Format_Digits(31.4159, 4), "31.4"},
      {Format_Digits(314.159, 4), "314"},
      {Format_Digits(31415.9, 4), "31,416"},
      {Format_Digits(-3.14159, 4), "-3.1"},
      {Format_Thousands(1234567), "1,234,567"},
      {Float_To_Str(3.14159, 8, 3), "   3.142"},
      {Float_To_Str(-2.5, 1, 1), "-2.5"},
      {Int_To_Hex_Padded(0x1A, 8), "      1A"},
      {Int_To_Hex_Padded(-1, 2), "FFFFFFFF"},
      {Int64_To_Hex(0x1A, 4), "001A"},
      {Int64_To_Hex(int64_t{0x123456789}, 4), "123456789"},
      {Str_Of_Int(-5), "-5"},
      {Int64_To_Str(INT64_MAX), "9223372036854775807"},
      {Bool_To_Str(true), "TRUE"},
      {Bool_To_Str(false), "FALSE"},
      {Yes_No_Str(true), "Yes"},
      {Plural_S(1), ""},
      {Plural_S(0), "s"},
  });
}

// Only the last digit picks the suffix, so 11, 12 and 13 read "11st", "12nd" and "13rd", while 0
// and negatives get "th".
TEST(SubsNumbers, OrdinalsTakeTheLastDigitAlone) {
  const std::pair<int, const char*> rows[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},  {11, "11st"},
                                              {12, "12nd"}, {13, "13rd"}, {21, "21st"}, {0, "0th"}, {-1, "-1th"}};
  for (const auto& [n, want] : rows) EXPECT_EQ(Ordinal_Str(n), want);
}

// Hex_To_Int accepts either case, and "FFFFFFFF" wraps to -1. More than eight digits, a prefix, a
// stray character, a trailing blank or empty text all give 0. Both Str_To_Int64 variants give 0
// once INT64_MAX is passed by one. Str_To_Float_Dot takes a comma as the decimal point, trims
// blanks, tabs and CRLF, accepts exponents, and gives 0 for "inf" or malformed text.
TEST(SubsNumbers, Conversions) {
  const std::pair<const char*, int32_t> hex[] = {
      {"FF", 255}, {"ff", 255}, {"FFFFFFFF", -1}, {"123456789", 0}, {"", 0}, {"0x1", 0}, {"G", 0}, {"1 ", 0}};
  for (const auto& [text, want] : hex) EXPECT_EQ(Hex_To_Int(text), want) << text;
  const std::pair<const char*, int64_t> ints[] = {
      {"42", 42}, {"-42", -42}, {"", 0}, {"4x", 0}, {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 0}};
  for (const auto& [text, want] : ints) {
    EXPECT_EQ(Str_To_Int64_Def0(text), want) << text;
    EXPECT_EQ(Str_To_Int64_Safe(text), want) << text;
  }
  const std::pair<const char*, double> floats[] = {
      {"1,5", 1.5}, {" \t2.25\r\n", 2.25}, {"-3", -3}, {"1e3", 1000}, {"", 0}, {"1.2.3", 0}, {"abc", 0}, {"inf", 0}};
  for (const auto& [text, want] : floats) EXPECT_DOUBLE_EQ(Str_To_Float_Dot(text), want) << text;
}

// Ceil_Div rounds toward plus infinity: -10 / 3 = -3.33… gives -3. INT64_MIN / -1 wraps back to
// INT64_MIN rather than trapping, and a zero divisor raises EDivByZero. 10^19 exceeds int64, so
// Int_Power raises ERangeError. 20! is checked because it is the last factorial that fits.
TEST(SubsNumbers, Arithmetic) {
  EXPECT_EQ(Ceil_Div(10, 3), 4);
  EXPECT_EQ(Ceil_Div(9, 3), 3);
  EXPECT_EQ(Ceil_Div(-10, 3), -3);
  EXPECT_EQ(Ceil_Div(INT64_MIN, -1), INT64_MIN);
  EXPECT_THROW(Ceil_Div(1, 0), EDivByZero);
  EXPECT_EQ(Int_Power(2, 10), 1024);
  EXPECT_EQ(Int_Power(10, 0), 1);
  EXPECT_THROW(Int_Power(10, 19), ERangeError);
  EXPECT_EQ(Factorial(1), 1);
  EXPECT_EQ(Factorial(5), 120);
  EXPECT_EQ(Factorial(20), 2432902008176640000);
  EXPECT_EQ(Compare_Int64(-1, 1), -1);
  EXPECT_EQ(Compare_NativeInt(7, 7), 0);
  EXPECT_EQ(Compare_Int64(INT64_MAX, INT64_MIN), 1);
}

// Percent_Of_Range clamps to 0..100 (pos 25 in 10..20 gives 100, pos 5 gives 0), while Percent_Of
// does not (150 and -50). Halves round to even: 1/200 = 0.5 gives 0, 1.5 gives 2, 2.5 gives 2 and
// 3.5 gives 4. An empty range 10..10 gives 100 and 0. A range up to INT64_MAX still yields 50
// without overflow.
TEST(SubsNumbers, PercentagesRoundHalfToEven) {
  const struct { int64_t from, to, pos; int32_t range, plain; } rows[] = {
      {10, 20, 25, 100, 150}, {10, 20, 5, 0, -50}, {10, 20, 15, 50, 50}, {0, 200, 1, 0, 0},
      {0, 200, 3, 2, 2},      {0, 200, 5, 2, 2},   {0, 200, 7, 4, 4},    {10, 10, 15, 100, 0},
      {0, 3, 1, 33, 33},      {0, 3, 2, 67, 67},   {0, INT64_MAX, INT64_MAX / 2, 50, 50},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Percent_Of_Range(r.from, r.to, r.pos), r.range) << r.from << " " << r.to << " " << r.pos;
    EXPECT_EQ(Percent_Of(r.from, r.to, r.pos), r.plain) << r.from << " " << r.to << " " << r.pos;
  }
}

TEST(SubsNumbers, RangesOverlap) {
  const struct { int64_t a1, b1, a2, b2; bool want; } rows[] = {
      {10, 20, 15, 30, true}, {10, 20, 0, 10, true}, {10, 20, 0, 30, true}, {10, 20, 12, 13, true},
      {10, 20, 21, 30, false}, {10, 20, 0, 9, false},
  };
  // Both ends count: 0..10 touches 10..20 and overlaps, while 21..30 and 0..9 do not.
  for (const auto& r : rows) EXPECT_EQ(Ranges_Overlap(r.a1, r.b1, r.a2, r.b2), r.want) << r.a2 << ".." << r.b2;
}

TEST(SubsStrings, Fields) {
  const struct { std::string text; int fields, splits; std::string f0, f1, f2, f3; } rows[] = {
      // text    Field_Count Split_Count Nth_Field 0..3
      {"a,b", 2, 2, "a", "a", "b", ""},
      {"a,", 1, 2, "a", "a", "", ""},
      {",a", 2, 2, "", "", "a", ""},
      {"a,,b", 3, 3, "a", "a", "", "b"},
      {"", 0, 1, "", "", "", ""},
      {"abc", 1, 1, "abc", "abc", "", ""},
  };
  // Field_Count skips a trailing empty field but counts leading and middle ones; empty text has 0
  // fields yet Split_Count 1. Nth_Field treats index 0 like 1, while Char_Field gives "" for 0.
  // Both number fields from 1. Separators may be longer than one character.
  for (const auto& r : rows) {
    EXPECT_EQ(Field_Count(r.text, ","), r.fields) << r.text;
    EXPECT_EQ(Split_Count(r.text, ","), r.splits) << r.text;
    EXPECT_EQ(Nth_Field(0, r.text, ","), r.f0) << r.text;
    EXPECT_EQ(Nth_Field(1, r.text, ","), r.f1) << r.text;
    EXPECT_EQ(Nth_Field(2, r.text, ","), r.f2) << r.text;
    EXPECT_EQ(Nth_Field(3, r.text, ","), r.f3) << r.text;
    EXPECT_EQ(Char_Field(r.text, ',', 2), r.f2) << r.text;
    EXPECT_EQ(Char_Field(r.text, ',', 0), "") << r.text;
  }
  EXPECT_EQ(Nth_Field(2, "a<>b<>c", "<>"), "b");
}

TEST(SubsStrings, SearchAndReplace) {
  // Replace_All does not rescan what it inserts ("aaa" gives six a's), and an empty pattern leaves
  // the text alone. Trim_Label removes blanks and one trailing colon, but not tabs. Remove_Chars
  // leaves the UTF-8 é intact. Filter_Chars matches the single-byte é in its set against the
  // decoded é in the text and drops the euro sign.
  Expect_Rows({
      {Replace_All("aaa", "a", "aa"), "aaaaaa"},
      {Replace_All("abcabc", "bc", ""), "aa"},
      {Replace_All("abc", "", "x"), "abc"},
      {Trim_Label("  Size:  "), "Size"},
      {Trim_Label("a::"), "a:"},
      {Trim_Label(""), ""},
      {Trim_Label("\tx "), "\tx"},
      {Trim_Leading_Blanks("  a "), "a "},
      {Trim_Trailing_Blanks("  a "), "  a"},
      {Spaces(3), "   "},
      {Spaces(-1), ""},
      {Repeat_Char("ab", 3), "ababab"},
      {Right_Str("abcdef", 2), "ef"},
      {Right_Str("ab", 5), "ab"},
      {Pad_Right_With("ab", 4, '.'), "ab.."},
      {Remove_Chars("a1b2\xC3\xA9", "12"), "ab\xC3\xA9"},
      {Filter_Chars("a1b2\xC3\xA9\xE2\x82\xAC", "12\xE9"), "12\xC3\xA9"},  // U+20AC never belongs
  });
  const struct { std::string sub, s; int index, want; } last[] = {
      {"ab", "abxab", 0, 4}, {"ab", "abxab", 3, 1}, {"ab", "abxab", 4, 4}, {"ab", "abxab", 99, 4},
      {"ab", "abxab", -1, 0}, {"", "abc", 0, 0},    {"zz", "abc", 0, 0},   {"abcd", "abc", 0, 0},
  };
  // Positions count from 1, and 0 means not found. A match counts if it starts at or before the
  // index, so index 3 finds only the first "ab". An index of 0 or past the end searches the whole
  // text, while -1, an empty pattern or a pattern longer than the text gives 0.
  for (const auto& r : last) EXPECT_EQ(Last_Pos_Before(r.sub, r.s, r.index), r.want) << r.sub << "@" << r.index;
  // Matches do not overlap: "aa" occurs twice in "aaaa", not three times.
  EXPECT_EQ(Count_Substr("aa", "aaaa"), 2);
  EXPECT_EQ(Count_Substr("", "aaaa"), 0);
  // Pos_Store returns the 1-based position and also writes it to p, including 0 when the text is
  // missing.
  int32_t p = -1;
  EXPECT_EQ(Pos_Store("c", "abc", p), 3);
  EXPECT_EQ(p, 3);
  EXPECT_EQ(Pos_Store("z", "abc", p), 0);
  EXPECT_EQ(p, 0);
  // An empty string counts as all digits.
  EXPECT_TRUE(Is_All_Digits(""));
  EXPECT_FALSE(Is_All_Digits("12a"));
}

// Bytes below 0x20 print as '.', 0x7F passes through, and a byte above 0x7F is written as its
// two-byte UTF-8 form. Each hex byte is followed by a blank. WideChars_To_Str keeps only the low
// byte of its count, so 258 reads 2 characters. The first three GUID groups are byte-reversed and
// the last two keep their order, both when formatting bytes and when reordering hex text.
TEST(SubsStrings, BytesAndGuids) {
  const uint8_t bytes[] = {'A', 0x01, 0x7F, 0xE9, 0x20};
  EXPECT_EQ(Buffer_To_Printable(bytes, 5), "A.\x7F\xC3\xA9 ");
  EXPECT_EQ(Bytes_To_Hex_Text(bytes, 3), "41 01 7F ");
  EXPECT_EQ(Str_To_Bytes("ab"), (DynByteArray{'a', 'b'}));
  const char16_t wide[] = u"Hi there";
  EXPECT_EQ(WideChars_To_Str(wide, 2), "Hi");
  EXPECT_EQ(WideChars_To_Str(wide, 256 + 2), "Hi");  // the count is taken as a byte
  const uint8_t basicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
  EXPECT_EQ(Guid_To_Hex(basicData), "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
  EXPECT_EQ(Hex_To_Guid_Text("00112233445566778899AABBCCDDEEFF"), "33221100-5544-7766-8899-AABBCCDDEEFF");
}

TEST(SubsStrings, ParseRange) {
  const struct { std::string text; int64_t from, to; } rows[] = {
      {" 5 - 9 ", 5, 9}, {"5", 5, -2}, {"-9", -1, 9}, {"5-", 5, -2}, {"x-y", 0, 0}, {"", -1, -2},
  };
  // from and to are preset to -1 and -2, so each row shows which side Parse_Range wrote. A single
  // number sets only from, a leading dash sets only to, and a trailing dash sets only from.
  // Non-numeric sides set both to 0, and empty text writes neither.
  for (const auto& r : rows) {
    int64_t from = -1, to = -2;
    Parse_Range(r.text, from, to);
    EXPECT_EQ(from, r.from) << r.text;
    EXPECT_EQ(to, r.to) << r.text;
  }
}

TEST(SubsStrings, AsciiBox) {
  // The width and height are minimums that grow to fit the text. Negative values are ignored.
  // Lines split at \n or \r\n, a trailing newline adds no row, and rows are joined by CRLF.
  Expect_Rows({
      {Ascii_Box("", 3, 2), "+---+\r\n+---+"},
      {Ascii_Box("ab", 0, 0), "+--+\r\n|ab|\r\n+--+"},
      {Ascii_Box("ab\ncde", 4, 3), "+----+\r\n|ab  |\r\n|cde |\r\n|    |\r\n+----+"},
      {Ascii_Box("x\r\n", -5, -1), "+-+\r\n|x|\r\n+-+"},
  });
}

TEST(SubsStrings, ArraysAndFormat) {
  // Only the exact text "HEX" selects hex; "hex" prints decimal. -1 prints as 32-bit FFFFFFFF.
  // With true, Double_Array_To_Str prefixes each value with its index and a colon, and ".3" sets
  // three decimals. Format_Str1 raises EConvertError when the specifier does not fit a string.
  Expect_Rows({
      {Int_Array_To_Str({10, 255, -1}, "HEX", ","), "A,FF,FFFFFFFF"},
      {Int_Array_To_Str({10, 255}, "hex", ";"), "10;255"},
      {Int_Array_To_Str({}, "HEX", ","), ""},
      {Double_Array_To_Str({1.0, 2.5}, true, ".3", " "), "0:1.000 1:2.500"},
      {Double_Array_To_Str({1.0}, false, ".1", " "), "1.0"},
      {Format_Str1("[%s]", "x"), "[x]"},
  });
  EXPECT_THROW(Format_Str1("%d", "x"), EConvertError);
  // Ties go to the first index, and an empty array gives -1.
  EXPECT_EQ(Int_Array_Arg_Max({1, 3, 3}), 1);
  EXPECT_EQ(Int_Array_Arg_Max({}), -1);
  EXPECT_EQ(Double_Array_Arg_Max({0.5, 0.1}), 0);
  EXPECT_EQ(Double_Array_Arg_Min({0.5, 0.1, 0.1}), 1);
  EXPECT_EQ(Double_Array_Arg_Min({}), -1);
  EXPECT_EQ(Int_Array_Count({1, 2, 1}, 1), 2);
  DynStringArray arr = {"a"};
  Append_Strings(arr, {"b", "c"});
  EXPECT_EQ(arr, (DynStringArray{"a", "b", "c"}));
}

}  // namespace
}  // namespace rq
