// FFT period analysis: the period, block size and phase of synthetic entropy curves, the jump and
// drop rule, the generator, the window walk, the stops, and the block size of an array cut from a
// real file-system image.
#include <fasttransforms.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/u_drivesurvey.h"
#include "drives/vimfill.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/realfft.h"
#include "support/entropy_members.h"
#include "support/fake_clock.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"

namespace rq {
namespace {

using test::MemDrive;

// N values repeating with period P: 0.9 over [Phase, Phase + Block), 0.3 elsewhere, plus noise.
std::vector<double> Pulse(int n, int p, int block, int phase, double noise, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-noise, noise);
  std::vector<double> x(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    const int r = ((j - phase) % p + p) % p;
    x[static_cast<size_t>(j)] = (r < block ? 0.9 : 0.3) + u(rng);
  }
  return x;
}

TEST(FftPeriods, ValidPeriodsAreTheHundredAndTwoMultiples) {
  int count = 0;
  for (int64_t p = 0; p <= 70000; ++p) count += Is_Valid_Period(p);
  EXPECT_EQ(count, 102);
  for (int64_t p : {6, 8, 48, 61440, 65536}) EXPECT_TRUE(Is_Valid_Period(p)) << p;
  for (int64_t p : {0, 1, 2, 3, 4, 5, 7, 34, 65537, 131072}) EXPECT_FALSE(Is_Valid_Period(p)) << p;
}

TEST(FftPeriods, MinMaxIndexTakesFirstOccurrencesAndElseIfForTheMinimum) {
  int32_t mn = 7, mx = 7;
  EXPECT_FALSE(Min_Max_Index({}, mn, mx));
  EXPECT_EQ(mn, -1);
  EXPECT_EQ(mx, -1);
  ASSERT_TRUE(Min_Max_Index({2, 5, 1, 5, 1}, mn, mx));
  EXPECT_EQ(mx, 1);
  EXPECT_EQ(mn, 2);
  // A rising run never moves the minimum: element 0 stays the minimum.
  ASSERT_TRUE(Min_Max_Index({1, 2, 3}, mn, mx));
  EXPECT_EQ(mn, 0);
  EXPECT_EQ(mx, 2);
}

TEST(FftPeriods, JumpDropTable) {
  struct Case {
    int p, jump, drop;
    bool ok;
    int bs;
  };
  const Case cases[] = {
      {48, 10, 26, true, 16},   // 3 blocks of 16
      {64, 60, 12, true, 16},   // the block wraps round the period's end
      {40, 0, 16, false, 16},   // 40 mod 16 != 0
      {32, 0, 16, false, 16},   // 2 blocks
      {272, 0, 16, false, 16},  // 17 blocks
      {48, 0, 12, false, 12},   // not a power of two
  };
  for (const Case& c : cases) {
    // High between jump and drop, low elsewhere, over a few periods.
    std::vector<double> x;
    for (int j = 0; j < 5 * c.p; ++j) {
      const int r = j % c.p;
      const bool high = c.jump < c.drop ? (r >= c.jump && r < c.drop) : (r >= c.jump || r < c.drop);
      x.push_back(high ? 0.8 : 0.2);
    }
    int32_t jump = -1, drop = -1, bs = -1;
    EXPECT_EQ(Find_Jump_Drop(x, c.p, jump, drop, bs), c.ok) << c.p << " " << c.jump << " " << c.drop;
    EXPECT_EQ(jump, c.jump);
    EXPECT_EQ(drop, c.drop);
    EXPECT_EQ(bs, c.bs);
  }
  // A flat curve: jump = drop = 0, block size 0.
  int32_t jump = -1, drop = -1, bs = -1;
  EXPECT_FALSE(Find_Jump_Drop(std::vector<double>(96, 0.5), 48, jump, drop, bs));
  EXPECT_EQ(bs, 0);
  EXPECT_FALSE(Find_Jump_Drop(std::vector<double>(96, 0.5), 0, jump, drop, bs));
}

TEST(FftPeriods, AnalyseFindsPeriodPhaseAndBlockSizeUnderNoise) {
  struct Case {
    int p, block, phase;
  };
  for (const Case& c : {Case{64, 16, 5}, Case{48, 16, 30}, Case{128, 32, 0}, Case{80, 16, 70}}) {
    const auto x = Pulse(c.p * 96, c.p, c.block, c.phase, 0.05);
    double conf = 0, amp = 0;
    int32_t period = 0, mn = 0, mx = 0;
    std::vector<double> v;
    ASSERT_TRUE(Analyse_Vector_Fft(x, conf, amp, period, mn, mx, v));
    EXPECT_EQ(period, c.p);
    EXPECT_GT(conf, 1.0);
    EXPECT_GT(amp, 0.0);
    ASSERT_EQ(v.size(), static_cast<size_t>(c.p));
    // The peak component is a cosine centred on the high block, lowest half a period away.
    const double centre = c.phase + (c.block - 1) / 2.0;
    auto dist = [&](double a, double b) {
      const double d = std::fmod(std::fabs(a - b), c.p);
      return std::min(d, c.p - d);
    };
    EXPECT_LE(dist(mx, centre), 1.0) << c.p;
    EXPECT_LE(dist(mn, centre + c.p / 2.0), 1.0) << c.p;
    int32_t jump = 0, drop = 0, bs = 0;
    ASSERT_TRUE(Find_Jump_Drop(x, period, jump, drop, bs));
    EXPECT_EQ(jump, c.phase);
    EXPECT_EQ(drop, (c.phase + c.block) % c.p);
    EXPECT_EQ(bs, c.block);
  }
}

TEST(FftPeriods, AnalyseNeverTakesTheWholeWindowAndRefusesWithoutAnAdmissiblePeriod) {
  // One slow wave over the whole window: k = 1 is by far the strongest bin, yet never taken.
  std::vector<double> x(3072);
  for (size_t j = 0; j < x.size(); ++j)
    x[j] = 0.5 + 0.4 * std::sin(2 * M_PI * j / 3072.0) + ((j / 8) % 6 == 0 ? 0.05 : 0.0);
  double conf = 0, amp = 0;
  int32_t period = 0, mn = 0, mx = 0;
  std::vector<double> v;
  ASSERT_TRUE(Analyse_Vector_Fft(x, conf, amp, period, mn, mx, v));
  EXPECT_NE(period, 3072);
  EXPECT_TRUE(Is_Valid_Period(period));
  // A prime length has no divisor k > 1: no period, nothing to count.
  EXPECT_FALSE(Analyse_Vector_Fft(std::vector<double>(1009, 0.5), conf, amp, period, mn, mx, v));
  EXPECT_EQ(period, 0);
  EXPECT_TRUE(v.empty());
  // Twelve values admit only k = 2 (period 6): without a runner-up the confidence is 1000.
  ASSERT_TRUE(Analyse_Vector_Fft(Pulse(12, 6, 2, 0, 0.0), conf, amp, period, mn, mx, v));
  EXPECT_EQ(period, 6);
  EXPECT_EQ(conf, 1000.0);
}

// The peak component folded onto the period, the way it was always made: the full spectrum with
// the peak bin taken out, transformed back, and the residue subtracted from the signal.
std::vector<double> Component_By_Inverse_Fft(const std::vector<double>& x, int32_t period) {
  alglib::real_1d_array in;
  in.setcontent(static_cast<alglib::ae_int_t>(x.size()), x.data());
  alglib::complex_1d_array f;
  alglib::fftr1d(in, f);
  f[static_cast<alglib::ae_int_t>(x.size() / period)] = alglib::complex(0.0, 0.0);
  alglib::real_1d_array y;
  alglib::fftr1dinv(f, static_cast<alglib::ae_int_t>(x.size()), y);
  std::vector<double> v(static_cast<size_t>(period), 0.0);
  for (size_t j = 0; j < x.size(); ++j) v[j % static_cast<size_t>(period)] += x[j] - y[static_cast<alglib::ae_int_t>(j)];
  return v;
}

// Its closed form gives the indexes the inverse transform gives, on every kind of window: pulses
// under noise, clean pulses whose component peaks exactly between two samples (a tie that only the
// inverse transform's rounding breaks), entropy curves of the length the wizard uses, and noise.
// The values agree within 1e-9 of the largest (the transforms' rounding), the indexes exactly.
TEST(FftPeriods, FoldedPeakComponentGivesTheIndexesOfTheInverseTransform) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> noise(98304), bench(122880);
  for (double& x : noise) x = u(rng);
  for (size_t i = 0; i < bench.size(); ++i) bench[i] = (i % 512 < 128 ? 0.9 : 0.4) + u(rng) / 10;
  const std::vector<std::pair<const char*, std::vector<double>>> signals = {
      {"pulse 64/16 noisy", Pulse(64 * 96, 64, 16, 5, 0.05)},
      {"pulse 48/16 noisy", Pulse(48 * 96, 48, 16, 30, 0.05, 2)},
      {"pulse 384/128 noisy", Pulse(384 * 40, 384, 128, 100, 0.2, 3)},
      {"clean pulse 64/16", Pulse(64 * 96, 64, 16, 0, 0.0)},
      {"clean pulse 512/128", Pulse(512 * 60, 512, 128, 0, 0.0)},
      {"clean pulse 48/16 at 7", Pulse(48 * 64, 48, 16, 7, 0.0)},
      {"entropy curve of 4 members", bench},
      {"noise", noise},
  };
  for (const auto& [name, x] : signals) {
    double conf = 0, amp = 0;
    int32_t period = 0, mn = 0, mx = 0;
    std::vector<double> v;
    ASSERT_TRUE(Analyse_Vector_Fft(x, conf, amp, period, mn, mx, v, 24)) << name;
    const std::vector<double> want = Component_By_Inverse_Fft(x, period);
    int32_t want_mn = 0, want_mx = 0;
    Min_Max_Index(want, want_mn, want_mx);
    EXPECT_EQ(mn, want_mn) << name;
    EXPECT_EQ(mx, want_mx) << name;
    ASSERT_EQ(v.size(), want.size()) << name;
    const double scale = std::fabs(want[static_cast<size_t>(want_mx)]);
    for (size_t r = 0; r < v.size(); ++r) ASSERT_NEAR(v[r], want[r], 1e-9 * scale) << name << " at " << r;
  }
}

