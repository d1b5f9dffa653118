// The layout solver over ext superblock findings: the mapping table, hand-made hit sets, and
// findings scanned from members that the independent striper cut from real ext file systems.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/ext.h"
#include "analysis/raid_from_ext_hits.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

std::string Fixtures() {
  const char* env = std::getenv("RQ_FIXTURES_DIR");
  return env && *env ? env : RQ_FIXTURES_DIR;
}

int Run_Quietly(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

TEST(MapLogicalSector, Table) {
  struct Case {
    TRaidLevel level;
    TRaidLayout layout;
    int32_t n, c;
    int64_t L;
    bool ok;
    int32_t slot;
    int64_t offset;
  };
  const Case cases[] = {
      {rlRaid0, plLeftSymmetric, 2, 1024, 3000, true, 0, 1976},
      {rlRaid0, plLeftSymmetric, 3, 16, 47, true, 2, 15},
      {rlRaid5, plLeftSymmetric, 4, 1024, 3072, true, 3, 1024},
      {rlRaid5, plLeftAsymmetric, 4, 1024, 3072, true, 0, 1024},
      // Stripe 1 of 4 members: right layouts put the parity on slot 1.
      {rlRaid5, plRightAsymmetric, 4, 1024, 3072, true, 0, 1024},
      {rlRaid5, plRightSymmetric, 4, 1024, 3072, true, 2, 1024},
      {rlRaid5, plRightAsymmetric, 4, 1024, 3072 + 1024, true, 2, 1024},
      // RAID-6 of 5 members, chunk 8: stripe 0 data on slots 0..2 (parity 3, 4); stripe 1 parity
      // on slots 2, 3 and data from slot 4, wrapping.
      {rlRaid6, plLeftSymmetric, 5, 8, 17, true, 2, 1},
      {rlRaid6, plLeftSymmetric, 5, 8, 24, true, 4, 8},
      {rlRaid6, plLeftSymmetric, 5, 8, 40, true, 1, 8},
      {rlRaid6, plLeftAsymmetric, 5, 8, 24, true, 0, 8},
      {rlRaid6, plLeftAsymmetric, 5, 8, 40, true, 4, 8},
      {rlRaid6, plLeftAsymmetric, 5, 8, 48, true, 0, 16},  // stripe 2: parity on slots 1, 2
      // Refused: no chunk, no data member, negative sector, a right layout on RAID-6.
      {rlRaid0, plLeftSymmetric, 2, 0, 10, false, -1, -1},
      {rlRaid5, plLeftSymmetric, 1, 16, 10, false, -1, -1},
      {rlRaid6, plLeftSymmetric, 2, 16, 10, false, -1, -1},
      {rlRaid0, plLeftSymmetric, 2, 16, -1, false, -1, -1},
      {rlRaid6, plRightSymmetric, 5, 8, 24, false, -1, -1},
      {rlRaid0, plLeftAsymmetric, 2, 16, 10, false, -1, -1},
  };
  for (const auto& k : cases) {
    int32_t slot = 7;
    int64_t offset = 7;
    SCOPED_TRACE(Raid_Level_Name(k.level) + " " + Raid_Layout_Name(k.layout) + " L=" + std::to_string(k.L));
    EXPECT_EQ(MapLogicalSector(k.level, k.layout, k.n, k.c, k.L, slot, offset), k.ok);
    EXPECT_EQ(slot, k.slot);
    EXPECT_EQ(offset, k.offset);
  }
}

// Hits for a chosen layout: the file-system sectors Ls, placed by MapLogicalSector.
THitArray Hits_For(TRaidLevel level, TRaidLayout layout, const std::vector<int32_t>& order, int32_t c,
                   const std::vector<int64_t>& starts, const std::vector<int64_t>& Ls) {
  THitArray hits;
  for (int64_t L : Ls) {
    int32_t slot = 0;
    int64_t off = 0;
    EXPECT_TRUE(MapLogicalSector(level, layout, static_cast<int32_t>(order.size()), c, L, slot, off));
    int32_t drive = order[slot];
    hits.push_back({drive, starts[drive] + off, L});
  }
  return hits;
}

std::vector<int64_t> Group_Sectors(int64_t count, int64_t groupSectors) {
  std::vector<int64_t> Ls;
  for (int64_t g = 1; g <= count; ++g) Ls.push_back(g * groupSectors);
  return Ls;
}

TEST(SolveRaidFromHits, FindsAKnownLayoutExactly) {
  const std::vector<int32_t> order = {2, 0, 3, 1};
  const std::vector<int64_t> starts = {0, 0, 0, 0};
  // Groups of 1000 sectors: not a multiple of any stripe, so hits fall on every slot.
  auto hits = Hits_For(rlRaid5, plLeftSymmetric, order, 128, starts, Group_Sectors(40, 1000));
  TRaidSolution sol;
  ASSERT_TRUE(SolveRaidFromHits(hits, 4, 3, 12, sol));
  EXPECT_EQ(FormatRaidSolution(sol), "VALID, RAID-5, Left-Sym, BS=128, ORDER=(2-0-3-1), OFFSETS=(0-0-0-0)");
  EXPECT_FALSE(sol.Ambiguous);
}

TEST(SolveRaidFromHits, ARaid0ExplanationWinsOverLaterLevels) {
  auto hits = Hits_For(rlRaid0, plLeftSymmetric, {1, 0, 2}, 64, {34, 34, 34}, Group_Sectors(30, 1000));
  TRaidSolution sol;
  ASSERT_TRUE(SolveRaidFromHits(hits, 3, 3, 12, sol));
  EXPECT_EQ(FormatRaidSolution(sol), "VALID, RAID-0, Left-Sym, BS=64, ORDER=(1-0-2), OFFSETS=(34-34-34)");
}

TEST(SolveRaidFromHits, NothingToSolve) {
  TRaidSolution sol;
  EXPECT_FALSE(SolveRaidFromHits({}, 4, 10, 10, sol));
  EXPECT_EQ(FormatRaidSolution(sol), "INVALID, RAID-0, Left-Sym, BS=0, ORDER=(), OFFSETS=()");
  // Only primary superblocks: no hit at all.
  TSuperblockSparseItem primary{2048, 2, 1024, 1, 8192, 0, 2, 0, 1};
  EXPECT_TRUE(SuperblocksToHits({primary}).empty());
  EXPECT_FALSE(SolveRaidFromHits({{0, 100, 100}}, 0, 3, 12, sol));
}

TEST(SolveRaidFromHits, HitsOnOneMemberLeaveTheOthersUnsetAndAmbiguous) {
  // Three groups that all land on slot 0 of a 2-member RAID-0 with chunk 8.
  THitArray hits = {{1, 8, 16}, {1, 16, 32}, {1, 24, 48}};
  TRaidSolution sol;
  ASSERT_TRUE(SolveRaidFromHits(hits, 2, 3, 3, sol));
  EXPECT_EQ(FormatRaidSolution(sol), "VALID, RAID-0, Left-Sym, BS=8, ORDER=(1-0), OFFSETS=(9223372036854775807-0)");
  // Slot 1 holds no hit, but with two members the order is still fixed; four members are not.
  EXPECT_FALSE(sol.Ambiguous);
  ASSERT_TRUE(SolveRaidFromHits({{1, 8, 32}, {1, 16, 64}}, 4, 3, 3, sol));
  EXPECT_TRUE(sol.Ambiguous);
}

TEST(SolveRaidFromHits, RefusesNegativeMemberOffsets) {
  // Under RAID-0 of 2 members with chunk 8 both hits map to slot 0 at offsets 16 and 32: member 0
  // would have to begin 6 sectors before its own start, so RAID-0 is no answer.
  THitArray hits = {{0, 10, 32}, {0, 26, 64}};
  TRaidSolution sol;
  EXPECT_FALSE(SolveRaidFromHits(hits, 2, 3, 3, sol)) << FormatRaidSolution(sol);
}

TEST(SolveRaidFromHits, MemberSectorsFarBelowZeroAreNoAnswer) {
  // A probe file can name any member sector: one near the 64-bit minimum lies before the member's
  // sector 0 under every layout, whatever the hit's offset in its chunk.
  for (int64_t far : {INT64_MIN, INT64_MIN + 5, int64_t{-1}}) {
    SCOPED_TRACE(far);
    const THitArray hits = {{0, far, 8192 + 7}, {1, far, 3 * 8192 + 7}};
    TRaidSolution sol;
    EXPECT_FALSE(SolveRaidFromHits(hits, 3, 0, 12, sol)) << FormatRaidSolution(sol);
  }
}

TEST(SolveRaidFromHits, SuperblocksToHitsUsesWhereTheCopyReallyLies) {
  // 1 KiB blocks: group 3 begins at block 3 x 8192 + 1; 4 KiB blocks: at block 3 x 32768.
  TSuperblockSparseItem k1{131072, 2, 65536, 8, 8192, 1, 49154 + 7, 3, 1};
  TSuperblockSparseItem k4{2097152, 8, 262144, 8, 32768, 2, 786432, 3, 0};
  TSuperblockSparseItem huge{0, 128, 0, 0, INT64_MAX / 2, 0, 0, 5, 0};
  auto hits = SuperblocksToHits({k1, k4, huge});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].LogicalSector, 49154);
  EXPECT_EQ(hits[0].Drive, 1);
  EXPECT_EQ(hits[0].LocalSector, 49161);
  EXPECT_EQ(hits[1].LogicalSector, 786432);
}

