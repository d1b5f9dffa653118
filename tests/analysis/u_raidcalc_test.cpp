// The RAID calculator checked against the independent striper, hand-worked layouts, round trips
// and the mapping report's text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "analysis/u_raidcalc.h"
#include "foundation/errdef.h"
#include "support/scratch_dir.h"
#include "support/stripe.h"

namespace rq {
namespace {

// Reads a whole file as bytes; each member image the striper writes is loaded through this.
std::vector<uint8_t> Read_All(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the 8-byte tag at the start of a member sector in host byte order, the same order Check
// writes it in; nothing bounds the sector, so it must lie inside the member.
uint64_t Tag_At(const std::vector<uint8_t>& member, int64_t sector) {
  uint64_t v = 0;
  std::memcpy(&v, member.data() + sector * 512, 8);
  return v;
}

TEST(RaidRotation, ConversionsBetweenTheThreeEncodings) {
  EXPECT_EQ(Calc_Code_Of_Rotation(rot_forward), rcForward);
  EXPECT_EQ(Calc_Code_Of_Rotation(rot_backward), rcBackward);
  EXPECT_EQ(Calc_Code_Of_Rotation(rot_backdd), rcBackDyn);
  struct Case { int32_t calc; std::optional<TRotation> model; int32_t view; };
  // rcNone and the unknown code 7 both fall back to backward rotation and view 1, while rcForDyn
  // has a view code (4) but no model rotation.
  const Case cases[] = {{rcNone, rot_backward, 1},  {rcBackward, rot_backward, 1}, {rcBackDyn, rot_backdd, 2},
                        {rcForward, rot_forward, 3}, {rcForDyn, std::nullopt, 4},    {7, rot_backward, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(Rotation_Of_Calc_Code(c.calc), c.model) << c.calc;
    EXPECT_EQ(Member_View_Code_Of_Calc_Code(c.calc), c.view) << c.calc;
  }
  for (TRotation r : {rot_forward, rot_backward, rot_backdd}) {
    EXPECT_EQ(Rotation_Of_Calc_Code(Calc_Code_Of_Rotation(r)), r);
    EXPECT_EQ(Member_View_Code_Of_Rotation(r), Calc_Code_Of_Rotation(r));
  }
}

// Cuts an image whose every sector carries its own number + 1 with the striper, then checks
// every member sector: a data sector holds the global sector the calculator names, a parity
// sector the XOR of its row's data tags; and every global sector is found where it maps.
class RaidCalcStriper : public ::testing::Test {
 protected:
  // Level is 0 or 5, n the member count, b the block size in sectors; rot is the striper's name
  // for the rotation and code the calculator's code for the same layout.
  void Check(int level, int n, int b, const char* rot, int32_t code) {
    SCOPED_TRACE(testing::Message() << "RAID-" << level << " n=" << n << " b=" << b << " " << rot);
    const int type = level == 0 ? kCalcRaid0 : kCalcRaid5;
    const int d = level == 0 ? n : n - 1;
    // A cycle is n stripes of d data blocks of b sectors: for RAID-5 with n=3 and b=4 that is
    // 3*2*4 = 24, so 48 sectors in all.
    const int64_t sectors = 2LL * n * d * b;  // two full cycles
    std::vector<uint8_t> image(static_cast<size_t>(sectors) * 512);
    for (int64_t s = 0; s < sectors; ++s) {
      // The tag is the sector number plus 1, so no data tag is zero.
      const uint64_t tag = static_cast<uint64_t>(s) + 1;
      std::memcpy(image.data() + s * 512, &tag, 8);
    }
    const std::string img = dir_.Put("in.img", image);
    const std::string prefix = dir_ / "m";
    const test::StripeArgs args{img, prefix, level, n, b, 0, rot, 0};
    // An empty result counts as failure, and the message then shows the striper command.
    ASSERT_FALSE(test::Stripe(args).empty()) << test::Stripe_Command(args);
    std::vector<std::vector<uint8_t>> m;
    // Member files are numbered from 1 but the calculator counts members from 0, so m[c] is file
    // c+1.
    for (int i = 1; i <= n; ++i) m.push_back(Read_All(prefix + std::to_string(i) + ".img"));
    // Every member is taken to be as long as member 0.
    const int64_t local_sectors = static_cast<int64_t>(m[0].size() / 512);
    for (int64_t L = 0; L < local_sectors; ++L) {
      uint64_t row_xor = 0;
      for (int c = 0; c < n; ++c) row_xor ^= Tag_At(m[c], L);
      for (int c = 0; c < n; ++c) {
        int64_t g = 0;
        std::string st;
        // A false result is accepted only as a parity sector.
        if (Local_To_Global(type, false, n, c, L, b, code, g, st)) {
          ASSERT_EQ(Tag_At(m[c], L), static_cast<uint64_t>(g) + 1) << "member " << c << " sector " << L;
        } else {
          ASSERT_EQ(st, kCalcParityDrive) << "member " << c << " sector " << L;
          // x ^ P equals P only when row_xor is zero, that is when the parity tag equals the XOR
          // of the row's data tags.
          ASSERT_EQ(row_xor ^ Tag_At(m[c], L), Tag_At(m[c], L)) << "parity " << c << " sector " << L;
        }
      }
    }
    // The reverse direction: each global sector of both cycles must carry its own tag where the
    // calculator places it.
    for (int64_t G = 0; G < sectors; ++G) {
      int32_t c = -1;
      int64_t L = -1;
      ASSERT_TRUE(Global_To_Local(type, false, n, G, b, code, c, L));
      ASSERT_EQ(Tag_At(m[c], L), static_cast<uint64_t>(G) + 1) << G;
    }
  }
  test::ScratchDir dir_;
};

TEST_F(RaidCalcStriper, Raid5EveryRotationMatchesTheStriper) {
  struct Rot { const char* name; int32_t code; };
  // rcNone runs against the striper's backward layout because the calculator reads rcNone as
  // backward; the striper's dynamic layout is paired with rcBackDyn.
  for (Rot r : {Rot{"forward", rcForward}, Rot{"backward", rcBackward}, Rot{"backward", rcNone},
                Rot{"dynamic", rcBackDyn}}) {
    for (int n = 3; n <= 5; ++n) Check(5, n, 4, r.name, r.code);
  }
}

TEST_F(RaidCalcStriper, Raid0MatchesTheStriper) {
  // RAID-0 has no parity, so any false from Local_To_Global would fail in Check's parity branch.
  for (int n = 2; n <= 4; ++n) Check(0, n, 3, "forward", rcNone);
}

// Hand-worked cases: (type, hp, n, b, rotation, global) -> (member from 0, local).
TEST(RaidCalc, HandWorkedLayouts) {
  struct Case { int32_t type; bool hp; int32_t n, b, rot; int64_t G; int32_t member; int64_t local; };
  // RAID-5, n=3, b=128, backward, G=256: a stripe holds 256 data sectors, so G is stripe 1, block
  // 0, offset 0; stripe 1's parity is on member 1, block 0 on member 0, local 1*128+0 = 128, and
  // dynamic moves block 0 past parity to member 2. RAID-0, n=3, b=4, G=13: block 3, offset 1,
  // member 3 mod 3 = 0, local 1*4+1 = 5. HP with b=512 uses 32-sector sub-blocks: globals 0-31 on
  // member 0, 32-63 on member 1, 64 back on member 0 at local 32.
  const Case cases[] = {
      {5, false, 3, 128, rcBackward, 0, 0, 0},     {5, false, 3, 128, rcBackward, 256, 0, 128},
      {5, false, 3, 128, rcBackward, 128, 1, 0},   {5, false, 3, 128, rcBackDyn, 256, 2, 128},
      {5, false, 3, 16, rcForward, 100, 1, 52},    {5, false, 4, 8, rcForDyn, 0, 1, 0},
      {5, false, 4, 8, rcForDyn, 24, 2, 8},        {5, false, 4, 8, rcForDyn, 16, 3, 0},
      {6, false, 4, 8, rcForward, 0, 2, 0},        {6, false, 4, 8, rcForward, 8, 3, 0},
      {6, false, 4, 8, rcForward, 16, 0, 8},       {6, false, 4, 8, rcBackward, 0, 1, 0},
      {6, false, 5, 8, rcBackDyn, 0, 1, 0},        {6, false, 5, 8, rcBackDyn, 24, 0, 8},
      {5, true, 3, 512, rcBackward, 31, 0, 31},    {5, true, 3, 512, rcBackward, 32, 1, 0},
      {5, true, 3, 512, rcBackward, 63, 1, 31},    {5, true, 3, 512, rcBackward, 64, 0, 32},
      {0, false, 3, 4, rcNone, 13, 0, 5},
  };
  for (const Case& c : cases) {
    int32_t m = -1;
    int64_t l = -1;
    ASSERT_TRUE(Global_To_Local(c.type, c.hp, c.n, c.G, c.b, c.rot, m, l));
    EXPECT_EQ(m, c.member) << "type " << c.type << " rot " << c.rot << " G " << c.G;
    EXPECT_EQ(l, c.local) << "type " << c.type << " rot " << c.rot << " G " << c.G;
  }
  int64_t g = 0;
  std::string st;
  // Under backward rotation, member 2's first sector is stripe 0's parity; the refusal sets g to
  // -1.
  EXPECT_FALSE(Local_To_Global(5, false, 3, 2, 0, 128, rcBackward, g, st));
  EXPECT_EQ(st, "PARITY DRIVE");
  EXPECT_EQ(g, -1);
  // Member indexes outside 0..n-1 get their own status text.
  for (int32_t c : {-1, 3}) {
    EXPECT_FALSE(Local_To_Global(5, false, 3, c, 0, 128, rcBackward, g, st));
    EXPECT_EQ(st, "INVALID DRIVE");
  }
}

// Every global sector maps to a local one and back, for every type, rotation and the HP flag;
// and no two global sectors share a local sector.
TEST(RaidCalc, RoundTripsAndNoSharedLocalSectors) {
  struct Layout { int32_t type; bool hp; int32_t n, b; };
  const Layout layouts[] = {{0, false, 3, 5}, {5, false, 3, 4}, {5, false, 5, 3}, {6, false, 4, 4},
                            {6, false, 6, 2}, {5, true, 3, 32}, {5, true, 4, 48}, {5, true, 3, 8}};
  for (const Layout& y : layouts) {
    // Every rotation code from 0 to 4 is run, RAID-0 included.
    for (int32_t rot = 0; rot <= 4; ++rot) {
      // For the first layout this is 3*3*5*2 = 90 global sectors; it also sizes each member's seen
      // row, so every local sector must stay below it.
      const int64_t span = int64_t{y.n} * y.n * y.b * 2;
      std::vector<std::vector<bool>> seen(static_cast<size_t>(y.n), std::vector<bool>(static_cast<size_t>(span)));
      for (int64_t G = 0; G < span; ++G) {
        int32_t c = -1;
        int64_t L = -1, back = -1;
        std::string st;
        ASSERT_TRUE(Global_To_Local(y.type, y.hp, y.n, G, y.b, rot, c, L));
        ASSERT_TRUE(Local_To_Global(y.type, y.hp, y.n, c, L, y.b, rot, back, st)) << st;
        ASSERT_EQ(back, G) << "type " << y.type << " hp " << y.hp << " n " << y.n << " b " << y.b << " rot " << rot;
        ASSERT_LT(L, span);
        // A local sector reached a second time would mean two global sectors share it.
        ASSERT_FALSE(seen[c][L]) << "shared local sector, G " << G;
        seen[c][L] = true;
      }
    }
  }
}

// Block 0, too few members for the level, type 3, and HP blocks of 40 and 33 are refused by
// Calc_Params_Valid and by both mapping directions.
TEST(RaidCalc, RefusesParametersThatCannotBeMapped) {
  struct Case { int32_t type; bool hp; int32_t n, b; };
  // HP with a block above 15 not a multiple of 16: the sub-blocks would not tile the block.
  const Case cases[] = {{5, false, 3, 0}, {5, false, 1, 8}, {6, false, 2, 8}, {0, false, 0, 8},
                        {3, false, 4, 8}, {5, true, 3, 40}, {5, true, 3, 33}};
  for (const Case& c : cases) {
    EXPECT_FALSE(Calc_Params_Valid(c.type, c.hp, c.n, c.b));
    int32_t m = 0;
    int64_t l = 0, g = 0;
    std::string st;
    EXPECT_FALSE(Global_To_Local(c.type, c.hp, c.n, 5, c.b, rcBackward, m, l));
    // A refused mapping sets the member output to -1 rather than leaving the value passed in.
    EXPECT_EQ(m, -1);
    EXPECT_FALSE(Local_To_Global(c.type, c.hp, c.n, 0, 5, c.b, rcBackward, g, st));
    EXPECT_EQ(st, "INVALID PARAMETERS");
  }
  int32_t m = 0;
  int64_t l = 0, g = 0;
  std::string st;
  // A negative global sector is refused even with valid parameters.
  EXPECT_FALSE(Global_To_Local(5, false, 3, -1, 8, rcBackward, m, l));
  // A local sector whose global sector passes 64 bits is refused, not wrapped.
  EXPECT_FALSE(Local_To_Global(5, false, 16, 1, std::numeric_limits<int64_t>::max(), 1, rcBackward, g, st));
  EXPECT_EQ(g, -1);
}

// Position_Info for global 37 with D=2, C=3, b=4: 37 div 24 is cycle 1 with 13 left, 13 div 8 data
// sectors a stripe is stripe 1 with 5 left, 5 div 4 is pos 1, sec 1.
TEST(RaidCalc, SummaryTexts) {
  // Stripe sizes follow from the block size: 3*128 = 384 sectors a stripe, 2*128 = 256 of them
  // data, and 3 stripes make a 1152-sector cycle.
  EXPECT_EQ(Stripe_Info(3, 3, 2, 128),
            "<b>1 stripe</b> has <b>3 blocks</b> (384 sectors) with <b>data in 2 blocks</b> (256 sectors) and "
            "<b>parity in 1 blocks</b> (128 sectors)<br><b>1 cycle</b> has <b>3 stripes</b>, <b>9 blocks</b> "
            "(1152 sectors) with data in <b>6 blocks</b> (768 sectors) and <b>parity in 3 blocks</b> (384 sectors)");
  // D = 2, C = 3, b = 4: a cycle holds 24 global sectors.
  EXPECT_EQ(Position_Info(24 + 8 + 5, 2, 3, 4), "Cycle 1, stripe 1, pos 1, sec 1");
  // A D of 0 yields an empty text.
  EXPECT_EQ(Position_Info(5, 0, 3, 4), "");
}

// Heading shared by the report tests, for RAID-5 over 3 drives, block 2, start 100; its first line
// keeps printf placeholders, and each test supplies that line itself.
const char* const kReportHead =
    "RAID Mapping Report - Sectors %d to %d - today\n"
    "\n"
    "RAID-5, 3 drives, Rotation: Backward, Block size: 2, Start sector: 100\n"
    "\n"
    "1 stripe has 3 blocks (6 sectors) with data in 2 blocks (4 sectors) and parity in 1 blocks (2 sectors)\n"
    "1 cycle has 3 stripes, 9 blocks (18 sectors) with data in 6 blocks (12 sectors) and parity in 3 blocks (6 sectors)\n"
    "\n"
    "LOCAL    \\  DRIVE-1     DRIVE-2     DRIVE-3     \n"
    "SECTOR #  \\ ----------- ----------- ----------- \n"
    "           \\Global sector #\n";
// Printed before each block row of the report.
const char* const kSep = "-----------+----------- ----------- ----------- \n";

// Asking for global 0 alone still prints its whole cycle: three stripes of two local rows each,
// with PARITY moving from drive 3 to drive 1 as backward rotation places it.
TEST(RaidCalcReport, SingleSectorZeroStillGetsItsCycle) {
  // Start sector 100 shifts only the local sector column; global numbers still begin at 0.
  const TRaidCalcParams p{kCalcRaid5, false, 3, 2, rcBackward, 100};
  // strchr skips the placeholder line so that only the heading's fixed lines are reused.
  const std::string want = std::string(
                               "RAID Mapping Report - Sectors 0 to 0 - today\n") +
                           (std::strchr(kReportHead, '\n') + 1) +
                           "Start of cycle 0\n" + kSep +
                           "100        |0           2           PARITY      \n"
                           "101        |1           3           PARITY      \n" + kSep +
                           "102        |4           PARITY      6           \n"
                           "103        |5           PARITY      7           \n" + kSep +
                           "104        |PARITY      8           10          \n"
                           "105        |PARITY      9           11          \n";
  EXPECT_EQ(Mapping_Report_Text(p, 0, 0, "today"), want);
}

TEST(RaidCalcReport, LastSectorStartingACycleKeepsItsRow) {
  // A cycle holds 12 data sectors (3 stripes of 2 data blocks of 2), so global 12 opens cycle 1;
  // its row is printed and no cycle 2 starts.
  const TRaidCalcParams p{kCalcRaid5, false, 3, 2, rcBackward, 0};
  // Global 12 is local sector 6 of drive 1, the first sector of cycle 1.
  const std::string text = Mapping_Report_Text(p, 0, 12, "today");
  EXPECT_NE(text.find("Start of cycle 1\n" + std::string(kSep) + "6          |12          14          PARITY      \n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Start of cycle 2"), std::string::npos);
}

TEST(RaidCalcReport, HpSeparatesSubBlocks) {
  // With b=32 the HP sub-block is 2 sectors, and each sub-block gets its own separator.
  const TRaidCalcParams p{kCalcRaid5, true, 3, 32, rcBackward, 0};
  const std::string text = Mapping_Report_Text(p, 0, 0, "d");
  EXPECT_NE(text.find("RAID-5 HP/Compaq SmartArray, 3 drives"), std::string::npos);
  size_t seps = 0;
  for (size_t at = text.find("-----------+"); at != std::string::npos; at = text.find("-----------+", at + 1)) ++seps;
  EXPECT_EQ(seps, 3u * 32 / 2);  // one per 2-sector sub-block of the 96-sector cycle
  // Drive 1 holds globals 0-1 and then 4-5, drive 2 holds 2-3 and then 6-7, so local 2 shows 4 and
  // 6.
  EXPECT_NE(text.find("2          |4           6           PARITY      \n"), std::string::npos) << text;
}

TEST(RaidCalcReport, WritesTheFileAndReportsFailures) {
  test::ScratchDir dir;
  // RAID-0 over 2 drives with 1-sector blocks: local 1 holds globals 2 and 3.
  const TRaidCalcParams p{kCalcRaid0, false, 2, 1, rcNone, 0};
  Write_Mapping_Report(p, dir / "raid-mapping.txt", 0, 3);
  const std::vector<uint8_t> got = Read_All(dir / "raid-mapping.txt");
  const std::string text(got.begin(), got.end());
  // rfind at position 0 checks only the start of the text, as the rest of the heading is not fixed
  // here.
  EXPECT_EQ(text.rfind("RAID Mapping Report - Sectors 0 to 3 - ", 0), 0u);
  EXPECT_NE(text.find("1          |2           3           \n"), std::string::npos) << text;
  EXPECT_THROW(Write_Mapping_Report(p, dir / "no-such-folder/x.txt", 0, 3), EFCreateError);
  // Invalid parameters throw before any file is created, as the next line checks.
  EXPECT_THROW(Write_Mapping_Report(TRaidCalcParams{kCalcRaid5, false, 3, 0, rcBackward, 0}, dir / "bad.txt", 0, 3),
               ERangeError);
  EXPECT_FALSE(std::ifstream(dir / "bad.txt").good());
}

}  // namespace
}  // namespace rq
