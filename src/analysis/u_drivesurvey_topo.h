#pragma once
// Topology retrieval: the drive survey's second period finder. On a RAID-5 member the
// high-entropy blocks (parity, compressed data) stand in the entropy curve as rectangles one
// block wide that repeat with the stripe period. Each window of 10,000 member sectors is searched
// for the rectangle width and phase that cover the largest surface; a window whose winner is at
// least twice the runner-up counts, and the (block size, period) pair with the largest summed
// surface over all counted windows is the answer.
//
// Sectors are absolute member sectors, as in the FFT period analysis.
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/u_drivesurvey.h"
#include "foundation/logmsg.h"

namespace rq {

class TLowLevelDrive;

// Entropy values per window.
inline constexpr int32_t kTopoWindow = 10000;
// The rising level a rectangle must reach, and the widths it may have.
inline constexpr double kTopoThreshold = 0.5;
inline constexpr int32_t kTopoMinWidth = 4, kTopoMaxWidth = 2048;

// (phase, width) in a window's rectangle table; (block size, period) in a run's result table.
struct TSaRectsKey {
  int32_t A = 0, B = 0;
  auto operator<=>(const TSaRectsKey&) const = default;
};

// The rectangles of one (phase, width) key in one window.
class TSaRectsValue {
 public:
  TSaRectsValue(double ASurface, int32_t ACount, int32_t ASource) : Surface(ASurface), Count(ACount), Source{ASource} {}
  double Surface;               // summed width x level
  int32_t Count;                // rectangles recorded
  std::vector<int32_t> Source;  // their start positions in the window, in scan order
};

// The statistics of one (block size, period) key over a run.
struct RValue {
  double Confidence = 0;  // sum of the windows' confidences
  double Surface = 0;     // sum of the windows' surfaces
  int32_t Count = 0;      // windows
};

// One row of Calculate_Period's table.
struct TResRec {
  int32_t N = 0, D = 0;  // candidate drive count, drive slot of the rectangles
  double G = 0, H = 0, Score = 0;
};

// One result of Surface_Analysis; all zeros when not found.
struct RSaResult {
  double Surface = 0;
  int32_t BlockSize = 0, Offset = 0, Count = 0, Period = 0, Pos = 0;
};

// For the rectangle starts S of one key (phase Offset, width BlockSize) in a window of X.size()
// values, scores every drive count n = 3..16 by coverage and share of the starts that fall on
// the best slot d of an n-block period; answers the best row's Period = n x BlockSize and Pos = d
// (ties to the smaller n). False (outputs 0) only for a BlockSize below 1.
bool Calculate_Period(const std::vector<double>& X, const std::vector<int32_t>& S, int32_t Offset, int32_t BlockSize,
                      int32_t& Period, int32_t& Pos);

// Records every rectangle of X: from each rising start at or above Threshold, each drop of the
// running minimum ends a stretch whose width, when a power of two from 4 to 2048, is recorded
// at its level under (start mod width, width). Best and Second are the two keys of the largest
// summed surface with their periods (Second zero when there is no second key). False with both
// zero when nothing was recorded.
bool Surface_Analysis(const std::vector<double>& X, double Threshold, RSaResult& Best, RSaResult& Second);

// Surface_Analysis at 0.5: Confidence = best / second surface (0 without a second key), and the
// best key's surface, block size and period. False when no rectangle was found.
bool Analyse_Vector_Topo(const std::vector<double>& X, double& Confidence, double& Surface, int32_t& BlockSize,
                         int32_t& Period);

// True when the window counts: its sample mean lies in [0.4, 0.94] and its best key covers at
// least twice the surface of the second. Confidence, Surface, BlockSize and Period as
// Analyse_Vector_Topo.
bool Topo_Window_Qualifies(const std::vector<double>& X, double& Confidence, double& Surface, int32_t& BlockSize,
                           int32_t& Period);

// Runs the topology retrieval over member sectors FromSector..ToSector of Drive (an open member),
// windows of kTopoWindow sectors that never reach past the drive's end. Increment -1 means one
// window length; NumIterations -1 derives the count from the range; RandSeed < 0 makes
// sequential windows, else random windows inside the clipped range from the seeded process-wide
// generator. LogProc (may be empty) receives the run's lines. True with BlockSize and Period
// when at least one window counted; else False with both unchanged. Raises EAbort when Esc is
// pressed and confirmed, EArgumentException for a range that cannot run.
bool Run_Topo_Retrieval(TLowLevelDrive* Drive, int64_t FromSector, int64_t ToSector, int64_t Increment,
                        int64_t NumIterations, int32_t RandSeed, const LogMsgProc& LogProc, int32_t& BlockSize,
                        int32_t& Period);

}  // namespace rq