TEST(SolveRaidFromHits, ManyMembersStayQuick) {
  // Sixteen members: a plain walk over 16! orders would never end.
  std::vector<int32_t> order = {15, 3, 8, 0, 12, 1, 14, 5, 10, 2, 7, 13, 4, 9, 11, 6};
  std::vector<int64_t> starts(16, 2048);
  auto hits = Hits_For(rlRaid5, plLeftAsymmetric, order, 256, starts, Group_Sectors(200, 1000));
  TRaidSolution sol;
  ASSERT_TRUE(SolveRaidFromHits(hits, 16, 3, 12, sol));
  EXPECT_EQ(sol.Level, rlRaid5);
  EXPECT_EQ(sol.Layout, plLeftAsymmetric);
  EXPECT_EQ(sol.ChunkSectors, 256);
  EXPECT_EQ(sol.DriveOrder, order);
  EXPECT_EQ(sol.Offsets, starts);
  EXPECT_FALSE(sol.WorkLimitReached);  // real findings stay far inside the solver's work limit
}

// Linux md's RAID-6 puts Q right after P and the data after Q; the solver's RAID-6 puts the second
// parity before P and the data right after P. For the symmetric layout that is the same array
// seen from a member one slot further on: it is solved, with the order turned by one.
TEST(SolveRaidFromHits, MdRaid6LeftSymmetricIsSolvedWithTheOrderTurnedByOne) {
  const int32_t n = 5, c = 64;
  const std::vector<int32_t> mdOrder = {3, 1, 4, 0, 2};  // md device role -> member index
  THitArray hits;
  for (int64_t g = 1; g <= 40; ++g) {
    const int64_t L = g * 1000;
    const int64_t stripe = L / (c * (n - 2)), r = L % (c * (n - 2));
    const int32_t pd = n - 1 - static_cast<int32_t>(stripe % n);
    const int32_t role = static_cast<int32_t>((pd + 2 + r / c) % n);
    hits.push_back({mdOrder[role], 2048 + r % c + c * stripe, L});
  }
  TRaidSolution sol;
  ASSERT_TRUE(SolveRaidFromHits(hits, n, 3, 12, sol));
  EXPECT_EQ(FormatRaidSolution(sol), "VALID, RAID-6, Left-Sym, BS=64, ORDER=(1-4-0-2-3), OFFSETS=(2048-2048-2048-2048-2048)");
  EXPECT_FALSE(sol.Ambiguous);
}

