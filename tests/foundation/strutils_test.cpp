/*
 * Table tests for the helpers in strutils.h: ASCII-only case mapping, trimming by named character
 * sets, a raw CRC-32 register update, quoted-token walking and text-between search with a 1-based
 * cursor, and small character and buffer helpers. Each row pairs an input with its expected output
 * and prints the input on failure.
 */
#include "foundation/strutils.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rq {
namespace {

TEST(CaseMapping, ChangesAsciiLettersOnly) {
  // Bytes of UTF-8 sequences ("\xC3\xA9" is e-acute, "\xC3\x89" E-acute) and Latin-1 bytes stay
  // as they are, so a UTF-8 text never breaks whatever the locale.
  const struct { std::string in, upper, lower; } rows[] = {
      {"", "", ""},
      {"abc XYZ 019", "ABC XYZ 019", "abc xyz 019"},
      {"hd128:", "HD128:", "hd128:"},
      {".Vim", ".VIM", ".vim"},
      {"@[`{", "@[`{", "@[`{"},  // the neighbours of the letter ranges
      {"caf\xC3\xA9 \xC3\x89", "CAF\xC3\xA9 \xC3\x89", "caf\xC3\xA9 \xC3\x89"},
      {"\xE9\xC9\xFF\x80", "\xE9\xC9\xFF\x80", "\xE9\xC9\xFF\x80"},
      {std::string("a\0B", 3), std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Upper(r.in), r.upper) << r.in;
    EXPECT_EQ(Lower(r.in), r.lower) << r.in;
  }
  // Every byte value is checked: only 'a'..'z' and 'A'..'Z' move, by 32 (97 'a' to 65 'A'); every
  // other byte, 0x80..0xFF included, comes back unchanged.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    EXPECT_EQ(Upper_Char(ch), lower ? static_cast<char>(c - 32) : ch) << c;
    EXPECT_EQ(Lower_Char(ch), upper ? static_cast<char>(c + 32) : ch) << c;
  }
}

TEST(Trim, RemovesTheNamedCharactersAtBothEnds) {
  const std::string tabbed = "\t a b \t";
  const std::string lines = "\r\n a\tb \n";
  const std::string controls = std::string("\0\x01 x\x7F\x1F", 6);
  // The rows pin down each set: kBlanks holds no tab, kBlanksTabs no CR or LF, kWhiteSpace neither
  // NUL nor 0x1F, while kBlanksControls strips NUL, 0x01, space and 0x1F but not 0x7F.
  const struct { std::string in; std::string_view set; std::string out; } rows[] = {
      {"", kBlanks, ""},
      {"", kBlanksControls, ""},
      {"   ", kBlanks, ""},
      {" a b ", kBlanks, "a b"},
      {tabbed, kBlanks, tabbed},  // tabs are not blanks
      {tabbed, kBlanksTabs, "a b"},
      {lines, kBlanksTabs, lines},
      {lines, kWhiteSpace, "a\tb"},
      {controls, kWhiteSpace, controls},
      {controls, kBlanksControls, "x\x7F"},  // DEL is no control character here
      {"\xC2\xA0x\xC2\xA0", kBlanksControls, "\xC2\xA0x\xC2\xA0"},  // a UTF-8 no-break space stays
      {" \xE9 ", kBlanks, "\xE9"},
  };
  for (const auto& r : rows) EXPECT_EQ(Trim(r.in, r.set), r.out) << r.in;
  EXPECT_EQ(kBlanksControls.size(), 33u);
}

