// The entropy test's widget-free part: the run plan, the series of the members (from the drives
// and from probe entropy files), the shift, the readout and the miniature colours and sampling.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/process_entropy.h"
#include "analysis/recovery.h"
#include "analysis/u_entropy.h"
#include "analysis/u_miniature.h"
#include "foundation/Subs_entropy.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

using test::MemDrive;
namespace fs = std::filesystem;

// Each case runs Plan_Entropy_Run over a range with the fuzzy flag and expects its sampling, beep,
// ask, step, point and read figures, so a change to any threshold shows up as the case it moves.
TEST(EntropyPlan, StepQuestionAndBounds) {
  struct Case {
    int64_t from, to;
    bool fuzzy;
    bool sampling, beep, ask;
    int64_t step, points, reads;
  };
  // Points is To - From + 1 (0..99999 gives 100000), and a sampled run reads Points / Step rounded
  // up (300001 / 100 gives 3001, 99950 / 10 gives 9995); the 5000..100 case plans nothing.
  const Case cases[] = {
      {0, 99999, true, true, false, false, 100, 100000, 1000},
      {0, 500, true, false, true, false, 1, 501, 501},
      {0, 300000, false, false, false, true, 1, 300001, 300001},
      {0, 300000, true, true, false, false, 100, 300001, 3001},
      {0, 200000, false, false, false, false, 1, 200001, 200001},
      {50, 99999, true, true, false, false, 10, 99950, 9995},    // the first read is sector 50
      {5000, 100, true, false, true, false, 1, 0, 0},            // To < From - 999: no log of a negative
      {0, 9999999999, true, true, false, false, 10000000, 10000000000, 1000},
  };
  for (const Case& c : cases) {
    const TEntropyPlan p = Plan_Entropy_Run(c.from, c.to, c.fuzzy);
    EXPECT_EQ(p.Sampling, c.sampling) << c.from << ".." << c.to;
    EXPECT_EQ(p.Beep, c.beep) << c.from << ".." << c.to;
    EXPECT_EQ(p.Ask, c.ask) << c.from << ".." << c.to;
    EXPECT_EQ(p.Step, c.step) << c.from << ".." << c.to;
    EXPECT_EQ(p.Points, c.points) << c.from << ".." << c.to;
    EXPECT_EQ(p.Reads, c.reads) << c.from << ".." << c.to;
    // None of the table's ranges reaches the hard cap.
    EXPECT_FALSE(p.TooLarge);
  }
  // Unsampled runs beyond the hard cap are refused rather than filling the memory.
  EXPECT_TRUE(Plan_Entropy_Run(0, kEntropyMaxReads, false).TooLarge);
  // To = kEntropyMaxReads - 1 plans exactly kEntropyMaxReads unsampled reads and is still
  // accepted, so refusal begins one read above the cap.
  EXPECT_FALSE(Plan_Entropy_Run(0, kEntropyMaxReads - 1, false).TooLarge);
  // Even a range ending at INT64_MAX, where To - From + 1 does not fit in int64_t, still yields a
  // plan that asks.
  EXPECT_TRUE(Plan_Entropy_Run(0, INT64_MAX, false).Ask);
}

// Shift_Range moves both ends by a signed offset in 64-bit arithmetic, stops at 0 below and
// saturates at INT64_MAX above.
TEST(EntropyShift, SixtyFourBitAndClampedAtZero) {
  int64_t from = 500000, to = 510000;
  // 500000 - 1000000 would be negative, so both ends land on 0.
  Shift_Range(from, to, -1000000);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 0);
  // 3 << 31 is 6442450944, beyond 32 bits, so a truncating shift would fail here.
  from = int64_t{3} << 31, to = from + 10;
  Shift_Range(from, to, 100000000);
  EXPECT_EQ(from, (int64_t{3} << 31) + 100000000);
  EXPECT_EQ(to, from + 10);
  // Adding 1000 to INT64_MAX - 5 saturates instead of wrapping negative.
  from = INT64_MAX - 5, to = INT64_MAX;
  Shift_Range(from, to, 1000);
  EXPECT_EQ(from, INT64_MAX);
}

