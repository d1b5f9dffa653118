// The main window offscreen with its settings in a scratch file: settings read once at creation
// and stored when edits are left, member rows and their menu, validation, step display and
// enabling, and a whole run from typed member names to a copied image.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "analysis/process_bindings.h"
#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/errdef.h"
#include "foundation/logmsg.h"
#include "shell/copy_fixture.h"
#include "shell/keyfilter.h"
#include "shell/main.h"
#include "shell/named.h"
#include "support/main_window_user.h"
#include "support/program_env.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::ScratchDir;
using test::ScriptedUi;
using test::Type_And_Leave;

// Each test runs inside the program environment over a fresh ScratchDir, with one plain file as
// the machine's only disk. Store and Stored write and read the same settings key the window uses,
// so a test can seed settings before a window is created and then check what the window wrote
// back.
class Mainform : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Enter_Program_Environment(dir_);
    // One plain file is the machine's only disk; no real device is ever looked at.
    test::Use_File_As_Only_Disk(dir_, "disk0.img");
  }
  void TearDown() override { test::Leave_Program_Environment(); }
  // The write must succeed. A failed ASSERT in this void helper ends only the helper, as gtest
  // fatal assertions do, so callers keep running after such a failure.
  static void Store(const std::string& name, const std::string& value) {
    ASSERT_TRUE(Reg_Write_Str(HKEY_LOCAL_MACHINE, kRaidSettingsKey, name, value));
  }
  // A name never written reads as "", which the edit test relies on to show that nothing was
  // stored.
  static std::string Stored(const std::string& name) { return Reg_Read_Str(HKEY_LOCAL_MACHINE, kRaidSettingsKey, name); }
  // Converts the edit's text so it can be compared with std::string values and fixture paths.
  static std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

  ScratchDir dir_;
};

// Exit ends the run in every state: here while an operation waits for Escape (held in the main
// window) to come up, and while another top-level window of the program is open, as the
// file-system report is. The main loop returns.
TEST_F(Mainform, ExitEndsTheRunWhileAKeyWaitRunsAndAnotherWindowIsOpen) {
  ScriptedUi ui;
  ui.Set_Strict(false);
  // Created before the window and kept alive across the event loop below, while Wait_Esc_Released
  // runs.
  TKeyStateFilter keys;
  TMainform f;
  f.FormCreate();
  f.FormShow();
  f.show();
  QWidget other;
  other.show();
  bool waited = false, rescued = false;
  // Runs once exec() below has started. Escape is pressed and Exit is queued, then
  // Wait_Esc_Released blocks. The queued Exit can fire only if the wait keeps processing events,
  // and Exit must end that wait for waited to be set.
  QTimer::singleShot(0, &f, [&] {
    QTest::keyPress(&f, Qt::Key_Escape);  // held: its release would come to the main window
    QTimer::singleShot(0, &f, [&] { f.findChild<QAction*>("Exit1")->trigger(); });
    // Only when Exit does not end the wait and the run: record it and end both, so that the test
    // reports it.
    QTimer::singleShot(20000, &other, [&] {
      // Reached only after twenty seconds with the wait or the loop still going. It releases
      // Escape and quits so the test fails on rescued instead of hanging.
      rescued = true;
      QTest::keyRelease(&f, Qt::Key_Escape);
      QCoreApplication::quit();
    });
    Wait_Esc_Released();  // an operation waiting for the release
    waited = true;
  });
  // Returns only when the run is ended: by Exit, or otherwise by the rescue timer.
  QApplication::exec();
  // Shows that Wait_Esc_Released returned and the lambda finished, rather than the loop ending
  // around a wait still in progress.
  EXPECT_TRUE(waited);
  EXPECT_FALSE(rescued) << "Exit left the wait or the run going";
  EXPECT_FALSE(f.isVisible());
  EXPECT_FALSE(other.isVisible());
  f.FormDestroy();
}

