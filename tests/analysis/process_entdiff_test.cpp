// Entropy-difference analysis: the block-size choice, the report, the model state put back
// however the run ends, the window's input rules, and the block size of striped members.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/process_entdiff.h"
#include "analysis/process_entropy.h"
#include "foundation/errdef.h"
#include "support/entropy_members.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"

namespace rq {
namespace {

using test::MemDrive;

TEST(EntdiffDetect, BlockSizeTable) {
  std::vector<int32_t> every128, shifted64, two;
  for (int k = 0; k < 1024; k += 128) every128.push_back(k);
  for (int k = 0; k < 1024; k += 64) shifted64.push_back(k + 5);
  struct Case {
    std::vector<int32_t> list;
    int a, b;
    bool ok;
    int bs, start;
  };
  const Case cases[] = {
      {every128, 3, 10, true, 128, 0},
      {shifted64, 3, 10, true, 64, 5},
      // Two neighbours at 16 apart: 16 (score round(2/64) = 0) ties every other at 0, the lowest wins.
      {{100, 116}, 3, 10, true, 8, 4},
      // Only 128 sees consecutive quotients (0, 1): 2 / (256 div 128) = 1; 64 and 256 score 0.
      {{0, 128}, 6, 8, true, 128, 0},
      {{}, 3, 10, false, 0, -1},
      {{0, 128}, 8, 7, false, 0, -1},  // no exponent in the range
  };
  for (const Case& c : cases) {
    int32_t bs = -2, start = -2;
    std::string info;
    EXPECT_EQ(DetectBlockSize(c.list, c.a, c.b, bs, start, info), c.ok) << c.bs;
    EXPECT_EQ(bs, c.bs);
    EXPECT_EQ(start, c.start);
  }
}

TEST(EntdiffDetect, EqualScoresChooseTheLowerBlockSizeAndTheInfoShowsTheReasoning) {
  // At 32 the quotients 0,1,2,3 give c = 3 and 12 / (256 div 32) = 1.5 -> 2 (half to even); at 64
  // residue 0 keeps quotients 0,1: 2 / 4 = 0.5 -> 0 (half to even); 128 and 256 keep one element.
  int32_t bs = 0, start = 0;
  std::string info;
  ASSERT_TRUE(DetectBlockSize({0, 32, 64, 96}, 5, 8, bs, start, info));
  EXPECT_EQ(bs, 32);
  EXPECT_NE(info.find("4 best entropies: 0 32 64 96 \r\n\r\n"), std::string::npos);
  EXPECT_NE(info.find("Testing 5(32): (0/0) (1/0) (2/0) (3/0) \r\n"), std::string::npos);
  EXPECT_NE(info.find("Consecutive elements: 3\r\nCorrected by expected number: 2\r\n\r\n"), std::string::npos);
  EXPECT_NE(info.find("Consecutive elements: 1\r\nCorrected by expected number: 0\r\n\r\n"), std::string::npos);
  EXPECT_NE(info.find("BS(Stat,StatM): *32(2,0) 64(0,0) 128(0,0) 256(0,0) \r\n"), std::string::npos);
  // Equal scores (both 0): the lower exponent wins.
  ASSERT_TRUE(DetectBlockSize({0, 300}, 6, 7, bs, start, info));
  EXPECT_EQ(bs, 64);
}

TEST(EntdiffDetect, PowersOfTwo) {
  for (int64_t x : {1, 2, 4, 1024, 65536}) EXPECT_TRUE(Is_Power_Of_2(x)) << x;
  for (int64_t x : {0, -1, -2, 3, 12, 1000}) EXPECT_FALSE(Is_Power_Of_2(x)) << x;
}

class Entdiff : public test::EntropyMembersTest {
 protected:
  // Member 1 of a two-member RAID-0, the only open one, of blocks of `block` sectors from
  // `offset` on: each block holds bytes of its own entropy level, so consecutive sectors differ
  // only where a block ends.
  void Blocky_Member(int64_t sectors, int block, int offset) {
    auto d = std::make_unique<MemDrive>(sectors);
    std::mt19937 rng(11);
    for (int64_t s = 0; s < sectors; ++s) {
      const int64_t blk = (s - offset + 1'000'000 * block) / block;
      const unsigned levels = 1u << (blk * 7 % 9);  // 1 to 256 distinct values
      for (int k = 0; k < 512; ++k) d->Raw(s)[k] = static_cast<uint8_t>(rng() % levels);
    }
    d->Replace_IoErrorHandler(nullptr);
    test::Put_Only_Member(std::move(d), kRaidType0, 2);
  }
};

TEST_F(Entdiff, FindsBlockSizeAndStartOfABlockyMember) {
  Blocky_Member(12000, 128, 0);
  std::string proj, report;
  ASSERT_TRUE(EntropyDifferenceAnalysis(1, 8, 1024, 0, 11999, 2.0, nullptr, false, proj, report));
  EXPECT_EQ(proj, "128,0");
  EXPECT_EQ(report.rfind("Entropy Difference for drive 1\r\nFrom BlockSize 8 to 1024\r\nAverage: ", 0), 0u);
  EXPECT_NE(report.find("Projection: BlockSize=128, StartSector=0+n*128\r\n\r\nProjectionInfo: "), std::string::npos);
  EXPECT_NE(report.find("\r\n0   "), std::string::npos);  // bucket 0 stands out with a bar
  EXPECT_EQ(Entdiff_Result_Html(proj),
            "Projection: <b>BlockSize</b> is 128, <b>StartSector</b> is 0 or 128 or 256 or 384 or 512...   "
            "<a href=\"details\">Details...</a>");
  // Quiet: the same answer and an empty report.
  ASSERT_TRUE(EntropyDifferenceAnalysis(1, 8, 1024, 0, 11999, 2.0, nullptr, true, proj, report));
  EXPECT_EQ(proj, "128,0");
  EXPECT_TRUE(report.empty());
}

TEST_F(Entdiff, SectorsAreAbsoluteWhateverTheDataStart) {
  Blocky_Member(12000, 64, 40);
  CurRaidStart = 2048;
  CurDriveIndex[1] = 3;
  std::string proj, report;
  ASSERT_TRUE(EntropyDifferenceAnalysis(1, 8, 1024, 0, 11999, 2.0, nullptr, true, proj, report));
  EXPECT_EQ(proj, "64,40");
  EXPECT_EQ(CurRaidStart, 2048);
  EXPECT_EQ(CurDriveIndex[1], 3);
}

TEST_F(Entdiff, NoSamplesGiveNoProjectionAndNoBucketLines) {
  Blocky_Member(3000, 128, 0);
  std::string proj = "x", report;
  EXPECT_FALSE(EntropyDifferenceAnalysis(1, 8, 1024, 500, 500, 2.0, nullptr, false, proj, report));
  EXPECT_EQ(proj, "");
  EXPECT_EQ(report, "Entropy Difference for drive 1\r\nFrom BlockSize 8 to 1024\r\nAverage:      0.000\r\n");
  EXPECT_EQ(Entdiff_Result_Html(proj), "Projection: NONE, data is inconclusive. <a href=\"details\">Details...</a>");
  CurOpenCount = 0;
  EXPECT_FALSE(EntropyDifferenceAnalysis(1, 8, 1024, 0, 2000, 2.0, nullptr, false, proj, report));
  EXPECT_EQ(report, "Entropy Difference for drive 1\r\nDrive is closed\r\n");
}

TEST_F(Entdiff, StateIsPutBackAfterAStopAndAfterAnError) {
  Blocky_Member(5000, 128, 0);
  CurRaidStart = 7;
  CurDriveIndex[1] = 2;
  std::vector<std::string> calls;
  std::string proj, report;
  EXPECT_FALSE(EntropyDifferenceAnalysis(1, 8, 1024, 0, 4000, 2.0,
                                         [&](const std::string& t) {
                                           calls.push_back(t);
                                           return true;
                                         },
                                         false, proj, report));
  EXPECT_EQ(calls, std::vector<std::string>{"Sector 1000 (25% done)"});
  EXPECT_EQ(proj, "");
  EXPECT_EQ(report, "Entropy Difference for drive 1\r\n");
  EXPECT_EQ(CurRaidStart, 7);
  EXPECT_EQ(CurDriveIndex[1], 2);
  EXPECT_EQ(Entropy_Cache_Bytes(3), 0);
  // An exception from the callback: the same.
  EXPECT_THROW(EntropyDifferenceAnalysis(1, 8, 1024, 0, 4000, 2.0,
                                         [&](const std::string&) -> bool { throw EAbort("stop"); }, false, proj,
                                         report),
               EAbort);
  EXPECT_EQ(CurRaidStart, 7);
  EXPECT_EQ(CurDriveIndex[1], 2);
  for (int slot = 1; slot <= 16; ++slot) EXPECT_EQ(Entropy_Cache_Bytes(slot), 0) << slot;
}

TEST_F(Entdiff, InputsThatCannotRunAreRefused) {
  Blocky_Member(100, 8, 0);
  std::string proj, report;
  EXPECT_THROW(EntropyDifferenceAnalysis(1, 8, 1000, 0, 99, 2.0, nullptr, true, proj, report), EArgumentException);
  EXPECT_THROW(EntropyDifferenceAnalysis(1, 0, 1024, 0, 99, 2.0, nullptr, true, proj, report), EArgumentException);
  EXPECT_THROW(EntropyDifferenceAnalysis(1, 2048, 1024, 0, 99, 2.0, nullptr, true, proj, report), EArgumentException);
  EXPECT_THROW(EntropyDifferenceAnalysis(1, 8, 1024, 50, 49, 2.0, nullptr, true, proj, report), EArgumentException);
  EXPECT_THROW(EntropyDifferenceAnalysis(0, 8, 1024, 0, 99, 2.0, nullptr, true, proj, report), EArgumentException);
}

TEST(EntdiffWindow, InputRules) {
  struct Case {
    const char* threshold;
    bool ok;
    double value;
  };
  for (const Case& c : {Case{"2", true, 2.0}, Case{"2,5", true, 2.5}, Case{" 10 ", true, 10.0}, Case{"1.0", true, 1.0},
                        Case{"0,5", false, 0.5}, Case{"10,5", false, 10.5}, Case{"", false, 0}, Case{"2,5,1", false, 0},
                        Case{"abc", false, 0}, Case{"-2", false, 0}}) {
    double v = 0;
    EXPECT_EQ(Read_Entdiff_Threshold(c.threshold, v), c.ok) << c.threshold;
    if (c.value != 0) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.threshold;
    }
  }
  EXPECT_EQ(Entdiff_Input_Error(1, 3, 8, 1024, 0, 50000, "2"), "");
  EXPECT_EQ(Entdiff_Input_Error(4, 3, 8, 1024, 0, 50000, "2"), "Invalid drive number: 4");
  EXPECT_EQ(Entdiff_Input_Error(0, 3, 8, 1024, 0, 50000, "2"), "Invalid drive number: 0");
  EXPECT_EQ(Entdiff_Input_Error(1, 3, 12, 1024, 0, 50000, "2"), "Block size must be a power of 2");
  EXPECT_EQ(Entdiff_Input_Error(1, 3, 8, 0, 0, 50000, "2"), "Block size must be a power of 2");
  EXPECT_EQ(Entdiff_Input_Error(1, 3, 1024, 8, 0, 50000, "2"), "Block size range is empty");
  EXPECT_EQ(Entdiff_Input_Error(1, 3, 8, 1024, 0, 50000, "0,5"), "Threshold must be between 1 and 10");
  EXPECT_EQ(Entdiff_Input_Error(1, 3, 8, 1024, 600, 500, "2"), "Sector range 600-500 is empty");
}

TEST(EntdiffWindow, DetailsFileHoldsTheReport) {
  const std::string path = Save_Entdiff_Details("line 1\r\nline 2\r\n");
  ASSERT_FALSE(path.empty());
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "line 1\r\nline 2\r\n");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
  std::filesystem::remove(path);
}

