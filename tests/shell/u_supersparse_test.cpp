// The superblock report window over open members: scan, grouped entries, "Hits to RAID", a
// cancelled rescan, and its hidden main-window entry.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <cstring>
#include <memory>

#include "analysis/process.h"
#include "analysis/raid_from_ext_hits.h"
#include "analysis/recovery.h"
#include "platform/uiservice.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/uTwoListFrame.h"
#include "shell/u_supersparse.h"
#include "support/fake_clock.h"
#include "support/fake_keystate.h"
#include "support/mem_drive.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// A valid ext superblock of group g (4 KiB blocks, 200 blocks per group, 16 groups).
void Put_Superblock(test::MemDrive& d, int64_t s, int64_t group) {
  // Fields at their standard ext superblock offsets: inode count, 3200 blocks, free counts, log
  // block size 2 (1024 << 2 = 4096 bytes), 200 blocks and inodes per group, the 0xEF53 magic, and
  // the group number at 90.
  uint8_t b[1024] = {};
  auto put = [&](size_t off, uint32_t v, int n) { std::memcpy(b + off, &v, n); };
  put(0, 65536, 4);
  put(4, 16 * 200, 4);
  put(12, 100, 4);
  put(16, 100, 4);
  put(24, 2, 4);
  put(32, 200, 4);
  put(40, 4096, 4);
  put(56, 0xEF53, 2);
  put(90, uint32_t(group), 2);
  std::memcpy(d.Raw(s), b, 1024);
}

class SuperSparseWindow : public ::testing::Test {
 protected:
  // Three members of a RAID-0 (chunk 256, data from sector 100, member k at slot order[k]) with
  // every group's copy where it falls.
  void SetUp() override {
    Reset_Recovery();
    CurNoDrives = 3;
    // Slot 0 is member 2, slot 1 member 3 and slot 2 member 1. Counted from 0 among the drives,
    // this gives the ORDER=(1-2-0) that Hits to RAID reports.
    const int32_t slotToMember[] = {2, 3, 1};
    // Indexed 1..3 by member, so index 0 stays unused.
    test::MemDrive* m[4] = {};
    for (int i = 1; i <= 3; ++i) {
      auto d = std::make_unique<test::MemDrive>(12000);
      std::memset(d->Raw(0), 0, 12000 * 512);
      d->Set_Name("M" + std::to_string(i) + ":");
      m[i] = d.get();
      CurDrives.Set(i, std::move(d));
    }
    // Group g starts at block g * 200, which is logical sector g * 1600 with 8 sectors per 4 KiB
    // block. MapLogicalSector gives the slot and offset for that sector, shifted by the 100
    // sectors before the data.
    for (int64_t g = 1; g < 16; ++g) {
      int32_t slot = 0;
      int64_t off = 0;
      ASSERT_TRUE(MapLogicalSector(rlRaid0, plLeftSymmetric, 3, 256, g * 1600, slot, off));
      Put_Superblock(*m[slotToMember[slot]], 100 + off, g);
    }
    // Group 0's copy sits at byte 1024, logical sector 2. That falls in slot 0's first chunk, so
    // it lands at 100 + 2 on member 2.
    Put_Superblock(*m[2], 102, 0);
  }
  void TearDown() override {
    // The window is a single shared instance, so it is deleted here to let the next test start
    // from none.
    delete Superblock_Sparse_Window();
    Reset_Recovery();
  }
  test::ScriptedUi ui;
  test::FakeClock clock{int64_t{1} << 40};
};