// What the guard rests on: the library's transform and ours differ by less than one bound (the
// guard allows two), on every kind of pass ours makes, primes up to 31 among them, and on the
// lengths the wizard uses.
TEST(FftPeriods, TheLibrarysTransformLiesWithinTheBoundOfOurs) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0, 1);
  for (size_t n : {840u, 2u * 29u * 31u, 2u * 23u * 19u * 17u, 2u * 11u * 13u * 4u, 3360u, 122880u}) {
    std::vector<double> x(n);
    double sum_abs = 0;
    for (size_t j = 0; j < n; ++j) sum_abs += x[j] = (j % 96 < 32 ? 0.8 : 0.2) + u(rng) / 5;
    const TRealFft plan(n);
    ASSERT_TRUE(plan.Supported()) << n;
    std::vector<std::complex<double>> ours(n / 2 + 1);
    plan.Forward(x.data(), ours.data());
    alglib::real_1d_array in;
    in.setcontent(static_cast<alglib::ae_int_t>(n), x.data());
    alglib::complex_1d_array lib;
    alglib::fftr1d(in, lib);
    double worst = 0;
    for (size_t k = 0; k <= n / 2; ++k)
      worst = std::max(worst, std::abs(ours[k] - std::complex<double>(lib[static_cast<alglib::ae_int_t>(k)].x,
                                                                        lib[static_cast<alglib::ae_int_t>(k)].y)));
    EXPECT_LE(worst, plan.Error_Bound(sum_abs)) << n;
  }
}