TEST_F(Mainform, SettingsAreReadAtCreationAndTheNumbersStoredAtOnce) {
  struct Case {
    const char *block, *rotation, *count, *type, *start;
    const char *shownBlock, *shownCount;
    int rotationIndex, typeIndex;
    int64_t start_;
  };
  // Worked example, second case: block "0" and count "0" are refused and shown as "16" and "3".
  // Rotation "x" reads as index 0, type "1" as index 1, and start " 63 " as 63. The corrected
  // numbers are written back at once.
  const Case cases[] = {
      {"abc", "", "", "", "", "16", "3", 0, 0, 0},
      {"0", "x", "0", "1", " 63 ", "16", "3", 0, 1, 63},
      {" 64 ", "2", " 5 ", "0", "junk", "64", "5", 2, 0, 0},
      {"32", "9", "4", "7", "-1", "32", "4", 0, 0, -1},  // list indexes outside their lists read as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    // Clears the Cur* globals so values from the previous case cannot pass for this case's
    // reading.
    test::Reset_Copy_State();
    Store("Edit_BlockSize", c.block);
    Store("CB_ParityRotation", c.rotation);
    Store("Edit_NoDrives", c.count);
    Store("CB_RaidType", c.type);
    Store("Edit_RaidStart", c.start);
    Store("Edit_Drive2", " /x/m2.img ");
    // A fresh recorder for each window, so no answer or call carries over between cases.
    ScriptedUi ui;
    TMainform f;
    f.FormCreate();
    EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_BlockSize")), c.shownBlock);
    EXPECT_EQ(Stored("Edit_BlockSize"), c.shownBlock);
    EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_NoDrives")), c.shownCount);
    EXPECT_EQ(Stored("Edit_NoDrives"), c.shownCount);
    EXPECT_EQ(Named_Child<QComboBox>(f, "CB_ParityRotation")->currentIndex(), c.rotationIndex);
    EXPECT_EQ(int(CurRotation), c.rotationIndex);
    EXPECT_EQ(Named_Child<QComboBox>(f, "CB_RaidType")->currentIndex(), c.typeIndex);
    EXPECT_EQ(int(CurRaidType), c.typeIndex);
    EXPECT_EQ(CurBlockSize, std::atoi(c.shownBlock));
    EXPECT_EQ(CurNoDrives, std::atoi(c.shownCount));
    EXPECT_EQ(CurRaidStart, c.start_);
    EXPECT_EQ(Stored("Edit_RaidStart"), std::to_string(c.start_));
    // Sectors are halved to get KB, as 512-byte sectors: block 64 gives "sectors (32 KB)" and the
    // default 16 gives "(8 KB)".
    EXPECT_EQ(Named_Child<QLabel>(f, "Label_BlockSize")->text().toStdString(),
              "sectors (" + std::to_string(std::atoi(c.shownBlock) / 2) + " KB)");
    EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_Drive2")), " /x/m2.img ") << "member names are shown as stored";
    EXPECT_EQ(Stored("Edit_Drive2"), " /x/m2.img ") << "and not written back";
    EXPECT_EQ(f.CurrentStep, 1);
    EXPECT_FALSE(f.LogFileName.empty());
  }
}

TEST_F(Mainform, DestinationSettingsAreReadAndFollowTheirControls) {
  // Flags are stored as letters: "y" ticks Verify and "n" leaves Multifile unticked. Append is
  // never stored, so it starts unticked.
  Store("PC_Destination", "1");
  Store("CB_Verify", "y");
  Store("CB_Multifile", "n");
  Store("Edit_DestinationFile", "/out/raid.IMC");
  Store("Edit_DestinationVImage", "/out/v.vim");
  ScriptedUi ui;
  {
    TMainform f;
    f.FormCreate();
    EXPECT_EQ(Named_Child<QTabWidget>(f, "PC_Destination")->currentIndex(), 1);
    EXPECT_TRUE(Named_Child<QCheckBox>(f, "CB_Verify")->isChecked());
    EXPECT_FALSE(Named_Child<QCheckBox>(f, "CB_Append")->isChecked());
    EXPECT_FALSE(Named_Child<QCheckBox>(f, "CB_Multifile")->isChecked());
    EXPECT_TRUE(Named_Child<QCheckBox>(f, "CB_Compressed")->isChecked()) << "ticked exactly when the name ends in .imc";
    EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_DestinationVImage")), "/out/v.vim");
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentIndex(2);
    Named_Child<QCheckBox>(f, "CB_Append")->setChecked(true);
    Named_Child<QCheckBox>(f, "CB_Multifile")->setChecked(true);
    // Changes made through the controls are written at once, with flags stored as "Y" in upper
    // case.
    EXPECT_EQ(Stored("PC_Destination"), "2");
    EXPECT_EQ(Stored("CB_Append"), "Y");
    EXPECT_EQ(Stored("CB_Multifile"), "Y");
  }
  // A page that is not a number or lies outside the tabs falls back to page 0. Each value is
  // stored before a new window reads it.
  for (const char* page : {"x", "9", ""}) {
    Store("PC_Destination", page);
    TMainform f;
    f.FormCreate();
    EXPECT_EQ(Named_Child<QTabWidget>(f, "PC_Destination")->currentIndex(), 0) << '"' << page << '"';
  }
}