TEST_F(SuperSparseWindow, ScanShowsOneFileSystemAndItsLayout) {
  std::vector<std::string> logged;
  Tf_supersparse* w = Show_Superblock_Sparse([&](const std::string& s) { logged.push_back(s); });
  ASSERT_EQ(w->AdvListView1->topLevelItemCount(), 3);
  EXPECT_EQ(w->AdvListView1->topLevelItem(0)->checkState(0), Qt::Checked);
  // 16 groups × 200 blocks × 8 sectors = 25600 logical sectors, about 8534 per member plus 100,
  // which fits within the 12000 sectors of each member.
  w->Edit_ToSector->setText("999999999");  // beyond the members: the scan stops at their end
  w->Button_StartClick();
  ASSERT_EQ(w->TwoListFrame1->Count(), 1);
  const TLeftItemData* e = w->TwoListFrame1->Selected();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Lines[0], "Sectors: 25600");
  EXPECT_EQ(e->Lines[5], "BlocksPerGroup: 200");
  EXPECT_EQ(w->TwoListFrame1->lbRight->count(), 16);
  // "on 1" is member 2, counted from 0 among the ticked members.
  EXPECT_EQ(w->TwoListFrame1->lbRight->findItems("G-0 at 102 on 1", Qt::MatchExactly).size(), 1);
  EXPECT_EQ(logged.back(), "SuperblockSparseList has 16 entries");
  EXPECT_NE(w->Memo1->toPlainText().indexOf("EXT superblock on drive 1, sector 102, Group 0"), -1);

  ui.Answer(mrOk);
  w->Button_Hits2RAIDClick();
  ASSERT_FALSE(ui.Calls().empty());
  EXPECT_EQ(ui.Calls().back().Text, "VALID, RAID-0, Left-Sym, BS=256, ORDER=(1-2-0), OFFSETS=(100-100-100)");
}

TEST_F(SuperSparseWindow, ACancelledRescanLeavesNoEntryPointingAtOldFindings) {
  Tf_supersparse* w = Show_Superblock_Sparse(nullptr);
  w->Button_StartClick();
  ASSERT_EQ(w->TwoListFrame1->Count(), 1);
  // Esc at the first progress check, confirmed.
  test::FakeKeyState keys;
  keys.Tap(0x1B);
  ui.Answer(mrYes);
  // Moves the clock on so that the time-based progress check is due during the rescan and sees the
  // Esc.
  clock.Advance(2000);
  w->Button_StartClick();
  EXPECT_EQ(w->TwoListFrame1->Count(), 0);
  EXPECT_EQ(w->TwoListFrame1->lbRight->count(), 0);
  EXPECT_TRUE(w->Memo1->toPlainText().endsWith("SuperblockSparseList has 0 entries"));
  const size_t asked = ui.Calls().size();
  // The cancelled rescan left no entry, so nothing is selected and no question is asked.
  w->Button_Hits2RAIDClick();  // nothing selected: nothing happens
  EXPECT_EQ(ui.Calls().size(), asked);
}

TEST_F(SuperSparseWindow, OnlyTickedMembersAreScannedAndCounted) {
  Tf_supersparse* w = Show_Superblock_Sparse(nullptr);
  w->AdvListView1->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  w->Button_StartClick();
  // One of the three members is unticked, so only 2 are scanned.
  EXPECT_EQ(w->ScannedCount, 2);
  ASSERT_EQ(w->TwoListFrame1->Count(), 1);
  // Drive numbers are positions among the ticked members: member 2 is drive 0.
  EXPECT_EQ(w->TwoListFrame1->lbRight->findItems("G-0 at 102 on 0", Qt::MatchExactly).size(), 1);
  for (int i = 0; i < w->TwoListFrame1->lbRight->count(); ++i)
    EXPECT_FALSE(w->TwoListFrame1->lbRight->item(i)->text().endsWith(" on 2"));
}

TEST_F(SuperSparseWindow, TheMainWindowEntryIsHidden) {
  TMainform f;
  ASSERT_NE(Named_Child<QAction>(f, "Action_SuperSparse"), nullptr);
  EXPECT_EQ(Named_Child<QAction>(f, "Action_SuperSparse")->text().toStdString(), "Super Sparse Report...");
  EXPECT_FALSE(Named_Child<QAction>(f, "Action_SuperSparse")->isVisible());
  // Triggering the hidden action still opens the window while members are open.
  CurOpenCount = 3;
  Named_Child<QAction>(f, "Action_SuperSparse")->trigger();
  ASSERT_NE(Superblock_Sparse_Window(), nullptr);
  EXPECT_TRUE(Superblock_Sparse_Window()->isVisible());
}

}  // namespace
}  // namespace rq
