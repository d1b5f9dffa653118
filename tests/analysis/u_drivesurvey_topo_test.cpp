// Topology retrieval: rectangles of the entropy curve, the period from their starts, which
// windows count, runs over synthetic members (the window walk, the drive's end, hostile ranges,
// the stop) and members cut from a real file-system image.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/process_entropy.h"
#include "analysis/recovery.h"
#include "analysis/u_drivesurvey_topo.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "support/entropy_members.h"
#include "support/fake_clock.h"
#include "support/fake_keystate.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"

namespace rq {
namespace {

using test::MemDrive;

// Length n at Base, with the stretches [start, start + width) raised to Level.
struct Stretch {
  int start, width;
  double level = 0.9;
};
std::vector<double> Curve(int n, double Base, const std::vector<Stretch>& s) {
  std::vector<double> x(static_cast<size_t>(n), Base);
  for (const Stretch& r : s)
    for (int k = r.start; k < r.start + r.width; ++k) x[static_cast<size_t>(k)] = r.level;
  return x;
}

TEST(TopoSurface, OneStretchIsOneRectangleBelowItsLevel) {
  RSaResult best, second;
  ASSERT_TRUE(Surface_Analysis(Curve(300, 0.2, {{100, 32}}), 0.5, best, second));
  EXPECT_DOUBLE_EQ(best.Surface, 28.8);
  EXPECT_EQ(best.BlockSize, 32);
  EXPECT_EQ(best.Offset, 100 % 32);
  EXPECT_EQ(best.Count, 1);
  EXPECT_DOUBLE_EQ(second.Surface, 0);
  EXPECT_EQ(second.BlockSize, 0);
  // A single key leaves no runner-up: confidence 0.
  double conf = 7, surface = 0;
  int32_t bs = 0, period = 0;
  ASSERT_TRUE(Analyse_Vector_Topo(Curve(300, 0.2, {{100, 32}}), conf, surface, bs, period));
  EXPECT_EQ(conf, 0);
  EXPECT_DOUBLE_EQ(surface, 28.8);
  EXPECT_EQ(bs, 32);
  // Nothing at or above the threshold: no rectangle at all.
  EXPECT_FALSE(Surface_Analysis(Curve(300, 0.2, {}), 0.5, best, second));
  EXPECT_FALSE(Surface_Analysis({}, 0.5, best, second));
}

TEST(TopoSurface, OnlyPowerOfTwoWidthsFromFourTo2048AreRecorded) {
  struct Case {
    int width;
    bool recorded;
  } cases[] = {{3, false}, {4, true}, {5, false}, {6, false}, {64, true}, {2048, true}, {4096, false}};
  for (const Case& c : cases) {
    RSaResult best, second;
    EXPECT_EQ(Surface_Analysis(Curve(6000, 0.2, {{100, c.width}}), 0.5, best, second), c.recorded) << c.width;
    if (c.recorded) {
      EXPECT_EQ(best.BlockSize, c.width);
    }
  }
}

TEST(TopoSurface, EachDropOfTheRunningMinimumRecordsTheRectangleBelowIt) {
  // 0.9 for 8, then 0.7 for 8: from start 100 the drop at 108 records (8 x 0.9), the end at 116
  // records (16 x 0.7); the step up at 108 is no rising start (0.7 < 0.9).
  RSaResult best, second;
  ASSERT_TRUE(Surface_Analysis(Curve(400, 0.2, {{100, 8, 0.9}, {108, 8, 0.7}}), 0.5, best, second));
  EXPECT_EQ(best.BlockSize, 16);
  EXPECT_DOUBLE_EQ(best.Surface, 16 * 0.7);
  EXPECT_EQ(second.BlockSize, 8);
  EXPECT_DOUBLE_EQ(second.Surface, 8 * 0.9);
  EXPECT_EQ(second.Offset, 100 % 8);
}

TEST(TopoSurface, PeriodComesFromTheSlotAllStartsShare) {
  // Rectangles of width 16 at 16 x (5k + 2): five drives, the rectangles in slot 2.
  std::vector<int32_t> starts;
  for (int k = 0; k < 40; ++k) starts.push_back(16 * (5 * k + 2));
  const std::vector<double> x(4000, 0.0);
  int32_t period = 0, pos = 0;
  ASSERT_TRUE(Calculate_Period(x, starts, 0, 16, period, pos));
  EXPECT_EQ(period, 80);
  EXPECT_EQ(pos, 2);
  // The phase is taken off first; negative differences count as well.
  for (int32_t& s : starts) s += 3;
  ASSERT_TRUE(Calculate_Period(x, starts, 3, 16, period, pos));
  EXPECT_EQ(period, 80);
  EXPECT_EQ(pos, 2);
  ASSERT_TRUE(Calculate_Period(x, {5}, 37, 16, period, pos));  // 5 - 37 = -32: slot 1 of 3 x 16
  EXPECT_EQ(period, 48);
  EXPECT_EQ(pos, 1);
  EXPECT_FALSE(Calculate_Period(x, starts, 0, 0, period, pos));
}

TEST(TopoSurface, WhichWindowsCount) {
  // Base 0.45 keeps the mean in range; two rectangles at phase 0 against one at phase 8: the
  // best key covers exactly twice the runner-up.
  const std::vector<Stretch> twice = {{1000, 16}, {2000, 16}, {3008, 16}};
  const std::vector<Stretch> less = {{1000, 16}, {2000, 16}, {3008, 16}, {4008, 16}, {5000, 16}};
  struct Case {
    const char* name;
    std::vector<double> x;
    bool counts;
  } cases[] = {
      {"all below the threshold", Curve(10000, 0.45, {}), false},
      {"one key only", Curve(10000, 0.45, {{1000, 16}, {2000, 16}}), false},
      {"best twice the second", Curve(10000, 0.45, twice), true},
      {"best 1.5 times the second", Curve(10000, 0.45, less), false},
      {"mean below 0.4", Curve(10000, 0.3, twice), false},
      {"mean above 0.94", Curve(10000, 0.96, twice), false},
  };
  for (const Case& c : cases) {
    double conf = 0, surface = 0;
    int32_t bs = 0, period = 0;
    EXPECT_EQ(Topo_Window_Qualifies(c.x, conf, surface, bs, period), c.counts) << c.name;
    if (c.counts) {
      EXPECT_DOUBLE_EQ(conf, 2.0);
      EXPECT_EQ(bs, 16);
    }
  }
}

// ---- Runs over members ------------------------------------------------------------------------

class TopoRun : public test::EntropyMembersTest {
 protected:
  void TearDown() override {
    Set_Survey_Status_Proc(nullptr);
    test::EntropyMembersTest::TearDown();
  }
  // Member 1 of a RAID-5 like surface: random bytes over [Phase, Phase + Block) of every period
  // P, bytes of four values elsewhere (entropy near 0.95 and 0.25).
  MemDrive& Member(int64_t sectors, int p, int block, int phase) {
    return test::Put_Only_Member(test::Periodic_Entropy_Member(sectors, p, block, phase, 11), kRaidType5, 1);
  }