// Our transform answers what the library's transform answers on every kind of window: the same
// period, indexes and refusals, the values within rounding. Where the spectrum holds nothing but
// rounding (a constant window, zeros), or values so small that a modulus would underflow, the
// library decides, so those answers are the very same bits.
TEST(FftPeriods, OwnTransformAnswersWhatTheLibrarysAnswers) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> noise(98304), entropies(122880), two_periods(6144 * 4), odd_length(37 * 64 * 3);
  std::vector<double> tiny = Pulse(64 * 96, 64, 16, 5, 0.05);
  for (double& x : tiny) x *= 1e-160;
  for (double& x : noise) x = u(rng);
  for (size_t i = 0; i < entropies.size(); ++i) entropies[i] = (i % 512 < 128 ? 0.9 : 0.4) + u(rng) / 10;
  for (size_t i = 0; i < two_periods.size(); ++i)
    two_periods[i] = (i % 64 < 16 ? 0.3 : 0.0) + (i % 96 < 32 ? 0.3 : 0.0) + u(rng) / 50;
  for (size_t i = 0; i < odd_length.size(); ++i) odd_length[i] = (i % 96 < 32 ? 0.8 : 0.2) + u(rng) / 20;
  const std::vector<std::pair<const char*, std::vector<double>>> signals = {
      {"pulse 64/16 noisy", Pulse(64 * 96, 64, 16, 5, 0.05)},
      {"pulse 384/128 noisy", Pulse(384 * 40, 384, 128, 100, 0.2, 3)},
      {"clean pulse 64/16", Pulse(64 * 96, 64, 16, 0, 0.0)},
      {"clean pulse 48/16 at 7", Pulse(48 * 64, 48, 16, 7, 0.0)},
      {"entropy curve of 4 members", entropies},
      {"two periods", two_periods},
      {"noise", noise},
      {"constant", std::vector<double>(6144, 0.5)},
      {"zeros", std::vector<double>(6144, 0.0)},
      {"values near 1e-160", tiny},
      {"a length with a factor 37", odd_length},
      {"a prime length", std::vector<double>(1009, 0.5)},
  };
  for (const auto& [name, x] : signals) {
    double conf = 0, amp = 0, want_conf = 0, want_amp = 0;
    int32_t period = 0, mn = 0, mx = 0, want_period = 0, want_mn = 0, want_mx = 0;
    std::vector<double> v, want_v;
    const bool got = Analyse_Vector_Fft(x, conf, amp, period, mn, mx, v, 24);
    const bool want = Analyse_Vector_Fft(x, want_conf, want_amp, want_period, want_mn, want_mx, want_v, 24,
                                         TFftTransform::Library);
    ASSERT_EQ(got, want) << name;
    EXPECT_EQ(period, want_period) << name;
    EXPECT_EQ(mn, want_mn) << name;
    EXPECT_EQ(mx, want_mx) << name;
    EXPECT_NEAR(conf, want_conf, 1e-9 * want_conf) << name;
    EXPECT_NEAR(amp, want_amp, 1e-9 * want_amp + 1e-12) << name;
    ASSERT_EQ(v.size(), want_v.size()) << name;
    for (size_t r = 0; r < v.size(); ++r) ASSERT_NEAR(v[r], want_v[r], 1e-9 * std::fabs(want_v[want_mx]) + 1e-12) << name;
    if (std::string(name) == "constant" || std::string(name) == "zeros" || std::string(name) == "values near 1e-160") {
      EXPECT_EQ(conf, want_conf) << name;
      EXPECT_EQ(amp, want_amp) << name;
    }
  }
}

