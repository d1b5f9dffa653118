// The text viewer shows a file's text exactly and as plain text, caps what it loads, offers the
// open dialog for a missing file, and opens from the "View" button of a written virtual image.
#include "shell/named.h"
#include "shell/u_viewtext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <cstdlib>
#include <fstream>

#include "analysis/process.h"
#include "analysis/recovery.h"
#include "foundation/errdef.h"
#include "shell/copy_fixture.h"
#include "shell/main.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// Each test writes its files into a scratch folder. After the test, the shared viewer window is
// freed so the next test starts without one.
class ViewText : public ::testing::Test {
 protected:
  // f_viewtext() keeps one window across calls (see the second View_Text_File call and
  // Button1Click). Without freeing it here, a later test would find the previous window and its
  // text.
  void TearDown() override { Free_Viewtext(); }
  // Binary mode keeps line ends as written. The temporary stream closes at the end of the
  // statement, so the file is complete before its path is returned.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Reads the position line of the shared viewer, so a viewer must already exist.
  std::string Label() const { return f_viewtext()->Label_Line->text().toStdString(); }
  test::ScratchDir dir;
};

TEST(ViewTextUnits, LineCountAndPositionText) {
  // An empty text has 0 lines, and a final line break opens no new line: "a\n" is 1 line and
  // "a\n\n" is 2. Each CRLF counts as one break.
  const struct { const char* text; int64_t lines; } cases[] = {
      {"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"\n", 1}, {"a\n\n", 2}, {"a\r\nb\r\n", 2}};
  for (const auto& c : cases) EXPECT_EQ(View_Line_Count(QString::fromUtf8(c.text)), c.lines) << c.text;
  EXPECT_EQ(View_Position_Text(3, 7, 1234, 56), "3/7 (1234 bytes in 56 lines)");
}

TEST_F(ViewText, ShowsTheTextExactlyAsPlainTextWithoutAModalLoop) {
  test::ScriptedUi ui;
  const std::string text = "<b>not bold</b> &amp; <script>x</script>\n\tTab, Grüße, 日本\nlast";
  const std::string path = Write("report.txt", text);
  View_Text_File(path);
  Tf_viewtext* v = f_viewtext();
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isVisible());
  EXPECT_FALSE(v->isModal());
  EXPECT_EQ(v->Memo1->toPlainText().toStdString(), text);
  EXPECT_TRUE(v->Memo1->isReadOnly());
  EXPECT_EQ(v->windowTitle().toStdString(), path);
  EXPECT_FALSE(v->Truncated());
  // The byte figure expected here is the decoded text's length in UTF-16 units, not the file's
  // UTF-8 size. The text has 3 lines because it holds two breaks and no final one.
  EXPECT_EQ(Label(), "1/1 (" + std::to_string(QString::fromStdString(text).size()) + " bytes in 3 lines)");
  v->Memo1->moveCursor(QTextCursor::End);
  EXPECT_EQ(Label().substr(0, 4), "3/5 ");
  // A second call replaces the content in the same window.
  View_Text_File(Write("second.txt", "two"));
  EXPECT_EQ(f_viewtext(), v);
  EXPECT_EQ(v->Memo1->toPlainText(), "two");
  // The file existed, so no dialog was asked.
  EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(ViewText, EmptyFileAndWordWrapBox) {
  View_Text_File(Write("empty.log", ""));
  Tf_viewtext* v = f_viewtext();
  EXPECT_EQ(Label(), "1/1 (0 bytes in 0 lines)");
  EXPECT_TRUE(v->CheckBox1->isChecked());
  EXPECT_EQ(v->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  v->CheckBox1->click();
  EXPECT_EQ(v->Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
  v->Button1Click();
  EXPECT_FALSE(v->isVisible());
  EXPECT_EQ(f_viewtext(), v);  // closing keeps the viewer for the next call
}

TEST_F(ViewText, BytesThatAreNotUtf8AreNotLost) {
  // "\xFC\xDF" is not valid UTF-8. The expected text shows each such byte read as one Latin-1
  // character.
  View_Text_File(Write("ansi.txt", "Gr\xFC\xDF" "e"));
  EXPECT_EQ(f_viewtext()->Memo1->toPlainText(), QString::fromUtf8("Grüße"));
}

TEST_F(ViewText, AHugeFileIsCutAtTheLimitAndTheWindowSaysSo) {
  // A local window is used so Load_File can be given a limit directly.
  Tf_viewtext v;
  // The limit falls inside the two-byte "ü": the cut character is dropped, not garbled.
  const std::string path = Write("big.txt", "abcdefghi\xC3\xBCjklmnop");
  // The 18-byte file is 9 letters, a 2-byte "ü" and 7 letters. A limit of 10 ends after the first
  // byte of "ü", so only "abcdefghi" remains.
  v.Load_File(path, 10);
  EXPECT_TRUE(v.Truncated());
  EXPECT_EQ(v.Memo1->toPlainText(), "abcdefghi");
  EXPECT_EQ(v.windowTitle().toStdString(), path + " (only the first 10 of 18 bytes are shown)");
  v.Load_File(path, 18);  // exactly the file's size is no cut
  EXPECT_FALSE(v.Truncated());
  EXPECT_EQ(v.Memo1->toPlainText(), QString::fromUtf8("abcdefghiüjklmnop"));
  EXPECT_EQ(v.windowTitle().toStdString(), path);
}

TEST_F(ViewText, MissingFileOffersTheOpenDialogInItsFolder) {
  const std::string chosen = Write("chosen.txt", "picked");
  // A cancelled dialog and a chosen path that is also missing both leave the viewer made but
  // hidden. Only an existing file shows it with its text.
  const struct { std::optional<std::string> answer; bool shown; } cases[] = {
      {std::nullopt, false}, {dir / "also-missing.txt", false}, {chosen, true}};
  for (const auto& c : cases) {
    // Each case starts with no viewer, so the visibility checked belongs to that case alone.
    Free_Viewtext();
    test::ScriptedUi ui;
    ui.Answer_Path(c.answer);
    View_Text_File(dir / "gone.txt");
    // Even when the chosen path is missing too, the dialog is asked only once.
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Kind, "open");
    EXPECT_EQ(ui.Calls()[0].Title, "Open log file for viewing");
    ASSERT_NE(f_viewtext(), nullptr);
    EXPECT_EQ(f_viewtext()->isVisible(), c.shown);
    if (c.shown) {
      EXPECT_EQ(f_viewtext()->Memo1->toPlainText(), "picked");
    }
  }
}

TEST_F(ViewText, ANonRegularFileIsRefusedNotRead) {
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(View_Text_File(fifo), EFOpenError);  // opening a pipe would block for ever
  // A folder is refused with the same error.
  EXPECT_THROW(View_Text_File(dir.Path()), EFOpenError);
}

TEST_F(ViewText, ViewButtonOfTheWrittenVirtualImageOpensIt) {
  Reset_Recovery();
  // Points the program's settings at a file inside the scratch folder.
  setenv("RAIDQ_SETTINGS", (dir / "settings.ini").c_str(), 1);
  test::Make_Raid0(2, 8, 4);
  const std::string vim = dir / "shown.vim";
  {
    test::ScriptedUi ui;
    // Yes to the task dialog after the copy stands for its "View" button.
    ui.Answer_Task(mrYes, false);
    TMainform f;
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_VirtualImage"));
    Named_Child<QLineEdit>(f, "Edit_DestinationVImage")->setText(QString::fromStdString(vim));
    // The main window is destroyed before the checks below, so the viewer outlives it.
    f.Action_CopyExecute();
  }
  ASSERT_NE(f_viewtext(), nullptr);
  EXPECT_TRUE(f_viewtext()->isVisible());
  std::ifstream in(vim, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The memo shows each CRLF of the file as one line break.
  EXPECT_EQ(f_viewtext()->Memo1->toPlainText(), QString::fromStdString(written).replace("\r\n", "\n"));
  // Clears the recovery state and the settings variable for later tests.
  Reset_Recovery();
  unsetenv("RAIDQ_SETTINGS");
}

}  // namespace
}  // namespace rq
