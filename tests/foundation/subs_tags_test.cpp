/*
 * Tests the tag helpers. Make_Tags turns name/value pairs into elements, and Html_To_Text strips
 * markup to plain text. Tag_Columns lays cells out in columns, either with indent tags or with
 * blank padding. Tag_Columns_Tab and Label_Line line values up behind their labels. The TagColumns
 * fixture installs FakeMetric through Set_Text_Measurer so that column positions can be worked out
 * by hand, and TearDown puts the previous measurer back so later tests see the usual widths.
 */
#include "foundation/Subs_tags.h"

#include <gtest/gtest.h>

#include <tuple>

#include "foundation/errdef.h"
#include "platform/textmeasure.h"

namespace rq {
namespace {

// The closing tag repeats only the name before the first blank, so `name enc="x"` closes as
// `</name>`. A boolean prints as True. The separator goes between elements, never after the last,
// and an empty list gives an empty string.
TEST(MakeTags, PairsJoinedAndClosedByName) {
  EXPECT_EQ(Make_Tags({"count", int32_t{5}, "name enc=\"x\"", "sectors"}, "\r\n"),
            "<count>5</count>\r\n<name enc=\"x\">sectors</name>");
  EXPECT_EQ(Make_Tags({"b", true, "n", int64_t{-7}}, ","), "<b>True</b>,<n>-7</n>");
  EXPECT_EQ(Make_Tags({}, ","), "");
}

// A double in value position is rejected with its VType number (3) in the message. A number where
// a name is expected also throws.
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
  // <br> and <hr> become CRLF in any case. A closed <z> or <Z> element loses its content, while an
  // unclosed <z> loses only the tag ("open" stays). A "<" followed by a blank is kept, and
  // entities are left undecoded.
  for (const auto& [in, out] : rows) EXPECT_EQ(Html_To_Text(in), out) << in;
}

}  // namespace
}  // namespace rq

