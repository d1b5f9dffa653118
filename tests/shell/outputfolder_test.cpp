// Where output dialogs start: started from another working folder (the source tree), every
// output dialog opens in the home folder until output was written, then where it was last
// written, in this run and the next.
#include "shell/outputfolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "drives/drvlist.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/u_creimg2.h"
#include "shell/u_probe_form.h"
#include "shell/uf_cto.h"
#include "support/program_env.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

// The program in a scratch world: its settings, a home folder without a documents folder, and a
// working folder of its own that no output may start in.
class OutputPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Enter_Program_Environment(dir_);
    for (const char* d : {"home", "src", "out", "elsewhere"}) fs::create_directories(dir_ / d);
    const char* home = std::getenv("HOME");
    savedHome_ = home ? home : "";
    setenv("HOME", (dir_ / "home").c_str(), 1);
    savedCwd_ = fs::current_path();
    fs::current_path(dir_ / "src");
    Reset_Output_Place();
  }
  void TearDown() override {
    fs::current_path(savedCwd_);
    setenv("HOME", savedHome_.c_str(), 1);
    Reset_Output_Place();
    test::Leave_Program_Environment();
  }
  // The start folder (or proposed file) of each output dialog, in order: the image file, the
  // virtual image, the single-drive image's proposal and its own picker, the probe's folder.
  std::vector<std::string> Starts(TMainform& f) {
    std::vector<std::string> starts;
    ui_.Answer_Path(std::nullopt);
    f.Target_File_Dialog();
    starts.push_back(ui_.Calls().back().Text);
    ui_.Answer_Path(std::nullopt);
    f.Target_Virtual_Dialog();
    starts.push_back(ui_.Calls().back().Text);
    TDriveList none;
    QTimer::singleShot(0, [&] {
      Tf_creimg2* w = Tf_creimg2::Current();
      ASSERT_NE(w, nullptr);
      starts.push_back(w->ff_cto1->Get_FileName());
      ui_.Answer_Path(std::nullopt);
      w->ff_cto1->Lookup_File();
      starts.push_back(ui_.Calls().back().Text);
      w->Button_Cancel->click();
    });
    Tf_creimg2::Show_Create_Image(&none, nullptr, true);
    QTimer::singleShot(0, [&] {
      Tf_probe* w = Probe_Window();
      ASSERT_NE(w, nullptr);
      starts.push_back(w->JvDirectoryEdit1->text().toStdString());
      w->Button_Cancel->click();
    });
    Show_Probe(nullptr);
    return starts;
  }

  test::ScratchDir dir_;
  test::ScriptedUi ui_;
  std::string savedHome_;
  fs::path savedCwd_;
};

TEST_F(OutputPlaces, EveryOutputDialogStartsWhereOutputWasLastWrittenElseAtHome) {
  const std::string home = dir_ / "home", out = dir_ / "out";
  {
    TMainform f;
    f.FormCreate();
    EXPECT_EQ(Starts(f), (std::vector<std::string>{home + "/raid", home + "/raid.vim", home + "/Untitled.img",
                                                     home + "/Untitled.img", home}));
    // Two outputs elsewhere: the last one counts, for every dialog.
    ui_.Answer_Path(dir_ / "elsewhere/a.img");
    ASSERT_TRUE(f.Target_File_Dialog());
    ui_.Answer_Path(out + "/b.vim");
    ASSERT_TRUE(f.Target_Virtual_Dialog());
    EXPECT_EQ(Starts(f), (std::vector<std::string>{out + "/a", out + "/b.vim", out + "/Untitled.img",
                                                     out + "/Untitled.img", out}));
    f.FormDestroy();
  }
  // The next run remembers it through the settings store.
  Reset_Output_Place();
  TMainform next;
  next.FormCreate();
  EXPECT_EQ(Starts(next)[1], out + "/b.vim");
  EXPECT_EQ(Starts(next)[4], out);
  next.FormDestroy();
}

