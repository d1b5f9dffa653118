#include "shell/copyjob.h"

#include <algorithm>
#include <array>

#include "analysis/process.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "platform/clock.h"
#include "shell/imgfactory.h"

namespace rq {

namespace {

constexpr int32_t kSectorsPerTrackGroup = 16065;  // 255 heads x 63 sectors
constexpr uint32_t kProgressTickMs = 1000;
constexpr double kMsPerDay = 86400000.0;

TDiskHoldsFile& Disk_Holds_File() {
  static TDiskHoldsFile f;
  return f;
}

// Shows progress at sector i of [first, end).
void Show_Progress(TCopyView& View, int64_t startMs, int64_t first, int64_t end, int64_t i) {
  const double elapsed = static_cast<double>(Monotonic_Ms() - startMs) / kMsPerDay;
  View.Set_Time("Time remaining: " + Remaining_Time_Str(elapsed, first, end, i));
  View.Set_Gauge(Percent_Of_Range(first, end, i));
  View.Set_Sector(Format("Sector %.0n (of %.0n)", static_cast<double>(i), static_cast<double>(end)));
  View.Process_Messages();
}

// Writes array sector i to the destination. p is the array read's answer (nullptr for an
// unreadable RAID-0 sector). Raises "WRITE ERROR <code>" for a failed disk write.
void Write_Sector(int64_t i, const uint8_t* p) {
  static const std::array<uint8_t, kRaidSectorSize> zeros{};
  if (CurTargetStream) {
    CurTargetStream->WriteBuffer(p ? p : zeros.data(), kRaidSectorSize);
    return;
  }
  if (!p) return;  // the disk keeps what it held
  uint16_t code = 0;
  if (!CurTargetDrive->Write_Buffered(CurTargetOffset + i, 1, p, code))
    Raise_Notify("WRITE ERROR " + std::to_string(code));
}

// True when the disk takes offset plus array, or the user chose Ignore at the question.
bool Disk_Fits_Or_Ignored(int64_t end) {
  if (CurTargetDrive->Total_Sectors() - CurTargetOffset >= end) return true;
  return Message_Dlg("Destination drive is too small", mtWarning, Btns(mbCancel, mbIgnore)) == mrIgnore;
}

}  // namespace

std::vector<std::string> Copy_Member_Lines() {
  std::vector<std::string> lines;
  for (int32_t m = 1; m <= CurNoDrives; ++m) lines.push_back(CurDrives[m] ? CurDrives[m]->Info_For_Treeview() : "n/a");
  return lines;
}

TCopyResult Run_Copy_Job(const std::string& ActiveTarget, const std::function<bool()>& Verify, TCopyView& View,
                         bool& Running) {
  if ((CurTargetStream != nullptr) == (CurTargetDrive != nullptr)) Raise_Notify("Error 818");
  View.Set_Dest(ActiveTarget);
  View.Set_Members(Copy_Member_Lines());
  TCopyResult r;
  r.Sectors = Raid_Data_Sectors();
  const int64_t startMs = Monotonic_Ms();
  int64_t first = 0;
  if (CurTargetDrive) {
    if (!Disk_Fits_Or_Ignored(r.Sectors)) {
      r.End = TCopyEnd::Refused;
      return r;
    }
    first = std::max<int64_t>(0, CurTargetSkip);
  }
  int64_t i = first;
  for (; Running && i < r.Sectors; ++i) {
    if (Interval_Elapsed(kProgressTickMs)) Show_Progress(View, startMs, first, r.Sectors, i);
    Write_Sector(i, ReadRaidSector(i, Verify && Verify()));
  }
  r.Next = i;
  r.End = i >= r.Sectors ? TCopyEnd::Completed : TCopyEnd::Cancelled;
  return r;
}

int32_t Spare_Sector_Count() { return CurNoDrives < 2 ? 0 : (CurNoDrives - 1) * kSectorsPerTrackGroup; }

void Append_Spare_Sectors(TStream64& Stream, int32_t Count) {
  static const std::array<uint8_t, kRaidSectorSize> zeros{};
  for (int32_t k = 0; k < Count; ++k) Stream.WriteBuffer(zeros.data(), kRaidSectorSize);
}

void Release_Copy_Destination() {
  std::unique_ptr<TStream64> stream = std::move(CurTargetStream);
  TLowLevelDrive* disk = CurTargetDrive;
  CurTargetDrive = nullptr;
  if (stream) stream->Close();  // the destructor only swallows what Close would raise
  if (disk && !disk->Flush()) Raise_Notify("WRITE ERROR: the destination drive could not write back every sector");
}

std::string Destination_Conflict(const TLowLevelDrive& Disk) {
  for (int32_t m = 1; m <= kMaxRaidDrives; ++m) {
    const TLowLevelDrive* member = CurDrives[m];
    if (!member) continue;
    if (member == &Disk || Disk.IsSameDrive(member))
      return Format("The destination %s is member %d of the RAID being copied.", Disk.Info_Drive_Letter(), m);
    if (Disk_Holds_File() && Disk_Holds_File()(Disk, member->Info_Drive_Letter_Without_Colon()))
      return Format("The destination %s holds the image of member %d of the RAID being copied.",
                    Disk.Info_Drive_Letter(), m);
  }
  return "";
}

TDiskHoldsFile Set_Disk_Holds_File(TDiskHoldsFile f) {
  TDiskHoldsFile previous = std::move(Disk_Holds_File());
  Disk_Holds_File() = std::move(f);
  return previous;
}

bool Copy_Enabled(int32_t n, int32_t b) {
  if (b <= 0 || n > kMaxRaidDrives) return false;
  if (CurRaidType == kRaidType0) return n >= 2 && CurOpenCount == n;
  return n >= 3 && CurOpenCount >= n - 1;
}

TDeviceWriteScope::TDeviceWriteScope() : previous_(Get_Drive_Write_Mode()) { Set_Drive_Write_Mode(dwm_Direct); }
TDeviceWriteScope::~TDeviceWriteScope() { Set_Drive_Write_Mode(previous_); }

}  // namespace rq
