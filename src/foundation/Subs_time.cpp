// The shared throttles, the stopwatch and the time texts of the toolbox. Intervals run on the
// monotonic clock: a step of the wall clock (daylight saving, NTP, a manual correction) must
// never freeze a running copy's refresh or hide its Cancel.
#include <cmath>
#include <ctime>
#include <optional>

#include "foundation/Subs.h"
#include "foundation/format.h"
#include "platform/clock.h"

namespace rq {
namespace {

// Empty until the first restart, so the first call of a throttle answers true.
std::optional<int64_t> g_intervalStamp;
std::optional<int64_t> g_intervalExStamp;
std::optional<int64_t> g_sinceLastStamp;

bool Longer_Than(const std::optional<int64_t>& stamp, int64_t now, uint32_t ms) {
  return !stamp || now - *stamp > static_cast<int64_t>(ms);
}

}  // namespace

bool Interval_Elapsed(uint32_t ms) {
  if (!Longer_Than(g_intervalStamp, Monotonic_Ms(), ms)) return false;
  g_intervalStamp = Monotonic_Ms();
  return true;
}

bool Interval_Elapsed_Ex(uint32_t ms, bool noRestart, bool reset) {
  int64_t now = Monotonic_Ms();
  if (reset) {
    g_intervalExStamp = now;
    return true;
  }
  if (!Longer_Than(g_intervalExStamp, now, ms)) return false;
  if (!noRestart) g_intervalExStamp = now;
  return true;
}

int64_t MSecs_Since_Last() {
  int64_t now = Monotonic_Ms();
  int64_t since = g_sinceLastStamp ? now - *g_sinceLastStamp : 0;
  g_sinceLastStamp = now;
  return since;
}

void Reset_Time_Stamps() {
  g_intervalStamp.reset();
  g_intervalExStamp.reset();
  g_sinceLastStamp.reset();
}

void Stopwatch_Start(RStopwatch& w) { w = {Monotonic_Ms(), 0, 0}; }

int64_t Stopwatch_Lap_Start(RStopwatch& w) { return w.LapStartMS = Monotonic_Ms(); }

void Stopwatch_Lap_Stop(RStopwatch& w) {
  if (w.LapStartMS <= 0) return;
  w.TotalMS += Monotonic_Ms() - w.LapStartMS;
  w.LapStartMS = 0;
}

double Remaining_Time(double elapsed, int64_t from, int64_t to, int64_t pos) {
  if (!(from < pos && pos < to)) return 0;
  return elapsed / static_cast<double>(pos - from) * static_cast<double>(to - pos);
}

std::string Days_To_HMS_Str(double days) {
  // Rounded to the millisecond before truncating to seconds: 3 h computed as 10799.99999 s
  // must read 03:00:00, not 02:59:59.
  double ms = std::round(days * kMSecsPerDay);
  if (!(std::fabs(ms) < 9e18)) ms = 0;
  int64_t secs = static_cast<int64_t>(ms) / 1000;
  return Format("%.2d:%.2d:%.2d", secs / 3600, secs / 60 % 60, secs % 60);
}

std::string Remaining_Time_Str(double elapsed, int64_t from, int64_t to, int64_t pos) {
  return Days_To_HMS_Str(Remaining_Time(elapsed, from, to, pos));
}

TDateTime FileTime_To_DateTime(uint64_t ft) {
  constexpr double kDays1601To1899 = 109205.0;  // 1601-01-01 .. 1899-12-30
  constexpr double kLastDay = 2958466.0;        // after 9999-12-31
  if (ft > static_cast<uint64_t>(INT64_MAX)) return 0;
  double t = static_cast<double>(ft) / 864e9 - kDays1601To1899;
  return t < kLastDay ? t : 0;
}

TDateTime UnixTime_To_Local(uint32_t secs) {
  tzset();
  int64_t biasSecs = timezone;  // seconds west of UTC, standard time: the zone bias x 60
  return static_cast<double>(static_cast<int64_t>(secs) - biasSecs) / kSecsPerDay + kUnixDateDelta;
}

}  // namespace rq