namespace rq {
namespace {

// A proportional font: "W" 10 px, a blank 3 px, anything else 5 px. Records the font asked for.
class FakeMetric : public TextMeasurer {
 public:
  // Records the font as "name/size" so tests can check what Tag_Columns asked for. The field is
  // mutable because the override is const.
  int Text_Width(const std::string& text, const std::string& fontName, int fontSize) const override {
    font = fontName + "/" + std::to_string(fontSize);
    int w = 0;
    for (char c : text) w += c == 'W' ? 10 : c == ' ' ? 3 : 5;
    return w;
  }
  mutable std::string font;
};

class TagColumns : public ::testing::Test {
 protected:
  // The previous measurer is kept so TearDown can restore it, whatever was installed before.
  void SetUp() override { previous_ = Set_Text_Measurer(&metric_); }
  void TearDown() override { Set_Text_Measurer(previous_); }
  FakeMetric metric_;
  const TextMeasurer* previous_ = nullptr;
};

// A null list gives an empty array. Each string, including the empty one and the multibyte one,
// comes back unchanged as vtString. Free_VarRecs leaves the array empty.
TEST(VarRecs, FromStringListAndFreed) {
  EXPECT_TRUE(StringList_To_VarRecs(nullptr).empty());
  const std::vector<std::string> list = {"a", "\xC3\xBC", ""};
  DynVarRecArray recs = StringList_To_VarRecs(&list);
  ASSERT_EQ(recs.size(), 3u);
  for (size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(recs[i].VType, TVarRec::vtString);
    EXPECT_EQ(recs[i].S, list[i]);
  }
  Free_VarRecs(recs);
  EXPECT_TRUE(recs.empty());
}

// Cell widths ignore tags: "Model<b></b>" measures as "Model" = 25 px. With two blanks of spacing
// (2 × 3 px), column 1 starts at 31. The indent of 40 is added to every position (40 + 31 = 71).
// In the three-column case, "a" is 5 px, so "WW" starts at 5; it is 20 px wide, so "c" starts at
// 25.
TEST_F(TagColumns, WithTagsPlacesColumnsByIndentTags) {
  const std::vector<std::string> cells = {"Size", "10 GB", "Model<b></b>", "X"};
  // Column 0 is as wide as "Model" + 2 blanks: 25 + 6 = 31 px.
  EXPECT_EQ(Tag_Columns(true, "Segoe UI", 10, 2, 2, 0, cells),
            "Size<ind x=\"31\">10 GB<br>Model<b></b><ind x=\"31\">X");
  EXPECT_EQ(metric_.font, "Segoe UI/10");
  EXPECT_EQ(Tag_Columns(true, "Segoe UI", 10, 2, 2, 40, cells),
            "<ind x=\"40\">Size<ind x=\"71\">10 GB<br><ind x=\"40\">Model<b></b><ind x=\"71\">X");
  // A third column starts after the first two, not over the second.
  EXPECT_EQ(Tag_Columns(true, "Segoe UI", 10, 0, 3, 0, {"a", "WW", "c"}), "a<ind x=\"5\">WW<ind x=\"25\">c");
  EXPECT_EQ(Tag_Columns(true, "Segoe UI", 10, 0, 2, 0, {}), "");
}

// The column is 25 + 3 = 28 px. Blanks are added until a cell reaches at least that width: "Size"
// is 20 px and needs 8 more, and two blanks (6 px) fall short, so it gets three. Rows are joined
// by CRLF with none after the last.
TEST_F(TagColumns, WithoutTagsPadsWithBlanks) {
  // Column 0: "Model " = 28 px; "Size" (20 px) takes 3 blanks, "Model" (25 px) one.
  EXPECT_EQ(Tag_Columns(false, "Segoe UI", 10, 1, 2, 0, {"Size", "10 GB", "Model", "X"}),
            "Size   10 GB\r\nModel X");
}

// With both widths -1, values start after the longest label, "Serial number:" (14 characters). A
// second argument of 16 moves them to column 16. A third argument of 6 cuts each label to five
// characters plus the colon, and 0 drops labels entirely. A line after <isep> passes unchanged,
// but later lines are still aligned. <tab>…</tab> indents the lines inside by two blanks, and a
// stray </tab> is ignored. Every line ends with CRLF.
TEST(TagColumnsTab, LabelsAlignBehindTheLongest) {
  const std::string text = "Size:  10 GB<br>Model: X<br><isep>Head: er<br>Serial number: 123";
  EXPECT_EQ(Tag_Columns_Tab(text, -1, -1),
            "Size:         10 GB\r\nModel:        X\r\nHead: er\r\nSerial number:123\r\n");
  EXPECT_EQ(Tag_Columns_Tab(text, 16, -1),
            "Size:           10 GB\r\nModel:          X\r\nHead: er\r\nSerial number:  123\r\n");
  EXPECT_EQ(Tag_Columns_Tab(text, -1, 6), "Size: 10 GB\r\nModel:X\r\nHead: er\r\nSeria:123\r\n");
  EXPECT_EQ(Tag_Columns_Tab(text, -1, 0), "10 GB\r\nX\r\nHead: er\r\n123\r\n");
  EXPECT_EQ(Tag_Columns_Tab("A: 1<br><tab>B: 2<br>C: 3</tab><br>D: 4", -1, -1), "A:1\r\n  B:2\r\n  C:3\r\nD:4\r\n");
  EXPECT_EQ(Tag_Columns_Tab("x</tab><br>y", -1, -1), "x\r\ny\r\n");
}

TEST(LabelLine, Table) {
  const std::tuple<std::string, int, std::string> rows[] = {
      {"Size:  10 GB", 8, "Size:   10 GB"}, {"Size:  10 GB", 0, "10 GB"},   {"<b>Size</b>: 10", 3, "Si:10"},
      {"no colon", 5, "no colon"},         {"<isep>a: b", 5, "a: b"},     {"a:b:c", 3, "a: b:c"},
  };
  // The width counts the colon: width 3 on "<b>Size</b>" strips the tags and keeps "Si:". Width 0
  // drops the label. Text without a colon is unchanged, and only the first colon splits, so
  // "a:b:c" becomes "a: b:c".
  for (const auto& [line, width, out] : rows) EXPECT_EQ(Label_Line(line, width), out) << line << " " << width;
}

}  // namespace
}  // namespace rq