TEST(FftPeriods, GeneratorFirstValuesByHand) {
  // seed 5: 5 * 134775813 + 1 = 673879066 (below 2^32); draw below 1000 = 673879066 * 1000 >> 32 = 156.
  Rand_Seed() = 5;
  EXPECT_EQ(Random_Below(1000), 156u);
  EXPECT_EQ(Rand_Seed(), 673879066u);
  // 673879066 * 134775813 + 1 = 90822598983830659 = 771902595 mod 2^32; 771902595 * 1000 >> 32 = 179.
  EXPECT_EQ(Random_Below(1000), 179u);
  EXPECT_EQ(Rand_Seed(), 771902595u);
  Rand_Seed() = 0;
  EXPECT_EQ(Random_Below(0x80000000u), 0u);  // seed 1: 1 * 2^31 >> 32 = 0
  EXPECT_EQ(Rand_Seed(), 1u);
  EXPECT_EQ(Random_Below(0x80000000u), 134775814u / 2);  // seed 134775814
}

// ---- Runs over members ------------------------------------------------------------------------

class FftRun : public test::EntropyMembersTest {
 protected:
  // Member 1 of a RAID-5, the only open one, whose sector k has entropy high within
  // [Phase, Phase + Block) of each period P (random bytes), low elsewhere (a few distinct bytes).
  MemDrive& Synthetic_Member(int64_t sectors, int p, int block, int phase) {
    return test::Put_Only_Member(test::Periodic_Entropy_Member(sectors, p, block, phase, 3), kRaidType5, 1);
  }

  test::FakeClock clock;
};

