// The main window's View step offscreen: the open options follow the destination page and are
// built once per change, a link click starts the program on the remembered destination, and the
// hidden "Call Sectorium" takes the focused edit's text. Also the window's layout: every control
// readable at 800x560, and the Copy button where it was whatever the texts say.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

#include "analysis/process.h"
#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "foundation/Subs.h"
#include "foundation/logmsg.h"
#include "shell/copy_fixture.h"
#include "shell/main.h"
#include "shell/named.h"
#include "support/program_env.h"
#include "support/program_places.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::ScratchDir;
using test::ScriptedUi;
using Args = std::vector<std::string>;

class MainformView : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Enter_Program_Environment(dir_);
    test::Use_File_As_Only_Disk(dir_, "disk1.img");
    places_ = test::Use_Maker_Folder(dir_);
    starter_ = Set_Program_Starter([this](const TProgramStart& s) {
      starts_.push_back(s);
      return 0;
    });
  }
  void TearDown() override {
    Set_Program_Starter(starter_);
    Set_Program_Lookup_Places(places_);
    test::Leave_Program_Environment();
  }
  // Puts an executable into the maker's folder and answers its path.
  std::string Install(const std::string& folder, const std::string& exe) {
    return test::Put_Executable(dir_, "maker/" + folder, exe);
  }
  static int Links(const QLabel* l) { return static_cast<int>(l->text().count("<a href=")); }

  ScratchDir dir_;
  TProgramLookupPlaces places_;
  TProgramStarter starter_;
  std::vector<TProgramStart> starts_;
};

TEST_F(MainformView, OpenOptionsFollowThePageAndAreBuiltOncePerChange) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  const std::string vim = dir_.Put("case 7.vim", {}), img = dir_.Put("case 7.img", {0});
  Named_Child<QLineEdit>(f, "Edit_DestinationVImage")->setText(QString::fromStdString(vim));
  Named_Child<QLineEdit>(f, "Edit_DestinationFile")->setText(QString::fromStdString(img));
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_VirtualImage"));
  f.ActionList1Update();
  EXPECT_EQ(Named_Child<QLabel>(f, "Label_OpenOptions")->text().toStdString(), "Open virtual image '" + vim + "' in:");
  EXPECT_EQ(Links(Named_Child<QLabel>(f, "HTMLabel_OpenOptions")), 5);
  EXPECT_EQ(f.LastDestinationType, dt_Virtual);

  // Unchanged: the texts are not built again (a text put there by hand stays).
  Named_Child<QLabel>(f, "HTMLabel_OpenOptions")->setText("marker");
  f.ActionList1Update();
  f.ActionList1Update();
  EXPECT_EQ(Named_Child<QLabel>(f, "HTMLabel_OpenOptions")->text(), "marker");

  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
  f.ActionList1Update();
  EXPECT_EQ(Named_Child<QLabel>(f, "Label_OpenOptions")->text().toStdString(), "Open image '" + img + "' in:");
  EXPECT_EQ(Links(Named_Child<QLabel>(f, "HTMLabel_OpenOptions")), 4);

  // An image that exists only as a stopped copy's working file is not offered; once it is there
  // complete under its name, it is.
  const std::string big = dir_ / "big1.img";
  dir_.Put("big1.img.incomplete", {0});
  Named_Child<QLineEdit>(f, "Edit_DestinationFile")->setText(QString::fromStdString(big));
  f.ActionList1Update();
  EXPECT_EQ(Named_Child<QLabel>(f, "Label_OpenOptions")->text().toStdString(),
            "No complete image '" + big + "' exists: make it in step 5 (Copy).");
  EXPECT_EQ(Links(Named_Child<QLabel>(f, "HTMLabel_OpenOptions")), 0);
  std::filesystem::rename(big + ".incomplete", big);
  f.ActionList1Update();
  EXPECT_EQ(Named_Child<QLabel>(f, "Label_OpenOptions")->text().toStdString(), "Open image '" + big + "' in:");
  EXPECT_EQ(Links(Named_Child<QLabel>(f, "HTMLabel_OpenOptions")), 4);

  // The disk page: the offset and the skip are part of the destination.
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_PhysicalDisk"));
  ASSERT_GT(Named_Child<QComboBox>(f, "CB_DestinationDisk")->count(), 0);
  Named_Child<QComboBox>(f, "CB_DestinationDisk")->setCurrentIndex(0);
  Named_Child<QLineEdit>(f, "Edit_TargetOffset")->setText("2048");
  f.ActionList1Update();
  const std::string disk = Named_Child<QComboBox>(f, "CB_DestinationDisk")->currentText().toStdString();
  EXPECT_EQ(Named_Child<QLabel>(f, "Label_OpenOptions")->text().toStdString(),
            "Open physical disk '" + disk + "', offset 2048 in:");
  EXPECT_EQ(f.LastDestinationOffset, 2048);
  Named_Child<QLabel>(f, "HTMLabel_OpenOptions")->setText("marker");
  Named_Child<QLineEdit>(f, "Edit_TargetSkip")->setText("7");
  f.ActionList1Update();
  EXPECT_EQ(Links(Named_Child<QLabel>(f, "HTMLabel_OpenOptions")), 4);
  EXPECT_EQ(f.LastDestinationSkip, 7);
  // A virtual image not named yet: nothing to open, and the step says where it is named.
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_VirtualImage"));
  Named_Child<QLineEdit>(f, "Edit_DestinationVImage")->clear();
  f.ActionList1Update();
  EXPECT_EQ(Named_Child<QLabel>(f, "Label_OpenOptions")->text().toStdString(),
            "No virtual image is named yet: name it in step 5 (Copy).");
  EXPECT_EQ(Links(Named_Child<QLabel>(f, "HTMLabel_OpenOptions")), 0);
  f.FormDestroy();
}

