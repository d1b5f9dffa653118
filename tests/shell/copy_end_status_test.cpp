// What a copy says when it ends: members with bad sectors (rebuilt from parity, or counted as
// unrecoverable and placed), a destination that fills up or a cancel (the incomplete image is
// kept under a name that says so), and fields that keep the copy from starting at all.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <algorithm>
#include <filesystem>

#include "drives/biosdrive.h"
#include "drives/ntio.h"
#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "shell/copy_fixture.h"
#include "shell/main.h"
#include "shell/named.h"
#include "support/fake_device.h"
#include "support/fake_sysfs.h"
#include "support/faulty_fs.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

namespace fs = std::filesystem;
using test::FailingDrive;
using test::MemDrive;
using test::ScratchDir;
using test::ScriptedUi;

// A 4 MiB ext4 image cut by the independent striper into every member of a RAID (none missing).
struct Cut {
  std::vector<uint8_t> image;
  std::vector<std::vector<uint8_t>> members;
};
Cut Cut_Image(const ScratchDir& dir, int level, int n, int b, const std::string& tag) {
  const std::string fx = RQ_FIXTURES_DIR;
  const std::string img = dir / "fs.img";
  if (!fs::exists(img)) {
    EXPECT_EQ(std::system(("bash '" + fx + "/mkfs-image.sh' '" + img + "' 4 ext4 >/dev/null").c_str()), 0);
  }
  const std::string cmd = "python3 '" + fx + "/stripe.py' --image '" + img + "' --members " + std::to_string(n) +
                          " --level " + std::to_string(level) + " --block " + std::to_string(b) +
                          " --rotation backward --out-prefix '" + (dir / tag) + "' >/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  Cut c;
  c.image = dir.Get("fs.img");
  for (int m = 1; m <= n; ++m) c.members.push_back(dir.Get(tag + std::to_string(m) + ".img"));
  return c;
}

class CopyEndStatus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    raid5_ = new Cut(Cut_Image(*dir_, 5, 3, 16, "r5_"));
    raid0_ = new Cut(Cut_Image(*dir_, 0, 2, 16, "r0_"));
  }
  static void TearDownTestSuite() {
    delete raid5_;
    delete raid0_;
    delete dir_;
  }
  void SetUp() override {
    test::Reset_Copy_State();
    Set_Raid_Log_Writer([this](const std::string& t) { log += t + "\n"; });
  }
  void TearDown() override { test::Reset_Copy_State(); }

  // Opens the cut's members, each behind a FailingDrive that fails the listed member sectors.
  // With `ask` the members keep the drive model's I/O error question, as opened members do.
  void Open(const Cut& c, uint8_t type, const std::vector<std::pair<int, int64_t>>& bad, bool ask = false) {
    const int n = static_cast<int>(c.members.size());
    test::Set_Array(type, n, 16, rot_backward);
    CurRaidStart = 0;
    inner_.clear();
    for (int m = 1; m <= n; ++m) {
      const auto& bytes = c.members[static_cast<size_t>(m - 1)];
      auto in = std::make_unique<MemDrive>(static_cast<int64_t>(bytes.size() / 512));
      std::copy(bytes.begin(), bytes.end(), in->Raw(0));
      in->Set_Name("M" + std::to_string(m) + ":");
      auto d = std::make_unique<FailingDrive>(*in);
      for (auto [bm, s] : bad)
        if (bm == m) d->Fail(s);
      if (!ask) d->Replace_IoErrorHandler(nullptr);
      inner_.push_back(std::move(in));
      CurDrives.Set(m, std::move(d));
    }
    CurOpenCount = n;
  }
  static std::string Label(TMainform& f) { return Named_Child<QLabel>(f, "Label_Sector")->text().toStdString(); }
  static void To_Image(TMainform& f, const std::string& name) {
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
    Named_Child<QLineEdit>(f, "Edit_DestinationFile")->setText(QString::fromStdString(name));
    Named_Child<QCheckBox>(f, "CB_Append")->setChecked(false);
  }
  bool Logged(const std::string& part) const { return log.find(part) != std::string::npos; }

  static ScratchDir* dir_;
  static Cut *raid5_, *raid0_;
  std::vector<std::unique_ptr<MemDrive>> inner_;  // the members' own bytes, behind the FailingDrives
  std::string log;
};
ScratchDir* CopyEndStatus::dir_ = nullptr;
Cut* CopyEndStatus::raid5_ = nullptr;
Cut* CopyEndStatus::raid0_ = nullptr;