TEST_F(FftRun, SequentialWindowsFindPeriodBlockSizeAndJumpOfTheFirstWindow) {
  MemDrive& d = Synthetic_Member(4 * 3072 + 10, 48, 16, 7);
  d.Set_Name("/cases/member2.img:");  // as an image file member names itself
  std::vector<std::string> iters;
  TFftAnswer a;
  ASSERT_TRUE(Run_FFT_Analysis(&d, 0, 99999, -1, -1, -1, 3072, Logger(),
                               [&](const std::string& t) {
                                 iters.push_back(t);
                                 return false;
                               },
                               nullptr, a));
  EXPECT_EQ(a.Period, 48);
  EXPECT_EQ(a.BlockSize, 16);
  EXPECT_EQ(a.Jump, 7);
  EXPECT_EQ(a.Drop, 23);
  // Windows at 0, 3072, 6144, 9216: each start plus N stays below the drive's end.
  EXPECT_EQ(iters, (std::vector<std::string>{"Iter#0, entropies sec 0 (3072)", "Iter#1, entropies sec 3072 (3072)",
                                              "Iter#2, entropies sec 6144 (3072)", "Iter#3, entropies sec 9216 (3072)"}));
  ASSERT_GE(log.size(), 2u);
  // The count comes from the unclipped range: 100000 div 3072 = 32; the log shows it unclipped.
  // The member is named as a file, without the colon of a drive name before the comma.
  EXPECT_EQ(log[0], "Creating FFT Analysis for /cases/member2.img, sector 0-99999, inc=3072, smplen=3072, "
                    "numitrns=32, rndsd=-1");
  EXPECT_EQ(log[1], "Retrieval of 3072 entropy points: 0 secs passed");
  EXPECT_EQ(log[2], "FFT analysis: 0 secs passed");
  EXPECT_EQ(log.back().substr(0, 36), "1-ITER---#4-Period=48, BlockSize=16,");
}

TEST_F(FftRun, SectorsAreAbsoluteSoTheDataStartIsNotAddedTwice) {
  MemDrive& d = Synthetic_Member(2 * 3072 + 10, 48, 16, 7);
  CurRaidStart = 2048;  // the array's data begins here; the survey counts from sector 0 anyway
  TFftAnswer a;
  ASSERT_TRUE(Run_FFT_Analysis(&d, 0, 3071, -1, -1, -1, 3072, nullptr, nullptr, nullptr, a));
  EXPECT_EQ(a.Jump, 7);
  ASSERT_TRUE(Run_FFT_Analysis(&d, 2048, 2048 + 3071, -1, -1, -1, 3072, nullptr, nullptr, nullptr, a));
  EXPECT_EQ(a.Jump, (7 - 2048 % 48 + 48) % 48);  // counted from the first sector of the range
  EXPECT_EQ(CurRaidStart, 2048);
}

TEST_F(FftRun, RandomWindowsAreReproducibleAndStayInTheClippedRange) {
  MemDrive& d = Synthetic_Member(20000, 48, 16, 0);
  auto starts = [&](int32_t seed) {
    std::vector<std::string> it;
    TFftAnswer a;
    Run_FFT_Analysis(&d, 1000, 1'000'000, -1, 5, seed, 960, nullptr,
                     [&](const std::string& t) {
                       it.push_back(t.substr(t.find("sec ") + 4));
                       return false;
                     },
                     nullptr, a);
    return it;
  };
  const auto a = starts(5), b = starts(5), c = starts(6);
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a[0], "1000 (960)");
  // The draws below (19999 - 960 - 1000 + 1) = 18040 after the first window, by hand.
  Rand_Seed() = 5;
  for (size_t i = 1; i < a.size(); ++i) EXPECT_EQ(a[i], std::to_string(1000 + Random_Below(18040)) + " (960)");
}

// The step between windows that both period finders take: sequential windows move by the
// increment; a random window starts from FromSector to ToSector - WindowLength, so it never
// reaches past ToSector, and a range shorter than a window starts it at FromSector.
TEST_F(FftRun, NextWindowMovesByTheIncrementOrDrawsAWholeWindowInsideTheRange) {
  EXPECT_EQ(Next_Survey_Window(100, 0, 999, 30, -1, 960), 130);
  Rand_Seed() = 9;
  std::set<int64_t> starts;
  for (int i = 0; i < 200; ++i) starts.insert(Next_Survey_Window(10, 10, 14, 0, 9, 3));
  EXPECT_EQ(starts, (std::set<int64_t>{10, 11}));  // windows 10..12 and 11..13
  EXPECT_EQ(Next_Survey_Window(10, 10, 11, 0, 9, 3), 10);
  EXPECT_EQ(Next_Survey_Window(10, 10, 12, 0, 9, 3), 10);
}

