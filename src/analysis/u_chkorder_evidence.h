#pragma once
// What a candidate's file system says about the candidate's layout. The placement check
// (fs_placement.h) follows the file system's own pointers across the candidate's array and counts
// the structures it names, those found in place and those with something else where they belong.
// A wrong layout can put a handful of structures in place: the ones in the rows and on the
// members where it happens to agree with the array's layout. So structures in place are evidence
// for a layout only when they are most of those the file system names, none is out of place, and
// they lie beyond the array's first row and on every member; and they tell a layout from another
// only where the other reads them from another member or another offset.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/chksub.h"
#include "analysis/fs_placement.h"
#include "drives/raidgeometry.h"

namespace rq {

struct TPlacementEvidence {
  int32_t Found = 0, Expected = 0, Failed = 0;  // as the candidate's FsLevel, FsExpected, FsFailed
  int32_t Members = 0;  // member positions holding a structure found in place (<= the member count)
  int32_t Rows = 0;     // rows of the array holding one (>= 0)
  // Nothing out of place and most of the named structures found, at least kHeldMinimum: the
  // structures agree with the layout, though they may not tell it from every other.
  bool Consistent = false;
  bool Holds = false;   // Consistent, beyond the first row and on every member (see above)
};

// Structures that must be found in place, at the least, for an array to hold its file system.
constexpr int32_t kHeldMinimum = 8;
// The share of the named structures that must be found in place: Found * kMostDen >=
// Expected * kMostNum.
constexpr int32_t kMostNum = 3, kMostDen = 4;

// The evidence of It's structures found in place, their places mapped through It's own layout
// (type, member count, block size, rotation, start sector). Never raises.
TPlacementEvidence Placement_Evidence(const TOrderResultItem& It);

// Structures that one layout must find in place beyond another, counted where the two read them
// from different places, to be told from it.
constexpr int32_t kTellApart = 2;

// A layout with its members in their positions: all it takes to say where an array sector is read.
struct TLaidOutArray {
  TRaidGeometry Geometry;          // its start sector included
  std::vector<std::string> Order;  // entry p: the member at position p ("" for a missing one)
};

// Candidate It's layout (type, member count, block size, rotation, start) and member order.
TLaidOutArray Laid_Out(const TOrderResultItem& It);

// How many of the structures Best finds in place Rival reads from another member, or from
// another sector of a member, than Best does: those tell the two layouts apart. Never raises.
int32_t Read_Elsewhere(const TOrderResultItem& Best, const TOrderResultItem& Rival);
// The same for any two layouts: how many of the array sectors Places (A's structures found in
// place) B reads from another member or member sector than A does. Never raises.
int32_t Read_Elsewhere(const std::vector<int64_t>& Places, const TLaidOutArray& A, const TLaidOutArray& B);

// The single-parity layouts that RAID software makes but the program does not rebuild: parity
// rotating forward with the data after it (right-symmetric), and parity kept on the first or the
// last member. They are weighed as rivals of a recommendation, never rebuilt.
const std::vector<TParityLayout>& Unbuilt_Layouts();
// A parity layout as the verdict names it ("right-symmetric", "parity-first", ...).
std::string Layout_Name(TParityLayout Layout);

// The order of Best's members under which layout G reads most of Best's structures found in place
// from the member and member sector Best reads them from (a structure read there under both
// layouts is where G, too, would find it). Ties go to the order met first. Never raises.
std::vector<std::string> Order_Reading_Alike(const TOrderResultItem& Best, const TRaidGeometry& G);

// A layout outside the model that reads Best's evidence as well as Best does.
struct TUnbuiltRival {
  TLaidOutArray Array;
  TFsPlacement Placement;  // its structures, counted by the placement check
  int32_t BestOnly = 0;    // Best's structures found in place that it reads from elsewhere and misses
  int32_t RivalOnly = 0;   // its structures found in place that Best reads from elsewhere and misses
};

// The structures of the file system on a laid-out array (the placement check over the members).
using TPlacementOf = std::function<TFsPlacement(const TLaidOutArray&)>;

// Whether layout L keeps its parity on one member (the first or the last) instead of rotating it.
bool Parity_Kept_On_One(TParityLayout L);

// The orders of Best's members layout G is read in as a rival. Where G rotates its parity at
// Best's block size, Best's structures fix every position: Order_Reading_Alike's order alone.
// Elsewhere, with at most kEveryOrderUpTo members, every order, Order_Reading_Alike's first: at
// another block size Best's structures fix only some positions, and with parity kept on one member
// a structure Best reads from a parity block that copies it (the rest of its row zeros, as on a
// nearly empty array) votes for the parity member at a data position in every row alike.
constexpr int32_t kEveryOrderUpTo = 4;
std::vector<std::vector<std::string>> Rival_Orders(const TOrderResultItem& Best, const TRaidGeometry& G);

// Weighs Best's evidence against every layout of Unbuilt_Layouts at Best's start sector: a layout
// that rotates its parity at each of PlanSizes (the block sizes the search tried: the pre-test
// sees the rhythm of any rotation), one that keeps its parity on one member at each of PlanSizes
// and OtherSizes (it rotates nothing, so the pre-test may have answered a fraction of its block
// size), each in the orders Rival_Orders gives. A rival that finds structures in place and none
// out of place stands when Best does not find kTellApart more of them in place where the two read
// them from different places (a structure both find tells nothing). Answers, of the rivals that
// stand, the one that finds the most structures in place (it explains the evidence best), of
// those the one Best is least ahead of; or none (also for an array without parity). Calls
// Placement once per rival tried.
std::optional<TUnbuiltRival> Unbuilt_Rival(const TOrderResultItem& Best, const std::vector<int32_t>& PlanSizes,
                                           const TPlacementOf& Placement,
                                           const std::vector<int32_t>& OtherSizes = {});

}  // namespace rq
