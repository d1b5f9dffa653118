#include "foundation/Subs_tags.h"

#include <gtest/gtest.h>

#include "foundation/errdef.h"

namespace rq {
namespace {

TEST(MakeTags, PairsJoinedAndClosedByName) {
  EXPECT_EQ(Make_Tags({"count", int32_t{5}, "name enc=\"x\"", "sectors"}, "\r\n"),
            "<count>5</count>\r\n<name enc=\"x\">sectors</name>");
  EXPECT_EQ(Make_Tags({"b", true, "n", int64_t{-7}}, ","), "<b>True</b>,<n>-7</n>");
  EXPECT_EQ(Make_Tags({}, ","), "");
}

TEST(MakeTags, InvalidTypesRaise) {
  try {
    Make_Tags({"v", 1.5}, "");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Make_Tags: invalid value VType in TVarRec: 3");
  }
  EXPECT_THROW(Make_Tags({int32_t{1}, "x"}, ""), Exception);
}

TEST(HtmlToText, Table) {
  const std::pair<std::string, std::string> rows[] = {
      {"a<Br>b", "a\r\nb"},         {"a<hr>b", "a\r\nb"},     {"a<z>hidden</z>b", "ab"},
      {"a<Z>x</Z>b<z>open", "abopen"}, {"3 < 4", "3 < 4"},     {"<b>bold</b>", "bold"},
      {"x<ind x=\"40\">y<isep>", "xy"}, {"&amp;", "&amp;"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(Html_To_Text(in), out) << in;
}

}  // namespace
}  // namespace rq