// The members of a RAID-5 cut from a real file system, data from member sector 2048 on. Every
// block boundary is a jump, but a file system also has structure at coarser powers of two (its
// own allocation units line up with them), so the projection is a multiple of the true block
// size, not always the block size itself: the wizard must weigh it, not take it as the answer.
// Tried on the file systems of every content seed.
class EntdiffSeeds : public Entdiff, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Seeds, EntdiffSeeds, ::testing::ValuesIn(test::kContentSeeds));

TEST_P(EntdiffSeeds, FindsTheBlockSizeOfStripedMembers) {
  test::ScratchDir dir;
  const std::string image = dir / "ext4.img";
  ASSERT_TRUE(test::Make_Fs_Image(image, 24, "ext4", true, GetParam()));
  const test::StripeArgs cut{image, dir / "m", 5, 4, 64, 2048, "dynamic"};
  ASSERT_FALSE(test::Stripe(cut).empty()) << test::Stripe_Command(cut);
  ASSERT_TRUE(test::Put_Member_Files(cut.Prefix, 4, kRaidType5));
  for (int m = 1; m <= 4; ++m) {
    std::string proj, report;
    ASSERT_TRUE(EntropyDifferenceAnalysis(m, 8, 1024, 0, CurDrives[m]->Total_Sectors() - 1, 2.0, nullptr, true,
                                          proj, report))
        << m;
    const int bs = std::atoi(proj.substr(0, proj.find(',')).c_str());
    EXPECT_TRUE(Is_Power_Of_2(bs)) << m << " " << proj;
    EXPECT_EQ(bs % 64, 0) << m << " " << proj;
  }
}

}  // namespace
}  // namespace rq
