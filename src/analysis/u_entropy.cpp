/*
 * Plans and builds the entropy test's series per member and the chart readout. Plan_Entropy_Run
 * fixes the point count, the sampling step, the reads per member and the flags the caller acts on.
 * Build_Entropy_Series reads one value per planned sector for each present member into a
 * TEntropySeries, which holds each value until the next read. Value_At, Readout_Series and
 * Readout_Text map a chart position back to a member sector and the largest visible value there.
 */
#include "analysis/u_entropy.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "analysis/member_guard.h"
#include "analysis/process.h"
#include "foundation/format.h"
#include "foundation/strutils.h"

namespace rq {

TEntropyPlan Plan_Entropy_Run(int64_t From, int64_t To, bool Fuzzy) {
  TEntropyPlan p;
  p.From = From;
  p.To = To;
  // Points saturates at INT64_MAX when To - From is already INT64_MAX, where adding 1 would
  // overflow.
  p.Points = To >= From ? (To - From == INT64_MAX ? INT64_MAX : To - From + 1) : 0;
  if (Fuzzy) {
    const int64_t q = p.Points / 1000;  // a reversed range gives 0 here: no log of a negative
    if (q <= 0) {
      p.Beep = true;
    } else {
      p.Sampling = true;
      // The step is the largest power of ten not above q: Points 2,500,000 gives q 2500, and the
      // step grows 1, 10, 100, 1000, stopping because 1000 > 250.
      p.Step = 1;
      while (p.Step <= q / 10) p.Step *= 10;
    }
  }
  // The bound on From keeps From + kEntropyAskSectors from overflowing.
  if (!p.Sampling) p.Ask = From < INT64_MAX - kEntropyAskSectors && From + kEntropyAskSectors < To;
  if (p.Points > 0) {
    // Sampling starts at the first multiple of Step at or above From. From 1234 with Step 1000
    // starts at 2000, and To 2,501,233 then gives 2,499,233 / 1000 + 1 = 2500 reads.
    const int64_t first = p.Sampling ? (From + p.Step - 1) / p.Step * p.Step : From;
    const int64_t span = first > To ? -1 : (To - first) / p.Step;
    p.Reads = span < 0 ? 0 : span == INT64_MAX ? INT64_MAX : span + 1;
  }
  p.TooLarge = p.Reads > kEntropyMaxReads;
  return p;
}

double TEntropySeries::Value_At(int64_t p) const {
  if (p < 0 || p >= Points) return 0;
  const int64_t s = From + p;
  if (s < FirstRead) return 0;  // before the first read the held value is 0
  // Point p falls to the last read at or before its sector. With From 1234, Step 1000 and
  // FirstRead 2000, p = 900 (sector 2134) reads Values[0], and p = 500 (sector 1734) lies before
  // FirstRead and gives 0.
  const int64_t k = (s - FirstRead) / Step;
  return k < static_cast<int64_t>(Values.size()) ? Values[static_cast<size_t>(k)] : 0;
}

uint32_t Entropy_Palette(int32_t k) {
  static constexpr uint32_t kPalette[16] = {0xFF0000, 0x008000, 0xFFFF00, 0x0000FF, 0xFFFFFF, 0x808080,
                                            0xFF00FF, 0x008080, 0x000080, 0x800000, 0x00FF00, 0x808000,
                                            0x800080, 0xC0C0C0, 0x00FFFF, 0xFFA500};
  // The double modulo also maps negative k into 0..15, so -1 takes colour 15.
  return kPalette[static_cast<size_t>(((k % 16) + 16) % 16)];
}

std::vector<TEntropySeries> Build_Entropy_Series(const TEntropyPlan& Plan, const TEnts& Ents,
                                                 const std::function<bool()>& Poll) {
  std::vector<TEntropySeries> all;
  if (Plan.TooLarge) return all;
  static const TEnts kNone;
  const TEnts& ents = Plan.Sampling ? kNone : Ents;  // probe values only for unsampled runs
  const TMemberScanGuard guard;
  const int32_t n = std::clamp(CurNoDrives, 0, kMaxRaidDrives);
  int32_t k = 0;
  for (int32_t i = 1; i <= n; ++i) {
    if (!CurDrives[i]) continue;
    TEntropySeries s;
    s.Member = i;
    s.Color = Entropy_Palette(k);
    k = (k + 1) % std::max(1, CurNoDrives);
    s.From = Plan.From;
    s.Points = Plan.Points;
    s.Step = Plan.Sampling ? Plan.Step : 1;
    s.FirstRead = Plan.Sampling ? (Plan.From + s.Step - 1) / s.Step * s.Step : Plan.From;
    s.Values.reserve(static_cast<size_t>(Plan.Reads));
    for (int64_t r = 0; r < Plan.Reads; ++r) {
      // Poll and the member check run once every 256 reads. A stop keeps the partial series of
      // this member and drops the members not yet read.
      if ((r & 255) == 255 && ((Poll && !Poll()) || guard.Members_Changed())) {
        all.push_back(std::move(s));
        return all;
      }
      double e = 0;
      Drive_Sector_Entropy(ents, i - 1, s.FirstRead + r * s.Step, e, true);
      s.Values.push_back(static_cast<float>(e));
    }
    all.push_back(std::move(s));
  }
  return all;
}

void Shift_Range(int64_t& From, int64_t& To, int64_t Delta) {
  auto move = [Delta](int64_t v) {
    // A shift past INT64_MAX saturates there, and one below 0 stops at 0: From 100 shifted by -300
    // becomes 0.
    if (Delta > 0 && v > INT64_MAX - Delta) return INT64_MAX;
    return std::max<int64_t>(0, v + Delta);
  };
  From = move(From);
  To = move(To);
}

int32_t Readout_Series(const std::vector<TEntropySeries>& Series, int64_t p) {
  int32_t best = -1;
  double bestValue = 0;
  for (size_t i = 0; i < Series.size(); ++i) {
    const TEntropySeries& s = Series[i];
    if (!s.Visible || p < 0 || p >= s.Points) continue;
    const double v = s.Value_At(p);
    if (best < 0 || v >= bestValue) {  // equal values: the later series
      best = static_cast<int32_t>(i);
      bestValue = v;
    }
  }
  return best;
}

std::string Readout_Text(const std::vector<TEntropySeries>& Series, int64_t From, double x, int32_t* Chosen) {
  const double fx = std::floor(x);
  // The floored position is clamped into int64_t range before conversion. From 1000 with x = 12.7
  // gives p = 12 and "Sector 1012".
  const int64_t p = fx < -9.0e18 ? -1 : fx > 9.0e18 ? INT64_MAX : static_cast<int64_t>(fx);
  const int64_t sector = p > 0 && From > INT64_MAX - p ? INT64_MAX : From + p;
  std::string t = "Sector " + std::to_string(sector);
  const int32_t i = Readout_Series(Series, p);
  if (Chosen) *Chosen = i;
  if (i >= 0) {
    const TEntropySeries& s = Series[static_cast<size_t>(i)];
    t += " (" + Format("%5.4f", s.Value_At(p)) + " in D" + std::to_string(s.Member) + ")";
  }
  return t;
}

std::string Readout_Sector_Number(const std::string& Readout) {
  std::string head = Readout.substr(0, Readout.find('('));
  const size_t at = head.find("Sector");
  if (at == std::string::npos) return "";
  // After "Sector" (6 characters) and trimming, "Sector 1012 (0.5000 in D2)" yields "1012".
  return Trim(head.substr(at + 6), kBlanksTabs);
}

}  // namespace rq
