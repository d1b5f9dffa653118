// The array read: missing and unreadable members, verify by parity, the smallest member's end,
// the capped log. Layout facts come from the n = 3 layout table (parity of row 0 on member 1
// forward, on member 3 backward), not from the program's mapping.
#include <gtest/gtest.h>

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

class RaidReads : public test::RaidReadTest {
 protected:
  // Puts n members of `sectors` sectors of random bytes in place; for RAID-5 the last member
  // is the XOR of the others, so every row is consistent whatever the rotation.
  void Make_Members(uint8_t type, int n, int64_t sectors, int32_t b, TRotation rot = rot_forward) {
    test::Put_Random_Members(type, n, sectors, b, rot, 42);
    for (int m = 1; m <= n; ++m) CurDrives[m]->Replace_IoErrorHandler(nullptr);
  }
  static bool Is_Zero(const uint8_t* p) {
    for (int i = 0; i < 512; ++i)
      if (p[i]) return false;
    return true;
  }
};

TEST_F(RaidReads, DataSectorsReadFromTheMemberTheLayoutNames) {
  struct Case {
    TRotation rot;
    int64_t s;
    int member;
    int64_t ms;
  };
  const Case cases[] = {
      {rot_forward, 0, 2, 0},   {rot_forward, 15, 2, 15},  {rot_forward, 16, 3, 0},
      {rot_forward, 32, 1, 16}, {rot_backward, 5, 1, 5},   {rot_backward, 32, 1, 16},
      {rot_backdd, 32, 3, 16},  {rot_backdd, 100, 1, 52},  {rot_forward, 100, 2, 52},
  };
  for (const Case& c : cases) {
    Make_Members(kRaidType5, 3, 64, 16, c.rot);
    const uint8_t* p = ReadRaidSector(c.s, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, Member(c.member).Raw(c.ms), 512), 0) << "rot " << int(c.rot) << " s " << c.s;
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(RaidReads, MissingOrUnreadableRaid5MemberIsRebuiltByXor) {
  Make_Members(kRaidType5, 4, 96, 8, rot_backdd);
  std::vector<std::vector<uint8_t>> whole;
  for (int64_t s = 0; s < 96 * 3; ++s) {
    const uint8_t* p = ReadRaidSector(s, false);
    whole.emplace_back(p, p + 512);
  }
  Member(3).Set_Read_Error(40, 23);  // unreadable sector on member 3
  CurDrives[3]->Clear_Cache();
  for (int64_t s = 0; s < 96 * 3; ++s)
    ASSERT_EQ(std::memcmp(ReadRaidSector(s, false), whole[s].data(), 512), 0) << "bad sector, s " << s;
  CurDrives.Set(2, nullptr);  // member 2 missing
  CurDrives[3]->Clear_Cache();
  Member(3).Set_Read_Error(40, 0);
  for (int64_t s = 0; s < 96 * 3; ++s)
    ASSERT_EQ(std::memcmp(ReadRaidSector(s, false), whole[s].data(), 512), 0) << "missing member, s " << s;
  EXPECT_TRUE(log.empty());
}

TEST_F(RaidReads, TwoMembersMissingReadZerosAndTheLogIsCapped) {
  test::ScriptedUi ui;
  Make_Members(kRaidType5, 3, 1000, 1, rot_forward);
  CurDrives.Set(1, nullptr);
  CurDrives.Set(2, nullptr);
  // With b = 1 forward, 4 of every 6 array sectors lie on member 1 or 2.
  ui.Answer(mrNo);
  int64_t failed = 0;
  for (int64_t s = 0; s < 1800; ++s) {
    const uint8_t* p = ReadRaidSector(s, false);
    ASSERT_NE(p, nullptr);
    int32_t m = 0;
    int64_t ms = 0;
    MapRaidAddress(kRaidType5, 3, s, 1, rot_forward, m, ms);
    if (m != 3) {
      EXPECT_TRUE(Is_Zero(p)) << s;
      ++failed;
      if (failed == 1) {
        EXPECT_EQ(log.at(0), "  Recovery mode FAILED for global sector " + std::to_string(s) + "...");
      }
      if (failed == 999) {
        EXPECT_TRUE(ui.Calls().empty());
      }
      if (failed == 1000) {
        EXPECT_EQ(ui.Calls().size(), 1u);
      }
    } else {
      EXPECT_EQ(std::memcmp(p, Member(3).Raw(ms), 512), 0) << s;
    }
  }
  EXPECT_GT(failed, 1000);
  EXPECT_EQ(CurLogLimit, 10000);
  EXPECT_EQ(CurLogCount, failed);
  EXPECT_EQ(log.size(), static_cast<size_t>(failed));
}

TEST_F(RaidReads, VerifyFlagsEverySectorOfTheRowWithABadParityByte) {
  Make_Members(kRaidType5, 3, 64, 16, rot_forward);
  for (int64_t s = 0; s < 2 * 32 * 2; ++s) ReadRaidSector(s, true);
  EXPECT_TRUE(log.empty()) << log.front();
  // Row 0's parity lies on member 1 (forward); flip a byte of its sector 5.
  Member(1).Raw(5)[100] ^= 0x40;
  CurDrives[1]->Clear_Cache();
  for (int64_t s = 0; s < 64; ++s) {
    int32_t m = 0;
    int64_t ms = 0;
    MapRaidAddress(kRaidType5, 3, s, 16, rot_forward, m, ms);
    const uint8_t* p = ReadRaidSector(s, true);
    EXPECT_EQ(std::memcmp(p, Member(m).Raw(ms), 512), 0) << "member data answered, s " << s;
  }
  EXPECT_EQ(log, (std::vector<std::string>{"Could not verify global sector 5...", "Could not verify global sector 21..."}));
}

TEST_F(RaidReads, Raid0UnreadableSectorAnswersNothing) {
  Make_Members(kRaidType0, 2, 10, 1);
  CurDrives.Set(2, nullptr);
  EXPECT_EQ(std::memcmp(ReadRaidSector(4, true), Member(1).Raw(2), 512), 0);
  EXPECT_EQ(ReadRaidSector(5, false), nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"  Could not read global sector 5"});
}

