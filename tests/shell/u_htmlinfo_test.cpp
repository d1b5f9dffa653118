/*
 * Tests the HTML info box. A non-modal box is handed to the caller, who owns it and destroys it by
 * releasing the pointer. A modal box returns null and leaves no window behind. The help link shows
 * the box's own help topic, or else the topic of the window it belongs to. Return presses Ok after
 * the link was followed, and the Copy and add links put the raw tag text, with a capture header,
 * on the clipboard. Info_Boxes_Alive counts the boxes among the top-level widgets, so a test can
 * tell whether a box outlived its call.
 */
#include "shell/u_htmlinfo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "shell/apphelp.h"
#include "shell/tagrich.h"

namespace rq {
namespace {

int Info_Boxes_Alive() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<Tf_htmlinfo*>(w)) ++n;
  return n;
}

TEST(HtmlInfo, NonModalBoxBelongsToTheCaller) {
  const std::string text = "Size:<ind x=\"60\">10 GB<br><b>bold</b> a&amp;b";
  // The fifth argument, false, makes the box non-modal, and 7 becomes its tag.
  auto box = Show_Html_Info("FFT Results", text, 0, 7, false, 0, 500, 400, nullptr, true);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "FFT Results");
  EXPECT_EQ(box->Raw_Text(), text);
  EXPECT_EQ(box->Tag(), 7);
  // The label shows the tag text converted to rich text, while Raw_Text keeps the input unchanged.
  EXPECT_EQ(box->HTMLabel_HtmlInfo->text().toStdString(), Tag_Text_To_Rich(text));
  EXPECT_EQ(box->Button1->text(), "Ok");
  EXPECT_EQ(Info_Boxes_Alive(), 1);
  // Releasing the pointer destroys the box, so the count falls from 1 to 0.
  box.reset();
  EXPECT_EQ(Info_Boxes_Alive(), 0);
}

TEST(HtmlInfo, HelpLinkShowsTheTopic) {
  std::vector<int> shown;
  THelpViewer previous = Set_Help_Viewer([&](int c) { shown.push_back(c); });
  QWidget owner;
  owner.setProperty("HelpContext", 321);
  // Topic 55 is shown as given; topic 0 falls back to the owner's HelpContext, 321.
  for (int ctx : {55, 0}) {
    auto box = Show_Html_Info("Not significant", "See the <a href=\"help\">help</a>.", ctx, 0, false, 2, 400, 300);
    // The window flags are passed along, so the box stays a top-level window with an owner.
    box->setParent(&owner, box->windowFlags());
    emit box->HTMLabel_HtmlInfo->linkActivated("help");
  }
  // The previous viewer is restored so other tests see the usual help.
  Set_Help_Viewer(previous);
  EXPECT_EQ(shown, (std::vector<int>{55, 321})) << "its own topic, else that of its window";
}

// The link followed by the keyboard keeps the focus; after it, Return presses Ok instead of
// following the link again.
TEST(HtmlInfo, ReturnPressesOkAfterTheHelpLinkWasFollowed) {
  int shown = 0;
  THelpViewer previous = Set_Help_Viewer([&](int) { ++shown; });
  auto box = Show_Html_Info("This Result Is Not Significant", "See the <a href=\"help\">help</a>.", 100, 0, false, 2,
                            400, 300);
  box->show();
  box->HTMLabel_HtmlInfo->setFocus();
  QTest::keyClick(box->HTMLabel_HtmlInfo, Qt::Key_Tab);  // onto the link
  QTest::keyClick(box->HTMLabel_HtmlInfo, Qt::Key_Return);
  EXPECT_EQ(shown, 1);
  ASSERT_NE(box->focusWidget(), nullptr);
  QTest::keyClick(box->focusWidget(), Qt::Key_Return);
  Set_Help_Viewer(previous);
  EXPECT_EQ(shown, 1) << "Return followed the link again";
  EXPECT_EQ(box->result(), QDialog::Accepted);
  EXPECT_FALSE(box->isVisible());
}

TEST(HtmlInfo, ModalBoxLeavesNothingBehind) {
  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<Tf_htmlinfo*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = box->windowTitle() == "Stack" && box->Raw_Text() == "f1<br>f2";
    box->Button1->click();
  });
  // A modal box is gone when the call returns, so the call gives nullptr.
  EXPECT_EQ(Show_Html_Info("Stack", "f1<br>f2", 0, 0, true, 2, 500, 400), nullptr);
  EXPECT_TRUE(shown);
  EXPECT_EQ(Info_Boxes_Alive(), 0);
}

TEST(HtmlInfo, CopyAndAddPutTheRawTagText) {
  auto box = Show_Html_Info("Review the warnings", "<b>w1</b><br>w2", 0, 0, false, 2, 400, 300);
  // A fixed time text makes the capture header predictable.
  box->Now_Text = [] { return std::string("02.01.2026 03:04:05"); };
  const std::string capture = "CAPTURE 02.01.2026 03:04:05\r\nReview the warnings\r\n<b>w1</b><br>w2";
  EXPECT_EQ(Html_Info_Capture_Text("02.01.2026 03:04:05", "Review the warnings", "<b>w1</b><br>w2"), capture);
  QClipboard* clip = QGuiApplication::clipboard();
  clip->clear();
  // "add" on an empty clipboard still puts CRLF before the capture; "Copy" replaces the text; a
  // second "add" appends after CRLF.
  box->Clipboard_Link("add");
  EXPECT_EQ(clip->text().toStdString(), "\r\n" + capture);
  box->Clipboard_Link("Copy");
  EXPECT_EQ(clip->text().toStdString(), capture);
  box->Clipboard_Link("add");
  EXPECT_EQ(clip->text().toStdString(), capture + "\r\n" + capture);
}

}  // namespace
}  // namespace rq
