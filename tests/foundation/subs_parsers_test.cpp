/*
 * Tests for TNewStringParser and TNewLineParser. Walk takes GetToken, then advances with NextToken
 * until it fails, so it always yields at least one token, even for empty text. The delimiter is a
 * static shared by all parsers: constructing one sets it, destroying it restores the previous one
 * in stack order, and each parser splits by the delimiter in force, not its own.
 */
#include "foundation/Subs_parsers.h"

#include <gtest/gtest.h>

#include <vector>

namespace rq {
namespace {

std::vector<std::string> Walk(TNewStringParser& p) {
  std::vector<std::string> tokens;
  do tokens.push_back(p.GetToken());
  while (p.NextToken());
  return tokens;
}

TEST(TokenParsers, WalksTokensAtTheSharedDelimiter) {
  using V = std::vector<std::string>;
  // TokenCount gives 0 for "" although Walk returns one empty token; a trailing delimiter adds an
  // empty token and multi-character delimiters work.
  const struct { std::string delim, text; V tokens; int32_t count; } rows[] = {
      {",", "a,b,,c", {"a", "b", "", "c"}, 4},
      {",", "a,b,", {"a", "b", ""}, 3},
      {",", ",a", {"", "a"}, 2},
      {",", "a", {"a"}, 1},
      {",", "", {""}, 0},
      {"<>", "ab<>cd<><>e", {"ab", "cd", "", "e"}, 4},
  };
  for (const auto& r : rows) {
    TNewStringParser p(r.delim, r.text);
    EXPECT_EQ(Walk(p), r.tokens) << r.text;
    EXPECT_EQ(p.TokenCount(), r.count) << r.text;
    EXPECT_EQ(p.GetToken(), "") << r.text;  // past the end, nothing more
    EXPECT_FALSE(p.NextToken()) << r.text;
  }
}

TEST(TokenParsers, GetTokenDoesNotMoveTheCursor) {
  TNewStringParser p(";", "ab;cd");
  EXPECT_EQ(p.GetToken(), "ab");
  EXPECT_EQ(p.GetToken(), "ab");
  EXPECT_TRUE(p.NextToken());
  // Index is 1-based: after NextToken on "ab;cd" it points at 'c', 4, and drops to 0 once no token
  // is left.
  EXPECT_EQ(p.Index(), 4);
  EXPECT_EQ(p.GetToken(), "cd");
  EXPECT_FALSE(p.NextToken());
  EXPECT_EQ(p.Index(), 0);
}

TEST(TokenParsers, DelimiterIsSavedAndRestoredInStackOrder) {
  EXPECT_EQ(TNewStringParser::GetDelimiter(), ",");
  {
    TNewStringParser outer(";", "a;b");
    EXPECT_EQ(TNewStringParser::GetDelimiter(), ";");
    {
      TNewLineParser inner("x\ny");
      EXPECT_EQ(TNewStringParser::GetDelimiter(), "\r\n");
      // The outer parser reads the delimiter in force now, not its own.
      EXPECT_EQ(outer.TokenCount(), 1);
    }
    EXPECT_EQ(TNewStringParser::GetDelimiter(), ";");
    EXPECT_EQ(outer.TokenCount(), 2);
  }
  EXPECT_EQ(TNewStringParser::GetDelimiter(), ",");
}

// CR, LF and CRLF each end one line while LF CR makes two; Text() of the mixed input equals the
// CRLF form, so line ends are rewritten to CRLF.
TEST(TokenParsers, LineParserNormalisesLineEnds) {
  const struct { std::string text; std::vector<std::string> lines; } rows[] = {
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR: two breaks
      {"a\r\nb", {"a", "b"}},      // CR LF: one break
      {"a\r\n", {"a", ""}},
  };
  for (const auto& r : rows) {
    TNewLineParser mixed(r.text);
    std::vector<std::string> got = Walk(mixed);
    EXPECT_EQ(got, r.lines);
  }
  TNewLineParser mixed("1\r2\n3\r\n4"), crlf("1\r\n2\r\n3\r\n4");
  EXPECT_EQ(mixed.Text(), crlf.Text());
}

}  // namespace
}  // namespace rq
