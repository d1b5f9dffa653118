/*
 * Projects a block size and data start for one RAID member from jumps in sector entropy.
 * EntropyDifferenceAnalysis reads each sector's entropy through a geometry whose start is zero,
 * adds each sector's absolute change from the sector before into the bucket s mod P, and averages
 * each bucket. It passes the buckets at or above Factor times the overall average to
 * DetectBlockSize, which scores each candidate exponent with Score_Exponent and keeps the best.
 * TEntdiffStateGuard brackets a run so the shared entropy caches and CurDriveIndex end as they
 * began. The remaining functions check the window's inputs, render the result line and save the
 * report to a temporary file.
 */
#include "analysis/process_entdiff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "analysis/process.h"
#include "analysis/process_entropy.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/privatetext.h"
#include "foundation/strutils.h"

namespace rq {

namespace {

// Line end of every report and Info line.
constexpr const char* kEol = "\r\n";
// Largest period and block size, 2^16; it bounds the bucket arrays to 65536 entries.
constexpr int32_t kMaxPeriod = 65536;

// Puts the cache slots back and empties the caches when the run ends, however it ends. The
// member is read from its absolute sector 0 through a geometry of its own: the model's start
// sector is neither changed nor used.
class TEntdiffStateGuard {
 public:
  // The slots are copied before Reset_Entropy_Caches, which rewrites CurDriveIndex to the identity
  // order; the destructor resets first and copies back last for the same reason.
  TEntdiffStateGuard() : index_(CurDriveIndex) { Reset_Entropy_Caches(); }
  ~TEntdiffStateGuard() {
    Reset_Entropy_Caches();
    CurDriveIndex = index_;
  }
  TEntdiffStateGuard(const TEntdiffStateGuard&) = delete;
  TEntdiffStateGuard& operator=(const TEntdiffStateGuard&) = delete;