// Resetting the recovery state before and after each test keeps CurDrives and CurNoDrives from one
// test out of the next; dir_ is where probe entropy files are written.
class EntropySeries : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Recovery();
    dir_ = scratch_.Path();
  }
  void TearDown() override {
    Reset_Recovery();
  }
  // Members of 64 sectors: zeros, text and noise in member-specific places.
  void Make(int n, int missing) {
    // CurNoDrives counts the skipped slot too, which leaves a gap at the missing member; passing 0
    // skips none, since members are numbered from 1.
    CurNoDrives = n;
    for (int m = 1; m <= n; ++m) {
      if (m == missing) continue;
      auto d = std::make_unique<MemDrive>(int64_t{64});
      d->Set_Name("/x/disk" + std::to_string(m) + ".img");
      uint32_t x = static_cast<uint32_t>(m);
      // Sector s is zero below 8 * m (sectors 0-7 on member 1, 0-23 on member 3); above that, odd
      // sectors repeat 'a'..'g' and even sectors take the top byte of a linear congruential
      // sequence seeded with m.
      for (int64_t s = 0; s < 64; ++s)
        for (int k = 0; k < 512; ++k)
          d->Raw(s)[k] = s < 8 * m ? 0 : s % 2 ? static_cast<uint8_t>('a' + k % 7) : static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
      d->Replace_IoErrorHandler(nullptr);
      CurDrives.Set(m, std::move(d));
    }
  }
  // Valid only for slots that Make filled.
  MemDrive& M(int m) { return static_cast<MemDrive&>(*CurDrives[m]); }
  test::ScratchDir scratch_;
  fs::path dir_;
};

TEST_F(EntropySeries, SeriesEqualTheMembersEntropiesAndSkipAMissingMember) {
  Make(3, 2);
  M(1).Set_Read_Error(10, 23);
  // Unsampled, 4..40 gives 37 points, one per sector, with point p at sector 4 + p.
  const TEntropyPlan plan = Plan_Entropy_Run(4, 40, false);
  const std::vector<TEntropySeries> s = Build_Entropy_Series(plan, {});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].Title(), "Drive 1");
  EXPECT_EQ(s[1].Title(), "Drive 3");
  EXPECT_EQ(s[0].Color, 0xFF0000u);  // red
  EXPECT_EQ(s[1].Color, 0x008000u);  // green
  for (const TEntropySeries& e : s) {
    ASSERT_EQ(e.Points, 37);
    for (int64_t p = 0; p < e.Points; ++p) {
      // Point 6 is sector 4 + 6 = 10, the one made unreadable on member 1, checked separately
      // below.
      if (e.Member == 1 && p == 6) continue;
      EXPECT_FLOAT_EQ(static_cast<float>(e.Value_At(p)),
                      static_cast<float>(Shannon_Entropy(M(e.Member).Raw(4 + p), 512)))
          << e.Title() << " point " << p;
    }
  }
  EXPECT_EQ(s[0].Value_At(6), 0.0);  // unreadable plots as 0
}

TEST_F(EntropySeries, SampledPointsHoldTheLastValueRead) {
  Make(1, 0);
  CurNoDrives = 1;
  TEntropyPlan plan = Plan_Entropy_Run(5, 40, false);
  plan.Sampling = true, plan.Step = 10, plan.Reads = 4;  // sectors 10, 20, 30, 40
  const TEntropySeries s = Build_Entropy_Series(plan, {})[0];
  EXPECT_EQ(s.Value_At(0), 0.0);  // sector 5: nothing read yet
  const double v10 = Shannon_Entropy(M(1).Raw(10), 512);
  // Point 5 is sector 10, the first read; point 14 (sector 19) still holds that value.
  EXPECT_FLOAT_EQ(static_cast<float>(s.Value_At(5)), static_cast<float>(v10));
  EXPECT_FLOAT_EQ(static_cast<float>(s.Value_At(14)), static_cast<float>(v10));
  EXPECT_FLOAT_EQ(static_cast<float>(s.Value_At(35)), static_cast<float>(Shannon_Entropy(M(1).Raw(40), 512)));
  // 5..40 has 36 points (0-35), so point 36 lies past the end and reads 0.
  EXPECT_EQ(s.Value_At(36), 0.0);
}