TEST_F(Mainform, EditsAreStoredWhenLeftAfterAChange) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  // setText from code leaves isModified false in Qt, so leaving the edit writes nothing and
  // DrivesChanged stays down.
  Named_Child<QLineEdit>(f, "Edit_Drive1")->setText("/a.img");  // set by the program: not the user's change
  f.Edit_Validator(Named_Child<QLineEdit>(f, "Edit_Drive1"));
  EXPECT_EQ(Stored("Edit_Drive1"), "");
  EXPECT_FALSE(f.DrivesChanged);
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_Drive1"), "/b.img");
  EXPECT_EQ(Stored("Edit_Drive1"), "/b.img");
  EXPECT_TRUE(f.DrivesChanged);
  // The modified flag is cleared once stored, so leaving again without typing stores nothing more.
  EXPECT_FALSE(Named_Child<QLineEdit>(f, "Edit_Drive1")->isModified());
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_TargetSkip"), "128");
  EXPECT_EQ(Stored("Edit_TargetSkip"), "128");
  EXPECT_EQ(CurTargetSkip, 128);
  Named_Child<QComboBox>(f, "CB_ParityRotation")->setCurrentIndex(2);
  // A list is stored only when its exit handler runs, which the test calls directly here.
  f.CB_ParityRotationExit(Named_Child<QComboBox>(f, "CB_ParityRotation"));
  EXPECT_EQ(Stored("CB_ParityRotation"), "2");
  // A reopened window reads what was stored.
  TMainform g;
  g.FormCreate();
  EXPECT_EQ(Text(Named_Child<QLineEdit>(g, "Edit_Drive1")), "/b.img");
  EXPECT_EQ(CurTargetSkip, 128);
  EXPECT_EQ(Named_Child<QComboBox>(g, "CB_ParityRotation")->currentIndex(), 2);
}

TEST_F(Mainform, MovingTheFocusToAnotherControlLeavesTheEdit) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  f.show();
  // Qt gives focus only within the active window, so this is needed offscreen for hasFocus to
  // hold.
  QApplication::setActiveWindow(&f);
  Named_Child<QLineEdit>(f, "Edit_TargetOffset")->setFocus();
  ASSERT_TRUE(Named_Child<QLineEdit>(f, "Edit_TargetOffset")->hasFocus());
  // keyClicks add the keys after the existing "0", so the text becomes "077". That text is stored
  // as it stands, while the value reads 77.
  QTest::keyClicks(Named_Child<QLineEdit>(f, "Edit_TargetOffset"), "77");
  EXPECT_EQ(Stored("Edit_TargetOffset"), "0") << "not stored while in hand";
  Named_Child<QLineEdit>(f, "Edit_TargetSkip")->setFocus();
  EXPECT_EQ(Stored("Edit_TargetOffset"), "077");
  EXPECT_EQ(CurTargetOffset, 77);
}