  test::FakeClock clock;
};

TEST_F(TopoRun, FindsBlockSizeAndPeriodOfAPeriodicSurface) {
  MemDrive& d = Member(3 * kTopoWindow + 500, 64, 16, 5);
  int32_t bs = 0, period = 0;
  ASSERT_TRUE(Run_Topo_Retrieval(&d, 0, 99'999'999, -1, 100, -1, Logger(), bs, period));
  EXPECT_EQ(bs, 16);
  EXPECT_EQ(period, 64);
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "Creating Topo Retrieval for " + d.Info_Drive_Letter_Without_Colon() +
                        ", sector 0-99999999, inc=10000, smplen=10000, numitrns=100, rndsd=-1");
  // Three whole windows fit; the fourth would pass the drive's end and is never read.
  EXPECT_EQ(log[1].substr(0, 39), "3-ITER---#1-BlockSize=16, Period=64, Su");
}

TEST_F(TopoRun, WindowsNeverReachPastTheDrivesEnd) {
  MemDrive& d = Member(kTopoWindow + 10, 64, 16, 0);
  int32_t bs = 0, period = 0;
  // Sequential windows from 11: the first would end one sector past the end.
  EXPECT_FALSE(Run_Topo_Retrieval(&d, 11, 99'999'999, -1, -1, -1, Logger(), bs, period));
  EXPECT_EQ(log.back(), "NO ITERATION");
  // From 10: the one window that fits.
  log.clear();
  ASSERT_TRUE(Run_Topo_Retrieval(&d, 10, 99'999'999, -1, -1, -1, Logger(), bs, period));
  EXPECT_EQ(log[1].substr(0, 11), "1-ITER---#1");
  // Random windows are drawn inside the clipped range: every one of them is whole.
  log.clear();
  ASSERT_TRUE(Run_Topo_Retrieval(&d, 0, 99'999'999, -1, 20, 7, Logger(), bs, period));
  EXPECT_EQ(log[1].substr(0, 12), "20-ITER---#1");
}

TEST_F(TopoRun, AnswerIsLeftAloneWhenNoWindowCountsOrTheDriveIsNoMember) {
  MemDrive& d = Member(2 * kTopoWindow, 64, 64, 0);  // all random: nothing stands out
  int32_t bs = 77, period = 99;
  EXPECT_FALSE(Run_Topo_Retrieval(&d, 0, 99'999'999, -1, -1, -1, Logger(), bs, period));
  EXPECT_EQ(log.back(), "NO ITERATION");
  EXPECT_EQ(bs, 77);
  EXPECT_EQ(period, 99);
  MemDrive other(3 * kTopoWindow);
  EXPECT_FALSE(Run_Topo_Retrieval(&other, 0, 99'999'999, -1, -1, -1, nullptr, bs, period));
  EXPECT_FALSE(Run_Topo_Retrieval(nullptr, 0, 99'999'999, -1, -1, -1, nullptr, bs, period));
  EXPECT_EQ(bs, 77);
}

TEST_F(TopoRun, RangesThatCannotRunAreRefusedBeforeAnyRead) {
  MemDrive& d = Member(kTopoWindow + 10, 64, 16, 0);
  struct Case {
    int64_t from, to, inc;
    const char* text;
  } cases[] = {
      {0, 99999, 0, "Increment must be at least 1 sector (is 0)"},
      {0, 99999, -7, "Increment must be at least 1 sector (is -7)"},
      {-1, 99999, -1, "First sector must not be negative (is -1)"},
      {500, 499, -1, "Sector range 500-499 is empty"},
      {kTopoWindow + 10, 99999, -1, "First sector 10010 lies beyond the drive's end (10010 sectors)"},
  };
  for (const Case& c : cases) {
    int32_t bs = 0, period = 0;
    try {
      Run_Topo_Retrieval(&d, c.from, c.to, c.inc, -1, -1, Logger(), bs, period);
      ADD_FAILURE() << c.text;
    } catch (const EArgumentException& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(TopoRun, EscConfirmedEndsTheRunWithTheSilentAbort) {
  MemDrive& d = Member(3 * kTopoWindow, 64, 16, 0);
  std::vector<std::string> status;
  Set_Survey_Status_Proc([&](const std::string& t) { status.push_back(t); });
  dlg.Answer(mrYes);
  test::FakeKeyState keys;
  keys.Tap(VK_ESCAPE);
  int32_t bs = 0, period = 0;
  EXPECT_THROW(Run_Topo_Retrieval(&d, 0, 99'999'999, -1, -1, -1, Logger(), bs, period), EAbort);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.front(), "Please wait, current sector: 0");
}

// Members of 4-member RAID-5 arrays cut from a well-filled real file system, with the metadata
// RAID software leaves before the data and the data starting at member sector 2048: the
// retrieval over the data area answers the block size and the period of four blocks.
TEST_F(TopoRun, FindsTheBlockSizesOfArraysCutFromARealFileSystem) {
  test::ScratchDir dir;
  const std::string image = dir / "ext4.img";
  ASSERT_EQ(test::Run_Quietly("bash " + test::Fixtures() + "/mkfs-image.sh " + image + " 48 ext4 full"), 0);
  for (int block : {64, 256}) {
    SCOPED_TRACE(block);
    test::StripeArgs cut{image, dir / ("b" + std::to_string(block) + "m"), 5, 4, block, 2048, "forward"};
    cut.Metadata = true;
    ASSERT_FALSE(test::Stripe(cut).empty()) << test::Stripe_Command(cut);
    Reset_Recovery();
    ASSERT_TRUE(test::Put_Member_Files(cut.Prefix, 4, kRaidType5));
    int found = 0;
    for (int m = 1; m <= 4; ++m) {
      int32_t bs = 0, period = 0;
      log.clear();
      const bool ok = Run_Topo_Retrieval(CurDrives[m], 2048, 99'999'999, 2000, -1, -1, Logger(), bs, period);
      if (!ok) continue;
      ++found;
      EXPECT_EQ(bs, block) << m;
      EXPECT_EQ(period, 4 * block) << m;
    }
    EXPECT_GE(found, 1);
  }
}

}  // namespace
}  // namespace rq