TEST_F(RaidReads, SectorsFromTheSmallestMembersEndReadAsZeros) {
  Make_Members(kRaidType5, 3, 40, 4, rot_backward);
  Member(2).Set_Size(30);
  CurRaidStart = 6;  // every member sector is counted from the start
  CurDrives.Set(1, std::make_unique<MemDrive>(40));  // a fresh member bumps the set
  Member(1).Set_Size(40);
  ASSERT_EQ(Min_Member_Sectors(), 24);
  EXPECT_EQ(Raid_Data_Sectors(), 48);
  // Member sector 23 (row 5, last sector of its block) is still read, 24 is not.
  int64_t last = -1, first_zero = -1;
  for (int64_t s = 0; s < 60; ++s) {
    int32_t m = 0;
    int64_t ms = 0;
    MapRaidAddress(kRaidType5, 3, s, 4, rot_backward, m, ms);
    const uint8_t* p = ReadRaidSector(s, false);
    if (ms == 23) {
      last = s;
      EXPECT_EQ(std::memcmp(p, Member(m).Raw(ms + 6), 512), 0) << s;
    }
    if (ms == 24) {
      first_zero = s;
      EXPECT_TRUE(Is_Zero(p)) << s;
    }
  }
  EXPECT_GE(last, 0);
  EXPECT_GE(first_zero, 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(RaidReads, LengthsAtTheEdges) {
  struct Case {
    uint8_t type;
    int n, b;
    int64_t start;
    int32_t open;
    int64_t min, len;
  };
  const Case cases[] = {
      {kRaidType5, 3, 16, 0, 3, 100, 200},
      {kRaidType0, 3, 16, 10, 3, 90, 270},
      {kRaidType5, 3, 16, 0, 0, 100, 0},     // nothing opened
      {kRaidType5, 3, 16, 150, 3, -50, 0},   // start beyond the members: never negative
      {kRaidType5, 3, 0, 0, 3, 100, 0},      // a block size that cannot be mapped
  };
  for (const Case& c : cases) {
    Make_Members(c.type, c.n, 100, 16);
    CurBlockSize = c.b;
    CurRaidStart = c.start;
    CurOpenCount = c.open;
    EXPECT_EQ(Min_Member_Sectors(), c.min);
    EXPECT_EQ(Raid_Data_Sectors(), c.len) << int(c.type) << " " << c.start;
  }
  // With the start beyond the members every sector reads as zeros, quietly.
  CurBlockSize = 16;
  CurRaidStart = 150;
  EXPECT_TRUE(Is_Zero(ReadRaidSector(0, true)));
  CurDrives.Clear();
  EXPECT_EQ(Min_Member_Sectors(), INT64_MAX);
  EXPECT_TRUE(log.empty());
}

TEST_F(RaidReads, MembersBeyondTheSixteenSlotsCountAsMissing) {
  Make_Members(kRaidType0, 16, 4, 1);
  CurNoDrives = 18;  // a count the rows cannot hold
  EXPECT_EQ(std::memcmp(ReadRaidSector(15, false), Member(16).Raw(0), 512), 0);
  EXPECT_EQ(ReadRaidSector(16, false), nullptr);
  EXPECT_EQ(ReadRaidSector(17, false), nullptr);
  CurRaidType = kRaidType5;
  EXPECT_TRUE(Is_Zero(ReadRaidSector(16, false)));  // no XOR partner past slot 16
  EXPECT_EQ(log.size(), 3u);
}

}  // namespace
}  // namespace rq