// With the members in the home folder, no output dialog proposes it, the single-drive image's
// window included: they all start in the documents folder.
TEST_F(OutputPlaces, NoOutputDialogStartsBesideTheMembersInTheHomeFolder) {
  const std::string home = dir_ / "home", docs = home + "/Documents";
  fs::create_directories(docs);
  TMainform f;
  f.FormCreate();
  for (const auto& [edit, text] : std::vector<std::pair<const char*, std::string>>{
           {"Edit_NoDrives", "3"},
           {"Edit_Drive1", home + "/m1.img"},
           {"Edit_Drive2", home + "/m2.img"},
           {"Edit_Drive3", home + "/m3.img"}}) {
    if (text.ends_with(".img")) std::ofstream(text, std::ios::binary) << std::string(64 * 512, '\0');
    auto* e = Named_Child<QLineEdit>(f, edit);
    e->setText(QString::fromStdString(text));
    e->setModified(true);
    f.Edit_Validator(e);
  }
  f.Action_OpenDrivesExecute();
  ASSERT_EQ(CurOpenCount, 3);
  EXPECT_EQ(Starts(f), (std::vector<std::string>{docs + "/raid", docs + "/raid.vim", docs + "/Untitled.img",
                                                   docs + "/Untitled.img", docs}));
  f.Action_CloseDrivesExecute();
  f.FormDestroy();
}

// The probe-file conversions pick their files where output starts, never in the program's
// working folder.
TEST_F(OutputPlaces, ProbeFilePickersOpenWhereOutputStarts) {
  const std::string home = dir_ / "home", out = dir_ / "out";
  TMainform f;
  f.FormCreate();
  for (const std::string& expected : {home, out}) {
    for (auto run : {&TMainform::Action_Tcl2TxcExecute, &TMainform::Action_Fst2TxtExecute,
                     &TMainform::Action_Mft2ImcExecute}) {
      ui_.Answer_Path(std::nullopt);
      (f.*run)();
      EXPECT_EQ(ui_.Calls().back().Text, expected);
    }
    Remember_Output_Place(out + "/probe1.tcl");
  }
  f.FormDestroy();
}

// The member picker opens at the row's own file, else beside another row's file, else at home:
// never in the program's working folder.
TEST_F(OutputPlaces, MemberPickerOpensBesideTheMembersElseAtHome) {
  const std::string home = dir_ / "home", elsewhere = dir_ / "elsewhere";
  test::Use_File_As_Only_Disk(dir_, "disk0");  // the picker's menu lists the disks
  TMainform f;
  f.FormCreate();
  auto start_of_row = [&](int row) {
    ui_.Answer_Path(std::nullopt);
    f.SpeedButton_Drive1Click(Named_Child<QToolButton>(f, "SpeedButton_Drive" + std::to_string(row)));
    auto* menu = Named_Child<QMenu>(f, "PopupMenu1");
    menu->actions().back()->trigger();  // "Select file (Image)"
    menu->hide();
    return ui_.Calls().back().Text;
  };
  auto set_row = [&](int row, const std::string& text) {
    Named_Child<QLineEdit>(f, "Edit_Drive" + std::to_string(row))->setText(QString::fromStdString(text));
  };
  EXPECT_EQ(start_of_row(1), home) << "no row names a file";
  set_row(1, "HD128:");
  set_row(2, "/no/such/folder/m2.img");
  set_row(3, elsewhere + "/m3.img");  // the file need not be there yet, its folder must
  EXPECT_EQ(start_of_row(1), elsewhere);
  EXPECT_EQ(start_of_row(2), "/no/such/folder/m2.img") << "a row's own file, as it stands";
  set_row(3, "");
  EXPECT_EQ(start_of_row(3), home);
  f.FormDestroy();
}

// Output never starts beside the members, even where it was last written.
TEST_F(OutputPlaces, NeverBesideTheMembers) {
  const std::string out = dir_ / "out";
  Remember_Output_Place(out + "/x.img");
  EXPECT_EQ(Output_Start_Folder({out + "/disk1.img"}), dir_ / "home");
  EXPECT_EQ(Output_Proposal({"HD128:"}, "", "raid.vim"), out + "/raid.vim");
  EXPECT_EQ(Output_Proposal({}, "/no/such/folder/r.img", "raid"), out + "/r.img");
}

}  // namespace
}  // namespace rq
