// The array-to-member mapping, checked against hand-written layouts (which member holds each
// data block of a row) rather than against a second copy of the formulas.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/process.h"
#include "analysis/recovery.h"

namespace rq {
namespace {

// One expected layout. For each row of the repeating table it lists the member holding each data
// block; the member missing from a RAID-5 row holds that row's parity.
struct Layout {
  uint8_t type;
  int32_t n;
  TRotation rot;
  // rows[r] = members holding data blocks 1..d of row r; the table repeats every rows.size() rows.
  std::vector<std::vector<int32_t>> rows;
};

const Layout kLayouts[] = {
    {kRaidType5, 3, rot_forward, {{2, 3}, {1, 3}, {1, 2}}},
    {kRaidType5, 3, rot_backward, {{1, 2}, {1, 3}, {2, 3}}},
    {kRaidType5, 3, rot_backdd, {{1, 2}, {3, 1}, {2, 3}}},
    {kRaidType5, 4, rot_forward, {{2, 3, 4}, {1, 3, 4}, {1, 2, 4}, {1, 2, 3}}},
    {kRaidType5, 4, rot_backward, {{1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}}},
    {kRaidType5, 4, rot_backdd, {{1, 2, 3}, {4, 1, 2}, {3, 4, 1}, {2, 3, 4}}},
    {kRaidType5, 5, rot_forward, {{2, 3, 4, 5}, {1, 3, 4, 5}, {1, 2, 4, 5}, {1, 2, 3, 5}, {1, 2, 3, 4}}},
    {kRaidType5, 5, rot_backward, {{1, 2, 3, 4}, {1, 2, 3, 5}, {1, 2, 4, 5}, {1, 3, 4, 5}, {2, 3, 4, 5}}},
    {kRaidType5, 5, rot_backdd, {{1, 2, 3, 4}, {5, 1, 2, 3}, {4, 5, 1, 2}, {3, 4, 5, 1}, {2, 3, 4, 5}}},
    {kRaidType0, 2, rot_forward, {{1, 2}}},
    {kRaidType0, 3, rot_backdd, {{1, 2, 3}}},  // the rotation means nothing for RAID-0
    {kRaidType0, 1, rot_forward, {{1}}},
};

// For each layout and block size b, walks 3 full table cycles plus one row. The expected place
// comes from the table alone: row = s/(d*b), block = (s%(d*b))/b, member sector = row*b + s%b.
// Example: n=3 forward, b=16, s=100 gives d=2, row 3, block 0, table row 0, member 2, member
// sector 52.
TEST(MapRaidAddress, FollowsTheLayoutTablesOverSeveralCycles) {
  for (const Layout& l : kLayouts) {
    for (int32_t b : {1, 3, 16}) {
      const int64_t d = static_cast<int64_t>(l.rows[0].size());
      const int64_t rows = 3 * static_cast<int64_t>(l.rows.size()) + 1;
      for (int64_t s = 0; s < rows * d * b; ++s) {
        const int64_t row = s / (d * b), block = (s % (d * b)) / b;
        // Seeded with -5 so that a call returning true without writing both outputs fails the
        // comparison.
        int32_t m = -5;
        int64_t ms = -5;
        ASSERT_TRUE(MapRaidAddress(l.type, l.n, s, b, l.rot, m, ms));
        ASSERT_EQ(m, l.rows[row % l.rows.size()][block]) << "n=" << l.n << " rot=" << int(l.rot) << " b=" << b << " s=" << s;
        ASSERT_EQ(ms, row * b + s % b) << "n=" << l.n << " b=" << b << " s=" << s;
      }
    }
  }
}

// Fixed cases, including sectors whose row number passes 32 bits. In the n=16, b=0x7FFFFFFF case
// the row width 15*b itself needs 64 bits.
TEST(MapRaidAddress, WorkedExamplesAndFarSectors) {
  struct Case {
    uint8_t type;
    int32_t n, b;
    TRotation rot;
    int64_t s;
    int32_t member;
    int64_t sector;
  };
  const Case cases[] = {
      {kRaidType5, 3, 16, rot_forward, 100, 2, 52},
      {kRaidType5, 3, 16, rot_forward, 32, 1, 16},
      {kRaidType5, 3, 16, rot_backward, 32, 1, 16},
      {kRaidType5, 3, 16, rot_backdd, 32, 3, 16},
      {kRaidType0, 2, 1, rot_forward, 7, 2, 3},
      {kRaidType0, 2, 1, rot_forward, 8, 1, 4},
      // Rows far beyond 32 bits of sectors, and a block size whose row width needs 64 bits.
      {kRaidType5, 4, 128, rot_forward, 3 * 128 * 5'000'000'000LL + 130, 3, 128 * 5'000'000'000LL + 2},
      {kRaidType0, 16, 0x40000000, rot_forward, 0x40000000LL * 15 + 9, 16, 9},
      {kRaidType5, 16, 0x7FFFFFFF, rot_backward, 0x7FFFFFFFLL * 15 + 1, 1, 0x7FFFFFFFLL + 1},
  };
  for (const Case& c : cases) {
    int32_t m = 0;
    int64_t ms = 0;
    ASSERT_TRUE(MapRaidAddress(c.type, c.n, c.s, c.b, c.rot, m, ms)) << c.s;
    EXPECT_EQ(m, c.member) << c.s;
    EXPECT_EQ(ms, c.sector) << c.s;
  }
}

// A block size of zero or below, too few members for the type (RAID-5 below 2, RAID-0 below 1) or
// a negative sector must return false. The outputs must then be reset to member 0 and sector -1,
// which the 7s seeded below detect.
TEST(MapRaidAddress, RefusesParametersThatLeaveNothingToDivide) {
  struct Case {
    uint8_t type;
    int32_t n, b;
    int64_t s;
  };
  const Case cases[] = {
      {kRaidType5, 3, 0, 10}, {kRaidType5, 3, -16, 10}, {kRaidType5, 1, 16, 10}, {kRaidType5, 0, 16, 0},
      {kRaidType0, 0, 16, 10}, {kRaidType0, -2, 16, 10}, {kRaidType5, 3, 16, -1},
  };
  for (const Case& c : cases) {
    int32_t m = 7;
    int64_t ms = 7;
    EXPECT_FALSE(MapRaidAddress(c.type, c.n, c.s, c.b, rot_forward, m, ms)) << c.n << " " << c.b;
    EXPECT_EQ(m, 0);
    EXPECT_EQ(ms, -1);
  }
}

// RAID-5 gives up one member to parity (5 members, 4 data) while RAID-0 counts all 5.
// Reset_Recovery must restore 3 members, block 16, forward rotation, log cap 1000 and a
// slot-to-index map of i-1.
TEST(DataDriveCount, ParityMemberDoesNotCount) {
  Reset_Recovery();
  CurNoDrives = 5;
  EXPECT_EQ(Data_Drive_Count(), 4);
  CurRaidType = kRaidType0;
  EXPECT_EQ(Data_Drive_Count(), 5);
  Reset_Recovery();
  EXPECT_EQ(CurNoDrives, 3);
  EXPECT_EQ(CurBlockSize, 16);
  EXPECT_EQ(CurRotation, rot_forward);
  EXPECT_EQ(CurLogLimit, 1000);
  EXPECT_EQ(CurDriveIndex[1], 0);
  EXPECT_EQ(CurDriveIndex[16], 15);
}

}  // namespace
}  // namespace rq
