#include "shell/dlgbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include "foundation/MyDialogs.h"
#include "support/fake_clock.h"
#include "support/scripted_ui.h"
#include "shell/apphelp.h"
#include "shell/keyfilter.h"
#include "shell/qtui.h"

namespace rq {
namespace {

std::vector<std::string> Captions(const TDialogBox& box) {
  std::vector<std::string> out;
  for (auto* b : box.Buttons()) out.push_back(b->text().toStdString());
  return out;
}

std::string Shown_Text(const TDialogBox& box, const char* label) {
  auto* l = box.findChild<QLabel*>(label);
  if (l->textFormat() == Qt::PlainText) return l->text().toStdString();
  QTextDocument doc;
  doc.setHtml(l->text());
  return doc.toPlainText().toStdString();
}

// Runs f on the modal box once it is shown (from inside its own event loop).
void When_Shown(std::function<void(TDialogBox&)> f) {
  QTimer::singleShot(0, [f] {
    auto* box = qobject_cast<TDialogBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    f(*box);
  });
}

TEST(DialogBox, MessageBoxButtonsInOrderAnswerByNumber) {
  struct Case { TMsgDlgButtons Set; std::vector<std::string> Captions; int Click; int Result; };
  const Case cases[] = {
      {Btns(mbYes, mbNo), {"&Yes", "&No"}, 1, mrNo},
      {Btns(mbOK, mbCancel), {"OK", "Cancel"}, 0, mrOk},
      {Btns(mbAbort, mbRetry, mbIgnore), {"&Abort", "&Retry", "&Ignore"}, 1, mrRetry},
      {Btns(mbClose, mbYesToAll, mbNoToAll), {"N&o to All", "Yes to &All", "&Close"}, 2, mrClose},
      {Btns(mbYes, mbYesToAll), {"&Yes", "Yes to &All"}, 1, mrYesToAll},
  };
  for (const auto& c : cases) {
    MessageDlgRequest r;
    r.Msg = "Go on?";
    r.Buttons = c.Set;
    auto box = Create_Message_Box(r);
    EXPECT_EQ(Captions(*box), c.Captions);
    box->Buttons()[c.Click]->click();
    EXPECT_EQ(box->result(), c.Result);
  }
}

TEST(DialogBox, HelpDoesNotCloseAndEscGivesTheCancelButton) {
  MessageDlgRequest r;
  r.Buttons = Btns(mbYes, mbNo, mbHelp);
  r.HelpCtx = 114;
  std::vector<int> shown;
  THelpViewer previous = Set_Help_Viewer([&](int c) { shown.push_back(c); });
  auto box = Create_Message_Box(r);
  box->Find_Button("&Help")->click();
  Set_Help_Viewer(previous);
  EXPECT_EQ(box->result(), 0);
  EXPECT_EQ(shown, std::vector<int>{114}) << "Help shows the box's topic";
  QTest::keyClick(box.get(), Qt::Key_Escape);
  EXPECT_EQ(box->result(), mrNo);  // no Cancel button: Esc answers No
}

// Return answers a message box: its named default, else OK, else the answer Esc would give.
TEST(DialogBox, ReturnPressesTheDefault) {
  struct Case {
    TMsgDlgButtons Set;
    TMsgDlgBtn Default;
    int Result;
  };
  const Case cases[] = {
      {Btn(mbOK), mbHelp, mrOk},
      {Btns(mbOK, mbCancel), mbHelp, mrOk},
      {Btns(mbYes, mbNo), mbHelp, mrNo},
      {Btns(mbYes, mbNo, mbCancel), mbHelp, mrCancel},
      {Btns(mbYes, mbNo), mbYes, mrYes},
  };
  for (const Case& c : cases) {
    MessageDlgRequest r;
    r.Msg = "Go on?";
    r.Buttons = c.Set;
    r.DefaultButton = c.Default;
    auto box = Create_Message_Box(r);
    box->show();
    QTest::keyClick(box.get(), Qt::Key_Return);
    EXPECT_EQ(box->result(), c.Result) << c.Set;
  }
}

TEST(DialogBox, AllCaptionIsPerCallAndCut) {
  TQtUi ui;
  When_Shown([](TDialogBox& b) {
    EXPECT_EQ(Captions(b), (std::vector<std::string>{"Cancel", "&Ignore", "Ignore &All"}));
    EXPECT_TRUE(static_cast<QPushButton*>(b.Buttons()[1])->isDefault());
    b.Buttons()[2]->click();
  });
  EXPECT_EQ(Message_Dlg("E", mtError, Btns(mbCancel, mbIgnore, mbAll), 0, mbIgnore, "Ignore &All"), mrAll);
  When_Shown([](TDialogBox& b) {
    EXPECT_EQ(b.Buttons()[0]->text(), "&All");
    b.Buttons()[0]->click();
  });
  EXPECT_EQ(Message_Dlg("E", mtError, Btn(mbAll)), mrAll);
  When_Shown([](TDialogBox& b) {
    EXPECT_EQ(b.Buttons()[0]->text(), QString(31, 'y'));
    QTest::keyClick(&b, Qt::Key_Escape);
  });
  EXPECT_EQ(Message_Dlg("E", mtError, Btn(mbAll), 0, mbHelp, std::string(40, 'y')), mrCancel);
}

TEST(DialogBox, OutsideTextShowsAsItself) {
  const std::string hostile = "a<b>&\"x\"'y'.img";
  MessageDlgRequest m;
  m.Msg = "Cannot open " + hostile;
  EXPECT_EQ(Shown_Text(*Create_Message_Box(m), "Text"), "Cannot open " + hostile);
  ErrorStackDlgRequest e;
  e.Text = "Cannot open " + Escape_Tag_Text(hostile);
  EXPECT_EQ(Shown_Text(*Create_Error_Box(e), "Text"), "Cannot open " + hostile);
}

// A message with a long path shows the path on one line, as far as the screen is wide; a text
// wider than the screen wraps instead of widening the box past it.
TEST(DialogBox, MessageFitsItsLongestLineUpToTheScreenWidth) {
  const std::string line = "The file '/srv/recovery/case-2291/members/" + std::string(20, 'd') + "/disk-3.img' does not exist.";
  MessageDlgRequest m;
  m.Msg = line + "\nTry again?";
  auto box = Create_Message_Box(m);
  box->show();
  QApplication::processEvents();
  auto* text = box->findChild<QLabel*>("Text");
  const QFontMetrics fm(text->font());
  const int screenWidth = box->screen()->availableGeometry().width();
  ASSERT_LT(fm.horizontalAdvance(QString::fromStdString(line)), screenWidth - 150) << "the line must fit the screen";
  EXPECT_GE(text->width(), fm.horizontalAdvance(QString::fromStdString(line)));
  EXPECT_LE(box->width(), screenWidth);
  EXPECT_LT(text->height(), 3 * fm.lineSpacing());  // two lines, neither broken

  m.Msg = std::string(400, 'x') + " " + std::string(400, 'y');
  auto wide = Create_Message_Box(m);
  wide->show();
  QApplication::processEvents();
  EXPECT_LE(wide->width(), screenWidth);
}

TEST(ErrorDialog, OrderEscAndParts) {
  ErrorStackDlgRequest r;
  r.Buttons = Btns(mbCancel, mbIgnore);
  r.ExpandedText = "f1<br><a href=\"more\">more</a>";
  auto box = Create_Error_Box(r);
  EXPECT_EQ(Captions(*box), (std::vector<std::string>{"&Ignore", "&Cancel"}));
  EXPECT_EQ(box->Footer_Text(), kClipboardFooter);
  EXPECT_EQ(box->findChild<QToolButton*>("Expander")->text(), "Program stack");
  QTest::keyClick(box.get(), Qt::Key_Escape);
  EXPECT_EQ(box->result(), mrCancel);
}

TEST(ErrorDialog, ClipboardLinksAndMore) {
  ErrorStackDlgRequest r;
  r.Caption = "Error";
  r.Title = "Read failed";
  r.Text = "Sector 5<br>drive 1";
  r.Stack = {"f1", "f2"};
  auto box = Create_Error_Box(r);
  const std::string report = Dialog_Report_Text(r.Caption, r.Title, r.Text, &r.Stack);
  EXPECT_NE(report.find("Text:\r\nSector 5\r\ndrive 1\r\nStack:\r\nf1\r\nf2\r\n"), std::string::npos);
  QClipboard* clip = QGuiApplication::clipboard();
  clip->clear();
  box->Follow_Link("ADD");
  EXPECT_EQ(clip->text().toStdString(), "\r\n" + report);
  box->Follow_Link("copy");
  EXPECT_EQ(clip->text().toStdString(), report);
  test::ScriptedUi ui;
  box->Follow_Link("more");
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Kind, "info");
  EXPECT_EQ(ui.Calls()[0].Caption, "Stack");
  EXPECT_EQ(ui.Calls()[0].Text, "f1<br>f2");
}

TEST(ErrorDialog, OnlyWebAndMailLinksOpen) {
  std::vector<std::string> opened;
  auto saved = TDialogBox::Url_Opener();
  TDialogBox::Url_Opener() = [&](const std::string& u) { opened.push_back(u); return true; };
  ErrorStackDlgRequest r;
  auto box = Create_Error_Box(r);
  box->Follow_Link("url:file:///etc/passwd");
  box->Follow_Link("url:/usr/bin/xterm");
  box->Follow_Link("URL:https://example.org/help");
  box->Follow_Link("elsewhere");
  TDialogBox::Url_Opener() = saved;
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/help"});
}

TaskDlgRequest Three_Buttons() {
  TaskDlgRequest r;
  r.Caption = "Member check";
  r.Captions = {"Keep", "Swap", "Skip"};
  r.Results = {100, 101, 102};
  r.Hints = {"keep both", "swap them"};
  r.CommandLinks = true;
  return r;
}

TEST(TaskDialog, CommandLinksHintsAndDefault) {
  TaskDlgRequest r = Three_Buttons();
  r.DefaultIndex = 2;
  r.CommonButtons = tcbCancel;
  auto box = Create_Task_Box(r);
  EXPECT_EQ(Captions(*box), (std::vector<std::string>{"Keep", "Swap", "Skip", "Cancel"}));
  auto* third = qobject_cast<QCommandLinkButton*>(box->Buttons()[2]);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(qobject_cast<QCommandLinkButton*>(box->Buttons()[1])->description(), "swap them");
  EXPECT_EQ(third->description(), "");
  EXPECT_TRUE(third->isDefault());
  EXPECT_EQ(qobject_cast<QCommandLinkButton*>(box->Buttons()[3]), nullptr);  // common buttons stay plain
  QTest::keyClick(box.get(), Qt::Key_Escape);
  EXPECT_EQ(box->result(), mrCancel) << "a Cancel button answers Esc, as on Windows";
  box->Buttons()[1]->click();
  EXPECT_EQ(box->result(), 101);
  // Without AllowCancel and without a cancel-like button, Esc must not close a task dialog.
  auto plain = Create_Task_Box(Three_Buttons());
  QTest::keyClick(plain.get(), Qt::Key_Escape);
  EXPECT_EQ(plain->result(), 0);
}

TEST(TaskDialog, VerificationWrittenBackOnSuccess) {
  TQtUi ui;
  TaskDlgRequest r = Three_Buttons();
  r.VerificationText = "Do not ask again";
  When_Shown([](TDialogBox& b) {
    b.findChild<QCheckBox*>("Verification")->setChecked(true);
    b.Buttons()[0]->click();
  });
  EXPECT_EQ(Task_Dlg(r), 100);
  EXPECT_TRUE(r.VerificationChecked);
}

TEST(TaskDialog, CountdownPressesTheDefault) {
  test::FakeClock clk;
  TaskDlgRequest r = Three_Buttons();
  r.DefaultIndex = 1;
  r.TimeoutMs = 10000;
  r.TimerText = "Closing in %d seconds";
  r.FooterText = "hidden while counting";
  auto box = Create_Task_Box(r);
  EXPECT_EQ(box->Footer_Text(), " ");
  clk.Advance(200);
  box->Countdown_Tick();
  EXPECT_EQ(box->Footer_Text(), "Closing in 9 seconds");
  clk.Advance(9800);
  box->Countdown_Tick();
  EXPECT_EQ(box->result(), 101);
}

TEST(TaskDialog, CountdownWithoutDefaultStaysOpen) {
  test::FakeClock clk;
  TaskDlgRequest r = Three_Buttons();
  r.TimeoutMs = 1000;
  r.TimerText = "%d";
  auto box = Create_Task_Box(r);
  clk.Advance(1500);
  box->Countdown_Tick();
  EXPECT_FALSE(box->Countdown_Running());
  EXPECT_EQ(box->result(), 0);
}

TEST(TaskDialog, NavigationKeyStopsCountdownThroughTheKeyFilter) {
  test::FakeClock clk;
  TKeyStateFilter keys;
  TaskDlgRequest r = Three_Buttons();
  r.DefaultIndex = 0;
  r.TimeoutMs = 10000;
  r.TimerText = "%d s";
  auto box = Create_Task_Box(r);
  clk.Advance(1000);
  box->Countdown_Tick();
  EXPECT_EQ(box->Footer_Text(), "9 s");
  QTest::keyPress(box.get(), Qt::Key_Left);
  box->Countdown_Tick();
  EXPECT_EQ(box->Footer_Text(), "");
  QTest::keyRelease(box.get(), Qt::Key_Left);
  clk.Advance(20000);
  box->Countdown_Tick();  // released: it does not restart
  EXPECT_EQ(box->result(), 0);
  EXPECT_FALSE(box->Countdown_Running());
}

// Shows box as the user sees it and presses key on whatever holds the focus there: the box's
// result afterwards (0 while it stays open).
int Press_On_Shown(TDialogBox& box, Qt::Key key) {
  box.show();
  box.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
  QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
  QTest::keyClick(target, key);
  return box.result();
}

// Every box closes on Return and on Esc, shaped as the program asks them: Return presses the
// named default, else OK, else the cancel-like button (never the bolder one); Esc gives the
// cancel-like answer. The answers themselves stay the box's own.
TEST(EveryBox, ClosesOnReturnAndEscape) {
  TaskDlgRequest identical;  // two member fields naming the same drive
  identical.Caption = "Error";
  identical.Title = "Drives 1 and 2 are identical!";
  identical.Captions = {"&Ignore", "Ignore &all"};
  identical.Results = {mrIgnore, mrAll};
  identical.CommonButtons = tcbCancel;
  TaskDlgRequest vimCreated;  // after a virtual image was written
  vimCreated.Caption = "VIM file created";
  vimCreated.IconKind = 2;
  vimCreated.CommonButtons = tcbOk;
  vimCreated.Captions = {"View"};
  vimCreated.Results = {mrYes};
  TaskDlgRequest notFound;  // a sibling program that is not installed
  notFound.Caption = "Error";
  notFound.Text = "<b>Program not found</b> <a href=\"url:https://example.org/\">https://example.org/</a>";
  notFound.Captions = {"Cancel"};
  notFound.Results = {mrCancel};
  notFound.AllowCancel = true;
  notFound.EnableHyperlinks = true;
  TaskDlgRequest named = Three_Buttons();
  named.DefaultIndex = 1;
  named.AllowCancel = true;
  ErrorStackDlgRequest readError;  // the central handler on a read error
  readError.Caption = "Error";
  readError.Title = "EReadError";
  readError.Buttons = Btns(mbOK, mbIgnore, mbAll, mbCancel);
  ErrorStackDlgRequest readErrorCancelOnly = readError;
  readErrorCancelOnly.Buttons = Btns(mbCancel, mbIgnore);
  MessageDlgRequest ioError;  // the I/O error prompt of a copy
  ioError.Msg = "Read error 23 while reading sectors 0-127 from '/x/disk1.img' (VQ#1767)";
  ioError.DlgType = mtError;
  ioError.Buttons = Btns(mbCancel, mbIgnore, mbAll);
  ioError.DefaultButton = mbIgnore;
  ioError.AllCaption = "Ignore &All";

  struct Case {
    const char* Name;
    std::function<std::unique_ptr<TDialogBox>()> Make;
    int OnReturn, OnEscape;
  };
  const Case cases[] = {
      {"identical drives", [&] { return Create_Task_Box(identical); }, mrCancel, mrCancel},
      {"VIM file created", [&] { return Create_Task_Box(vimCreated); }, mrOk, mrOk},
      {"program not found", [&] { return Create_Task_Box(notFound); }, mrCancel, mrCancel},
      {"named default", [&] { return Create_Task_Box(named); }, 101, mrCancel},
      {"read error, all buttons", [&] { return Create_Error_Box(readError); }, mrOk, mrCancel},
      {"read error, Ignore and Cancel", [&] { return Create_Error_Box(readErrorCancelOnly); }, mrCancel, mrCancel},
      {"I/O error prompt", [&] { return Create_Message_Box(ioError); }, mrIgnore, mrCancel},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Press_On_Shown(*c.Make(), Qt::Key_Return), c.OnReturn) << c.Name;
    EXPECT_EQ(Press_On_Shown(*c.Make(), Qt::Key_Escape), c.OnEscape) << c.Name;
  }
}

// A countdown presses only a default the caller named, never the one Return falls back on.
TEST(EveryBox, CountdownIgnoresTheFallbackDefault) {
  test::FakeClock clk;
  TaskDlgRequest r;
  r.Captions = {"Cancel"};
  r.Results = {mrCancel};
  r.TimeoutMs = 1000;
  r.TimerText = "%d";
  auto box = Create_Task_Box(r);
  clk.Advance(1500);
  box->Countdown_Tick();
  EXPECT_EQ(box->result(), 0);
}

}  // namespace
}  // namespace rq
