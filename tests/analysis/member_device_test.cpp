// A disk given by the path of its block device opens as that disk, as a technician types
// "/dev/loop1" into a member row: a real read-only loop device over a member image (read from an
// offset past an imager's header, or reached through a link) is a member of its true size, the
// array reads as the file system cut into the members, byte for byte, and the same device images
// into a file of its bytes; a virtual image naming it reads it too. A block device that is no
// disk of the list (a partition) is said to be one, never read as an empty file. Loop devices
// need root: where none can be made, the test skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "analysis/recovery.h"
#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "drives/lldrive_copy.h"
#include "drives/vimage.h"
#include "foundation/MyDialogs.h"
#include "foundation/format.h"
#include "platform/devcatalog.h"
#include "support/fake_raid_controls.h"
#include "support/fake_sysfs.h"
#include "support/loop_device.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"
#include "support/striped_array.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

constexpr long long kHeader = 1 << 20;  // an imager's header before a member's bytes

class MemberDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Recovery();
    setenv("RAIDQ_SETTINGS", (dir / "settings.ini").c_str(), 1);
    Register_Image_Drive_Kind();
    Register_Bios_Drive_Kind();
    Register_Scheduled_Drive_Kind();
    ASSERT_TRUE(test::Make_Fs_Image(dir / "fs.img", 4, "ext4", false));
    logical = dir.Get("fs.img");
  }
  void TearDown() override {
    Reset_Recovery();
    Unregister_Drive_Kind("TImgFileDrive");
    Unregister_Drive_Kind("TBiosDrive");
    Unregister_Drive_Kind("TScheduledDrive");
    unsetenv("RAIDQ_SETTINGS");
  }
  // Every sector of the array is the file system's.
  void Expect_Array_Is_The_File_System() {
    const int64_t sectors = static_cast<int64_t>(logical.size() / 512);
    ASSERT_EQ(Raid_Data_Sectors(), sectors);
    for (int64_t s = 0; s < sectors; ++s) {
      const uint8_t* got = ReadRaidSector(s, false);
      ASSERT_NE(got, nullptr) << s;
      ASSERT_EQ(std::memcmp(got, logical.data() + s * 512, 512), 0) << "array sector " << s;
    }
  }
  test::ScratchDir dir;
  std::vector<uint8_t> logical;
  test::FakeRaidControls ui;
};