// ---- Findings from real file systems cut by the independent striper ----

struct StripeCase {
  const char* fs;  // file-system image in the fixture folder
  int level;       // 0 or 5
  const char* rotation;
  int n, block, start;
  TRaidLevel wantLevel;
  TRaidLayout wantLayout;
};

class RealExtArrays : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::ScratchDir;
    // Small block groups so a few MiB hold many superblock copies. 1 KiB blocks with every
    // group's copy, and 4 KiB blocks with the usual sparse copies (groups 1, 3, 5, 7, 9).
    const std::string env = "E2FSPROGS_FAKE_TIME=1700000000 ";
    ok_ = Run_Quietly(env + "mke2fs -q -F -t ext4 -b 1024 -g 256 -O ^sparse_super,^resize_inode " + (*dir_ / "k1.img") + " 4M") == 0 &&
          Run_Quietly(env + "mke2fs -q -F -t ext4 -b 4096 -g 256 " + (*dir_ / "k4.img") + " 20M") == 0;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Cuts every case with one run of the striper (its start-up dominates the time).
  static bool Stripe_All(const std::vector<StripeCase>& cases) {
    std::string py = "import sys; sys.path.insert(0, sys.argv[1]); import stripe\n";
    for (size_t i = 0; i < cases.size(); ++i) {
      const auto& k = cases[i];
      py += "img = open('" + (*dir_ / k.fs) + "', 'rb').read()\n";
      py += "ms = stripe.stripe(img, " + std::to_string(k.n) + ", " + std::to_string(k.level) + ", " +
            std::to_string(k.block) + ", " + std::to_string(k.start) + ", '" + k.rotation + "')\n";
      py += "stripe.write_members(ms, '" + (*dir_ / ("c" + std::to_string(i) + "_")) + "')\n";
    }
    std::string script = dir_->Put("cut.py", std::vector<uint8_t>(py.begin(), py.end()));
    return Run_Quietly("python3 " + script + " " + Fixtures()) == 0;
  }

  // The superblocks found on the member files, each file given as drive index i.
  static TSuperBlockSparseArray Scan(const std::vector<std::string>& files) {
    TSuperBlockSparseArray items;
    for (size_t i = 0; i < files.size(); ++i) {
      std::ifstream in(files[i], std::ios::binary);
      std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (size_t off = 0; off + kExtSuperBlockSize <= b.size(); off += 512) {
        TExtSuperBlock sb(b.data() + off, kExtSuperBlockSize);
        if (!sb.Is_Valid()) continue;
        items.push_back({sb.Total_Sectors(), sb.Sectors_Per_Block(), sb.Block_Count(), sb.Group_Count(),
                         sb.Blocks_Per_Group(), int64_t(i), int64_t(off / 512), sb.Group_Number(),
                         sb.First_Data_Block()});
      }
    }
    return items;
  }

  static test::ScratchDir* dir_;
  static bool ok_;
};
test::ScratchDir* RealExtArrays::dir_ = nullptr;
bool RealExtArrays::ok_ = false;