TEST_F(CopyEndStatus, BadMemberSectorsAreRebuiltOrCountedInTheEndStatus) {
  // RAID-5, 3 members, b = 16, backward: member sector 213 lies in row 13, whose parity is on
  // member 2; its data are array sectors 421 (member 1) and 437 (member 3).
  std::vector<std::pair<int, int64_t>> vanished;  // RAID-0 member 2 gone from its sector 1000 on
  for (int64_t s = 1000; s < 4096; ++s) vanished.push_back({2, s});
  struct Case {
    const char* what;
    const Cut* cut;
    uint8_t type;
    std::vector<std::pair<int, int64_t>> bad;
    std::string status;
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"one bad RAID-5 sector", raid5_, kRaidType5, {{2, 100}}, "Ready!",
       {"Member 2 (FAIL:M2:): sector 100 unreadable", "1 sectors rebuilt from parity, 0 unrecoverable"}},
      {"two members bad in one row", raid5_, kRaidType5, {{1, 213}, {3, 213}},
       "Completed with 2 unrecoverable sectors (sector 421, sector 437; listed in the log)",
       {"Member 1 (FAIL:M1:): sector 213 unreadable", "Member 3 (FAIL:M3:): sector 213 unreadable",
        "unrecoverable: array sectors 421 to 421 (1 sectors)", "unrecoverable: array sectors 437 to 437"}},
      {"RAID-0 member vanishes mid-copy", raid0_, kRaidType0, vanished, "Completed with 3,096 unrecoverable sectors",
       {"Member 2 (FAIL:M2:): sectors 1000 to 4095 unreadable", "3096 unrecoverable sectors"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    Open(*c.cut, c.type, c.bad);
    ScratchDir out;
    ScriptedUi ui;
    // Every unreadable RAID-0 sector is logged too: past 1000 the log asks whether to go on.
    if (c.type == kRaidType0) ui.Answer(mrNo);
    TMainform f;
    To_Image(f, out / "raid.img");
    f.Action_CopyExecute();
    EXPECT_EQ(Label(f).substr(0, c.status.size()), c.status) << Label(f);
    EXPECT_EQ(f.CurrentStep, 6);
    for (const std::string& l : c.logged) EXPECT_TRUE(Logged(l)) << l << "\n" << log;
    const std::vector<uint8_t> img = out.Get("raid.img");
    ASSERT_EQ(img.size(), c.cut->image.size());  // every array sector keeps its offset
    if (c.bad.size() == 1) {
      EXPECT_TRUE(img == c.cut->image);  // rebuilt byte for byte
    }
    if (c.bad.size() == 2) {  // the two lost sectors were written as zeros
      for (size_t s : {421u, 437u}) {
        EXPECT_TRUE(std::all_of(img.begin() + s * 512, img.begin() + s * 512 + 512, [](uint8_t b) { return !b; }));
      }
    }
  }
}

TEST_F(CopyEndStatus, TheMembersIoErrorQuestionNamesTheSectorAndCancelStopsTheCopy) {
  for (int answer : {mrIgnore, mrCancel}) {
    SCOPED_TRACE(answer);
    Open(*raid5_, kRaidType5, {{2, 100}}, /*ask=*/true);
    ScratchDir out;
    ScriptedUi ui;
    ui.Answer(answer);
    if (answer == mrCancel) ui.Answer(mrOk);  // the incomplete image is kept under another name
    TMainform f;
    To_Image(f, out / "raid.img");
    f.Action_CopyExecute();
    ASSERT_GE(ui.Calls().size(), 1u);
    EXPECT_NE(ui.Calls()[0].Text.find("reading sector 100 on"), std::string::npos) << ui.Calls()[0].Text;
    if (answer == mrIgnore) {
      EXPECT_EQ(Label(f), "Ready!");
      EXPECT_TRUE(out.Get("raid.img") == raid5_->image);  // the ignored sector came from parity
    } else {
      EXPECT_EQ(Label(f).rfind("Cancelled at sector", 0), 0u) << Label(f);
      EXPECT_NE(Label(f).find("; the image is kept as '" + (out / "raid.img.incomplete") + "'"), std::string::npos)
          << Label(f);
      EXPECT_FALSE(fs::exists(out / "raid.img"));
      EXPECT_TRUE(fs::exists(out / "raid.img.incomplete"));
    }
  }
}

// The same with members that are disks, strict about alignment as direct I/O is, and the bad
// sector inside a window of the copy (not its first): the windows go round it, the question
// names it exactly and comes once, and Ignore rebuilds it from parity.
TEST_F(CopyEndStatus, ADiskMembersBadSectorInsideAWindowIsAskedAboutOnceAndRebuilt) {
  test::FakeSysfs sys;
  test::DeviceMapGuard noMap(std::nullopt);
  test::FakeDevices devices;
  // Member sector 677 lies in row 42, whose parity is on member 3: on member 2 it is data.
  for (int m = 1; m <= 3; ++m) {
    auto disk = std::make_shared<test::FakeDisk>();
    disk->Data = raid5_->members[static_cast<size_t>(m - 1)];
    disk->Strict = true;
    if (m == 2) disk->BadSectors = {677};
    devices.Add("\\\\.\\PHYSICALDRIVE" + std::to_string(3 - m), disk);  // the machine's order is another
  }
  test::Set_Array(kRaidType5, 3, 16, rot_backward);
  CurRaidStart = 0;
  for (int m = 1; m <= 3; ++m) CurDrives.Set(m, std::make_unique<TBiosDrive>(TDriveId{int64_t{128 + 3 - m}}, nullptr));
  CurOpenCount = 3;
  ScratchDir out;
  ScriptedUi ui;
  ui.Answer(mrIgnore);
  TMainform f;
  To_Image(f, out / "raid.img");
  f.Action_CopyExecute();
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_NE(ui.Calls()[0].Text.find("reading sector 677 on"), std::string::npos) << ui.Calls()[0].Text;
  EXPECT_EQ(Label(f), "Ready!");
  EXPECT_TRUE(out.Get("raid.img") == raid5_->image);
  EXPECT_TRUE(Logged("1 sectors rebuilt from parity, 0 unrecoverable")) << log;
  CurDrives.Clear();
  NT_Reset_Bounce_Buffers();
}

// A cancelled copy into a compressed image leaves it marked unfinished: renamed back, it still
// opens as incomplete.
TEST_F(CopyEndStatus, ACancelledLZ4ImageKeepsTheMarkOfAnUnfinishedWriter) {
  Open(*raid5_, kRaidType5, {{2, 100}}, /*ask=*/true);
  ScratchDir out;
  ScriptedUi ui;
  ui.Answer(mrCancel);  // at the member's I/O error
  ui.Answer(mrOk);      // the incomplete image is kept under another name
  TMainform f;
  To_Image(f, out / "raid.imz");
  f.Action_CopyExecute();
  EXPECT_EQ(Label(f).rfind("Cancelled at sector", 0), 0u) << Label(f);
  const std::vector<uint8_t> kept = out.Get("raid.imz.incomplete");
  ASSERT_GE(kept.size(), 8u);
  EXPECT_EQ(std::string(kept.begin(), kept.begin() + 4), "IMZ~");
}

TEST(CopyEndText, SaysWhatReallyHappened) {
  struct Case {
    TCopyEnd end;
    int64_t next, unrecoverable;
    std::vector<TRaidSectorRange> ranges;
    std::string text;
  };
  const Case cases[] = {
      {TCopyEnd::Completed, 100, 0, {}, "Ready!"},
      {TCopyEnd::Completed, 100, 1, {{7, 1}}, "Completed with 1 unrecoverable sector (sector 7; listed in the log)"},
      {TCopyEnd::Completed, 5000, 4004, {{1, 1}, {10, 2}, {20, 1000}, {3000, 2000}},
       "Completed with 4,004 unrecoverable sectors (sector 1, sectors 10-11, sectors 20-1,019, ...; listed in the log)"},
      {TCopyEnd::Cancelled, 50, 0, {}, "Cancelled at sector 50 (of 100)"},
      {TCopyEnd::Cancelled, 50, 2, {{3, 2}},
       "Cancelled at sector 50 (of 100), 2 unrecoverable sectors (sectors 3-4; listed in the log)"},
      {TCopyEnd::Refused, 0, 0, {}, "Not copied: the destination drive is too small"},
      {TCopyEnd::Failed, 50, 0, {}, "Failed: the copy did not complete"},
  };
  for (const Case& c : cases) {
    TCopyResult r;
    r.End = c.end;
    r.Next = c.next;
    r.Sectors = c.end == TCopyEnd::Cancelled ? 100 : c.next;
    r.Unrecoverable = c.unrecoverable;
    r.Ranges = c.ranges;
    EXPECT_EQ(Copy_End_Status(r), c.text);
  }
}

TEST_F(CopyEndStatus, AFullDestinationLeavesNoImageThatPassesForComplete) {
  for (const char* name : {"raid.img", "raid.imz"}) {
    SCOPED_TRACE(name);
    Open(*raid5_, kRaidType5, {});
    ScratchDir out;
    const bool raw = std::string(name) == "raid.img";
    ScriptedUi ui;
    if (raw) ui.Answer(mrCancel);  // the raw stream's own box about the failed write
    ui.Answer(mrOk);               // the message about the incomplete image
    test::FaultyFs faulty;
    test::SteppingClock clock(1);
    int reads = 0;
    clock.On_Read([&] {
      if (++reads < 200) return false;
      faulty.Fail_Writes(112);  // the disk is full from here on
      return true;
    });
    TMainform f;
    To_Image(f, out / name);
    EXPECT_ANY_THROW(f.Action_CopyExecute());
    EXPECT_FALSE(fs::exists(out / name));  // nothing at the full name
    EXPECT_TRUE(fs::exists(out / name + ".incomplete"));
    EXPECT_NE(Label(f).rfind("Ready!", 0), 0u);
    ASSERT_EQ(ui.Calls().size(), raw ? 2u : 1u);
    EXPECT_NE(ui.Calls().back().Text.find("kept as '" + (out / name) + ".incomplete'"), std::string::npos)
        << ui.Calls().back().Text;
    EXPECT_NE(f.CurrentStep, 6);
    // The failure is what the copy records and shows, naming what it left.
    EXPECT_EQ(f.LastCopy.End, TCopyEnd::Failed);
    EXPECT_EQ(Label(f), "Failed: the copy did not complete; the image is kept as '" + (out / name) + ".incomplete'");
  }
}

TEST_F(CopyEndStatus, FieldsThatCannotBeCopiedKeepCopyDisabledWithTheReason) {
  struct Case {
    const char *count, *block, *start;
    std::string reason;
  };
  const Case cases[] = {
      {"3", "16", "0", ""},
      {"3", "16", "12x", "RAID start sector: '12x' is not a whole number."},
      {"3", "0", "0", "Block size: the block size must be at least 1 sector."},
      {"3", "16 KB", "0", "Block size: '16 KB' is not a whole number."},
      {"3", "16", "99999999999999999999",
       "RAID start sector: '99999999999999999999' is too large: at most 9,223,372,036,854,775,807."},
      {"3", "4,294,967,312", "0", "Block size: '4,294,967,312' is too large: at most 2,147,483,647."},
      {"3", "16", "1,0", "RAID start sector: '1,0' is not a whole number."},
      {"3", "16", "1,000", ""},  // as the program writes numbers
      {"3", "16", "5000",
       "The array has no sectors: a member is empty or the RAID start sector lies at or past a member's end."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    Open(*raid5_, kRaidType5, {});
    ScratchDir out;
    ScriptedUi ui;
    TMainform f;
    To_Image(f, out / "raid.img");
    Named_Child<QLineEdit>(f, "Edit_NoDrives")->setText(c.count);
    Named_Child<QLineEdit>(f, "Edit_BlockSize")->setText(c.block);
    Named_Child<QLineEdit>(f, "Edit_RaidStart")->setText(c.start);
    f.Action_CopyUpdate();
    EXPECT_EQ(Named_Child<QAction>(f, "Action_Copy")->isEnabled(), c.reason.empty());
    EXPECT_EQ(Named_Child<QLabel>(f, "Label_CopyReason")->text().toStdString(), c.reason);
    if (c.reason.empty()) continue;
    // Even when the action is triggered regardless, nothing is copied: the reason is shown.
    ui.Answer(mrOk);
    f.Action_CopyExecute();
    EXPECT_FALSE(fs::exists(out / "raid.img"));
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Text, c.reason);
  }
}

TEST_F(CopyEndStatus, TextInANumberFieldIsSaidWhenTheFieldIsLeft) {
  ScriptedUi ui;
  TMainform f;
  for (const char* name : {"Edit_RaidStart", "Edit_BlockSize", "Edit_NoDrives"}) {
    QLineEdit* e = Named_Child<QLineEdit>(f, name);
    e->setText("12x");
    ui.Answer(mrOk);
    f.Edit_Validator(e);
  }
  ASSERT_EQ(ui.Calls().size(), 3u);
  for (const auto& call : ui.Calls()) EXPECT_EQ(call.Text, "'12x' is not a whole number.");
  Named_Child<QLineEdit>(f, "Edit_BlockSize")->setText("0");
  ui.Answer(mrOk);
  f.Edit_Validator(Named_Child<QLineEdit>(f, "Edit_BlockSize"));
  EXPECT_EQ(ui.Calls().back().Text, "Block size must be at least 1 sector");
}

TEST_F(CopyEndStatus, TheOpenTotalFollowsStartTypeAndBlockSize) {
  Open(*raid5_, kRaidType5, {});
  ScriptedUi ui;
  TMainform f;
  auto total = [&] { return Named_Child<QLabel>(f, "Label_TotalSectors")->text().toStdString(); };
  auto want = [](int64_t n) { return Format("%.0n", static_cast<double>(n)); };
  Named_Child<QLineEdit>(f, "Edit_RaidStart")->setText("96");
  EXPECT_EQ(total().substr(0, want(2 * 4000).size()), want(2 * 4000)) << total();
  Named_Child<QLineEdit>(f, "Edit_RaidStart")->setText("0");
  EXPECT_EQ(total().substr(0, want(2 * 4096).size()), want(2 * 4096)) << total();
  Named_Child<QLineEdit>(f, "Edit_BlockSize")->setText("0");  // no mapping: no array
  EXPECT_EQ(total().substr(0, 2), "0 ") << total();
  Named_Child<QLineEdit>(f, "Edit_BlockSize")->setText("16");
  Named_Child<QComboBox>(f, "CB_RaidType")->setCurrentIndex(1);
  f.CB_RaidTypeChange();  // RAID-0: three data members
  EXPECT_EQ(total().substr(0, want(3 * 4096).size()), want(3 * 4096)) << total();
}

}  // namespace
}  // namespace rq