TEST_F(MemberDevices, ALoopDeviceTypedAsAMemberIsADiskOfItsTrueSize) {
  struct Case {
    const char* what;
    uint8_t type;
    int members;
    int device;         // the member read through the loop device
    long long offset;   // where the loop reads its file from
    bool link;          // typed as a link to the device
    bool mapped;        // the disks named by RAIDQ_DEVICE_MAP, not the machine's list
  };
  const Case cases[] = {
      {"RAID-5, member 1 past a header", kRaidType5, 3, 1, kHeader, false, false},
      {"RAID-5, member 3 through a link", kRaidType5, 3, 3, 0, true, false},
      {"RAID-0, member 2 past a header through a link, mapped disks", kRaidType0, 2, 2, kHeader, true, true},
  };
  std::map<int, std::vector<std::string>> cuts;  // the members of each level, cut once
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++k;
    const int level = c.type == kRaidType0 ? 0 : 5;
    if (!cuts.count(level)) {
      const test::StripeArgs cut{dir / "fs.img", dir / ("raid" + std::to_string(level) + "_"), level, c.members, 16};
      cuts[level] = test::Stripe(cut);
      ASSERT_FALSE(cuts[level].empty()) << test::Stripe_Command(cut);
    }
    std::vector<std::string> rows = cuts[level];
    const std::vector<uint8_t> member = dir.Get(fs::path(rows[c.device - 1]).filename());
    std::vector<uint8_t> behind(c.offset, 0xA5);
    behind.insert(behind.end(), member.begin(), member.end());
    test::LoopDevice loop(dir.Put("behind" + std::to_string(k) + ".img", behind), c.offset);
    if (loop.Path.empty()) GTEST_SKIP() << loop.Why;
    std::string typed = loop.Path;
    if (c.link) fs::create_symlink(loop.Path, typed = dir / ("disk" + std::to_string(k)));
    test::DeviceMapGuard map(c.mapped ? std::optional<std::string>("PHYSICALDRIVE0=" + rows[0] +
                                                                   ";PHYSICALDRIVE1=" + loop.Path)
                                      : std::nullopt);
    if (!c.mapped) {  // the machine's list: the loop device after the disks
      const auto index = Disk_Index_Of_Path(typed);
      ASSERT_TRUE(index);
      EXPECT_EQ("/dev/" + Whole_Disk_Names(Sysfs_Root()).at(static_cast<size_t>(*index)), loop.Path);
    }
    rows[c.device - 1] = typed;
    EXPECT_EQ(Classify_Member_Name(typed).Kind, TMemberKind::Physical);
    EXPECT_TRUE(Same_Member(typed, Format("HD%d:", Bios_Number_Of_Path(loop.Path))));
    test::Set_Array_Parameters({c.type, c.members, 16});
    for (int i = 1; i <= c.members; ++i) ui["Edit_Drive" + std::to_string(i)].Text = rows[i - 1];
    test::ScriptedUi dlg;  // nothing is asked: the member is not empty
    ASSERT_TRUE(OpenRaidMembers(ui.Names()));
    ASSERT_NE(CurDrives[c.device], nullptr);
    EXPECT_STREQ(CurDrives[c.device]->ClassName(), "TBiosDrive");
    const int64_t sectors = static_cast<int64_t>(member.size() / 512);
    EXPECT_EQ(CurDrives[c.device]->Total_Sectors(), sectors);
    EXPECT_EQ(ui["Label_Size" + std::to_string(c.device)].Text, Format("%.0n", double(sectors)));
    Expect_Array_Is_The_File_System();
    // The same device imaged: the member's bytes, not the header before them.
    TCopyToFileResult res;
    ASSERT_TRUE(CurDrives[c.device]->CopyToFile(dir / ("imaged" + std::to_string(k) + ".img"), false, false, 0,
                                                sectors * 512, nullptr, nullptr, 1, "", &res));
    EXPECT_TRUE(dir.Get("imaged" + std::to_string(k) + ".img") == member);
    // A virtual image naming the device by its path reads the same disk.
    auto vim = TScheduledDrive::Create_From_String("v.vim", "<virtualimage><drive>" + typed + ":</drive></virtualimage>",
                                                   nullptr);
    ASSERT_EQ(vim->Total_Sectors(), sectors);
    std::vector<uint8_t> head(64 * 512);
    uint16_t err = 0;
    ASSERT_TRUE(vim->Read(0, 64, head.data(), err));
    EXPECT_TRUE(std::equal(head.begin(), head.end(), member.begin()));
    vim.reset();
    Reset_Vim_Source_Drives();
    CloseRaidMembers();
  }
}

// A block device that is no disk of the list (a partition, or here a loop device the list leaves
// out) is no member read as an empty file: the open says what it is and how to give it.
TEST_F(MemberDevices, ABlockDeviceOffTheListIsNoEmptyMember) {
  test::LoopDevice loop(dir / "fs.img");
  if (loop.Path.empty()) GTEST_SKIP() << loop.Why;
  const std::string other = dir.Put("m2.img", std::vector<uint8_t>(64 * 512, 0x11));
  test::DeviceMapGuard map("PHYSICALDRIVE0=" + other);
  EXPECT_EQ(Classify_Member_Name(loop.Path).Kind, TMemberKind::OtherDevice);
  EXPECT_EQ(Bios_Number_Of_Path(loop.Path), -1);
  test::Set_Array_Parameters({kRaidType0, 2, 16});
  ui["Edit_Drive1"].Text = loop.Path;
  ui["Edit_Drive2"].Text = other;
  test::ScriptedUi dlg;
  dlg.Answer(mrOk);
  OpenRaidMembers(ui.Names());
  ASSERT_EQ(dlg.Calls().size(), 1u);
  EXPECT_NE(dlg.Calls()[0].Text.find("Member 1: '" + loop.Path + "' is a block device that is not one of this "
                                     "machine's disks (a partition, say)."),
            std::string::npos)
      << dlg.Calls()[0].Text;
  EXPECT_EQ(CurDrives[1], nullptr);
  CloseRaidMembers();
}

}  // namespace
}  // namespace rq
