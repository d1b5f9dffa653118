// The save dialog's answer follows the file type the user chose, and texts shown as rich text
// keep their apostrophes.
#include <gtest/gtest.h>

#include <QTextDocument>

#include "foundation/MyDialogs.h"
#include "shell/qtui.h"
#include "shell/tagrich.h"

namespace rq {
namespace {

TEST(SaveDialog, TheChosenFileTypeGivesTheExtension) {
  struct Case {
    const char* file;
    const char* filter;
    const char* want;
  };
  const Case cases[] = {
      {"/d/raid", "LZ4-Compressed Image (*.imz)", "/d/raid.imz"},
      {"/d/raid", "Compressed Image (*.imc)", "/d/raid.imc"},
      {"/d/raid", "Image (*.img)", "/d/raid.img"},
      {"/d/raid", "All files (*)", "/d/raid.img"},            // no single type: the default
      {"/d/raid", "Images (*.img *.imc)", "/d/raid.img"},     // two types: the default
      {"/d/raid", "", "/d/raid.img"},
      {"/d/raid.", "LZ4-Compressed Image (*.imz)", "/d/raid.imz"},
      {"/d/raid.img", "LZ4-Compressed Image (*.imz)", "/d/raid.img"},  // a typed extension stays
      {"/d/raid.v2/x", "Virtual images (*.vim)", "/d/raid.v2/x.vim"},  // a dot in a folder is no extension
      {"/d/.hidden", "Image (*.img)", "/d/.hidden.img"},
  };
  for (const Case& c : cases) EXPECT_EQ(Save_Name_For_Filter(c.file, c.filter, "img"), c.want) << c.file << " " << c.filter;
  EXPECT_EQ(Save_Name_For_Filter("/d/raid", "All files (*)", ""), "/d/raid");
}

TEST(SaveDialog, ApostrophesInMessagesShowAsApostrophes) {
  const std::string text = "Do you want to overwrite 'disk.img'? <a> & \"b\"";
  const std::string escaped = Escape_Tag_Text(text);
  EXPECT_EQ(escaped.find("&apos;"), std::string::npos) << escaped;
  for (const std::string& tag : {escaped, std::string("it&apos;s")}) {
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(Tag_Text_To_Rich(tag)));
    const std::string shown = doc.toPlainText().toStdString();
    EXPECT_EQ(shown.find("&apos;"), std::string::npos) << shown;
    EXPECT_NE(shown.find('\''), std::string::npos) << shown;
  }
  QTextDocument doc;
  doc.setHtml(QString::fromStdString(Tag_Text_To_Rich(escaped)));
  EXPECT_EQ(doc.toPlainText().toStdString(), text);
}

}  // namespace
}  // namespace rq
