// The member sector map: known layouts, refusals, and that every layout is a bijection between
// the data sectors of the members and the array sectors.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "drives/lldrive_raid.h"

namespace rq::test {
namespace {

struct MapCase {
  const char* name;
  int32_t type, sub, n, drive;
  int64_t sector;
  int32_t bs, rot;
  int64_t want;  // -1: not mapped
  const char* status;
};

const MapCase kMapCases[] = {
    // RAID-5, three members, blocks of 16, default rotation: row 0 has its parity on member 2.
    {"r5_parity_row0", 5, 0, 3, 2, 0, 16, 0, -1, kMapParityDrive},
    {"r5_parity_row0_end", 5, 0, 3, 2, 15, 16, 0, -1, kMapParityDrive},
    {"r5_m0_first", 5, 0, 3, 0, 0, 16, 0, 0, kMapOk},
    {"r5_m0_last", 5, 0, 3, 0, 15, 16, 0, 15, kMapOk},
    {"r5_m1_first", 5, 0, 3, 1, 0, 16, 0, 16, kMapOk},
    {"r5_m1_last", 5, 0, 3, 1, 15, 16, 0, 31, kMapOk},
    // The worked example: member sector 20 is row 1, offset 4, parity on member 1.
    {"r5_example_m0", 5, 0, 3, 0, 20, 16, 0, 36, kMapOk},
    {"r5_example_m2", 5, 0, 3, 2, 20, 16, 0, 52, kMapOk},
    {"r5_example_m1", 5, 0, 3, 1, 20, 16, 0, -1, kMapParityDrive},
    // Rotation 3: parity of row 0 on member 0, data from member 0 on.
    {"rot3_m0_parity", 5, 0, 3, 0, 0, 16, 3, -1, kMapParityDrive},
    {"rot3_m1", 5, 0, 3, 1, 0, 16, 3, 0, kMapOk},
    {"rot3_m2", 5, 0, 3, 2, 0, 16, 3, 16, kMapOk},
    // Rotation 2, row 1 (parity member 1): data begins on member 2 and continues on member 0.
    {"rot2_row1_m2", 5, 0, 3, 2, 16, 16, 2, 32, kMapOk},
    {"rot2_row1_m2_end", 5, 0, 3, 2, 31, 16, 2, 47, kMapOk},
    {"rot2_row1_m0", 5, 0, 3, 0, 16, 16, 2, 48, kMapOk},
    {"rot2_row1_m1", 5, 0, 3, 1, 16, 16, 2, -1, kMapParityDrive},
    // Rotation 4, row 0: parity on member 0, data begins on member 1.
    {"rot4_row0_m1", 5, 0, 3, 1, 0, 16, 4, 0, kMapOk},
    {"rot4_row0_m2", 5, 0, 3, 2, 0, 16, 4, 16, kMapOk},
    // RAID-6, four members: row 0 has P on member 3 and Q on member 0.
    {"r6_row0_m3", 6, 0, 4, 3, 0, 16, 0, -1, kMapParityDrive},
    {"r6_row0_m0", 6, 0, 4, 0, 0, 16, 0, -1, kMapParityDrive},
    {"r6_row0_m1", 6, 0, 4, 1, 0, 16, 0, 0, kMapOk},
    {"r6_row0_m2", 6, 0, 4, 2, 0, 16, 0, 16, kMapOk},
    {"r6_row1_m0", 6, 0, 4, 0, 16, 16, 0, 32, kMapOk},
    {"r6_rot4_row0_m2", 6, 0, 4, 2, 0, 16, 4, 0, kMapOk},
    // Striping and mirror.
    {"r0_m2", 0, 0, 3, 2, 5, 16, 0, 37, kMapOk},
    {"r0_row1_m1", 0, 0, 3, 1, 17, 16, 0, 65, kMapOk},
    {"mirror", 1, 0, 2, 1, 12345, 16, 0, 12345, kMapOk},
    {"mirror_needs_no_block_size", 1, 0, 2, 0, 7, 0, 0, 7, kMapOk},
    // Sub-blocks of 32 / 16 = 2 sectors interleaved over the two data members of a row.
    {"sub_m0", 5, 1, 3, 0, 5, 32, 0, 9, kMapOk},
    {"sub_m1", 5, 1, 3, 1, 5, 32, 0, 11, kMapOk},
    {"sub_small_block_is_plain", 0, 1, 2, 1, 3, 8, 0, 11, kMapOk},
    // Refusals.
    {"drive_equals_count", 5, 0, 3, 3, 0, 16, 0, -1, kMapInvalidDrive},
    {"drive_negative", 0, 0, 3, -1, 0, 16, 0, -1, kMapInvalidDrive},
    {"block_size_zero", 5, 0, 3, 0, 0, 0, 0, -1, kMapInvalidBlockSize},
    {"block_size_negative", 0, 0, 3, 0, 40, -4, 0, -1, kMapInvalidBlockSize},
    // Far beyond every drive: saturates instead of wrapping round to a small sector.
    {"saturates", 0, 0, 3, 2, std::numeric_limits<int64_t>::max(), 1, 0, std::numeric_limits<int64_t>::max(),
     kMapOk},
};

class MemberMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(MemberMap, MapsAsExpected) {
  const MapCase& c = GetParam();
  int64_t got = 12;
  std::string status = "unset";
  const bool ok = Member_Sector_To_Raid_Sector(got, status, c.type, c.sub, c.n, c.drive, c.sector, c.bs, c.rot);
  EXPECT_EQ(ok, std::string(c.status) == kMapOk);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemberMap, ::testing::ValuesIn(kMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every layout must place each data sector of each member on a distinct array sector and cover
// the array without gaps; a slip in the walk over a row's data members breaks this.
TEST(MemberMapLayout, IsABijectionForEveryTypeAndRotation) {
  struct Shape {
    int32_t type, g;
  };
  for (const Shape s : {Shape{0, 0}, Shape{5, 1}, Shape{6, 2}})
    for (int32_t n = 3; n <= 5; ++n)
      for (int32_t rot = 0; rot <= 4; ++rot)
        for (const auto& [bs, sub] : {std::pair{1, 0}, std::pair{4, 0}, std::pair{32, 1}}) {
          SCOPED_TRACE(testing::Message() << "type " << s.type << " n " << n << " rot " << rot << " bs " << bs
                                          << " sub " << sub);
          const int64_t rows = 2 * n;
          std::set<int64_t> seen;
          int64_t parity = 0;
          for (int32_t d = 0; d < n; ++d)
            for (int64_t m = 0; m < rows * bs; ++m) {
              int64_t a = -1;
              std::string st;
              if (Member_Sector_To_Raid_Sector(a, st, s.type, sub, n, d, m, bs, rot))
                EXPECT_TRUE(seen.insert(a).second) << "array sector " << a << " twice";
              else {
                ++parity;
                EXPECT_EQ(st, kMapParityDrive);
              }
            }
          EXPECT_EQ(parity, s.g * rows * bs);
          ASSERT_FALSE(seen.empty());
          EXPECT_EQ(*seen.begin(), 0);
          EXPECT_EQ(*seen.rbegin(), rows * bs * (n - s.g) - 1);
        }
}

}  // namespace
}  // namespace rq::test
