#pragma once
// Member sector entropies: one byte per member sector (floor(entropy * 254), 0..254) cached per
// physical drive, filled on demand through the member reads with XOR rebuild, or taken from
// probe entropy files (".ent": one such byte per absolute member sector).
//
// The caches are sparse: pages of sectors are made only where sectors are asked for, so a far
// start sector or survey window costs no memory for the sectors before it.
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "drives/raidgeometry.h"

namespace rq {

// One probe entropy file per member (index 0-based in member order); null where a member is
// missing or its file was skipped.
using TEnts = std::vector<std::unique_ptr<std::ifstream>>;

// The probe streams of the RAID model, opened on demand while a probe folder is set (a
// reference into the recovery state).
extern TEnts& CurEnts;

// The cached byte value of a sector not computed yet.
inline constexpr uint8_t kEntropyUnknown = 255;

// One drive's entropy cache: pages of kPageSectors bytes keyed by absolute sector div
// kPageSectors; a byte of a page not yet computed holds kEntropyUnknown.
class TEntropyCache {
 public:
  static constexpr int64_t kPageSectors = 65536;
  // The byte of sector s (>= 0), its page made on first use.
  uint8_t& At(int64_t s);
  void Clear() { pages_.clear(); }
  int64_t Bytes() const { return static_cast<int64_t>(pages_.size()) * kPageSectors; }

 private:
  using TPage = std::array<uint8_t, kPageSectors>;
  std::unordered_map<int64_t, std::unique_ptr<TPage>> pages_;
};

// Answers the entropy (0..1) of member sector s (counted from CurRaidStart) of member position
// p (1..16): from the probe file when a probe folder is set and the file holds that sector,
// else from the cache of the drive slot CurDriveIndex[p], else by reading it (an unreadable
// sector of a RAID-5 is rebuilt by XOR; one that cannot be had counts 0.5 and is cached so).
// The answer is always the quantised value k/254. A sector past the end of a present member
// answers the entropy of a zero sector (what the array reads there) without a read or a log
// entry. A position outside 1..16 or a sector before the member's start answers 0.5 uncached. Raises only EAbort from a probe-file question.
double MemberSectorEntropy(int32_t p, int64_t s);

// MemberSectorEntropy with the start, member count, level and length of the array g describes
// in place of the model's values (the members, their cache slots and the probe files stay the
// model's). Raises only EAbort from a probe-file question.
double Member_Sector_Entropy_Of(const TRaidGeometry& g, int32_t p, int64_t s);

// MemberSectorEntropy of Count (>= 0) member sectors of position p from s on, into Out: the same
// values, the same reads in the same order and the same cache afterwards. The entropies of sectors
// read from a present member are computed side by side on the machine's cores.
void MemberSectorEntropies(int32_t p, int64_t s, int64_t Count, double* Out);
// MemberSectorEntropies over the array g describes (see Member_Sector_Entropy_Of).
void Member_Sector_Entropies_Of(const TRaidGeometry& g, int32_t p, int64_t s, int64_t Count, double* Out);

// MemberSectorEntropy of the member and member sector that array sector s maps to with the
// current parameters; 0.5 when they cannot be mapped.
double Raid_Sector_Entropy(int64_t s);
// Raid_Sector_Entropy of array sector s of the array g describes; 0.5 when g cannot map it.
double Raid_Sector_Entropy_Of(const TRaidGeometry& g, int64_t s);

// The uncached entropy of absolute sector s of member index i (0..15): from Ents when it has a
// stream for i and the file holds the sector, else read from CurDrives[i + 1] (through
// Get_Read_Ptr with PtrRead, else Read). Answers True with Entropy, or False with 0 when the
// sector cannot be had. Never raises.
bool Drive_Sector_Entropy(const TEnts& Ents, int32_t i, int64_t s, double& Entropy, bool PtrRead);

// Empties all 16 caches, puts CurDriveIndex back to one to one, and releases CurEnts.
void Reset_Entropy_Caches();

// Answers the probe streams of the current members in Folder (blanks trimmed; an empty name
// gives an empty array). A member's file is its name's file part without colon, with ".ent" as
// extension. A missing file asks "Not found: <file>" (Cancel, Ignore): Ignore skips the
// member, Cancel raises EAbort.
TEnts Open_Entropy_Files(const std::string& Folder);

// Closes every stream and empties the array.
void Free_Entropy_Files(TEnts& Ents);

// Answers False when Ents has no stream at Index or the file does not reach byte Sector
// (negative sectors included); else reads that byte into B and answers True.
bool Ent_Byte_At(TEnts& Ents, int32_t Index, int64_t Sector, uint8_t& B);

// The probe folder of the entropy test window: a function answering its folder edit's text, or
// nullptr while no such window exists (the default).
void Set_Entropy_Probe_Folder_Source(std::function<std::string()> Source);

// Bytes held by the cache of drive slot 1..16 (for memory checks); 0 outside.
int64_t Entropy_Cache_Bytes(int32_t Slot);

}  // namespace rq
