// The hot plan: a physical disk reads the partitions that are mounted as volumes through their
// volume drives, after protecting each volume (locked, or accepted unprotected by the user).
// A volume is protected while the reading is inside its partition and released when it leaves.
#include "drives/lldrive_hot.h"

#include <algorithm>

#include "drives/lldrive.h"
#include "drives/volumeio.h"
#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"

namespace rq {

namespace {

int64_t Managed_Sectors(const RHotItem& Item) { return std::min(Item.PhySectors, Item.LogTotalSectors); }

bool Allows(const RHotItem& Item, char Measure) {
  return Item.AllowedHotMeasures.find(Measure) != std::string::npos;
}

std::string Grouped(int64_t n) { return Format("%.0n", n); }

}  // namespace

void Init_Hot_Item(RHotItem& Item) { Item = RHotItem{}; }

bool Hot_Item_Manages(const RHotItem& Item, int64_t s) {
  return s >= Item.PhyStartSector && s - Item.PhyStartSector < Managed_Sectors(Item);
}

std::string Hot_Item_Info(const RHotItem& Item) {
  return Format("%s (%s sectors) => sector %s (%s sectors) [%s] %s", Item.LogName, Grouped(Item.LogTotalSectors),
                Grouped(Item.PhyStartSector), Grouped(Item.PhySectors), Item.AllowedHotMeasures,
                Item.PhySectors >= Item.LogTotalSectors ? "OK" : "ERR");
}

void TLowLevelDrive::Enable_Hot(const std::string&) { Hot.Set_Enabled(true); }

void THotPlan::Clear() {
  Release_Locks();
  items_.clear();
  current_ = -1;
  sourced_ = false;
}

bool THotPlan::Manages_This_Sector(int64_t LBA) {
  for (size_t t = 0; t < items_.size(); ++t) {
    const RHotItem& item = items_[t];
    if (!Hot_Item_Manages(item, LBA)) continue;
    if (Change(current_, static_cast<int32_t>(t))) {
      current_ = static_cast<int32_t>(t);
      const int64_t last = item.PhyStartSector + Managed_Sectors(item) - 1;
      LogMessage(Format("Begin of hot source - [%s]: Sectors %s to %s of %s will be sourced from mapped drive:",
                        std::string(1, item.HotMeasure), Grouped(LBA), Grouped(last),
                        Disk.Info_Drive_Letter_Ex()));
      const auto* volume = dynamic_cast<const TLogicalDisk*>(item.LogDrive);
      LogMessage(Format("  => %s %s (%s sectors) %s", item.LogName, item.LogDrive ? item.LogDrive->Info_XX() : "",
                        Grouped(item.LogDrive ? item.LogDrive->Total_Sectors() : 0),
                        volume ? volume->Info_Label_Serial_FileSystem() : ""));
    }
    return true;
  }
  Change(current_, -1);
  current_ = -1;
  return false;
}

bool THotPlan::Change(int32_t FromPlan, int32_t ToPlan) {
  if (FromPlan == ToPlan) return false;
  const auto n = static_cast<int32_t>(items_.size());
  if (FromPlan >= 0 && FromPlan < n) Release_Volume(items_[static_cast<size_t>(FromPlan)]);
  if (ToPlan >= 0 && ToPlan < n) Protect_Volume(items_[static_cast<size_t>(ToPlan)]);
  planChanged_ = true;
  return true;
}

// Locks the volume when allowed; else accepts it unprotected when allowed, else asks. An
// acceptance given once stands for the rest of the plan's life. Raises the silent abort when
// the user does not accept (Cancel, or closing the question).
bool THotPlan::Protect_Volume(RHotItem& Item) {
  if (Item.HotMeasure == 'A') return true;
  auto* volume = dynamic_cast<TLogicalDisk*>(Item.LogDrive);
  for (;;) {
    if (Allows(Item, 'L') && volume) {
      if (volume->Reopen_Locked()) {
        Item.HotMeasure = 'L';
        LogMessage("Locked " + volume->Info_Drive_Letter_Ex());
        return true;
      }
      LogMessage("WARNING: Could not lock " + volume->Info_Drive_Letter_Ex());
    }
    // A shadow copy ('V') is never available.
    if (Allows(Item, 'A')) {
      Item.HotMeasure = 'A';
      return true;
    }
    const int answer = Message_Dlg(
        Format("Unable to lock or shadow %s. You can continue but the clone might be corrupt.", Item.LogName),
        mtWarning, Btns(mbCancel, mbRetry, mbIgnore), 0);
    if (answer == mrRetry) continue;
    if (answer == mrIgnore) {
      Item.HotMeasure = 'A';
      return true;
    }
    Raise_Abort();
  }
}

void THotPlan::Release_Volume(RHotItem& Item) {
  if (Item.HotMeasure != 'L') return;
  if (auto* volume = dynamic_cast<TLogicalDisk*>(Item.LogDrive)) {
    if (!volume->Reopen_UnLocked()) LogMessage("WARNING: Could not unlock " + volume->Info_Drive_Letter_Ex());
    else LogMessage("Unlocked " + volume->Info_Drive_Letter_Ex());
  }
  Item.HotMeasure = '?';
}

void THotPlan::Release_Locks() {
  for (RHotItem& item : items_) Release_Volume(item);
  current_ = -1;
}

uint8_t* THotPlan::Read_Ptr(int64_t LBA, uint16_t& ErrCode, bool& Handled) {
  Handled = false;
  if (Manages_This_Sector(LBA)) {
    const RHotItem& item = items_[static_cast<size_t>(current_)];
    sourced_ = true;
    Handled = true;
    if (!item.LogDrive) {
      ErrCode = errOutOfRange;
      return nullptr;
    }
    return item.LogDrive->Get_Read_Ptr(LBA - item.PhyStartSector, ErrCode);
  }
  if (sourced_) {
    LogMessage(
        Format("End of hot source: Sectors %s and up revert to %s", Grouped(LBA), Disk.Info_Drive_Letter_Ex()));
    sourced_ = false;
  }
  return nullptr;
}

}  // namespace rq
