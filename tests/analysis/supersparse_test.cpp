// The superblock report's logic: findings scanned from members, sorted, grouped and solved.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/ext.h"
#include "analysis/supersparse.h"
#include "platform/uiservice.h"
#include "support/mem_drive.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

TSuperblockSparseItem Item(int64_t total, int64_t drive, int64_t sector, int64_t group) {
  return {total, 8, total / 8, (total / 8 + 32767) / 32768, 32768, drive, sector, group, 0};
}

TEST(SuperblockSparse, SortsAndGroupsByFileSystemSmallerFirst) {
  TSuperBlockSparseList items = {Item(4000000, 1, 900, 3), Item(2000000, 0, 70, 1), Item(4000000, 0, 50, 1),
                                 Item(2000000, 0, 2, 0), Item(4000000, 0, 50, 0)};
  Sort_Superblock_Items(items);
  auto groups = Group_Superblock_Items(items);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].Lines[0], "Sectors: 2000000");
  EXPECT_EQ(groups[0].Lines[2], "BlockSize: 8");
  EXPECT_EQ(groups[0].Lines[3], "BlockCount: 250000");
  EXPECT_EQ(groups[0].Lines[4], "GroupCount: 8");
  EXPECT_EQ(groups[0].Lines[5], "BlocksPerGroup: 32768");
  EXPECT_EQ(groups[0].RightItems, (std::vector<std::string>{"G-0 at 2 on 0", "G-1 at 70 on 0"}));
  EXPECT_EQ(groups[1].RightItems,
            (std::vector<std::string>{"G-0 at 50 on 0", "G-1 at 50 on 0", "G-3 at 900 on 1"}));
  // The group-0 copy is listed but gives the solver no hit.
  EXPECT_EQ(SuperblocksToHits(groups[0].Items).size(), 1u);
}

// A valid ext superblock of group g (4 KiB blocks, 200 blocks per group) into sectors s, s+1.
void Put_Superblock(test::MemDrive& d, int64_t s, int64_t group) {
  uint8_t b[1024] = {};
  auto put = [&](size_t off, uint32_t v, int n) { std::memcpy(b + off, &v, n); };
  put(0, 65536, 4);       // inodes
  put(4, 16 * 200, 4);    // blocks
  put(12, 100, 4);        // free blocks
  put(16, 100, 4);        // free inodes
  put(24, 2, 4);          // 4 KiB blocks
  put(32, 200, 4);        // blocks per group
  put(40, 4096, 4);       // inodes per group
  put(56, 0xEF53, 2);
  put(90, uint32_t(group), 2);
  std::memcpy(d.Raw(s), b, 1024);
}

struct Members {
  std::vector<std::unique_ptr<test::MemDrive>> owned;
  std::vector<TLowLevelDrive*> drives;
};

// Four members of a RAID-5 (left-symmetric, chunk 1024, data from sector 64 on each member, drive
// index order[slot] holding each slot) with the backups of groups 1..15 where they fall.
Members Raid5_Members(int64_t sectors) {
  const std::vector<int32_t> slotToDrive = {2, 0, 3, 1};
  Members m;
  for (int i = 0; i < 4; ++i) {
    m.owned.push_back(std::make_unique<test::MemDrive>(sectors));
    std::memset(m.owned.back()->Raw(0), 0, size_t(sectors) * 512);
    m.drives.push_back(m.owned.back().get());
  }
  for (int64_t g = 1; g < 16; ++g) {
    int32_t slot = 0;
    int64_t off = 0;
    EXPECT_TRUE(MapLogicalSector(rlRaid5, plLeftSymmetric, 4, 1024, g * 200 * 8, slot, off));
    Put_Superblock(*m.owned[slotToDrive[slot]], 64 + off, g);
  }
  Put_Superblock(*m.owned[2], 64 + 2, 0);  // the primary, in the array's first sectors
  return m;
}

TEST(SuperblockSparse, ScanOfARaid5GivesItsLayout) {
  auto m = Raid5_Members(12000);
  std::vector<std::string> log;
  bool cancelled = true;
  auto items = Scan_Superblocks(m.drives, 0, 100000000, [&](const std::string& s) { log.push_back(s); }, nullptr,
                                cancelled);
  EXPECT_FALSE(cancelled);
  ASSERT_EQ(items.size(), 16u);
  EXPECT_EQ(log.size(), 16u);
  // Sector-major: the primary at member sector 66 first, then group 1's copy at 640.
  EXPECT_EQ(log[0].rfind("EXT superblock on drive 2, sector 66, Group 0, 25600 sectors", 0), 0u) << log[0];
  EXPECT_EQ(log[1].rfind("EXT superblock on drive 0, sector 640, Group 1(=>-960), ", 0), 0u) << log[1];
  Sort_Superblock_Items(items);
  auto groups = Group_Superblock_Items(items);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(Hits_To_Raid_Text(groups[0].Items, 4),
            "VALID, RAID-5, Left-Sym, BS=1024, ORDER=(2-0-3-1), OFFSETS=(64-64-64-64)");
  // The member count is what was scanned: with three drives no layout fits.
  EXPECT_EQ(Hits_To_Raid_Text(groups[0].Items, 3).rfind("INVALID", 0), 0u);
}

// The same backup copy found twice at one place of one member can be data on exactly one member
// under no order, so every walk of every layout of 16 members would run to its end: the solver
// stops at its work limit, and the answer says so.
TEST(SuperblockSparse, HostileFindingsEndAtTheSolversWorkLimitAndSaySo) {
  const TSuperblockSparseItem copy{32768, 1, 32768, 8, 4096, 0, 4096, 1, 0};
  EXPECT_EQ(Hits_To_Raid_Text({copy, copy}, 16),
            "INVALID, RAID-0, Left-Sym, BS=0, ORDER=(), OFFSETS=()\n"
            "The search reached its work limit before it had tried every layout.");
}

TEST(SuperblockSparse, ScanStopsAtTheSmallestDriveAndSkipsUnreadableSectors) {
  auto m = Raid5_Members(12000);
  m.owned[1]->Set_Size(6000);
  EXPECT_EQ(Superblock_Scan_End(m.drives, 100000000), 5999);
  EXPECT_EQ(Superblock_Scan_End(m.drives, 500), 500);
  m.owned[2]->Set_Read_Error(66, 23);
  test::ScriptedUi ui;
  ui.Answer(mrIgnore);  // the drive's I/O error prompt: the sector is skipped
  std::vector<int64_t> polled;
  bool cancelled = false;
  auto items = Scan_Superblocks(m.drives, 0, 100000000, nullptr, [&](int64_t j) {
    polled.push_back(j);
    return false;
  }, cancelled);
  EXPECT_EQ(polled.back(), 5999);
  EXPECT_FALSE(items.empty());
  for (const auto& it : items) EXPECT_LE(it.LocalSectorNo, 5999);
  for (const auto& it : items) EXPECT_NE(it.GroupNo, 0);  // the primary's sector is unreadable
}

TEST(SuperblockSparse, ACancelledScanAnswersWhatItFound) {
  auto m = Raid5_Members(12000);
  bool cancelled = false;
  auto items = Scan_Superblocks(m.drives, 0, 100000, nullptr, [](int64_t j) { return j == 70; }, cancelled);
  EXPECT_TRUE(cancelled);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].GroupNo, 0);
  EXPECT_EQ(items[0].LocalSectorNo, 66);
}

}  // namespace
}  // namespace rq