TEST_F(RealExtArrays, EveryRotationChunkAndStartIsSolved) {
  ASSERT_TRUE(ok_) << "mke2fs failed";
  // Three data chunks per stripe, or stripes wider than a block group: with two or four data
  // chunks of at most a group's size every copy lies in the first data chunk, and the positions
  // cannot tell the chunk size (see the ambiguity test below).
  const std::vector<StripeCase> cases = {
      {"k1.img", 0, "forward", 3, 16, 0, rlRaid0, plLeftSymmetric},
      {"k1.img", 0, "forward", 3, 128, 2048, rlRaid0, plLeftSymmetric},
      {"k1.img", 5, "dynamic", 4, 64, 0, rlRaid5, plLeftSymmetric},
      {"k1.img", 5, "backward", 4, 32, 2048, rlRaid5, plLeftAsymmetric},
      {"k1.img", 5, "forward", 4, 128, 2048, rlRaid5, plRightAsymmetric},
      {"k1.img", 5, "dynamic", 3, 512, 0, rlRaid5, plLeftSymmetric},
      {"k4.img", 0, "forward", 3, 64, 2048, rlRaid0, plLeftSymmetric},
      {"k4.img", 5, "dynamic", 4, 128, 2048, rlRaid5, plLeftSymmetric},
      {"k4.img", 5, "forward", 4, 64, 0, rlRaid5, plRightAsymmetric},
  };
  ASSERT_TRUE(Stripe_All(cases));
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& k = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    // Member files handed over in a shuffled order: drive index j holds the file of slot perm[j].
    std::vector<int32_t> perm;
    for (int j = 0; j < k.n; ++j) perm.push_back(i % 2 ? k.n - 1 - j : (j + 1) % k.n);
    std::vector<std::string> files;
    std::vector<int32_t> want(k.n);
    for (int j = 0; j < k.n; ++j) {
      files.push_back(*dir_ / ("c" + std::to_string(i) + "_" + std::to_string(perm[j] + 1) + ".img"));
      want[perm[j]] = j;
    }
    if (k.start > 0) {
      // Per-member metadata before the data: bytes that are no superblock.
      for (const auto& f : files) {
        std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
        io.write("md-metadata-block ", 18);
      }
    }
    auto items = Scan(files);
    ASSERT_GE(items.size(), 6u);
    TRaidSolution sol;
    ASSERT_TRUE(SolveRaidFromHits(SuperblocksToHits(items), k.n, 3, 12, sol));
    EXPECT_EQ(sol.Level, k.wantLevel);
    EXPECT_EQ(sol.Layout, k.wantLayout);
    EXPECT_EQ(sol.ChunkSectors, k.block);
    EXPECT_EQ(sol.DriveOrder, want);
    for (int64_t off : sol.Offsets) EXPECT_EQ(off, k.start) << FormatRaidSolution(sol);
    // RAID-0 positions pin everything down. On a nearly empty file system the XOR parity repeats
    // many copies, and a symmetric layout may then fit in both directions: the true one comes
    // first, and the other is reported as ambiguity, not hidden.
    if (k.level == 0) {
      EXPECT_FALSE(sol.Ambiguous) << FormatRaidSolution(sol);
    }
  }
}

TEST_F(RealExtArrays, PositionsThatCannotPinTheLayoutAreReportedAmbiguous) {
  ASSERT_TRUE(ok_) << "mke2fs failed";
  // Four data members with chunks of 16 sectors: a stripe of 64 sectors divides the 512-sector
  // block groups, so every copy lies on the first member and nothing shows the others' order.
  ASSERT_TRUE(Stripe_All({{"k1.img", 0, "forward", 4, 16, 0, rlRaid0, plLeftSymmetric}}));
  std::vector<std::string> files;
  for (int j = 1; j <= 4; ++j) files.push_back(*dir_ / ("c0_" + std::to_string(j) + ".img"));
  TRaidSolution sol;
  ASSERT_TRUE(SolveRaidFromHits(SuperblocksToHits(Scan(files)), 4, 3, 12, sol));
  EXPECT_TRUE(sol.Ambiguous) << FormatRaidSolution(sol);
}

}  // namespace
}  // namespace rq
