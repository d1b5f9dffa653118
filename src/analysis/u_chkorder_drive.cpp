// The candidate array as a drive, the partition consistency of a candidate, and the writing of
// parameters into the main window.
#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/process_bindings.h"
#include "analysis/u_chkorder.h"
#include "drives/PartType.h"
#include "foundation/errdef.h"
#include "platform/uiservice.h"

namespace rq {

namespace {
constexpr int64_t kRaidDriveId = 258;
}

TRaidDrive::TRaidDrive() : TLowLevelDrive(TDriveId(kRaidDriveId), nullptr) {
  No = static_cast<int32_t>(kRaidDriveId);
  // An unreadable RAID-0 sector must not ask the user once per candidate: it reads as zeros.
  Replace_IoErrorHandler(nullptr);
}

TRaidDrive::TRaidDrive(const TRaidGeometry& g) : TRaidDrive() { geometry_ = g; }

int64_t TRaidDrive::Total_Sectors() const { return Raid_Data_Sectors_Of(Geometry()); }

void TRaidDrive::Note_Part_Table_Error(const std::string&) const {}

bool TRaidDrive::_Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) {
  auto* out = static_cast<uint8_t*>(Buf);
  std::memset(out, 0, static_cast<size_t>(Count) * kRaidSectorSize);
  bool ok = true;
  const TRaidGeometry g = Geometry();
  for (int32_t i = 0; i < Count; ++i) {
    const uint8_t* p = Read_Raid_Sector_Of(g, LBA + i, false);
    if (p) {
      std::memcpy(out + static_cast<size_t>(i) * kRaidSectorSize, p, kRaidSectorSize);
    } else {
      ErrCode = 0xFFFF;
      ok = false;
    }
  }
  return ok;
}

bool TRaidDrive::_Write(int64_t, int32_t, const void*, uint16_t& ErrCode) {
  ErrCode = 0xFFFF;
  return false;
}

bool Tf_chkorder::Check_Consistency(TOrderResultItem& Item) {
  Item.CLevel = 0;
  Item.CLevel = TOrderEvaluator::Consistency(Current_Geometry());
  return true;
}

void ApplyRaidParams(const std::vector<std::string>& Names, int32_t BlockSize, TRotation Rotation, int64_t StartSector,
                     bool Save) {
  TRaidParams p = Raid_Params();
  TRaidParamsChange c;
  c.Rows = p.Set_Names(Names);
  p.BlockSize = BlockSize;
  p.Rotation = Rotation;
  p.RaidStart = StartSector;
  c.BlockSize = c.Rotation = c.Start = true;
  c.Save = Save;
  Change_Raid_Params(p, c);
}

}  // namespace rq
