#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/Subs.h"
#include "support/fake_clock.h"

namespace rq {
namespace {

class Throttle : public ::testing::Test {
 protected:
  void SetUp() override { Reset_Time_Stamps(); }
  void TearDown() override { Reset_Time_Stamps(); }
  test::FakeClock clk_;
};

TEST_F(Throttle, SharedStampFirstCallThenStrictlyLonger) {
  EXPECT_TRUE(Interval_Elapsed(1000));
  EXPECT_FALSE(Interval_Elapsed(1000));
  clk_.Advance(1000);
  EXPECT_FALSE(Interval_Elapsed(1000));  // strictly greater is needed
  clk_.Advance(1);
  EXPECT_TRUE(Interval_Elapsed(1000));
}

TEST_F(Throttle, NestedLoopsRestartEachOther) {
  EXPECT_TRUE(Interval_Elapsed(1000));
  clk_.Advance(600);
  EXPECT_TRUE(Interval_Elapsed(100));   // the inner loop restarts the one stamp ...
  clk_.Advance(600);
  EXPECT_FALSE(Interval_Elapsed(1000)); // ... so the outer loop waits 1000 ms from there
  clk_.Advance(401);
  EXPECT_TRUE(Interval_Elapsed(1000));
}

TEST_F(Throttle, SecondThrottleResetAndNoRestart) {
  EXPECT_TRUE(Interval_Elapsed_Ex(500, false, false));  // first call
  EXPECT_FALSE(Interval_Elapsed_Ex(500, false, false));
  clk_.Advance(501);
  EXPECT_TRUE(Interval_Elapsed_Ex(500, true, false));  // no restart ...
  EXPECT_TRUE(Interval_Elapsed_Ex(500, false, false)); // ... so still elapsed, now restarted
  EXPECT_FALSE(Interval_Elapsed_Ex(500, false, false));
  EXPECT_TRUE(Interval_Elapsed_Ex(500, false, true));  // reset answers true and restarts
  clk_.Advance(500);
  EXPECT_FALSE(Interval_Elapsed_Ex(500, false, false));
  // The two throttles keep separate stamps.
  EXPECT_TRUE(Interval_Elapsed(100));
}

TEST_F(Throttle, MSecsSinceLastAndStopwatch) {
  EXPECT_EQ(MSecs_Since_Last(), 0);
  clk_.Advance(250);
  EXPECT_EQ(MSecs_Since_Last(), 250);
  EXPECT_EQ(MSecs_Since_Last(), 0);

  RStopwatch w;
  Stopwatch_Start(w);
  EXPECT_EQ(w.StartMS, clk_.Now_Ms());
  Stopwatch_Lap_Stop(w);  // no lap running: nothing
  EXPECT_EQ(w.TotalMS, 0);
  Stopwatch_Lap_Start(w);
  clk_.Advance(30);
  Stopwatch_Lap_Stop(w);
  clk_.Advance(1000);  // between laps: not counted
  EXPECT_EQ(Stopwatch_Lap_Start(w), clk_.Now_Ms());
  clk_.Advance(12);
  Stopwatch_Lap_Stop(w);
  EXPECT_EQ(w.TotalMS, 42);
  EXPECT_EQ(w.LapStartMS, 0);
}

TEST(TimeTexts, RemainingTimeAndSpans) {
  const double hour = 1.0 / 24;
  const struct { double elapsed; int64_t from, to, pos; const char* want; } rows[] = {
      {hour, 0, 100, 25, "03:00:00"},  // 10799.999... s must not truncate to 02:59:59
      {hour, 0, 100, 0, "00:00:00"},
      {hour, 0, 100, 100, "00:00:00"},
      {hour, 0, 100, 50, "01:00:00"},
      {hour * 50, 0, 100, 50, "50:00:00"},
      {hour * 100, 0, 2, 1, "100:00:00"},
  };
  for (const auto& r : rows) EXPECT_EQ(Remaining_Time_Str(r.elapsed, r.from, r.to, r.pos), r.want) << r.pos;
  EXPECT_EQ(Days_To_HMS_Str(1.0 / 86400 * 3661.4), "01:01:01");
  EXPECT_DOUBLE_EQ(Remaining_Time(2, 10, 20, 15), 2);
}

TEST(TimeTexts, FileAndUnixTimes) {
  EXPECT_DOUBLE_EQ(FileTime_To_DateTime(116444736000000000ull), 25569.0);  // 1970-01-01
  EXPECT_DOUBLE_EQ(FileTime_To_DateTime(0), -109205.0);
  EXPECT_DOUBLE_EQ(FileTime_To_DateTime(0x8000000000000000ull), 0);
  setenv("TZ", "UTC", 1);
  EXPECT_DOUBLE_EQ(UnixTime_To_Local(86400), 25570.0);
  EXPECT_DOUBLE_EQ(UnixTime_To_Local(0xFFFFFFFFu), 0xFFFFFFFFu / 86400.0 + 25569);
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // one hour east; daylight saving not applied
  EXPECT_DOUBLE_EQ(UnixTime_To_Local(0), 25569.0 + 1.0 / 24);
  setenv("TZ", "EST5", 1);  // five hours west: secs 0 is the evening before
  EXPECT_DOUBLE_EQ(UnixTime_To_Local(0), 25569.0 - 5.0 / 24);
  unsetenv("TZ");
}

}  // namespace
}  // namespace rq