// A click on a link of the label starts that program on the drive descriptor, in its folder, with
// the offset range; a program that is not installed gives the hint instead.
TEST_F(MainformView, LinkClickStartsTheProgramOnTheDestination) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  const std::string exe = Install("Mountwell", "mountwell.exe");
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_PhysicalDisk"));
  ASSERT_GT(Named_Child<QComboBox>(f, "CB_DestinationDisk")->count(), 0);
  Named_Child<QComboBox>(f, "CB_DestinationDisk")->setCurrentIndex(0);
  Named_Child<QLineEdit>(f, "Edit_TargetOffset")->setText("2048");
  f.ActionList1Update();
  const std::string disk = Named_Child<QComboBox>(f, "CB_DestinationDisk")->currentText().toStdString();
  ASSERT_NE(disk.find(':'), std::string::npos) << disk;
  emit Named_Child<QLabel>(f, "HTMLabel_OpenOptions")->linkActivated("mountwell");
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].Program, exe);
  EXPECT_EQ(starts_[0].Args, (Args{"/d" + disk.substr(0, disk.find(':')) + ":", "/s2048-3048"}));
  EXPECT_EQ(starts_[0].Folder, std::filesystem::path(exe).parent_path().string());

  ui.Answer(mrCancel);
  emit Named_Child<QLabel>(f, "HTMLabel_OpenOptions")->linkActivated("sectnt");
  EXPECT_EQ(starts_.size(), 1u);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_NE(ui.Calls()[0].Text.find("Please install Sectorium for NTFS version 3.31 (or up)."), std::string::npos);

  // A missing image: Cancel starts nothing, Ignore starts the program anyway.
  const std::string img = dir_ / "not there.img";
  Named_Child<QLineEdit>(f, "Edit_DestinationFile")->setText(QString::fromStdString(img));
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
  f.ActionList1Update();
  ui.Answer(mrCancel).Answer(mrIgnore);
  emit Named_Child<QLabel>(f, "HTMLabel_OpenOptions")->linkActivated("mountwell");
  EXPECT_EQ(starts_.size(), 1u);
  emit Named_Child<QLabel>(f, "HTMLabel_OpenOptions")->linkActivated("mountwell");
  ASSERT_EQ(starts_.size(), 2u);
  EXPECT_EQ(starts_[1].Args, (Args{"/d" + img, "/s0-1000"}));
  f.FormDestroy();
}

