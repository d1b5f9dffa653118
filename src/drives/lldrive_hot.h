#pragma once
// The hot plan of a physical disk: the partitions mounted as volumes are read through their
// volume drives, each volume protected (locked, or accepted unprotected by the user) while the
// reading is inside its partition and released when it leaves.
#include <cstdint>
#include <string>
#include <vector>

namespace rq {

class TLowLevelDrive;

// One partition of a physical disk that is read through the volume mounted on it.
struct RHotItem {
  int64_t PhyStartSector = 0;   // first sector of the partition on the disk
  int64_t PhySectors = 0;       // sectors of the partition
  int64_t LogTotalSectors = 0;  // sectors of the volume
  std::string LogName;          // the volume's name
  TLowLevelDrive* LogDrive = nullptr;  // the volume drive; not owned
  std::string ShadowName, SnapShotID, ModuleName;  // shadow-copy data: always empty
  char HotMeasure = '?';        // '?' none yet, 'L' locked, 'A' accepted unprotected
  std::string AllowedHotMeasures = "LV";  // 'L' lock, 'V' shadow copy, 'A' accept unprotected
};
// Gives Item its start values.
void Init_Hot_Item(RHotItem& Item);
// True when Item serves sector s: PhyStartSector <= s < PhyStartSector + min(PhySectors,
// LogTotalSectors).
bool Hot_Item_Manages(const RHotItem& Item, int64_t s);
// "name (n sectors) => sector s (n sectors) [measures] OK|ERR" (ERR: the volume is larger than
// its partition).
std::string Hot_Item_Info(const RHotItem& Item);

// The plan a drive owns. Off and empty until the drive enables it; a drive kind that has
// partitions fills it.
class THotPlan {
 public:
  // Disk: the drive that owns the plan, named in the log.
  explicit THotPlan(const TLowLevelDrive& Disk) : Disk(Disk) {}
  THotPlan(const THotPlan&) = delete;
  THotPlan& operator=(const THotPlan&) = delete;

  bool Enabled() const { return enabled_; }
  // Switches the plan on or off; its entries stay.
  void Set_Enabled(bool On) { enabled_ = On; }
  // Releases what the plan locked and drops every entry.
  void Clear();
  void Add(const RHotItem& Item) { items_.push_back(Item); }

  // True when an entry serves LBA, switching to that entry (protecting its volume, releasing the
  // one left) when it is not the current one; False, back to the disk, otherwise. Raises the
  // silent abort when the user cancels the unprotected-volume question.
  bool Manages_This_Sector(int64_t LBA);
  // Moves from entry FromPlan to ToPlan (-1: none): the volume left is released, the volume
  // entered is protected. False for equal plans (nothing done), else True.
  bool Change(int32_t FromPlan, int32_t ToPlan);
  // Releases every volume the plan locked.
  void Release_Locks();
  // The plan's part of a sector read: the sector through the entry's volume when the plan
  // serves it (Handled True; nullptr with 0xFF04 for an entry without a volume), else Handled
  // False and nullptr, and the disk's own path follows.
  uint8_t* Read_Ptr(int64_t LBA, uint16_t& ErrCode, bool& Handled);

 private:
  bool Protect_Volume(RHotItem& Item);
  void Release_Volume(RHotItem& Item);

  friend struct TDriveInternals;
  const TLowLevelDrive& Disk;
  bool enabled_ = false;
  bool sourced_ = false;       // the last sector read came through a volume
  bool planChanged_ = false;   // some Change moved between entries
  std::vector<RHotItem> items_;
  int32_t current_ = -1;       // index into items_ of the entry in force; -1 none
};

}  // namespace rq
