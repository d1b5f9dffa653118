/*
 * Estimates a RAID stripe's block size and period from a curve of per-sector entropy.
 * Surface_Analysis runs Scan_Start from each rising value at or above the threshold. Every stretch
 * that ends on a drop and has a power-of-two width adds width × level to a (start mod width,
 * width) key. The two keys with the largest summed surface go through Fill_Result, where
 * Calculate_Period turns the winner's starts into a drive count and slot. Analyse_Vector_Topo
 * rates a window by best over second surface, Topo_Window_Qualifies adds a mean-entropy test, and
 * Run_Topo_Retrieval sums the qualifying windows of a survey run per (block size, period).
 */
#include "analysis/u_drivesurvey_topo.h"

#include <statistics.h>

#include <algorithm>
#include <map>

#include "analysis/process.h"
#include "drives/lldrive.h"
#include "foundation/format.h"

namespace rq {

namespace {

// A width qualifies when it lies in kTopoMinWidth..kTopoMaxWidth and has a single bit set, because
// w & (w - 1) clears the lowest set bit: 8 passes (8 & 7 == 0), while 12 fails (12 & 11 == 8).
bool Is_Width(int64_t w) { return w >= kTopoMinWidth && w <= kTopoMaxWidth && (w & (w - 1)) == 0; }

// (x mod m) == 0 for any sign of x.
bool Divides(int64_t x, int64_t m) { return x % m == 0; }

using TRectTable = std::map<TSaRectsKey, TSaRectsValue>;

// Scans the stretches of one rising start i, recording the power-of-two rectangles.
void Scan_Start(const std::vector<double>& X, size_t i, double Threshold, TRectTable& Rects) {
  double level = X[i];
  const size_t L = X.size();
  // Widths beyond the widest rectangle can never be recorded, so the scan stops there.
  const size_t last = std::min(L - 1, i + static_cast<size_t>(kTopoMaxWidth));
  for (size_t j = i + 1; j <= last; ++j) {
    if (!(X[j] < Threshold || X[j] < level || j == L - 1)) continue;
    const int64_t w = static_cast<int64_t>(j - i);
    if (Is_Width(w)) {
      // Starts one width apart share a phase: i = 10 with w = 4 files under (2, 4), as do 6 and
      // 14, so rectangles that recur at multiples of w pile up in one key.
      const TSaRectsKey key{static_cast<int32_t>(static_cast<int64_t>(i) % w), static_cast<int32_t>(w)};
      // The rectangle is measured at the running level, which is still X[i] at the first drop:
      // X[i] = 0.8 dropping to 0.7 at j = i + 4 adds 4 × 0.8 = 3.2.
      const double surface = static_cast<double>(w) * level;
      auto it = Rects.find(key);
      if (it == Rects.end()) {
        Rects.emplace(key, TSaRectsValue(surface, 1, static_cast<int32_t>(i)));
      } else {
        it->second.Surface += surface;
        ++it->second.Count;
        it->second.Source.push_back(static_cast<int32_t>(i));
      }
    }
    // A value below Threshold closes the last stretch. Otherwise the level follows the drop to
    // X[j], and wider stretches from the same start are measured at that lower level.
    if (X[j] < Threshold) return;
    level = X[j];
  }
}

// Fills R from one key of the rectangle table.
void Fill_Result(const std::vector<double>& X, const TSaRectsKey& Key, const TSaRectsValue& V, RSaResult& R) {
  R.Surface = V.Surface;
  R.BlockSize = Key.B;
  R.Offset = Key.A;
  R.Count = V.Count;
  Calculate_Period(X, V.Source, Key.A, Key.B, R.Period, R.Pos);
}

}  // namespace

bool Calculate_Period(const std::vector<double>& X, const std::vector<int32_t>& S, int32_t Offset, int32_t BlockSize,
                      int32_t& Period, int32_t& Pos) {
  Period = Pos = 0;
  if (BlockSize < 1) return false;
  std::vector<TResRec> rows;
  const double L = static_cast<double>(X.size());
  // Each drive count n tests period p = n × BlockSize and counts, per slot j, the starts congruent
  // to Offset + j × BlockSize mod p. With BlockSize 64, Offset 0 and starts 0, 256, 512, n = 4
  // puts all three in slot 0, so H = 1. n = 3 spreads them one per slot (H = 1/3), and n = 8 gets
  // two in slot 0. The answer is period 256 at Pos 0.
  for (int32_t n = 3; n <= 16; ++n) {
    const int64_t p = int64_t{n} * BlockSize;
    std::vector<int32_t> counts(static_cast<size_t>(n), 0);
    for (int32_t s : S)
      for (int32_t j = 0; j < n; ++j)
        if (Divides(int64_t{s} - Offset - int64_t{j} * BlockSize, p)) ++counts[static_cast<size_t>(j)];
    const auto d = static_cast<int32_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    const double e = counts[static_cast<size_t>(d)];
    TResRec r;
    r.N = n;
    r.D = d;
    // G is the winning slot's share of the window, capped at 1. H is that slot's share of all
    // starts and is weighted twice, so the drive count whose period lines the starts up wins.
    r.G = L > 0 ? std::min(1.0, e / L) : 0.0;
    r.H = S.empty() ? 0.0 : e / static_cast<double>(S.size());
    r.Score = r.G + 2 * r.H;
    rows.push_back(r);
  }
  // Equal scores keep the smaller drive count first.
  std::stable_sort(rows.begin(), rows.end(), [](const TResRec& a, const TResRec& b) { return a.Score > b.Score; });
  Period = rows[0].N * BlockSize;
  Pos = rows[0].D;
  return true;
}

bool Surface_Analysis(const std::vector<double>& X, double Threshold, RSaResult& Best, RSaResult& Second) {
  Best = RSaResult();
  Second = RSaResult();
  TRectTable rects;
  for (size_t i = 0; i < X.size(); ++i)
    if (X[i] >= Threshold && (i == 0 || X[i] > X[i - 1])) Scan_Start(X, i, Threshold, rects);
  const TRectTable::value_type *best = nullptr, *second = nullptr;
  double bestSum = 0, secondSum = 0;
  for (const auto& kv : rects) {
    // Comparisons are strict: a key equal to the current second is skipped, and one equal to the
    // best becomes the second. Among equal surfaces, the key that comes first in map order wins.
    if (!(kv.second.Surface > secondSum)) continue;
    if (kv.second.Surface > bestSum) {
      second = best;
      secondSum = bestSum;
      best = &kv;
      bestSum = kv.second.Surface;
    } else {
      second = &kv;
      secondSum = kv.second.Surface;
    }
  }
  if (!(bestSum > 0) || !best) return false;
  Fill_Result(X, best->first, best->second, Best);
  if (secondSum > 0 && second) Fill_Result(X, second->first, second->second, Second);
  return true;
}

bool Analyse_Vector_Topo(const std::vector<double>& X, double& Confidence, double& Surface, int32_t& BlockSize,
                         int32_t& Period) {
  Confidence = Surface = 0;
  BlockSize = Period = 0;
  RSaResult best, second;
  if (!Surface_Analysis(X, kTopoThreshold, best, second)) return false;
  // With only one key, Confidence stays 0, so Topo_Window_Qualifies rejects such a window.
  Confidence = second.Surface > 0 ? best.Surface / second.Surface : 0.0;
  Surface = best.Surface;
  BlockSize = best.BlockSize;
  Period = best.Period;
  return true;
}

bool Topo_Window_Qualifies(const std::vector<double>& X, double& Confidence, double& Surface, int32_t& BlockSize,
                           int32_t& Period) {
  Confidence = Surface = 0;
  BlockSize = Period = 0;
  if (X.empty()) return false;
  alglib::real_1d_array x;
  x.setcontent(static_cast<alglib::ae_int_t>(X.size()), X.data());
  const double mean = alglib::samplemean(x);
  if (mean < 0.4 || mean > 0.94) return false;
  return Analyse_Vector_Topo(X, Confidence, Surface, BlockSize, Period) && Confidence >= 2.0;
}

bool Run_Topo_Retrieval(TLowLevelDrive* Drive, int64_t FromSector, int64_t ToSector, int64_t Increment,
                        int64_t NumIterations, int32_t RandSeed, const LogMsgProc& LogProc, int32_t& BlockSize,
                        int32_t& Period) {
  int64_t cur = 0;
  int32_t pos = -1;
  if (!Prepare_Survey_Run("Topo Retrieval", Drive, FromSector, ToSector, Increment, cur, kTopoWindow, NumIterations,
                          RandSeed, pos, LogProc))
    return false;
  std::map<TSaRectsKey, RValue> table;  // (block size, period); freed on every way out
  int64_t used = 0;
  const int64_t total = Drive->Total_Sectors();
  std::vector<double> x(static_cast<size_t>(kTopoWindow));
  // A window that would reach past the drive's end ends the run: past-end sectors are no data.
  while (NumIterations > 0 && cur + kTopoWindow <= total) {
    for (int32_t k = 0; k < kTopoWindow; ++k) x[static_cast<size_t>(k)] = Survey_Member_Entropy(pos + 1, cur + k);
    double conf = 0, surface = 0;
    int32_t bs = 0, period = 0;
    if (Topo_Window_Qualifies(x, conf, surface, bs, period)) {
      ++used;
      RValue& v = table[TSaRectsKey{bs, period}];
      v.Confidence += conf;
      v.Surface += surface;
      ++v.Count;
    }
    // Random windows stay inside the clipped range, so their last sector is at most ToSector.
    cur = Next_Survey_Window(cur, FromSector, ToSector, Increment, RandSeed, kTopoWindow);
    --NumIterations;
  }
  if (used == 0) {
    if (LogProc) LogProc("NO ITERATION");
    return false;
  }
  // The map orders keys by block size and then period, and the stable sort by summed surface keeps
  // that order among equal sums, so ties go to the smaller block size.
  std::vector<std::pair<TSaRectsKey, RValue>> order(table.begin(), table.end());
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.second.Surface > b.second.Surface; });
  if (LogProc)
    for (size_t r = 0; r < order.size(); ++r)
      LogProc(Format("%d-ITER---#%d-BlockSize=%d, Period=%d, Surface=%5.0f, Count=%d, Confidence=%5.2f",
                     {used, static_cast<int64_t>(r + 1), order[r].first.A, order[r].first.B, order[r].second.Surface,
                      order[r].second.Count, order[r].second.Confidence}));
  BlockSize = order[0].first.A;
  Period = order[0].first.B;
  return true;
}

}  // namespace rq
