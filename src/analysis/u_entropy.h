#pragma once
// The entropy test: the entropy of a range of member sectors for every present member, one
// series per member. Widget-free: the run plan, the series (stairs: each point holds its value
// up to the next), the readout's choice of series and the texts; the chart is shell/u_entropy_form.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/process_entropy.h"

namespace rq {

// Ranges above this many sectors (From + this < To) ask before an unsampled run.
inline constexpr int64_t kEntropyAskSectors = 200000;
// At most this many sectors are read per member in one run: the series are held in memory.
inline constexpr int64_t kEntropyMaxReads = 2000000;

// What a run reads. Sampling reads the sectors that are multiples of Step and holds each value up
// to the next read; otherwise every sector is read (Step 1).
struct TEntropyPlan {
  int64_t From = 0, To = 0;
  bool Sampling = false;
  int64_t Step = 1;
  bool Beep = false;      // "Fuzzy" was asked for but the range is too short to sample
  bool Ask = false;       // unsampled and longer than kEntropyAskSectors: ask first
  int64_t Points = 0;     // To - From + 1, 0 for an empty range
  int64_t Reads = 0;      // sectors read per member
  bool TooLarge = false;  // Reads exceeds kEntropyMaxReads: the run is refused
};

// The plan for From..To: q = (To - From + 1) div 1000; with Fuzzy and q > 0 the step is the largest
// power of ten not above q; q <= 0 beeps and reads every sector.
TEntropyPlan Plan_Entropy_Run(int64_t From, int64_t To, bool Fuzzy);

// One member's curve over the points 0..Points-1 (point x is member sector From + x).
struct TEntropySeries {
  int32_t Member = 0;         // 1..16
  uint32_t Color = 0;         // 0xRRGGBB
  bool Visible = true;        // switched on in the legend
  int64_t From = 0, Points = 0, Step = 1;
  int64_t FirstRead = 0;      // the first sector read; points before it hold 0
  std::vector<float> Values;  // the values read, at FirstRead, FirstRead + Step, ...
  std::string Title() const { return "Drive " + std::to_string(Member); }
  // The value of point p (0 outside the points).
  double Value_At(int64_t p) const;
};

// The 16 colours of the series in order, as 0xRRGGBB.
uint32_t Entropy_Palette(int32_t k);

// Builds one series per present member 1..CurNoDrives, the k-th in palette colour k, k wrapping at
// CurNoDrives. Values come from Drive_Sector_Entropy (Ents only when not sampling); unreadable
// sectors give 0. Poll is asked now and then and stops the run (answering what was built) when it
// answers False; the run stops too when the members change meanwhile.
std::vector<TEntropySeries> Build_Entropy_Series(const TEntropyPlan& Plan, const TEnts& Ents,
                                                 const std::function<bool()>& Poll = nullptr);

// From and To moved by Delta, each clamped at 0 (and at INT64_MAX).
void Shift_Range(int64_t& From, int64_t& To, int64_t Delta);

// The visible series with the largest value at point p (the later one on equal values), or -1
// when p lies outside the points or no series is visible.
int32_t Readout_Series(const std::vector<TEntropySeries>& Series, int64_t p);

// The readout of x (a horizontal chart value): "Sector " + floor(From + x) and, when a series
// answers Readout_Series, " (" + value "%5.4f" + " in D" + its member + ")".
std::string Readout_Text(const std::vector<TEntropySeries>& Series, int64_t From, double x, int32_t* Chosen = nullptr);

// The sector number of a readout: the text before the first "(", after "Sector", trimmed; "" when
// there is none (for instance a "Diff= " text).
std::string Readout_Sector_Number(const std::string& Readout);

}  // namespace rq