TEST_F(Mainform, BlockSizeAndMemberCountAreValidatedOnLeaving) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  // Each refused block size brings its own message and leaves the typed text in place. Text and
  // numbers beyond 2,147,483,647 are refused by their own messages, not read as 0.
  const std::pair<const char*, const char*> blocks[] = {
      {"24", "Block size should be a power of 2 (e.g. 16, 32, 64,...)"},
      {"0", "Block size must be at least 1 sector"},
      {"abc", "'abc' is not a whole number."},  // text is not taken as 0
      {"-4", "Block size must be at least 1 sector"},
      {"99999999999999999999", "'99999999999999999999' is too large: at most 2,147,483,647."},
  };
  for (auto [b, message] : blocks) {
    ui.Answer(mrOk);
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_BlockSize"), b);
    EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_BlockSize")), b) << "the text stays as typed";
    EXPECT_EQ(ui.Calls().back().Text, message);
    // Only a block size below one sector drops the KB part from the size label.
    if (Edit_Value(b) < 1) {
      EXPECT_EQ(Named_Child<QLabel>(f, "Label_BlockSize")->text().toStdString(), "sectors")
          << "no size for a refused block size " << b;
    }
  }
  // Numbers typed as the program writes them are taken without a word.
  const size_t before = ui.Calls().size();
  // Text with a thousands separator, as the program formats numbers, reads as 2048 and asks
  // nothing.
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_RaidStart"), "2,048");
  EXPECT_EQ(CurRaidStart, 2048);
  EXPECT_EQ(ui.Calls().size(), before);
  const size_t asked = ui.Calls().size();
  // A valid power of two passes silently and is stored, so the refused values above were never
  // stored as the setting.
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_BlockSize"), "32");
  EXPECT_EQ(ui.Calls().size(), asked);
  EXPECT_EQ(Stored("Edit_BlockSize"), "32");

  struct Case {
    int type;
    const char* typed;
    const char* shown;
    const char* message;  // "" when none
  };
  // In each refused case here, the edit ends at the least count for the selected type: 3 for index
  // 0 and 2 for index 1. So "17" under index 0 shows "3".
  const Case cases[] = {
      {0, "1", "3", "Number of drives should be between 3 and 16"},
      {1, "1", "2", "Number of drives should be between 2 and 16"},
      {0, "17", "3", "Number of drives should be between 3 and 16"},
      {1, "2", "2", ""},
      {0, "16", "16", ""},
  };
  for (const Case& c : cases) {
    Named_Child<QComboBox>(f, "CB_RaidType")->setCurrentIndex(c.type);
    // Called directly so that the least count follows the new type before the count is typed.
    f.CB_RaidTypeChange();
    // An answer is queued only where a message is expected. Otherwise the count of calls must not
    // grow.
    if (*c.message) ui.Answer(mrOk);
    const size_t before = ui.Calls().size();
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_NoDrives"), c.typed);
    EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_NoDrives")), c.shown) << c.typed;
    EXPECT_EQ(CurNoDrives, std::atoi(c.shown));
    if (*c.message) EXPECT_EQ(ui.Calls().back().Text, c.message);
    else EXPECT_EQ(ui.Calls().size(), before);
  }
}

TEST_F(Mainform, ImageNameExtensionAndCompressedGoTogether) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  // Without show() the visibility checks below would read false for every case.
  f.show();  // the destination options follow only while the page is visible
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
  struct Case {
    const char* typed;
    const char* kept;
    bool compressed, levels, panel;
    const char* stored;  // the tick is stored when it changes
  };
  // The tick is stored only when it changes. The first name leaves it unticked, so nothing is
  // stored. ".IMC" ticks it ("Y"), and ".imz" clears it again ("N").
  const Case cases[] = {
      {"/out/raid", "/out/raid.img", false, false, true, ""},
      {"/out/raid.IMC", "/out/raid.IMC", true, true, true, "Y"},
      {"/out/raid.imz", "/out/raid.imz", false, false, false, "N"},  // a tick set before keeps no hold on it
  };
  for (const Case& c : cases) {
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationFile"), c.typed);
    f.ActionList1Update();
    EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_DestinationFile")), c.kept);
    EXPECT_EQ(Stored("Edit_DestinationFile"), c.kept);
    EXPECT_EQ(Named_Child<QCheckBox>(f, "CB_Compressed")->isChecked(), c.compressed) << c.typed;
    EXPECT_EQ(Stored("CB_Compressed"), c.stored);
    // The compression levels show only with the tick. The panel is hidden for an extension that is
    // neither .img nor .imc.
    EXPECT_EQ(Named_Child<QRadioButton>(f, "RB_Best")->isVisible(), c.levels) << c.typed;
    EXPECT_EQ(Named_Child<QFrame>(f, "Panel2")->isVisible(), c.panel) << c.typed;
  }
  // The user's tick renames the file, both ways.
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationFile"), "/out/x.img");
  // A click of the user's, unlike a name typed, renames the file between .img and .imc.
  Named_Child<QCheckBox>(f, "CB_Compressed")->click();
  EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_DestinationFile")), "/out/x.imc");
  Named_Child<QCheckBox>(f, "CB_Compressed")->click();
  EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_DestinationFile")), "/out/x.img");
  // The virtual image's name gets its own extension.
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationVImage"), " /out/v ");
  // The surrounding spaces are trimmed and ".vim" is added to a name without an extension.
  EXPECT_EQ(Stored("Edit_DestinationVImage"), "/out/v.vim");
}

