// Virtual images written for the current array read back, through the virtual-image drive, as
// exactly the sectors the array model reads; the XOR image reads as the XOR of its drives.
#include "shell/named.h"
#include "shell/vimwriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <QLineEdit>
#include <QTabWidget>
#include <filesystem>
#include <pugixml.hpp>

#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "analysis/recovery.h"
#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "drives/vimage.h"
#include "foundation/errdef.h"
#include "shell/copy_fixture.h"
#include "shell/main.h"
#include "shell/outputfolder.h"
#include "support/fake_raid_controls.h"
#include "support/fake_sysfs.h"
#include "support/faulty_fs.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"
#include "support/striped_array.h"

namespace rq {
namespace {

class VimWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Recovery();
    Register_Image_Drive_Kind();
    Register_Scheduled_Drive_Kind();
    setenv("RAIDQ_SETTINGS", (dir / "settings.ini").c_str(), 1);
    image = dir / "logical.img";
    std::ofstream f(image, std::ios::binary);
    uint32_t x = 7;
    for (int i = 0; i < 192 * 1024; ++i) f.put(static_cast<char>(i % 700 < 300 ? 'a' + i % 26 : (x = x * 1103515245 + 12345) >> 24));
  }
  void TearDown() override {
    Reset_Recovery();
    Reset_Vim_Source_Drives();
    Unregister_Drive_Kind("TImgFileDrive");
    Unregister_Drive_Kind("TScheduledDrive");
    unsetenv("RAIDQ_SETTINGS");
  }
  void Stripe(const test::StripedArray& a) { test::Stripe_Into_Rows(image, dir / ("m" + std::to_string(++cut) + "_"), a, ui); }
  test::ScratchDir dir;
  std::string image;
  int cut = 0;
  test::FakeRaidControls ui;
};

TEST_F(VimWriter, RaidImagesReadBackAsTheArray) {
  const test::StripedArray cases[] = {
      {kRaidType0, 2, 8, rot_forward, 0, 0},       {kRaidType0, 3, 16, rot_forward, 2048, 0},
      {kRaidType0, 4, 4, rot_forward, 0, 0},       {kRaidType5, 3, 16, rot_forward, 0, 0},
      {kRaidType5, 3, 8, rot_backward, 2048, 0},   {kRaidType5, 3, 16, rot_backdd, 0, 2},
      {kRaidType5, 4, 8, rot_forward, 2048, 1},    {kRaidType5, 4, 16, rot_backward, 0, 4},
      {kRaidType5, 4, 4, rot_backdd, 0, 0},
  };
  for (const test::StripedArray& c : cases) {
    SCOPED_TRACE(test::Describe(c));
    Stripe(c);
    test::Set_Array_Parameters(c);
    test::ScriptedUi dlg;
    if (c.Missing) dlg.Answer(mrYes);  // the missing member's file does not exist: go on without it
    ASSERT_TRUE(OpenRaidMembers(ui.Names()));
    const std::string vim = dir / ("raid" + std::to_string(cut) + ".vim");
    WriteRaidVim(vim);
    TScheduledDrive d(vim, nullptr);
    const int64_t sectors = Raid_Data_Sectors();
    ASSERT_EQ(d.Total_Sectors(), sectors);
    std::vector<uint8_t> got(512);
    for (int64_t s = 0; s < sectors; ++s) {
      uint16_t err;
      ASSERT_TRUE(d.Read(s, 1, got.data(), err)) << s;
      const uint8_t* want = ReadRaidSector(s, false);
      ASSERT_NE(want, nullptr);
      ASSERT_EQ(std::memcmp(got.data(), want, 512), 0) << "array sector " << s;
    }
    CloseRaidMembers();
    Reset_Vim_Source_Drives();
  }
}

TEST_F(VimWriter, DocumentsNameMembersAndStripes) {
  Stripe({kRaidType5, 3, 16, rot_forward, 2048, 2});
  CurRaidType = kRaidType5;
  Set_No_Drives(3);
  Set_Block_Size(16);
  Set_Raid_Start(2048);
  test::ScriptedUi dlg;
  dlg.Answer(mrYes);  // member 2's file does not exist: go on without it
  ASSERT_TRUE(OpenRaidMembers(ui.Names()));
  const std::string vim = dir / "doc.vim";
  WriteRaidVim(vim);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(vim.c_str()));
  pugi::xml_node loop = doc.child("virtualimage").child("loop");
  EXPECT_EQ(std::string(doc.child("virtualimage").child("info").child("creator").text().get()), "Raid Quorvex, Version 5.19");
  std::vector<std::string> drives, stripes;
  for (auto n : loop.children("drive")) drives.push_back(n.text().get());
  for (auto n : loop.child("cycle").children("stripe")) stripes.push_back(n.text().get());
  EXPECT_EQ(drives, (std::vector<std::string>{ui["Edit_Drive1"].Text + ":2048-", ui["Edit_Drive3"].Text + ":2048-"}));
  EXPECT_EQ(loop.child("cycle").attribute("blocksize").as_int(), 16);
  EXPECT_EQ(stripes, (std::vector<std::string>{"1x2,2", "1,2", "1,1x2"}));
  const std::string info = doc.child("virtualimage").child("info").last_child().text().get();
  EXPECT_NE(info.find("      Drive 2: missing"), std::string::npos);
  EXPECT_NE(info.find("      Rotation: Forward"), std::string::npos);
}

