#pragma once
// The superblock report's logic: scanning members for ext superblocks, and sorting and grouping
// the findings by the file system they describe. The window (shell/u_supersparse) is a thin form
// over this.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/raid_from_ext_hits.h"
#include "foundation/logmsg.h"

namespace rq {

class TExtSuperBlock;
class TLowLevelDrive;

// The finding for superblock sb seen at sector of the drive numbered drive.
TSuperblockSparseItem Superblock_Sparse_Item(const TExtSuperBlock& sb, int64_t drive, int64_t sector);

// The last sector a scan of drives up to `to` may read: min(to, Total_Sectors - 1 of each).
int64_t Superblock_Scan_End(const std::vector<TLowLevelDrive*>& drives, int64_t to);

// Asked once per sector (number j) of the scan; True stops the scan.
using TScanStop = std::function<bool(int64_t j)>;

// Scans sectors from..Superblock_Scan_End(to) sector-major (every drive at sector j, then j+1)
// for valid ext superblocks (two sectors read into a local buffer; a copy whose second sector
// cannot be read is not valid). Logs "EXT superblock on drive %d, sector %d, %s" for each and
// answers the findings in scan order; unreadable sectors are skipped. Cancelled is set when stop
// answered True; the findings up to then are answered all the same.
TSuperBlockSparseList Scan_Superblocks(const std::vector<TLowLevelDrive*>& drives, int64_t from, int64_t to,
                                       const LogMsgProc& log, const TScanStop& stop, bool& cancelled);

// Sorts ascending by the eight keys: the five of the file system, then drive, sector and group.
void Sort_Superblock_Items(TSuperBlockSparseList& items);

// One file system's entry: six lines, one detail line per finding, and its own copies of them.
struct TSuperblockGroup {
  std::array<std::string, 6> Lines;
  std::vector<std::string> RightItems;  // "G-%d at %d on %d"
  TSuperBlockSparseArray Items;
};
// The entries of sorted items: a new entry wherever the file-system fields change.
std::vector<TSuperblockGroup> Group_Superblock_Items(const TSuperBlockSparseList& sorted);

// The chunk exponents "Hits to RAID" tries: 8 sectors (4 KiB) to 4096 sectors (2 MiB).
inline constexpr int32_t kHitsChunkExpLo = 3;
inline constexpr int32_t kHitsChunkExpHi = 12;

// The solver's text for a group found on memberCount scanned members, plus a line when the
// positions fit more than one layout and one when the solver's work limit cut the search short.
std::string Hits_To_Raid_Text(const TSuperBlockSparseArray& items, int32_t memberCount);

}  // namespace rq
