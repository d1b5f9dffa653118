// Superblock findings: scan, sort and group.
#include "analysis/supersparse.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "analysis/ext.h"
#include "drives/lldrive.h"
#include "foundation/Subs.h"
#include "foundation/format.h"

namespace rq {

// The five size fields identify the file system. Drive, sector and the group number the superblock
// records locate this copy of it.
TSuperblockSparseItem Superblock_Sparse_Item(const TExtSuperBlock& sb, int64_t drive, int64_t sector) {
  TSuperblockSparseItem it;
  it.TotalSectors = sb.Total_Sectors();
  it.BlockSize = sb.Sectors_Per_Block();
  it.BlockCount = sb.Block_Count();
  it.GroupCount = sb.Group_Count();
  it.BlocksPerGroup = sb.Blocks_Per_Group();
  it.LocalDriveNo = drive;
  it.LocalSectorNo = sector;
  it.GroupNo = sb.Group_Number();
  it.FirstDataBlock = sb.First_Data_Block();
  return it;
}

int64_t Superblock_Scan_End(const std::vector<TLowLevelDrive*>& drives, int64_t to) {
  // Each drive's last sector bounds the scan. With no drives, `to` is returned unchanged.
  for (const TLowLevelDrive* d : drives) to = std::min(to, d->Total_Sectors() - 1);
  return to;
}

namespace {

// The 1024 bytes at sector j of d in buf when the first sector carries the ext magic and both
// can be read.
bool Read_Superblock_Candidate(TLowLevelDrive& d, int64_t j, uint8_t (&buf)[kExtSuperBlockSize]) {
  uint16_t err = 0;
  const uint8_t* p = d.Get_Read_Ptr(j, err);
  // The first sector must read without error, and its bytes 56 and 57 must hold the ext magic.
  // Both the null pointer and err are checked.
  if (p == nullptr || err != 0 || p[56] != 0x53 || p[57] != 0xEF) return false;
  std::memcpy(buf, p, 512);
  // The second half of the superblock lies in the next sector, so a candidate on the drive's last
  // sector is dropped.
  if (j + 1 >= d.Total_Sectors()) return false;
  p = d.Get_Read_Ptr(j + 1, err);
  if (p == nullptr || err != 0) return false;
  std::memcpy(buf + 512, p, 512);
  return true;
}

}  // namespace

TSuperBlockSparseList Scan_Superblocks(const std::vector<TLowLevelDrive*>& drives, int64_t from, int64_t to,
                                       const LogMsgProc& log, const TScanStop& stop, bool& cancelled) {
  cancelled = false;
  TSuperBlockSparseList items;
  to = Superblock_Scan_End(drives, to);
  uint8_t buf[kExtSuperBlockSize];
  // A negative `from` is clamped to 0. The loop is sector-major, so findings come out ordered by
  // sector first and drive second.
  for (int64_t j = std::max<int64_t>(from, 0); j <= to; ++j) {
    for (size_t i = 0; i < drives.size(); ++i) {
      if (!Read_Superblock_Candidate(*drives[i], j, buf)) continue;
      TExtSuperBlock sb(buf, sizeof buf);
      // The magic bytes alone are not enough; the superblock's own validity check decides.
      if (!sb.Is_Valid()) continue;
      if (log) log(Format("EXT superblock on drive %d, sector %d, %s", {int64_t(i), j, sb.Info(j)}));
      items.push_back(Superblock_Sparse_Item(sb, int64_t(i), j));
    }
    // Stop is polled only after every drive has been checked at sector j, so the findings of that
    // sector are kept even when the scan stops there.
    if (stop && stop(j)) {
      cancelled = true;
      break;
    }
  }
  return items;
}

namespace {

// Two findings with equal values of these five fields belong to the same file system and so to the
// same group.
auto Fs_Key(const TSuperblockSparseItem& a) {
  return std::tie(a.TotalSectors, a.BlockSize, a.BlockCount, a.GroupCount, a.BlocksPerGroup);
}
// Adding drive, sector and group makes the order total across distinct findings.
auto Full_Key(const TSuperblockSparseItem& a) {
  return std::tie(a.TotalSectors, a.BlockSize, a.BlockCount, a.GroupCount, a.BlocksPerGroup, a.LocalDriveNo,
                  a.LocalSectorNo, a.GroupNo);
}

}  // namespace

void Sort_Superblock_Items(TSuperBlockSparseList& items) {
  // Sorting on the full key keeps each file system's findings adjacent, which
  // Group_Superblock_Items relies on.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return Full_Key(a) < Full_Key(b); });
}

std::vector<TSuperblockGroup> Group_Superblock_Items(const TSuperBlockSparseList& sorted) {
  std::vector<TSuperblockGroup> groups;
  for (const auto& it : sorted) {
    // Each finding is compared with the first item of the current group. Input not led by these
    // keys would split one file system into several groups.
    if (groups.empty() || Fs_Key(groups.back().Items.front()) != Fs_Key(it)) {
      TSuperblockGroup g;
      g.Lines = {"Sectors: " + std::to_string(it.TotalSectors),
                 "Capacity: " + Size_Str(double(it.TotalSectors) * 512, 4),
                 "BlockSize: " + std::to_string(it.BlockSize),
                 "BlockCount: " + std::to_string(it.BlockCount),
                 "GroupCount: " + std::to_string(it.GroupCount),
                 "BlocksPerGroup: " + std::to_string(it.BlocksPerGroup)};
      groups.push_back(std::move(g));
    }
    // Every finding gets a detail line, including the one that opened its group.
    groups.back().RightItems.push_back(Format("G-%d at %d on %d", {it.GroupNo, it.LocalSectorNo, it.LocalDriveNo}));
    groups.back().Items.push_back(it);
  }
  return groups;
}

std::string Hits_To_Raid_Text(const TSuperBlockSparseArray& items, int32_t memberCount) {
  TRaidSolution sol;
  // The solver tries chunk exponents 3..12 against the members' hit positions.
  SolveRaidFromHits(SuperblocksToHits(items), memberCount, kHitsChunkExpLo, kHitsChunkExpHi, sol);
  std::string text = FormatRaidSolution(sol);
  // These notes follow the solver's own text, each on a new line.
  if (sol.Ambiguous) text += "\nAmbiguous: these positions fit other layouts too.";
  if (sol.WorkLimitReached) text += "\nThe search reached its work limit before it had tried every layout.";
  return text;
}

}  // namespace rq