TEST_F(VimWriter, XorImageIsTheXorOfItsDrives) {
  const std::string a = dir / "a.img", b = dir / "b.img";
  std::ofstream(a, std::ios::binary) << std::string(2048, '\x0F');
  std::ofstream(b, std::ios::binary) << std::string(1024, '\xF3') + std::string(1024, '\x01');
  CurBlockSize = 0;  // as a user may type it: the image must still have sectors
  const std::string vim = dir / "xor.vim";
  WriteXorVim({a, b + ":"}, vim);
  TScheduledDrive d(vim, nullptr);
  ASSERT_EQ(d.Total_Sectors(), 4);
  std::vector<uint8_t> got(2048);
  uint16_t err;
  ASSERT_TRUE(d.Read(0, 4, got.data(), err));
  EXPECT_EQ(got[0], 0x0F ^ 0xF3);
  EXPECT_EQ(got[2047], 0x0F ^ 0x01);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(vim.c_str()));
  EXPECT_EQ(std::string(doc.child("virtualimage").child("loop").child("drive").text().get()), a + ":");
  EXPECT_EQ(std::string(doc.child("virtualimage").child("loop").child("cycle").child("stripe").text().get()), "1x2");
}

TEST_F(VimWriter, CreateXorVimProposesANameAndFillsTheLastEmptyRow) {
  const std::string a = dir / "a.img";
  std::ofstream(a, std::ios::binary) << std::string(1024, '\x11');
  std::ofstream(dir / "disk0.img", std::ios::binary) << std::string(4096, '\0');
  const test::DeviceMapGuard disks(std::string("PHYSICALDRIVE0=") + (dir / "disk0.img"));
  test::ScriptedUi dlg;
  const std::string chosen = dir / "chosen.vim";
  dlg.Answer_Path(chosen);
  TMainform f;
  const char* rows[] = {"Edit_NoDrives", "Edit_Drive1", "Edit_Drive2", "Edit_Drive3", "Edit_Drive4", "Edit_Drive5"};
  const char* texts[] = {"4", a.c_str(), "", "HD128:", " ", "ignored"};
  std::vector<QLineEdit*> edits;
  for (int i = 0; i < 6; ++i) {
    edits.push_back(new QLineEdit(QString::fromUtf8(texts[i]), &f));
    edits.back()->setObjectName(rows[i]);
  }
  f.Action_CreateXORVIMExecute();
  EXPECT_EQ(edits[4]->text().toStdString(), chosen);  // the last empty row of the four
  EXPECT_EQ(edits[2]->text().toStdString(), "");
  ASSERT_EQ(dlg.Calls().at(0).Kind, "save");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(chosen.c_str()));
  pugi::xml_node loop = doc.child("virtualimage").child("loop");
  EXPECT_EQ(std::string(loop.child("drive").next_sibling("drive").text().get()), "HD128:");
  // A typed disk number goes with the disk it names now; a file has no disk identity.
  EXPECT_EQ(std::string(loop.child("drive").next_sibling("drive").attribute("disk").value()), Bios_Disk_Identity(128));
  EXPECT_FALSE(Bios_Disk_Identity(128).empty());
  EXPECT_TRUE(loop.child("drive").attribute("disk").empty());
  EXPECT_EQ(std::string(loop.child("cycle").child("stripe").text().get()), "1x2");
  dlg.Answer_Path(std::nullopt);
  EXPECT_EQ(Create_Xor_Vim({"2", {a, ""}, ""}), std::nullopt);  // cancelled: nothing written
  ASSERT_EQ(dlg.Calls().size(), 2u);
}

// The save dialog never starts in the members' folder: it starts where output was last written,
// else in the home folder.
TEST_F(VimWriter, CreateXorVimStartsWhereOutputWasLastWritten) {
  Reset_Output_Place();
  test::ScratchDir home, out;
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", home.Path().c_str(), 1);
  const std::string a = dir / "a.img";
  std::ofstream(a, std::ios::binary) << std::string(1024, '\x11');
  test::ScriptedUi dlg;
  dlg.Answer_Path(std::nullopt).Answer_Path(out / "x.vim").Answer_Path(std::nullopt);
  const TXorVimRows rows{"2", {a, ""}, dir / "dest.vim"};  // even a destination beside the members
  EXPECT_EQ(Create_Xor_Vim(rows), std::nullopt);
  ASSERT_TRUE(Create_Xor_Vim(rows).has_value());
  EXPECT_EQ(Create_Xor_Vim(rows), std::nullopt);
  ASSERT_EQ(dlg.Calls().size(), 3u);
  EXPECT_EQ(dlg.Calls()[0].Text, home / "xor.vim");
  EXPECT_EQ(dlg.Calls()[2].Text, out / "xor.vim");
  setenv("HOME", savedHome.c_str(), 1);
  Reset_Output_Place();
}