TEST_F(Mainform, FileDialogsStartFromTheNameAndStoreTheChoice) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  // 2 members of 64 sectors give 128 sectors, that is 128 × 512 = 65536 bytes, shown as "64.0 KB"
  // in the dialog title.
  test::Make_Raid0(2, 64, 16);  // 128 array sectors
  std::filesystem::create_directories(dir_ / "o");
  const std::string o = dir_ / "o";
  const char* home = std::getenv("HOME");
  struct Case {
    std::string current;
    std::string start;  // the dialog's start name: no name starts in the home folder
    std::string chosen;
    bool compressed;
  };
  // The start name is trimmed, loses a trailing colon and an .img extension, and keeps any other
  // extension. An empty name starts from HOME, or "/" when HOME is not set.
  const Case cases[] = {
      {"", std::string(home ? home : "/") + "/raid", o + "/r.imc", true},
      {" " + o + "/r.img: ", o + "/r", o + "/r.img", false},
      {o + "/r.imz", o + "/r.imz", o + "/r2.imz", false},
  };
  for (const Case& c : cases) {
    Named_Child<QLineEdit>(f, "Edit_DestinationFile")->setText(QString::fromStdString(c.current));
    ui.Answer_Path(c.chosen);
    EXPECT_TRUE(f.Target_File_Dialog());
    const test::UiCall& call = ui.Calls().back();
    EXPECT_EQ(call.Title, "Copy 128 sectors (64.0 KB) to file...");
    EXPECT_EQ(call.Text, c.start);
    EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_DestinationFile")), c.chosen);
    EXPECT_EQ(Stored("Edit_DestinationFile"), c.chosen);
    EXPECT_EQ(Named_Child<QCheckBox>(f, "CB_Compressed")->isChecked(), c.compressed) << c.chosen;
  }
  // nullopt answers the dialog as cancelled. The dialog then returns false, and the edit keeps the
  // previous choice.
  ui.Answer_Path(std::nullopt);
  EXPECT_FALSE(f.Target_File_Dialog());
  EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_DestinationFile")), o + "/r2.imz")
      << "a cancelled dialog changes nothing";
  ui.Answer_Path(o + "/v.vim");
  EXPECT_TRUE(f.Target_Virtual_Dialog());
  EXPECT_EQ(ui.Calls().back().Title, "Create virtual image...");
  EXPECT_EQ(Stored("Edit_DestinationVImage"), o + "/v.vim");
}