 private:
  std::array<uint8_t, kMaxRaidDrives + 1> index_;
};

// Index of the highest set bit: 1 gives 0, 65536 gives 16, 0 or a negative gives -1. Callers pass
// powers of two, so the result is the exact exponent.
int32_t Floor_Log2(int64_t x) {
  int32_t r = -1;
  while (x > 0) {
    x >>= 1;
    ++r;
  }
  return r;
}

// Every element is followed by a space; an empty vector gives "".
std::string Joined(const std::vector<int32_t>& v) {
  std::string s;
  for (int32_t x : v) s += std::to_string(x) + " ";
  return s;
}

// Scores exponent i for L: answers the score and the best residue, appending the reasoning.
int32_t Score_Exponent(const std::vector<int32_t>& L, int32_t i, int32_t b, int32_t& BestRes, std::string& Info) {
  // Trace for L={3,11,19}, i=3 and b=4: m=8, quotients 0,1,2, residues all 3, kept {0,1,2}, c=2,
  // expected=16/8=2, score=round(2*3/2)=3. Shifts stay in range because DetectBlockSize limits b
  // to 30.
  const int32_t m = 1 << i;
  std::vector<int32_t> q, r;
  std::map<int32_t, int32_t> hist;
  Info += Format("Testing %d(%d): ", {i, m});
  for (int32_t x : L) {
    q.push_back(x / m);
    r.push_back(x % m);
    ++hist[x % m];
    Info += Format("(%d/%d) ", {q.back(), r.back()});
  }
  Info += kEol;
  Info += "MOD Stat: ";
  // L is never empty here, so BestRes is always set. The map runs in ascending residue order and
  // the test is strict, so a tie keeps the lowest residue.
  BestRes = -1;
  int32_t bestCount = 0;
  for (const auto& [res, cnt] : hist) {
    Info += Format("%d:%d ", {res, cnt});
    if (cnt > bestCount) {
      BestRes = res;
      bestCount = cnt;
    }
  }
  Info += kEol;
  Info += Format("Best MOD: %d:%d ", {BestRes, bestCount}) + kEol;
  Info += "Coming from: " + Joined(q) + kEol;
  std::vector<int32_t> kept;
  for (size_t k = 0; k < q.size(); ++k)
    if (r[k] == BestRes) kept.push_back(q[k]);
  Info += "Isolate BestModIdx: " + Joined(kept) + kEol;
  // std::unique drops only adjacent repeats. That is enough because an ascending L gives
  // nondecreasing quotients for one residue.
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  Info += "Delete duplicates: " + Joined(kept) + kEol;
  int64_t c = 0;
  // Counts neighbouring pairs whose quotients differ by exactly one, that is, the same offset in
  // consecutive blocks.
  for (size_t k = 1; k < kept.size(); ++k) c += kept[k] == kept[k - 1] + 1;
  Info += "Consecutive elements: " + std::to_string(c) + kEol;
  // At least 1, since i <= b. Dividing c*(c+1) by it favours larger blocks, which have fewer
  // blocks to hit.
  const int64_t expected = (int64_t{1} << b) / m;
  const auto score = static_cast<int32_t>(std::nearbyint(static_cast<double>(c * (c + 1)) / static_cast<double>(expected)));
  Info += "Corrected by expected number: " + std::to_string(score) + kEol + kEol;
  return score;
}

// One bucket line of the report.
std::string Bucket_Line(int32_t k, int32_t cnt, double value, double limit, double average) {
  // A cell is blank for an empty bucket. Below the limit it holds only the value; otherwise it
  // adds floor(value/average)-1 stars, clamped to 0..5. For example, 3.2 times the average gives 2
  // stars.
  std::string cell;
  if (cnt > 0 && value < limit) {
    cell = Format("     %5.3f", {value});
  } else if (cnt > 0) {
    const int64_t bar = std::clamp<int64_t>(static_cast<int64_t>(std::floor(value / average)) - 1, 0, 5);
    cell = Format("%5s%5.3f", {std::string(static_cast<size_t>(bar), '*'), value});
  }
  return Format("%-4d", {k}) + Format("%10s", {cell});
}

}  // namespace

// x & (x-1) clears the lowest set bit, so it is zero only when a single bit is set.
bool Is_Power_Of_2(int64_t x) { return x > 0 && (x & (x - 1)) == 0; }

bool DetectBlockSize(const std::vector<int32_t>& L, int32_t a, int32_t b, int32_t& BlockSize, int32_t& StartSector,
                     std::string& Info) {
  BlockSize = 0;
  StartSector = -1;
  Info.clear();
  // b > 30 would overflow 1 << b in 32 bits; a < 0 would make a negative shift.
  if (L.empty() || a < 0 || b > 30 || a > b) return false;
  Info += std::to_string(L.size()) + " best entropies: " + Joined(L) + kEol + kEol;
  std::vector<int32_t> scores, residues;
  int32_t chosen = 0;
  for (int32_t i = a; i <= b; ++i) {
    int32_t res = -1;
    scores.push_back(Score_Exponent(L, i, b, res, Info));
    residues.push_back(res);
    // chosen is an offset from a. The strict comparison keeps the lower exponent on a tie, and the
    // first pass compares scores[0] with itself.
    if (scores.back() > scores[static_cast<size_t>(chosen)]) chosen = i - a;
  }
  Info += "BS(Stat,StatM): ";
  // The asterisk marks the chosen block size in the summary line.
  for (int32_t i = a; i <= b; ++i)
    Info += (i - a == chosen ? "*" : "") +
            Format("%d(%d,%d) ", {1 << i, scores[static_cast<size_t>(i - a)], residues[static_cast<size_t>(i - a)]});
  Info += kEol;
  BlockSize = 1 << (a + chosen);
  StartSector = residues[static_cast<size_t>(chosen)];
  return true;
}

bool EntropyDifferenceAnalysis(int32_t Pos, int32_t MinBS, int32_t P, int64_t F, int64_t T, double Factor,
                               const TSurveyCallback& Callback, bool Quiet, std::string& Projection,
                               std::string& Report, int32_t* BlockSize, int64_t* Start) {
  Projection.clear();
  Report.clear();
  if (Pos < 1 || Pos > kMaxRaidDrives) throw EArgumentException(Format("Invalid drive number: %d", {Pos}));
  if (!Is_Power_Of_2(P) || P > kMaxPeriod || !Is_Power_Of_2(MinBS) || MinBS > P)
    throw EArgumentException(Format("Block sizes %d to %d are not powers of 2 from 1 to 65536", {MinBS, P}));
  if (F < 0 || T < F) throw EArgumentException(Format("Sector range %d-%d is empty", {F, T}));
  std::string report;
  auto add = [&](const std::string& line) { report += line + kEol; };
  // The report is built even when Quiet and is only withheld from Report, on every return path
  // including a cancel.
  auto done = [&](bool r) {
    if (!Quiet) Report = report;
    return r;
  };
  // Made after the argument checks, so a rejected call leaves the caches untouched; every return
  // from here on restores them.
  TEntdiffStateGuard guard;
  add("Entropy Difference for drive " + std::to_string(Pos));
  if (CurOpenCount < 1) {
    add("Drive is closed");
    return done(false);
  }
  std::vector<double> sum(static_cast<size_t>(P), 0.0);
  std::vector<int32_t> cnt(static_cast<size_t>(P), 0);
  TRaidGeometry from_zero = Current_Geometry();
  from_zero.Start = 0;
  // Sector F only supplies the first previous value. When F == T nothing is bucketed, the average
  // stays 0, and the run ends at the average check.
  double prev = F < T ? Member_Sector_Entropy_Of(from_zero, Pos, F) : 0;
  for (int64_t s = F + 1; s <= T; ++s) {
    if (s % 1000 == 0 && Callback &&
        Callback(Format("Sector %d (%d%% done)", {s, Percent_Of_Range(F, T, s)})))
      return done(false);
    const double e = Member_Sector_Entropy_Of(from_zero, Pos, s);
    // Bucket s mod P records the jump into sector s, so a bucket that stands out marks the first
    // sector of a block.
    sum[static_cast<size_t>(s % P)] += std::fabs(e - prev);
    ++cnt[static_cast<size_t>(s % P)];
    prev = e;
  }
  double average = 0;
  for (size_t k = 0; k < sum.size(); ++k) {
    // Empty buckets stay 0 but still count toward the average over all P buckets.
    if (cnt[k] > 0) sum[k] /= cnt[k];
    average += sum[k];
  }
  average /= P;
  add(Format("From BlockSize %d to %d", {MinBS, P}));
  add(Format("Average: %10.3f", {average}));
  // The negated comparison also rejects a NaN average.
  if (!(average > 0)) return done(false);
  const double limit = Factor * average;
  std::vector<int32_t> selected;
  // k ascends, so selected is sorted as DetectBlockSize and Score_Exponent need.
  for (int32_t k = 0; k < P; ++k)
    if (cnt[static_cast<size_t>(k)] > 0 && sum[static_cast<size_t>(k)] >= limit) selected.push_back(k);
  int32_t bs = 0, start = -1;
  std::string info;
  bool result = false;
  if (DetectBlockSize(selected, Floor_Log2(MinBS), Floor_Log2(P), bs, start, info)) {
    add(Format("Projection: BlockSize=%d, StartSector=%d+n*%d", {bs, start, bs}));
    add("");
    add("ProjectionInfo: " + info);
    // Entdiff_Result_Html parses this "bs,start" text.
    Projection = std::to_string(bs) + "," + std::to_string(start);
    if (BlockSize) *BlockSize = bs;
    if (Start) *Start = start;
    result = true;
  } else {
    add("No projection, data inconclusive");
  }
  for (int32_t k = 0; k < P; ++k)
    add(Bucket_Line(k, cnt[static_cast<size_t>(k)], sum[static_cast<size_t>(k)], limit, average));
  return done(result);
}

bool Read_Entdiff_Threshold(const std::string& Text, double& Value) {
  std::string t = Text;
  // The comma is replaced before trimming. "2,5" reads as 2.5; a sign or an exponent is rejected
  // by the character check below.
  std::replace(t.begin(), t.end(), ',', '.');
  t = Trim(t, kBlanks);
  if (t.empty()) return false;
  // Digits with at most one point: strtod would follow the C locale, but the text is checked first.
  if (t.find_first_not_of("0123456789.") != std::string::npos || std::count(t.begin(), t.end(), '.') > 1 ||
      t == ".")
    return false;
  Value = std::strtod(t.c_str(), nullptr);
  return Value >= 1.0 && Value <= 10.0;
}

std::string Entdiff_Input_Error(int32_t Pos, int32_t NoDrives, int64_t FromBS, int64_t ToBS, int64_t FromSector,
                                int64_t ToSector, const std::string& Threshold) {
  // Checks run in this order, and only the first failure is reported.
  if (Pos < 1 || Pos > NoDrives) return "Invalid drive number: " + std::to_string(Pos);
  if (!Is_Power_Of_2(FromBS) || !Is_Power_Of_2(ToBS) || ToBS > kMaxPeriod) return "Block size must be a power of 2";
  if (FromBS > ToBS) return "Block size range is empty";
  double v = 0;
  if (!Read_Entdiff_Threshold(Threshold, v)) return "Threshold must be between 1 and 10";
  if (FromSector < 0 || ToSector < FromSector) return Format("Sector range %d-%d is empty", {FromSector, ToSector});
  return "";
}

std::string Entdiff_Result_Html(const std::string& Projection) {
  const auto comma = Projection.find(',');
  if (Projection.empty() || comma == std::string::npos)
    return "Projection: NONE, data is inconclusive. <a href=\"details\">Details...</a>";
  // A non-numeric part reads as 0. For "64,3" the candidates are 3, 67, 131, 195 and 259.
  const int64_t bs = std::atoll(Projection.substr(0, comma).c_str());
  const int64_t start = std::atoll(Projection.substr(comma + 1).c_str());
  std::string starts;
  for (int64_t i = 0; i < 5; ++i) starts += (i ? " or " : "") + std::to_string(start + i * bs);
  return Format("Projection: <b>BlockSize</b> is %d, <b>StartSector</b> is %s...   <a href=\"details\">Details...</a>",
                {bs, starts});
}

std::string Save_Entdiff_Details(const std::string& Report) {
  const std::string name = Temp_File_Name();
  // No temporary name means no file, and an exception while writing is answered the same way with
  // "".
  if (name.empty()) return "";
  // Written anew under the name just taken, never through a link put in its place meanwhile.
  try {
    TPrivateTextFile out(name);
    out.Out() << Report;
    out.Close();
    return name;
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace rq