// A model that no single image can describe is refused instead of being written wrongly.
TEST_F(VimWriter, UndescribableArraysAreRefused) {
  const struct {
    uint8_t type;
    int n, b;
    std::vector<int> present;
  } cases[] = {
      {kRaidType5, 4, 16, {1, 3}},     // two members missing: the XOR of the others is not either
      {kRaidType0, 3, 16, {1, 2}},     // a RAID-0 has no redundancy
      {kRaidType5, 3, 0, {1, 2, 3}},   // no block size
      {kRaidType5, 3, 16, {}},         // nothing open
  };
  for (const auto& c : cases) {
    Reset_Recovery();
    test::Set_Array(c.type, c.n, c.b);
    for (int m : c.present) test::Put_Member(m, std::vector<uint8_t>(8 * 512, 1));
    const std::string vim = dir / "refused.vim";
    EXPECT_THROW(WriteRaidVim(vim), ENotifyException) << c.n << " " << c.b;
    EXPECT_FALSE(std::filesystem::exists(vim));
  }
}

TEST_F(VimWriter, CopyPageWritesTheImageAndReportsIt) {
  test::Make_Raid0(2, 8, 4);
  const std::string vim = dir / "copy.vim";
  for (bool overwrite : {false, true}) {
    test::ScriptedUi dlg;
    if (overwrite) dlg.Answer(mrNo);
    else dlg.Answer_Task(mrOk, false);
    TMainform f;
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_VirtualImage"));
    Named_Child<QLineEdit>(f, "Edit_DestinationVImage")->setText(QString::fromStdString(vim));
    const auto before = std::filesystem::exists(vim) ? std::filesystem::last_write_time(vim) : std::filesystem::file_time_type{};
    f.Action_CopyExecute();
    if (overwrite) {
      EXPECT_EQ(std::filesystem::last_write_time(vim), before);
      EXPECT_EQ(f.CurrentStep, 1);
    } else {
      ASSERT_TRUE(std::filesystem::exists(vim));
      EXPECT_EQ(dlg.Calls().at(0).Kind, "task");
      EXPECT_EQ(dlg.Calls()[0].Caption, "VIM file created");
      EXPECT_NE(dlg.Calls()[0].Title.find("successfully created."), std::string::npos);
      EXPECT_EQ(f.CurrentStep, 6);
    }
  }
}

// A virtual image that cannot be written whole (a full disk, outright or after a part) leaves
// nothing new under its name: the part written keeps the working name, which the error names,
// and the older image of that name stands as it was until a complete one replaces it. The
// working file an earlier attempt kept is replaced only on the user's Yes.
TEST_F(VimWriter, AVimThatCannotBeWrittenLeavesOnlyItsWorkingName) {
  test::Make_Raid0(2, 8, 4);
  const std::string vim = dir / "raid.vim";
  std::ofstream(vim) << "older";
  const std::vector<uint8_t> older = {'o', 'l', 'd', 'e', 'r'};
  for (bool outright : {true, false}) {
    SCOPED_TRACE(outright);
    test::ScriptedUi dlg;
    if (!outright) dlg.Answer(mrYes);  // replace the working file the first attempt kept
    test::FaultyFs faulty;
    if (outright) faulty.Fail_Writes(112);
    else faulty.Limit_Writes(100);
    try {
      WriteRaidVim(vim);
      ADD_FAILURE() << "a failed write passed";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message().rfind("Cannot write file " + vim + ". ", 0), 0u) << e.Message();
      EXPECT_NE(e.Message().find("The incomplete file is kept as '" + vim + ".incomplete'."), std::string::npos)
          << e.Message();
    }
    EXPECT_EQ(dlg.Calls().size(), outright ? 0u : 1u);
    EXPECT_EQ(dir.Get("raid.vim"), older);
    EXPECT_TRUE(std::filesystem::exists(vim + ".incomplete"));
  }
  {
    test::ScriptedUi dlg;
    dlg.Answer(mrNo);  // the kept working file stays, nothing is written, and the run ends quietly
    EXPECT_THROW(WriteRaidVim(vim), ENotifyException);
    EXPECT_EQ(dir.Get("raid.vim"), older);
    EXPECT_EQ(dir.Get("raid.vim.incomplete").size(), 100u);
  }
  test::ScriptedUi dlg;
  dlg.Answer(mrYes);
  WriteRaidVim(vim);  // room again: the image takes its name, and no working name is left
  const std::vector<uint8_t> now = dir.Get("raid.vim");
  EXPECT_EQ(std::string(now.begin(), now.begin() + 5), "<?xml");
  EXPECT_FALSE(std::filesystem::exists(dir / "raid.vim.incomplete"));
}

}  // namespace
}  // namespace rq
