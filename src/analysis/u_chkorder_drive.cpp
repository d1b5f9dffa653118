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

int64_t TRaidDrive::Total_Sectors() const { return Raid_Data_Sectors(); }

bool TRaidDrive::_Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) {
  auto* out = static_cast<uint8_t*>(Buf);
  std::memset(out, 0, static_cast<size_t>(Count) * kRaidSectorSize);
  bool ok = true;
  for (int32_t i = 0; i < Count; ++i) {
    const uint8_t* p = ReadRaidSector(LBA + i, false);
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
  Item.CLevel = TOrderEvaluator::Consistency();
  return true;
}

namespace {

void Put(const std::string& Control, const std::string& Text, bool Save) {
  if (Save) {
    Set_Edit_Saved(Control, Text);
  } else if (TRaidControls* c = Raid_Controls()) {
    c->Set_Text(Control, Text);
  }
}

}  // namespace

void ApplyRaidParams(const std::vector<std::string>& Names, int32_t BlockSize, TRotation Rotation, int64_t StartSector,
                     bool Save) {
  for (int i = 1; i <= std::min(CurNoDrives, kMaxRaidDrives); ++i)
    Put("Edit_Drive" + std::to_string(i), static_cast<size_t>(i - 1) < Names.size() ? Names[static_cast<size_t>(i - 1)] : "",
        Save);
  Put("Edit_BlockSize", std::to_string(BlockSize), Save);
  Set_Block_Size(BlockSize);
  // The rotation list's text in the controls is its item index.
  Put("CB_ParityRotation", std::to_string(static_cast<int>(Rotation)), Save);
  Set_Parity_Rotation(Rotation);
  Put("Edit_RaidStart", std::to_string(StartSector), Save);
  Set_Raid_Start(StartSector);
}

}  // namespace rq