TEST_F(Mainform, MemberRowsAndTheirMenu) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  // Rows 1, 9 and 16 cover the first, a middle and the last of the sixteen rows.
  for (int i : {1, 9, 16}) {
    const std::string n = std::to_string(i);
    auto* label = f.findChild<QLabel*>(QString::fromStdString("Label_Drive" + n));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "Drive" + n + ":");
    EXPECT_EQ(Named_Child<QToolButton>(f, "SpeedButton_Drive" + std::to_string(i))->text(), "...");
    EXPECT_EQ(Named_Child<QToolButton>(f, "SpeedButton_Drive" + std::to_string(i))->size(), QSize(21, 21));
    EXPECT_EQ(Named_Child<QLabel>(f, "Label_Size" + std::to_string(i))->text(), "(closed)");
    EXPECT_EQ(f.Control("edit_drive" + n), Named_Child<QLineEdit>(f, "Edit_Drive" + std::to_string(i)))
        << "found by name, letter case ignored";
  }
  // Rows above the member count are greyed out.
  f.FormShow();
  EXPECT_FALSE(Named_Child<QLineEdit>(f, "Edit_Drive3")->isReadOnly());
  EXPECT_TRUE(Named_Child<QLineEdit>(f, "Edit_Drive4")->isReadOnly());
  EXPECT_FALSE(Named_Child<QToolButton>(f, "SpeedButton_Drive4")->isEnabled());

  // The menu: the disks of the drive list, a separator, the file line.
  ui.Answer_Path(dir_ / "m.img");
  // One handler serves every row's button and takes the button as its sender, so passing row 2's
  // button fills row 2.
  f.SpeedButton_Drive1Click(Named_Child<QToolButton>(f, "SpeedButton_Drive2"));
  const QList<QAction*> items = Named_Child<QMenu>(f, "PopupMenu1")->actions();
  // With a single file as the only disk, the menu has one disk entry, the separator and the file
  // entry.
  ASSERT_EQ(items.size(), 3);
  // Each disk is named by its device, what it holds (here the file standing in for it) and size.
  EXPECT_TRUE(items[0]->text().startsWith(QString::fromStdString("HD128: " + (dir_ / "disk0.img") + " (")))
      << items[0]->text().toStdString();
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_EQ(items[2]->text(), "Select file (Image)");
  // The destination list holds the same disk entries as the member menu.
  EXPECT_EQ(Named_Child<QComboBox>(f, "CB_DestinationDisk")->count(), 1);
  EXPECT_EQ(Named_Child<QComboBox>(f, "CB_DestinationDisk")->itemText(0), items[0]->text());
  EXPECT_EQ(Named_Child<QComboBox>(f, "CB_DestinationDisk")->currentIndex(), -1) << "no disk is chosen unless stored";
  items[2]->trigger();
  Named_Child<QMenu>(f, "PopupMenu1")->hide();
  EXPECT_EQ(ui.Calls().back().Title, "Select file to open as a drive...");
  EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_Drive2")), dir_ / "m.img");
  EXPECT_EQ(Stored("Edit_Drive2"), dir_ / "m.img");
  EXPECT_TRUE(f.DrivesChanged);
  // A disk picked from the menu goes in by its descriptor, which is no user's change of a name.
  f.DrivesChanged = false;
  f.SpeedButton_Drive1Click(Named_Child<QToolButton>(f, "SpeedButton_Drive3"));
  // Picking the disk entry writes the device name "HD128:" and leaves DrivesChanged as the test
  // set it.
  Named_Child<QMenu>(f, "PopupMenu1")->actions()[0]->trigger();
  Named_Child<QMenu>(f, "PopupMenu1")->hide();
  EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_Drive3")), "HD128:");
  EXPECT_EQ(Stored("Edit_Drive3"), "HD128:");
  EXPECT_FALSE(f.DrivesChanged);
  Named_Child<QComboBox>(f, "CB_DestinationDisk")->setCurrentIndex(0);
  EXPECT_EQ(Stored("CB_DestinationDisk"), Named_Child<QComboBox>(f, "CB_DestinationDisk")->itemText(0).toStdString());

  // Five files picked from row 14 fill rows 14 to 16; the rest are ignored.
  EXPECT_EQ(f.Fill_Member_Rows(14, {"/a", "/b", "/c", "/d", "/e"}), 3);
  EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_Drive14")), "/a");
  EXPECT_EQ(Stored("Edit_Drive16"), "/c");
  TMainform g;
  g.FormCreate();
  EXPECT_EQ(Named_Child<QComboBox>(g, "CB_DestinationDisk")->currentIndex(), 0) << "the stored disk is chosen again";
}

TEST_F(Mainform, StepDisplayAndEnablingFollowTheOpenMembers) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  // A step counts as lit when its label's window colour is the orange 0xFFA500.
  auto lit = [&f] {
    std::string s;
    for (int i = 1; i <= 6; ++i) {
      const QLabel* step = Named_Child<QLabel>(f, "Label_Step" + std::to_string(i));
      s += step->palette().color(QPalette::Window) == QColor(0xFF, 0xA5, 0) ? '1' : '0';
    }
    return s;
  };
  // Set above the step that the open count allows, to show the update clamps it back.
  f.CurrentStep = 5;
  f.ActionList1Update();
  EXPECT_EQ(f.CurrentStep, 1) << "nothing open: back to the start";
  EXPECT_EQ(lit(), "111000");
  EXPECT_TRUE(Named_Child<QAction>(f, "Action_OpenDrives")->isEnabled());
  EXPECT_FALSE(Named_Child<QAction>(f, "Action_CloseDrives")->isEnabled());
  EXPECT_FALSE(Named_Child<QAction>(f, "Action_Copy")->isEnabled());
  EXPECT_FALSE(Named_Child<QPushButton>(f, "Button_Analyze")->isEnabled());
  // Three open members under type index 1 with count 3 let step 5 stand, and copying is enabled.
  test::Make_Raid0(3, 64, 16);
  Named_Child<QLineEdit>(f, "Edit_NoDrives")->setText("3");
  Named_Child<QComboBox>(f, "CB_RaidType")->setCurrentIndex(1);
  f.CB_RaidTypeChange();
  f.CurrentStep = 5;
  f.ActionList1Update();
  EXPECT_EQ(lit(), "000010");
  EXPECT_FALSE(Named_Child<QAction>(f, "Action_OpenDrives")->isEnabled());
  EXPECT_TRUE(Named_Child<QAction>(f, "Action_CloseDrives")->isEnabled());
  EXPECT_TRUE(Named_Child<QPushButton>(f, "Button_Close")->isEnabled());
  EXPECT_TRUE(Named_Child<QAction>(f, "Action_Copy")->isEnabled());
  // Closing empties the open count and resets the total to "n/a". The next update lights steps 1
  // to 3 again.
  f.Action_CloseDrivesExecute();
  EXPECT_EQ(CurOpenCount, 0);
  EXPECT_EQ(Named_Child<QLabel>(f, "Label_TotalSectors")->text(), "n/a");
  f.ActionList1Update();
  EXPECT_EQ(lit(), "111000");
  EXPECT_TRUE(Named_Child<QPushButton>(f, "Button_Open")->isEnabled());
}

