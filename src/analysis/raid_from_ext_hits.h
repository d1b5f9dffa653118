#pragma once
// RAID parameters from the places where copies of an ext superblock were found on the members.
//
// Every backup superblock of block group g lies at a known sector of the file system; the member
// and member sector where it was found are known too. A layout (level, parity placement, chunk
// size, member order) explains the findings when it maps every such file-system sector to the
// member it was found on, with one constant, non-negative start offset per member. The solver
// tries layouts in a fixed order and answers the first that explains all hits.
//
// Pure logic: no drives, no windows, no settings. Never raises.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace rq {

// One ext superblock found on a member. The first five fields describe the file system.
struct TSuperblockSparseItem {
  int64_t TotalSectors = 0;    // sectors of the file system
  int64_t BlockSize = 0;       // sectors per block
  int64_t BlockCount = 0;
  int64_t GroupCount = 0;
  int64_t BlocksPerGroup = 0;
  int64_t LocalDriveNo = 0;    // 0-based index of the member among those scanned
  int64_t LocalSectorNo = 0;   // member sector where the copy was found
  int64_t GroupNo = 0;         // block group of the copy; 0 for the primary
  int64_t FirstDataBlock = 0;  // 1 for 1 KiB blocks, else 0: where block groups begin
};
// Items are held by value: an entry shown in a window keeps its own copies, so a new scan can
// never leave it pointing at freed findings.
using TSuperBlockSparseList = std::vector<TSuperblockSparseItem>;
using TSuperBlockSparseArray = std::vector<TSuperblockSparseItem>;

struct THit {
  int32_t Drive = 0;          // member index
  int64_t LocalSector = 0;    // member sector of the copy
  int64_t LogicalSector = 0;  // the copy's sector within the file system
};
using THitArray = std::vector<THit>;

enum TRaidLevel : uint8_t { rlRaid0, rlRaid5, rlRaid6 };
// The two left layouts are tried for every parity level; the two right ones (parity of stripe 0
// on the first member) for RAID-5 only, after the left ones.
enum TRaidLayout : uint8_t { plLeftSymmetric, plLeftAsymmetric, plRightSymmetric, plRightAsymmetric };

inline constexpr int64_t kUnsetOffset = std::numeric_limits<int64_t>::max();

struct TRaidSolution {
  bool Valid = false;
  TRaidLevel Level = rlRaid0;
  TRaidLayout Layout = plLeftSymmetric;
  int32_t ChunkSectors = 0;
  std::vector<int32_t> DriveOrder;  // per slot of the layout: the member index
  std::vector<int64_t> Offsets;     // per member index: member sector where the array begins, or kUnsetOffset
  // True when the hits do not pin the answer down: another chunk size or layout of the same
  // level explains them too, or two or more slots hold no hit (their members' order is free).
  bool Ambiguous = false;
  // True when the search ran out of its work budget before it had tried every layout: one it did
  // not reach may explain the hits too (or, without a solution, alone).
  bool WorkLimitReached = false;
};

// "RAID-0", "RAID-5", "RAID-6"; parity members per stripe 0, 1, 2.
std::string Raid_Level_Name(TRaidLevel level);
int Raid_Level_Parity(TRaidLevel level);
// "Left-Sym", "Left-Asym", "Right-Sym", "Right-Asym".
std::string Raid_Layout_Name(TRaidLayout layout);

// One hit per item of a backup copy (group > 0), in item order. The logical sector is where the
// copy really lies in the file system: (group x blocks per group + first data block) x sectors
// per block, so a 1 KiB-block file system (whose groups begin at block 1) gives true member
// offsets. Items whose product overflows, or with a negative field, give no hit.
THitArray SuperblocksToHits(const TSuperBlockSparseArray& items);

// Maps file-system sector L of an array of n members with chunks of c sectors to the slot that
// holds it and the sector within that slot's data. False (slot and offset -1) when c <= 0, the
// level leaves no data member, L < 0 or the layout is not defined for the level.
bool MapLogicalSector(TRaidLevel level, TRaidLayout layout, int32_t n, int32_t c, int64_t L, int32_t& slot,
                      int64_t& offset);

// Tries levels RAID-0, 5, 6 (each only when its parity count is below n), then chunk exponents
// eLo..eHi (clamped to 0..30), then layouts, then member orders in lexicographic order; the first
// layout that explains every hit wins. A hit is explained by the member at its data slot, or, with
// parity and when the same copy was found on several members, by a member at a parity slot of its
// stripe (XOR parity copies a superblock whose stripe holds zeros elsewhere). A member's offset must not be negative. The whole search runs first for
// layouts in which every member begins at the same sector, then with one offset per member.
// The whole solve has a bounded work budget (a small part of a second); where it runs out, the
// search ends with what it found so far and sets WorkLimitReached.
// False with the invalid default solution when n <= 0 or n > 64, there are no hits or nothing fits.
bool SolveRaidFromHits(const THitArray& hits, int32_t n, int32_t eLo, int32_t eHi, TRaidSolution& sol);

// "VALID|INVALID, RAID-x, Left-Sym|..., BS=c, ORDER=(a-b-...), OFFSETS=(o-p-...)".
std::string FormatRaidSolution(const TRaidSolution& sol);

}  // namespace rq