TEST_F(FftRun, CallbackStopLeavesTheAnswerAndNoStructureSaysNoIteration) {
  MemDrive& d = Synthetic_Member(8000, 48, 16, 0);
  TFftAnswer a;
  a.Period = 77;
  int found = 0;
  EXPECT_FALSE(Run_FFT_Analysis(&d, 0, 7999, -1, -1, -1, 3072, nullptr, nullptr,
                                [&](const std::string& t) {
                                  const bool stop = t.rfind("Found Period=48, MinMaxIdxs=", 0) == 0;
                                  found += stop;
                                  return stop;
                                },
                                a));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(a.Period, 77);
  // A window longer than the drive: nothing runs.
  EXPECT_FALSE(Run_FFT_Analysis(&d, 0, 7999, -1, -1, -1, 8000, Logger(), nullptr, nullptr, a));
  EXPECT_EQ(log.back(), "NO ITERATION");
  EXPECT_EQ(a.Period, 77);
  // A drive that is not an open member.
  MemDrive other(100);
  EXPECT_FALSE(Run_FFT_Analysis(&other, 0, 99, -1, -1, -1, 10, nullptr, nullptr, nullptr, a));
}

TEST_F(FftRun, RangesThatCannotRunAreRefusedWithAClearMessage) {
  MemDrive& d = Synthetic_Member(1000, 48, 16, 0);
  struct Case {
    int64_t from, to, inc;
    int32_t n;
    const char* text;
  };
  const Case cases[] = {
      {0, 999, 0, 96, "Increment must be at least 1 sector (is 0)"},
      {0, 999, -5, 96, "Increment must be at least 1 sector (is -5)"},
      {0, 999, -1, 0, "Window length must be at least 1 sector (is 0)"},
      {500, 499, -1, 96, "Sector range 500-499 is empty"},
      {-1, 499, -1, 96, "First sector must not be negative (is -1)"},
      {1000, 2000, -1, 96, "First sector 1000 lies beyond the drive's end (1000 sectors)"},
  };
  for (const Case& c : cases) {
    TFftAnswer a;
    try {
      Run_FFT_Analysis(&d, c.from, c.to, c.inc, -1, -1, c.n, nullptr, nullptr, nullptr, a);
      ADD_FAILURE() << c.text;
    } catch (const EArgumentException& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
}

TEST_F(FftRun, CountsBeyondThirtyTwoBitsAreKept) {
  MemDrive& d = Synthetic_Member(200, 48, 16, 0);
  int64_t to = 10'000'000'000, inc = -1, cur = 0, num = -1;
  int32_t seed = -1, pos = -1;
  ASSERT_TRUE(Prepare_Survey_Run("FFT Analysis", &d, 0, to, inc, cur, 1, num, seed, pos, nullptr));
  EXPECT_EQ(num, 10'000'000'001);
  EXPECT_EQ(to, 199);
  EXPECT_EQ(pos, 0);
}

// Members of a 4-member RAID-5 (block 64) cut from a well-filled real file system: a member
// whose windows show a structure at all answers the true period, block size and the place of
// its parity block. The file system's own coarser structure wins many windows, which the jump
// and drop rule then drops, so not every member answers on an array this small.
// A member's content changes slowly (files of other entropies over many sectors); the parity
// block's period must still stand out of it, on the file systems of every content seed.
class FftRunSeeds : public FftRun, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Seeds, FftRunSeeds, ::testing::ValuesIn(test::kContentSeeds));

TEST_P(FftRunSeeds, FindsTheBlockSizeOfAnArrayCutFromARealFileSystem) {
  test::ScratchDir dir;
  const std::string image = dir / "ext4.img";
  ASSERT_TRUE(test::Make_Fs_Image(image, 24, "ext4", true, GetParam()));
  const test::StripeArgs cut{image, dir / "m", 5, 4, 64, 0, "forward"};
  ASSERT_FALSE(test::Stripe(cut).empty()) << test::Stripe_Command(cut);
  ASSERT_TRUE(test::Put_Member_Files(cut.Prefix, 4, kRaidType5));
  int found = 0;
  for (int m = 1; m <= 4; ++m) {
    TFftAnswer a;
    if (!Run_FFT_Analysis(CurDrives[m], 0, CurDrives[m]->Total_Sectors() - 1, -1, -1, -1, 4096, nullptr, nullptr,
                          nullptr, a))
      continue;
    ++found;
    EXPECT_EQ(a.Period, 256) << m;
    EXPECT_EQ(a.BlockSize, 64) << m;
    EXPECT_EQ(a.Jump, (m - 1) * 64) << m;  // the parity block of member m opens row m - 1
  }
  EXPECT_GE(found, 1);
}

}  // namespace
}  // namespace rq