// Member images cut by the independent striper, typed into the rows, opened, and copied to a
// raw image that must equal the original file system image.
TEST_F(Mainform, TypedMembersOpenAndCopyBackToTheOriginal) {
  // Only rows 1 and 3 are typed below, so two of the three members open and the copy must still
  // equal fx.image.
  const test::StripedFixture fx = test::Make_Striped_Raid5(dir_, 3, 16, 2);
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  f.FormShow();
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_NoDrives"), "3");
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_BlockSize"), "16");
  Named_Child<QComboBox>(f, "CB_ParityRotation")->setCurrentIndex(1);  // backward
  f.CB_ParityRotationChange();
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_Drive1"), dir_ / "m1.img");
  // Leading spaces are kept in the edit until opening, when the name is trimmed and stored.
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_Drive3"), "  " + (dir_ / "m3.img"));
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_RaidStart"), "0");
  f.Action_OpenDrivesExecute();
  EXPECT_EQ(CurOpenCount, 2);
  EXPECT_FALSE(f.DrivesChanged);
  EXPECT_EQ(Stored("Edit_Drive3"), dir_ / "m3.img") << "names are stored trimmed on opening";
  const int64_t sectors = static_cast<int64_t>(fx.image.size() / 512);
  // The total is shown as the thousands-grouped sector count followed by the size in bytes.
  EXPECT_EQ(Named_Child<QLabel>(f, "Label_TotalSectors")->text().toStdString(),
            Format_Thousands(sectors) + " (" + Size_Str(sectors * 512.0, 4) + ")");
  // Opening members moves the display to step 4, and a later update keeps it there.
  EXPECT_EQ(f.CurrentStep, 4);
  f.ActionList1Update();
  EXPECT_EQ(f.CurrentStep, 4);
  EXPECT_TRUE(Named_Child<QAction>(f, "Action_Copy")->isEnabled());

  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationFile"), dir_ / "out");
  // With the image page current, the copy goes to the typed name with .img added, read back as
  // out.img.
  f.Action_CopyExecute();
  EXPECT_EQ(Named_Child<QLabel>(f, "Label_Sector")->text(), "Ready!");
  EXPECT_EQ(f.CurrentStep, 6);
  const std::vector<uint8_t> out = dir_.Get("out.img");
  EXPECT_TRUE(out == fx.image) << out.size() << " bytes copied";

  f.FormDestroy();
  EXPECT_EQ(CurOpenCount, 0);
  // After FormDestroy no members stay open and the model holds no window's controls.
  EXPECT_EQ(Raid_Controls(), nullptr);
}

TEST_F(Mainform, OpeningChangedDrivesOffersToResetTheStartSector) {
  const test::StripedFixture fx = test::Make_Striped_Raid5(dir_, 3, 16, 2);
  // The same question is asked both times. Yes resets the start sector to 0, and No keeps the 63
  // typed.
  for (int answer : {mrYes, mrNo}) {
    ScriptedUi ui;
    TMainform f;
    f.FormCreate();
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_RaidStart"), "63");
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_Drive1"), dir_ / "m1.img");
    ui.Answer(answer);
    f.Action_OpenDrivesExecute();
    EXPECT_EQ(ui.Calls().back().Title, "Drives changed");
    EXPECT_EQ(ui.Calls().back().Text, "Do you want to reset RAID start sector to 0?");
    const char* start = answer == mrYes ? "0" : "63";
    EXPECT_EQ(Text(Named_Child<QLineEdit>(f, "Edit_RaidStart")), start);
    EXPECT_EQ(Stored("Edit_RaidStart"), start);
    // Opened again without a changed name: no question.
    f.Action_OpenDrivesExecute();
    f.Action_CloseDrivesExecute();
  }
}