TEST_F(MainformView, CallSectoriumTakesTheFocusedEdit) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  const std::string exe = Install("SectNt", "SectNt.EXE");
  ASSERT_NE(Named_Child<QAction>(f, "Action_CallSectorium"), nullptr);
  EXPECT_FALSE(Named_Child<QAction>(f, "Action_CallSectorium")->isVisible()) << "an expert tool";
  f.show();
  QApplication::setActiveWindow(&f);
  Named_Child<QLineEdit>(f, "Edit_Drive1")->setText("HD130:");
  Named_Child<QLineEdit>(f, "Edit_Drive1")->setFocus();
  QApplication::processEvents();
  Named_Child<QAction>(f, "Action_CallSectorium")->trigger();
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].Args, (Args{"/DHD130:", "/W"}));
  Named_Child<QPushButton>(f, "Button_Open")->setFocus();
  QApplication::processEvents();
  ui.Answer(mrOk);
  Named_Child<QAction>(f, "Action_CallSectorium")->trigger();
  EXPECT_EQ(starts_.size(), 1u) << "no edit in focus: nothing started";
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_NE(ui.Calls()[0].Text.find("was not started"), std::string::npos) << ui.Calls()[0].Text;
  // Not installed: said, with where it was looked for.
  std::filesystem::remove(exe);
  ui.Answer(mrCancel);
  Named_Child<QAction>(f, "Action_CallSectorium")->trigger();
  EXPECT_EQ(starts_.size(), 1u);
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_NE(ui.Calls()[1].Text.find("Please install Sectorium for NTFS"), std::string::npos);
  EXPECT_NE(ui.Calls()[1].Text.find("Looked for SectNt.EXE in "), std::string::npos) << ui.Calls()[1].Text;
  EXPECT_NE(ui.Calls()[1].Text.find("SectNt/SectNt.EXE"), std::string::npos) << ui.Calls()[1].Text;
  EXPECT_EQ(ui.Calls()[1].Text.find(".exe\">"), std::string::npos) << "no Windows installer is offered for download";
  f.FormDestroy();
}

// The room a line edit needs to show its whole text.
int Edit_Text_Room(const QLineEdit* e) {
  const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
  const QMargins m = e->textMargins();
  return e->fontMetrics().horizontalAdvance(e->text()) + 2 * frame + 4 + m.left() + m.right();
}

// The window and its frame fit a screen of 1024 x 700 without maximising it; on a large screen it
// opens at 1000 x 720.
TEST_F(MainformView, WindowFitsTheScreen) {
  ScriptedUi ui;
  ui.Set_Strict(false);
  TMainform f;
  f.Fit_To_Screen(QRect(0, 0, 1024, 700));
  EXPECT_LE(f.width(), 1024 - 16);
  EXPECT_LE(f.height(), 700 - 48);
  EXPECT_GE(f.height(), f.minimumHeight());
  f.Fit_To_Screen(QRect(0, 0, 1920, 1080));
  EXPECT_EQ(f.size(), QSize(1000, 720));
  f.Fit_To_Screen(QRect(0, 0, 640, 480));
  EXPECT_EQ(f.size(), f.minimumSize()) << "never below the size at which every control is readable";
}