// Crc32_Update neither presets nor inverts: the caller starts at 0xFFFFFFFF and applies the final
// ~, as the check-value line does; a zero length returns the register unchanged.
TEST(Crc32, RegisterWithoutInversions) {
  EXPECT_EQ(Crc32_Update(0xFFFFFFFFu, "abc", 3), 0xCADBBE3Du);
  EXPECT_EQ(~Crc32_Update(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);  // the standard check value
  EXPECT_EQ(Crc32_Update(0x12345678u, "abc", 0), 0x12345678u);
  EXPECT_EQ(Crc32_Update(0u, "", 0), 0u);
  // A running register split at any point equals one pass.
  const char* text = "0123456789";
  // For every n in 5..9 and every cut 0..n, feeding text[0, cut) then text[cut, n) equals one
  // pass, so data may be hashed chunk by chunk.
  for (uint32_t n = 5; n <= 9; ++n) {
    uint32_t whole = Crc32_Update(0xFFFFFFFFu, text, n);
    for (uint32_t cut = 0; cut <= n; ++cut)
      EXPECT_EQ(Crc32_Update(Crc32_Update(0xFFFFFFFFu, text, cut), text + cut, n - cut), whole) << n << "/" << cut;
  }
}

TEST(NextQuotedToken, WalksTokensKeepingQuotesAndBlanks) {
  const std::string delims = "\t\r\n;";
  const struct { std::string s; std::vector<std::string> tokens; } rows[] = {
      {"a; \"b;c\"", {"a", " \"b;c\""}},
      {";;;", {""}},
      {"a;", {"a"}},
      {"a;;", {"a", ""}},
      {"a;;;", {"a", ""}},
      {";a;b", {"a", "b"}},
      {"x\r\ny", {"x", "y"}},
  };
  for (const auto& r : rows) {
    // The cursor is 1-based and drops to 0 once nothing is left, which ends the loop; a delimiter
    // inside quotes does not split, and the quotes and a leading blank stay in the token.
    int cursor = 1;
    std::vector<std::string> got;
    while (cursor != 0) got.push_back(Next_Quoted_Token(r.s, delims, cursor, '"', '"'));
    EXPECT_EQ(got, r.tokens) << r.s;
  }
  int cursor = 1;
  // Brackets serve as the quote pair: "(a;b)" fills positions 1-5 and ';' is 6, so the cursor
  // lands on 'c' at 7.
  EXPECT_EQ(Next_Quoted_Token("(a;b);c", ";", cursor, '(', ')'), "(a;b)");
  EXPECT_EQ(cursor, 7);
  cursor = 1;
  // An empty delimiter set, or a cursor past the text (9 for "abc"), gives "" and cursor 0.
  EXPECT_EQ(Next_Quoted_Token("abc", "", cursor, '"', '"'), "");
  EXPECT_EQ(cursor, 0);
  cursor = 9;
  EXPECT_EQ(Next_Quoted_Token("abc", ";", cursor, '"', '"'), "");
  EXPECT_EQ(cursor, 0);
}

TEST(TextBetween, FindsTheTextAndMovesTheCursor) {
  // On success the cursor moves just past the close text: "NULL(5)" from 1 gives "5" and 8 =
  // length + 1. From 8 in the tag row the search skips the first pair, and the second "</a>" ends
  // at 16, giving 17; a cursor of 0 or at the last character, a missing close or an empty open
  // gives "" and 0.
  const struct { std::string s, open, close; int cursor; std::string want; int cursorAfter; } rows[] = {
      {"NULL(5)", "(", ")", 1, "5", 8},
      {"NULL(5)", "(", ")", 7, "", 0},  // Cursor = length(S)
      {"NULL(5)", "(", ")", 0, "", 0},
      {"NULL(5", "(", ")", 1, "", 0},
      {"<a>x</a><a>y</a>", "<a>", "</a>", 8, "y", 17},
      {"ab", "", ")", 1, "", 0},
  };
  for (const auto& r : rows) {
    int cursor = r.cursor;
    EXPECT_EQ(Text_Between(r.s, r.open, r.close, cursor), r.want) << r.s << "@" << r.cursor;
    EXPECT_EQ(cursor, r.cursorAfter) << r.s << "@" << r.cursor;
  }
}

TEST(StrUtils, CharactersAndBuffers) {
  // The start is 1-based: in "a:b:c" the colons sit at 2 and 4, so from 2 two are counted, from 3
  // one, from 6 or 0 none.
  EXPECT_EQ(Count_Char_From("a:b:c", ':', 2), 2);
  EXPECT_EQ(Count_Char_From("a:b:c", ':', 3), 1);
  EXPECT_EQ(Count_Char_From("a:b:c", ':', 6), 0);
  EXPECT_EQ(Count_Char_From("a:b:c", ':', 0), 0);
  EXPECT_TRUE(All_Chars_In("", "abc"));
  EXPECT_TRUE(All_Chars_In("ca", "abc"));
  EXPECT_FALSE(All_Chars_In("ad", "abc"));
  const uint8_t buf[] = {'x', 'N', 'T', 'F', 'S', 0, 'N'};
  // A match must fit wholly inside Length, may hold a NUL (found at offset 5), and an empty
  // pattern, null buffer or zero length gives nullptr.
  EXPECT_EQ(Find_In_Buffer(buf, "NTFS", 7), buf + 1);
  EXPECT_EQ(Find_In_Buffer(buf, "NTFS", 4), nullptr);  // must lie wholly inside Length
  EXPECT_EQ(Find_In_Buffer(buf, std::string("\0N", 2), 7), buf + 5);
  EXPECT_EQ(Find_In_Buffer(buf, "", 7), nullptr);
  EXPECT_EQ(Find_In_Buffer(nullptr, "N", 7), nullptr);
  EXPECT_EQ(Find_In_Buffer(buf, "N", 0), nullptr);
  EXPECT_EQ(Temp_Path().back(), '/');
}

}  // namespace
}  // namespace rq
