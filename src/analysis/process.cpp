#include "analysis/process.h"

#include <algorithm>
#include <limits>

#include "analysis/process_bindings.h"
#include "foundation/MyDialogs.h"
#include "foundation/format.h"

namespace rq {

namespace {
// Start-up values of the model, in one place.
constexpr uint8_t kDefRaidType = kRaidType5;
constexpr int32_t kDefNoDrives = 3;
constexpr int32_t kDefBlockSize = 16;
constexpr TRotation kDefRotation = rot_forward;
constexpr int32_t kDefLogLimit = 1000;

std::array<uint8_t, kMaxRaidDrives + 1> Default_Drive_Index() {
  std::array<uint8_t, kMaxRaidDrives + 1> a{};
  for (int i = 1; i <= kMaxRaidDrives; ++i) a[i] = static_cast<uint8_t>(i - 1);
  return a;
}

LogMsgProc& Raid_Log_Writer() {
  static LogMsgProc w;
  return w;
}
}  // namespace

uint8_t CurRaidType = kDefRaidType;
int32_t CurNoDrives = kDefNoDrives;
int32_t CurBlockSize = kDefBlockSize;
int64_t CurRaidStart = 0;
int64_t CurTargetOffset = 0;
int64_t CurTargetSkip = 0;
TRotation CurRotation = kDefRotation;
int32_t CurOpenCount = 0;
std::array<uint8_t, kMaxRaidDrives + 1> CurDriveIndex = Default_Drive_Index();
int32_t CurLogCount = 0;
int32_t CurLogLimit = kDefLogLimit;
uint32_t CurShortMembers = 0;
std::array<uint8_t, kRaidSectorSize> RaidSectorBuffer{};

void Reset_Raid_Model() {
  CurDrives.Clear();
  Forget_Identical_Names_Answer();
  CurRaidType = kDefRaidType;
  CurNoDrives = kDefNoDrives;
  CurBlockSize = kDefBlockSize;
  CurRaidStart = 0;
  CurTargetOffset = 0;
  CurTargetSkip = 0;
  CurRotation = kDefRotation;
  CurOpenCount = 0;
  CurDriveIndex = Default_Drive_Index();
  CurLogCount = 0;
  CurLogLimit = kDefLogLimit;
  RaidSectorBuffer.fill(0);
  CurShortMembers = 0;
  Reset_Raid_Read_Tally();
  Raid_Log_Writer() = nullptr;
}

bool MapRaidAddress(uint8_t RaidType, int32_t NoDrives, int64_t Sector, int32_t BlockSize,
                    TRotation Rotation, int32_t& Member, int64_t& MemberSector) {
  Member = 0;
  MemberSector = -1;
  const int64_t d = RaidType == kRaidType5 ? int64_t{NoDrives} - 1 : int64_t{NoDrives};
  if (BlockSize < 1 || d < 1 || Sector < 0) return false;
  const int64_t b = BlockSize;
  const int64_t w = d * b;  // at most 16 * 2^31: no overflow in 64 bits
  const int64_t row = Sector / w;
  const int64_t r = Sector % w;
  const int64_t k = r / b + 1;  // 1-based data block within the row
  int64_t m = k;
  if (RaidType == kRaidType5) {
    const int64_t n = NoDrives;
    const int64_t p = Rotation == rot_forward ? row % n + 1 : n - row % n;
    if (Rotation == rot_backdd)
      m = (p + k - 1) % n + 1;
    else
      m = k < p ? k : k + 1;
  }
  Member = static_cast<int32_t>(m);
  MemberSector = row * b + r % b;
  return true;
}

int32_t Data_Drive_Count() { return CurRaidType == kRaidType0 ? CurNoDrives : CurNoDrives - 1; }

void Set_Raid_Log_Writer(LogMsgProc Writer) { Raid_Log_Writer() = std::move(Writer); }

namespace {
void Write_Raid_Log(const std::string& Text) {
  if (Raid_Log_Writer())
    Raid_Log_Writer()(Text);
  else
    LogMessage(Text);
}
}  // namespace

void Log_Raid_Message(const std::string& Text) { Write_Raid_Log(Text); }

void Log_Limited(const std::string& Text) {
  if (CurLogCount >= CurLogLimit) return;
  Write_Raid_Log(Text);
  ++CurLogCount;
  Ui().Process_Messages();
  if (CurLogCount < CurLogLimit) return;
  const int answer = Message_Dlg(Format("%d messages have been logged. Turn off logging?", CurLogCount),
                                 mtWarning, Btns(mbYes, mbNo));
  if (answer == mrNo) {
    // Ten times the count, kept below the 32-bit limit so that the cap never wraps.
    const int64_t next = int64_t{CurLogCount} * 10;
    CurLogLimit = static_cast<int32_t>(std::min<int64_t>(next, std::numeric_limits<int32_t>::max()));
  } else if (answer == mrYes) {
    CloseLogFile();
    Write_Raid_Log("Log switched off");
  }
}

}  // namespace rq