TEST_F(MainformView, EveryControlIsReadableAt800x560) {
  ScriptedUi ui;
  ui.Set_Strict(false);
  TMainform f;
  f.FormCreate();
  Named_Child<QLineEdit>(f, "Edit_BlockSize")->setText("131072");
  Named_Child<QLineEdit>(f, "Edit_RaidStart")->setText("1953525168");
  Named_Child<QLineEdit>(f, "Edit_TargetOffset")->setText("1953525168");
  f.resize(800, 560);
  f.show();
  QApplication::processEvents();
  EXPECT_EQ(f.size(), QSize(800, 560)) << "the window can be that small";
  EXPECT_GE(Named_Child<QLineEdit>(f, "Edit_BlockSize")->width(),
            Edit_Text_Room(Named_Child<QLineEdit>(f, "Edit_BlockSize")))
      << "131072 shows whole";
  for (int page = 0; page < Named_Child<QTabWidget>(f, "PC_Destination")->count(); ++page) {
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentIndex(page);
    f.ActionList1Update();
    QApplication::processEvents();
    for (QWidget* w : f.findChildren<QWidget*>()) {
      if (!w->isVisibleTo(&f) || !w->isVisible() || w->window() != &f) continue;
      if (qobject_cast<QScrollBar*>(w) || w->objectName().startsWith("qt_")) continue;
      const std::string name = w->objectName().toStdString() + " (" + w->metaObject()->className() + ") page " +
                               std::to_string(page);
      const QSize hint = w->sizeHint();
      if (auto* e = qobject_cast<QLineEdit*>(w)) {
        EXPECT_GE(e->height(), hint.height()) << name;
        if (!e->text().isEmpty() && e != Named_Child<QLineEdit>(f, "Edit_DestinationFile") &&
            e != Named_Child<QLineEdit>(f, "Edit_DestinationVImage") && !e->objectName().startsWith("Edit_Drive")) {
          EXPECT_GE(e->width(), Edit_Text_Room(e)) << name << " shows " << e->text().toStdString();
        }
      } else if (auto* t = qobject_cast<QToolButton*>(w)) {
        // The small "..." buttons are narrower than their style's padding asks; their text fits.
        EXPECT_GE(t->width(), t->fontMetrics().horizontalAdvance(t->text()) + 4) << name;
        EXPECT_GE(t->height(), t->fontMetrics().height() + 4) << name;
      } else if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) {
        EXPECT_GE(l->height(), l->heightForWidth(l->width())) << name << ": " << l->text().toStdString();
      } else if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLabel*>(w) ||
                 qobject_cast<QTabBar*>(w)) {
        EXPECT_GE(w->width(), hint.width()) << name;
        EXPECT_GE(w->height(), hint.height()) << name;
      }
    }
  }
  f.FormDestroy();
}

// The Copy button stays where it is whatever the labels around it say: a click right after
// typing lands on it.
TEST_F(MainformView, CopyButtonDoesNotMoveWhenATextChanges) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  f.resize(800, 560);
  f.show();
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
  f.ActionList1Update();
  QApplication::processEvents();
  auto where = [&f] { return Named_Child<QPushButton>(f, "Button_Copy")->mapTo(&f, QPoint(0, 0)); };
  const QPoint at = where();
  const QString longPath = QString::fromStdString("/srv/recovery/" + std::string(200, 'p') + ".img");
  auto change = [&](const std::function<void()>& edit) {
    edit();
    f.ActionList1Update();
    QApplication::processEvents();
    EXPECT_EQ(where(), at);
  };
  change([&] { Named_Child<QLineEdit>(f, "Edit_DestinationFile")->setText(longPath); });
  change(
      [&] { Named_Child<QLineEdit>(f, "Edit_DestinationFile")->setText("/x/a.imz"); });  // compression choices appear
  change([&] { Named_Child<QLineEdit>(f, "Edit_NoDrives")->setText("x" + QString(300, 'y')); });  // a long reason
  change([&] { Named_Child<QLabel>(f, "Label_Sector")->setText("Copied " + longPath + "\nsecond line"); });
  change([&] { Named_Child<QLabel>(f, "Label_TotalSectors")->setText(longPath); });
  change([&] { Named_Child<QLineEdit>(f, "Edit_NoDrives")->setText("3"); });
  change([&] { Named_Child<QLabel>(f, "Label_Sector")->clear(); });
  f.FormDestroy();
}

}  // namespace
}  // namespace rq
