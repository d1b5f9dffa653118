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

#include "analysis/chksub.h"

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

// How many of the structures Best finds in place Rival reads from another member, or from
// another sector of a member, than Best does: those tell the two layouts apart. Never raises.
int32_t Read_Elsewhere(const TOrderResultItem& Best, const TOrderResultItem& Rival);

}  // namespace rq