TEST_F(Mainform, ListsAreReadAndSetByItemIndexThroughTheModelsInterface) {
  TMainform f;
  // Reached through the model's interface, a list's text is its item index.
  TRaidControls& controls = f;
  auto* rotation = f.findChild<QComboBox*>("CB_ParityRotation");
  ASSERT_NE(rotation, nullptr);
  controls.Set_Text("CB_ParityRotation", "2");
  EXPECT_EQ(rotation->currentIndex(), 2);
  EXPECT_EQ(controls.Get_Text("CB_ParityRotation"), "2");
  // An index outside the list, a negative one, or an item's caption is ignored, and index 2 stays
  // selected.
  for (const char* bad : {"9", "-1", "Forward"}) {
    controls.Set_Text("CB_ParityRotation", bad);
    EXPECT_EQ(rotation->currentIndex(), 2) << bad;
  }
}

// Tests, tools and the model reach the window's controls by name only: each name must lead to
// its own control, also once the calculator and the copy window (child windows) exist.
TEST_F(Mainform, EveryNamedControlIsReachedByItsName) {
  TMainform f;
  f.FormCreate();
  // Creates the calculator's child window, so its controls are among the children scanned below.
  f.Raid_Calc_Window();
  // Walks up from the object to the window. Finding a QDialog on the way marks a child window's
  // control, which is skipped.
  auto in_child_window = [&f](const QObject* o) {
    for (; o && o != &f; o = o->parent())
      if (qobject_cast<const QDialog*>(o)) return true;
    return false;
  };
  int named = 0;
  for (QObject* o : f.findChildren<QObject*>()) {
    const std::string name = o->objectName().toStdString();
    auto* w = qobject_cast<QWidget*>(o);
    if (name.empty() || name.rfind("qt_", 0) == 0 || in_child_window(o) || (!w && !qobject_cast<QAction*>(o)))
      continue;  // Qt's own parts, a child window's controls, objects that are no control
    ++named;
    EXPECT_EQ(Named_Child<QObject>(f, name), o) << name;
    if (w) {
      EXPECT_EQ(f.Control(name), w) << name;
    }
  }
  EXPECT_GT(named, 100);
  // Named_Child throws for a name of another control type as well as for one that no control has.
  EXPECT_THROW(Named_Child<QLineEdit>(f, "CB_RaidType"), std::logic_error) << "a list is no edit";
  EXPECT_THROW(Named_Child<QWidget>(f, "Edit_Drive17"), std::logic_error);
}

TEST_F(Mainform, ExceptionHookShowsAnErrorOnceAndLowersTheFlag) {
  ScriptedUi ui;
  // Two answers are queued: one for the hook's message and one for Handle_Error inside the second
  // guarded call.
  ui.Answer(mrCancel).Answer(mrCancel);
  Run_Guarded([] { throw EConvertError("bad number"); });
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Kind, "error");
  EXPECT_FALSE(Error_Handler_Entered);
  // An error the handler already dealt with on its way is not shown again.
  Run_Guarded([] {
    try {
      throw EConvertError("already handled");
    } catch (const std::exception& e) {
      Handle_Error(e, "", Btn(mbCancel));
      throw;
    }
  });
  // The count grows by one, from Handle_Error, while the rethrown error does not bring a second
  // message.
  EXPECT_EQ(ui.Calls().size(), 2u) << "shown once, by the place that handled it";
  EXPECT_FALSE(Error_Handler_Entered);
  // A flag left up by something else hides nothing.
  ui.Answer(mrCancel);
  // The flag is raised by hand, with no handler involved. The unrelated error is shown anyway, and
  // the flag is lowered afterwards.
  Error_Handler_Entered = true;
  Run_Guarded([] { throw EConvertError("unrelated"); });
  EXPECT_EQ(ui.Calls().size(), 3u);
  EXPECT_FALSE(Error_Handler_Entered);
}

}  // namespace
}  // namespace rq
