#pragma once
// What the array read path remembers from one read to the next. Each memo only saves work: a read
// answers the same bytes with or without it. Kept in the recovery state (recovery.h), so that a
// reset forgets them together with the members they were taken from.
#include <array>
#include <cstdint>

#include "analysis/process.h"
#include "drives/llcache_run.h"

namespace rq {

// Min_Member_Sectors for one member set (by generation), geometry and set of short members.
struct TMinMemo {
  bool Valid = false;
  uint64_t Generation = 0;
  TRaidGeometry Geometry;
  uint32_t Short = 0;
  int64_t Value = 0;
};

// The block of the last mapped array sector. Sequential readers ask for every sector of a block
// in turn; those map by an offset from the block's first sector, without the divisions. Valid
// only for the parameters it was mapped with.
struct TBlockMemo {
  bool Valid = false;
  TRaidGeometry Geometry;
  int64_t First = 0;        // array sector of the block's first sector
  int32_t Member = 0;       // member that holds the block
  int64_t MemberFirst = 0;  // member sector of the block's first sector
};

// Per member slot, the cache run the array read walked last on that member's drive.
struct TMemberRun {
  const TLowLevelDrive* Drive = nullptr;  // compared only; the slot's drive when remembered
  TCachedRun Run;
};

// Per member slot, the run of consecutive unreadable sectors met last; logged when it ends.
struct TBadRun {
  int64_t First = -1;  // -1: none open
  int64_t Last = -1;
};

struct TReadMemos {
  TMinMemo Min;
  TBlockMemo Block;
  std::array<TMemberRun, kMaxRaidDrives + 1> Runs;  // [1..16]
};

}  // namespace rq
