// Array reads in the orders real callers use: sequential runs across block and cache-run borders,
// backward walks and jumps, and parameter changes in the middle of a block. Every answer is
// checked against the member bytes at the place MapRaidAddress names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/process.h"
#include "support/mem_drive.h"
#include "support/random_members.h"

namespace rq {
namespace {

using test::MemDrive;

class SequentialReads : public test::RaidReadTest {
 protected:
  // n members of random bytes; for RAID-5 every row is consistent whatever the rotation.
  void Make_Members(uint8_t type, int n, int64_t sectors, int32_t b, TRotation rot) {
    test::Put_Random_Members(type, n, sectors, b, rot, 5);
    for (int m = 1; m <= n; ++m) CurDrives[m]->Replace_IoErrorHandler(nullptr);
  }

  // The bytes array sector s must read as with the current parameters (from the member itself,
  // or for a missing RAID-5 member the XOR of the others at the same place; zeros past the
  // smallest member).
  std::vector<uint8_t> Expected(int64_t s) {
    int32_t m = 0;
    int64_t ms = 0;
    EXPECT_TRUE(MapRaidAddress(CurRaidType, CurNoDrives, s, CurBlockSize, CurRotation, m, ms));
    std::vector<uint8_t> out(512, 0);
    if (ms >= Min_Member_Sectors()) return out;  // the ragged end of the last row
    if (CurDrives[m]) {
      std::memcpy(out.data(), Member(m).Raw(CurRaidStart + ms), 512);
      return out;
    }
    for (int o = 1; o <= CurNoDrives; ++o)
      if (o != m)
        for (int k = 0; k < 512; ++k) out[k] ^= Member(o).Raw(CurRaidStart + ms)[k];
    return out;
  }
  ::testing::AssertionResult Reads_As_Expected(int64_t s) {
    const uint8_t* p = ReadRaidSector(s, false);
    if (!p) return ::testing::AssertionFailure() << "no data for sector " << s;
    if (std::memcmp(p, Expected(s).data(), 512) != 0) return ::testing::AssertionFailure() << "sector " << s;
    return ::testing::AssertionSuccess();
  }
};

TEST_F(SequentialReads, EveryReadingOrderGivesTheMappedBytes) {
  struct Case {
    uint8_t type;
    int n;
    int32_t b;
    TRotation rot;
    int missing;
  };
  // Block sizes below, at and above a cache run of 64 sectors, and ones not dividing it.
  const Case cases[] = {
      {kRaidType5, 4, 128, rot_backdd, 0}, {kRaidType5, 4, 128, rot_backdd, 2}, {kRaidType5, 3, 48, rot_forward, 0},
      {kRaidType5, 5, 24, rot_backward, 5}, {kRaidType0, 3, 100, rot_forward, 0}, {kRaidType5, 3, 1, rot_forward, 1},
  };
  for (const Case& c : cases) {
    Make_Members(c.type, c.n, 400, c.b, c.rot);
    if (c.missing) CurDrives.Set(c.missing, nullptr);
    CurRaidStart = 3;  // every member sector counts from the start
    const int64_t len = Raid_Data_Sectors();
    ASSERT_GT(len, 0);
    SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " n " << c.n << " b " << c.b << " missing "
                                      << c.missing);
    for (int64_t s = 0; s < len; ++s) ASSERT_TRUE(Reads_As_Expected(s)) << "forward";
    for (int64_t s = len - 1; s >= 0; --s) ASSERT_TRUE(Reads_As_Expected(s)) << "backward";
    std::mt19937 rng(9);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(Reads_As_Expected(static_cast<int64_t>(rng() % len))) << "jumps";
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(SequentialReads, AParameterChangeInsideABlockTakesEffectAtTheNextRead) {
  struct Change {
    const char* what;
    void (*apply)();
  };
  const Change changes[] = {
      {"rotation", [] { CurRotation = rot_forward; }},
      {"block size", [] { CurBlockSize = 32; }},
      {"member count", [] { CurNoDrives = 3; }},
      {"type", [] { CurRaidType = kRaidType0; }},
      {"start", [] { CurRaidStart = 7; }},
  };
  for (const Change& c : changes) {
    Make_Members(kRaidType5, 4, 200, 16, rot_backdd);
    ASSERT_TRUE(Reads_As_Expected(64));  // the first sector of a block
    c.apply();
    EXPECT_TRUE(Reads_As_Expected(65)) << c.what;
    EXPECT_TRUE(Reads_As_Expected(66)) << c.what;
  }
}

TEST_F(SequentialReads, AnUnreadableSectorInsideARunIsRebuiltAndItsNeighboursReadDirectly) {
  Make_Members(kRaidType5, 4, 300, 128, rot_backdd);
  // Member sectors 100 of member 1 and 63/64 (either side of a cache-run border) of member 3.
  Member(1).Set_Read_Error(100, 23);
  Member(3).Set_Read_Error(63, 1117);
  Member(3).Set_Read_Error(64, 23);
  const int64_t len = Raid_Data_Sectors();
  for (int64_t s = 0; s < len; ++s) ASSERT_TRUE(Reads_As_Expected(s));
  for (int64_t s = len - 1; s >= 0; --s) ASSERT_TRUE(Reads_As_Expected(s));
  // The same sectors on two members at once cannot be rebuilt: zeros and one log line each.
  Member(2).Set_Read_Error(100, 23);
  CurDrives[2]->Clear_Cache();
  log.clear();
  for (int64_t s = 0; s < len; ++s) {
    int32_t m = 0;
    int64_t ms = 0;
    MapRaidAddress(kRaidType5, 4, s, 128, rot_backdd, m, ms);
    const uint8_t* p = ReadRaidSector(s, false);
    if (ms == 100 && (m == 1 || m == 2))
      EXPECT_TRUE(std::all_of(p, p + 512, [](uint8_t v) { return v == 0; })) << s;
    else
      EXPECT_TRUE(Reads_As_Expected(s));
  }
  EXPECT_EQ(log.size(), 2u);
}

// The array read must leave every member's cache as plain Get_Read_Ptr calls for the same member
// sectors would: same device transfers, also with other readers of a member in between.
TEST_F(SequentialReads, MemberCachesSeeTheSameTransfersAsPlainSectorReads) {
  auto script = [this](bool through_array) {
    Make_Members(kRaidType5, 4, 300, 16, rot_backdd);
    for (int64_t s = 0; s < 800; ++s) {
      if (through_array) {
        ReadRaidSector(s, s % 97 == 0);
      } else {
        int32_t m = 0;
        int64_t ms = 0;
        MapRaidAddress(kRaidType5, 4, s, 16, rot_backdd, m, ms);
        uint16_t err = 0;
        CurDrives[m]->Get_Read_Ptr(ms, err);
        if (s % 97 == 0)  // verify reads the other members' sectors too
          for (int o = 1; o <= 4; ++o)
            if (o != m) CurDrives[o]->Get_Read_Ptr(ms, err);
      }
      uint16_t err = 0;
      if (s % 7 == 0) CurDrives[s % 4 + 1]->Get_Read_Ptr(299 - s / 7, err);  // other readers of the members
      if (s % 131 == 0) CurDrives[3]->Clear_Cache();
    }
    std::vector<std::vector<std::pair<int64_t, int32_t>>> reads;
    for (int m = 1; m <= 4; ++m) {
      reads.emplace_back();
      for (const auto& t : Member(m).Reads) reads.back().emplace_back(t.LBA, t.Count);
    }
    return reads;
  };
  const auto plain = script(false);
  const auto array = script(true);
  EXPECT_EQ(array, plain);
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace rq
