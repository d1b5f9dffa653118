/*
 * Checks how Tag_Text_To_Rich turns the program's tag text into the HTML a rich label shows. Line
 * breaks and rules come out as lower-case tags, unknown tags are dropped but their text is kept,
 * and bare <, > and & are escaped. Link and font attributes are filtered, and <ind> columns become
 * tables. It also checks that links can be switched off, and that text passed through
 * Escape_Tag_Text renders back exactly as typed.
 */
#include "shell/tagrich.h"

#include <gtest/gtest.h>

#include <QTextDocument>

#include "foundation/MyDialogs.h"

namespace rq {
namespace {

TEST(TagTextToRich, Table) {
  // Every table that <ind> opens starts with this exact tag, so the expected outputs are built
  // from it.
  const std::string tbl = "<table cellspacing=\"0\" cellpadding=\"0\">";
  struct Case { std::string In; std::string Out; };
  // In the <ind> rows, x is an absolute column start: x=40 then x=100 gives cells 40 and 100-40=60
  // wide, and the last cell gets no width. A <br> ends the table unless the next line has another
  // <ind>; the <br> just before the first indented line disappears.
  const Case cases[] = {
      {"a<br>b<BR>c", "a<br>b<br>c"},
      {"a\r\nb\nc", "a<br>b<br>c"},
      {"x<HR>y", "x<hr>y"},
      {"<isep>Head<tab>er</tab>", "Header"},
      {"<z>shown</z> and <Z>too</Z>", "shown and too"},
      {"<b>bold</b> <blink>gone</blink> <script>x</script>", "<b>bold</b> gone x"},
      {"3 < 4 > 2", "3 &lt; 4 &gt; 2"},
      {"a & b &amp; &#60; &lt;", "a &amp; b &amp; &#60; &lt;"},
      {"<a href=\"url:https://x\">go</a>", "<a href=\"url:https://x\">go</a>"},
      {"<A HREF='copy' onclick=\"evil()\">c</A>", "<a href=\"copy\">c</a>"},
      {"<font color=\"red\" style=\"x\">r</font>", "<font color=\"red\">r</font>"},
      {"Label<ind x=\"80\">Value<br>L2<ind x=\"80\">V2",
       tbl + "<tr><td width=\"80\">Label</td><td>Value</td></tr><tr><td width=\"80\">L2</td><td>V2</td></tr></table>"},
      {"<ind x=\"40\">A<ind x=\"100\">B<br>after",
       tbl + "<tr><td width=\"40\"></td><td width=\"60\">A</td><td>B</td></tr></table>after"},
      {"before<br>k<ind x=\"9\">v", "before" + tbl + "<tr><td width=\"9\">k</td><td>v</td></tr></table>"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Tag_Text_To_Rich(c.In), c.Out) << c.In;
}

TEST(TagTextToRich, LinksDroppedWhenDisabled) {
  // With links disabled, the anchor tags go but the link text stays.
  EXPECT_EQ(Tag_Text_To_Rich("<a href=\"copy\">Copy</a> it", false), "Copy it");
}

TEST(TagTextToRich, EscapedOutsideTextShowsAsItself) {
  const std::string hostile = "a<b>&\"x'\".img<a href=\"url:file:///etc/passwd\">y</a>";
  QTextDocument doc;
  // Escaping first turns every tag in the name into plain text, so the rendered document must give
  // back the same characters and contain no anchor.
  doc.setHtml(QString::fromStdString(Tag_Text_To_Rich("Cannot open " + Escape_Tag_Text(hostile))));
  EXPECT_EQ(doc.toPlainText().toStdString(), "Cannot open " + hostile);
  EXPECT_LT(doc.toHtml().indexOf("<a "), 0);  // no link came out of the file name
}

}  // namespace
}  // namespace rq