TEST_F(EntropySeries, ProbeFilesGiveTheSameCurvesAndAreUsedOnlyUnsampled) {
  Make(2, 0);
  // Each member file gets one byte per sector: either the quantised entropy floor(e x 254) or a
  // constant 200 that disagrees with the drives.
  auto write = [&](bool real) {
    for (int m = 1; m <= 2; ++m) {
      std::ofstream f(dir_ / ("disk" + std::to_string(m) + ".ent"), std::ios::binary | std::ios::trunc);
      for (int64_t s = 0; s < 64; ++s)
        f.put(static_cast<char>(real ? static_cast<int>(std::floor(Shannon_Entropy(M(m).Raw(s), 512) * 254)) : 200));
    }
  };
  write(true);
  TEnts ents = Open_Entropy_Files(dir_.string());
  const TEntropyPlan plan = Plan_Entropy_Run(0, 63, false);
  const std::vector<TEntropySeries> fromDrive = Build_Entropy_Series(plan, {});
  const std::vector<TEntropySeries> fromProbe = Build_Entropy_Series(plan, ents);
  // The floor in the quantisation loses less than one step, hence the 1/254 tolerance.
  for (size_t i = 0; i < 2; ++i)
    for (int64_t p = 0; p < 64; ++p)
      EXPECT_NEAR(fromProbe[i].Value_At(p), fromDrive[i].Value_At(p), 1.0 / 254) << i << " " << p;
  // Files whose bytes differ from the drives: an unsampled run shows them, a sampled one not.
  Free_Entropy_Files(ents);
  write(false);
  ents = Open_Entropy_Files(dir_.string());
  // Unsampled, the file's byte 200 is used as 200/254.
  EXPECT_FLOAT_EQ(static_cast<float>(Build_Entropy_Series(plan, ents)[0].Value_At(20)), 200.0f / 254);
  TEntropyPlan sampled = plan;
  sampled.Sampling = true, sampled.Step = 16, sampled.Reads = 4;
  const TEntropySeries s = Build_Entropy_Series(sampled, ents)[0];
  // With Step 16, point 20 holds the drive's read of sector 16 and the constant file is ignored.
  EXPECT_FLOAT_EQ(static_cast<float>(s.Value_At(20)), static_cast<float>(fromDrive[0].Value_At(16)));
}

TEST(EntropyReadout, LargestVisibleSeriesLaterOnTiesAndGuards) {
  std::vector<TEntropySeries> none;
  EXPECT_EQ(Readout_Series(none, 0), -1);
  // The whole part of the x position is added to the first sector: 100 + 3.7 gives sector 103.
  EXPECT_EQ(Readout_Text(none, 100, 3.7), "Sector 103");  // no series: no tail, no crash
  std::vector<TEntropySeries> s(3);
  const float values[3][3] = {{0.5f, 0.9f, 0.2f}, {0.5f, 0.1f, 0.2f}, {0.1f, 0.1f, 0.3f}};
  for (int i = 0; i < 3; ++i) {
    s[static_cast<size_t>(i)].Member = i + 1;
    s[static_cast<size_t>(i)].Points = 3;
    s[static_cast<size_t>(i)].Values.assign(values[i], values[i] + 3);
  }
  // At point 0 the values are 0.5, 0.5, 0.1; the tie goes to the later index.
  EXPECT_EQ(Readout_Series(s, 0), 1);  // members 1 and 2 tie: the later one
  EXPECT_EQ(Readout_Series(s, 1), 0);
  // Points outside 0..Points - 1 select no series.
  EXPECT_EQ(Readout_Series(s, 3), -1);
  EXPECT_EQ(Readout_Series(s, -1), -1);
  s[2].Visible = false;
  // With index 2 hidden, point 2 compares 0.2 with 0.2 and the tie again goes to index 1.
  EXPECT_EQ(Readout_Series(s, 2), 1);  // a series switched off in the legend is ignored
  // x 1.2 selects point 1, where index 0 leads with 0.9; the tail names its Member as D1 with four
  // decimals.
  EXPECT_EQ(Readout_Text(s, 1000, 1.2), "Sector 1001 (0.9000 in D1)");
  // Only text beginning with "Sector" yields a number; other readouts give an empty string.
  EXPECT_EQ(Readout_Sector_Number("Sector 1001 (0.9000 in D1)"), "1001");
  EXPECT_EQ(Readout_Sector_Number("Sector 17"), "17");
  EXPECT_EQ(Readout_Sector_Number("Diff= 40"), "");
  EXPECT_EQ(Entropy_Palette(15), 0xFFA500u);
}

