// What the array read meets on members with bad sectors: the member's own I/O error question,
// the sector rebuilt from parity whatever the answer, the ranges logged per member, the
// unrecoverable sectors counted and placed, and a short member counted as missing past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "support/mem_drive.h"
#include "support/random_members.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::MemDrive;

class ReadTally : public test::RaidReadTest {
 protected:
  // n members of `sectors` random sectors; for RAID-5 the last member is the XOR of the others.
  // Members keep the drive model's I/O error handler, as an opened member does.
  void Make_Members(uint8_t type, int n, int64_t sectors, int32_t b) {
    test::Put_Random_Members(type, n, sectors, b, rot_backward, 7);
    for (int m = 1; m <= n; ++m) Member(m).Set_Name("M" + std::to_string(m) + ":");
  }
  // Every array sector as it reads now.
  std::vector<std::vector<uint8_t>> Read_All() {
    std::vector<std::vector<uint8_t>> all;
    for (int64_t s = 0; s < Raid_Data_Sectors(); ++s) {
      const uint8_t* p = ReadRaidSector(s, false);
      all.emplace_back(p ? std::vector<uint8_t>(p, p + 512) : std::vector<uint8_t>());
    }
    return all;
  }
  int Logged(const std::string& part) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
  // The array sector that member m's sector ms holds (RAID type and parameters as set).
  static int64_t Array_Sector_Of(int32_t m, int64_t ms) {
    for (int64_t s = 0;; ++s) {
      int32_t mm = 0;
      int64_t mms = 0;
      MapRaidAddress(CurRaidType, CurNoDrives, s, CurBlockSize, CurRotation, mm, mms);
      if (mm == m && mms == ms) return s;
    }
  }
};

TEST_F(ReadTally, BadRaid5SectorIsAskedAboutRebuiltWhateverTheAnswerAndLoggedAsAMemberRange) {
  for (int answer : {mrIgnore, mrAll, mrCancel}) {
    SCOPED_TRACE(answer);
    log.clear();
    Make_Members(kRaidType5, 3, 64, 4);
    const auto good = Read_All();
    for (int m = 1; m <= 3; ++m) CurDrives[m]->Clear_Cache();
    Member(2).Set_Read_Error(9, 23);
    Member(2).Set_Read_Error(10, 23);
    Reset_Raid_Read_Tally();
    test::ScriptedUi ui;
    ui.Answer(answer);
    if (answer == mrIgnore) ui.Answer(mrIgnore);  // asked again for the second sector
    const auto now = Read_All();
    // Ignore must not hand on the bytes of a failed read: the sectors come from parity.
    EXPECT_EQ(now, good);
    ASSERT_GE(ui.Calls().size(), 1u);
    EXPECT_NE(ui.Calls()[0].Text.find("sector 9 on"), std::string::npos) << ui.Calls()[0].Text;
    Close_Raid_Read_Tally();
    EXPECT_EQ(Raid_Read_Tally().Rebuilt, 2);
    EXPECT_EQ(Raid_Read_Tally().Unrecoverable, 0);
    EXPECT_EQ(Raid_Read_Tally().Cancelled, answer == mrCancel);
    EXPECT_EQ(Logged("Member 2 (M2:): sectors 9 to 10 unreadable"), 1);
  }
}

TEST_F(ReadTally, SectorsThatNeitherReadNorRebuildAreCountedAsRanges) {
  struct Case {
    uint8_t type;
    std::vector<std::pair<int, int64_t>> bad;  // member, member sector
    int64_t unrecoverable;
  };
  const Case cases[] = {
      {kRaidType5, {{1, 5}, {3, 5}}, 2},          // two members bad in one row: neither is rebuilt
      {kRaidType5, {{1, 5}, {3, 6}}, 0},          // different rows: both rebuilt
      {kRaidType0, {{2, 5}, {2, 6}, {1, 30}}, 3},  // no parity: every bad sector is lost
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.type) << " " << c.unrecoverable);
    log.clear();
    Make_Members(c.type, 3, 64, 4);
    const auto good = Read_All();
    for (int m = 1; m <= 3; ++m) CurDrives[m]->Replace_IoErrorHandler(nullptr);
    for (int m = 1; m <= 3; ++m) CurDrives[m]->Clear_Cache();
    for (auto [m, ms] : c.bad) Member(m).Set_Read_Error(ms, 23);
    Reset_Raid_Read_Tally();
    const auto now = Read_All();
    const TRaidReadTally& t = Raid_Read_Tally();
    EXPECT_EQ(t.Unrecoverable, c.unrecoverable);
    EXPECT_EQ(t.Rebuilt, c.type == kRaidType5 ? static_cast<int64_t>(c.bad.size()) - c.unrecoverable : 0);
    int64_t in_ranges = 0;
    for (const TRaidSectorRange& g : t.Ranges) {
      in_ranges += g.Count;
      for (int64_t s = g.First; s < g.First + g.Count; ++s)
        EXPECT_NE(now[static_cast<size_t>(s)], good[static_cast<size_t>(s)]) << s;
    }
    EXPECT_EQ(in_ranges, c.unrecoverable);
    if (c.type == kRaidType0) {
      // Member 2's sectors 5 and 6 lie in one block: one range of two array sectors.
      ASSERT_EQ(t.Ranges.size(), 2u);
      EXPECT_EQ(t.Ranges[0].First, Array_Sector_Of(2, 5));
      EXPECT_EQ(t.Ranges[0].Count, 2);
      EXPECT_EQ(t.Ranges[1].First, Array_Sector_Of(1, 30));
    }
  }
}

TEST_F(ReadTally, MissingMemberIsExpectedAndCountsNothing) {
  Make_Members(kRaidType5, 4, 64, 8);
  const auto good = Read_All();
  CurDrives.Set(3, nullptr);
  Reset_Raid_Read_Tally();
  EXPECT_EQ(Read_All(), good);
  Close_Raid_Read_Tally();
  EXPECT_EQ(Raid_Read_Tally().Rebuilt, 0);
  EXPECT_EQ(Raid_Read_Tally().Unrecoverable, 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(ReadTally, ShortMemberCountsAsMissingPastItsEnd) {
  Make_Members(kRaidType5, 3, 64, 4);
  const auto good = Read_All();
  ASSERT_EQ(good.size(), 128u);
  auto cut = std::make_unique<MemDrive>(40);  // member 2 truncated: its last 24 sectors are gone
  std::memcpy(cut->Raw(0), Member(2).Raw(0), 40 * 512);
  CurDrives.Set(2, std::move(cut));
  EXPECT_EQ(Raid_Data_Sectors(), 80);  // shortened, as the user is told at Open
  CurShortMembers = 1u << 1;
  EXPECT_EQ(Raid_Data_Sectors(), 128);
  Reset_Raid_Read_Tally();
  EXPECT_EQ(Read_All(), good);  // past its end member 2 is rebuilt from parity
  Close_Raid_Read_Tally();
  EXPECT_EQ(Raid_Read_Tally().Rebuilt, 0);
  EXPECT_EQ(Raid_Read_Tally().Unrecoverable, 0);
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace rq