// ---- Miniatures ----

TEST(Miniature, SpectrumColours) {
  struct Case {
    double v;
    TRgb want;
  };
  // Values below 0 and NaN colour like 0, and values above 1 like 1.
  const Case cases[] = {{0, {97, 0, 97}},      {0.125, {106, 0, 255}}, {0.25, {0, 123, 255}},
                        {0.5, {129, 255, 0}}, {0.75, {255, 119, 0}},  {1, {255, 0, 0}},
                        {-1, {97, 0, 97}},    {2, {255, 0, 0}},       {NAN, {97, 0, 97}}};
  for (const Case& c : cases) {
    const TRgb got = Value_To_RGB(c.v);
    EXPECT_EQ(got, c.want) << c.v << ": " << int{got.R} << "," << int{got.G} << "," << int{got.B};
  }
  // {129, 255, 0} is packed with blue high and red low, giving 0x00FF81.
  EXPECT_EQ(Spectrum_Color(0.5), 0x00FF81u);  // red in the low byte
  // 800 lies outside the converted range and gives black.
  EXPECT_EQ(WavelengthToRGB(800), (TRgb{0, 0, 0}));
  EXPECT_EQ(WavelengthToRGB(740), (TRgb{181, 0, 0}));  // the upper intensity range
}

TEST(Miniature, SectorsPerPixelAndSideClamping) {
  // Delta is sectors per pixel rounded up: 10001 over 10000 pixels gives 2, so the last pixel
  // starts at 9999 x 2 = 19998; zero sectors or zero pixels give 1.
  EXPECT_EQ(Miniature_Delta(1000000, 10000), 100);
  EXPECT_EQ(Miniature_Delta(10001, 10000), 2);
  EXPECT_EQ((10000 - 1) * Miniature_Delta(10001, 10000), 19998);
  EXPECT_EQ(Miniature_Delta(0, 10000), 1);
  EXPECT_EQ(Miniature_Delta(50, 0), 1);
  // The side is clamped to 1..4096.
  EXPECT_EQ(Clamp_Miniature_Side(0), 1);
  EXPECT_EQ(Clamp_Miniature_Side(100000), 4096);
  EXPECT_EQ(Clamp_Miniature_Side(-3), 1);
  EXPECT_EQ(Clamp_Miniature_Side(100), 100);
  EXPECT_EQ(Miniature_Pixels_Text(10000, 100, 100, 2), "Minature has 10000 (100x100) pixels, \xCE\x94 is 2");
  EXPECT_EQ(Miniature_Line_Text(1, 100, 2), "Line 1, pixels 100-199, sectors 200, 202, ..., 398");
}

TEST(Miniature, CommonSizeWithoutMembersDoesNotOverflow) {
  Reset_Recovery();
  CurRaidStart = 2048;
  // With no members the common size is 0 and not reduced by CurRaidStart; a single 5000-sector
  // member gives 5000.
  EXPECT_EQ(Miniature_Common_Size(), 0);
  CurDrives.Set(1, std::make_unique<MemDrive>(int64_t{5000}));
  EXPECT_EQ(Miniature_Common_Size(), 5000);
  // The member added here must not leak into later tests.
  Reset_Recovery();
}

}  // namespace
}  // namespace rq
