/*
 * Converts between the model's rotation and the geometry's parity layout, builds a TRaidGeometry
 * from the model's values, and keeps the member rows of TRaidParams. MapRaidAddress and
 * Array_Readable go through that geometry, so the RAID rules live there. Messages from the read
 * path go through a writer held in Recovery_State: Set_Raid_Log_Writer replaces it, Write_Raid_Log
 * falls back to LogMessage when it is empty, and Log_Limited adds the cap and the question at the
 * limit.
 */
#include "analysis/process.h"

#include <algorithm>
#include <limits>

#include "analysis/process_bindings.h"
#include "analysis/recovery.h"
#include "foundation/MyDialogs.h"
#include "foundation/format.h"
#include "foundation/strutils.h"

namespace rq {

namespace {
LogMsgProc& Raid_Log_Writer() { return Recovery_State.LogWriter; }
}  // namespace

// rot_forward, and any value outside the enum, maps to Forward.
TParityLayout Parity_Layout_Of(TRotation r) {
  switch (r) {
    case rot_backward: return TParityLayout::Backward;
    case rot_backdd: return TParityLayout::BackwardDynamic;
    case rot_forward: break;
  }
  return TParityLayout::Forward;
}

// Layouts with no entry in the rotation list answer nullopt, so callers must check before storing.
std::optional<TRotation> Rotation_Of(TParityLayout l) {
  switch (l) {
    case TParityLayout::Forward: return rot_forward;
    case TParityLayout::Backward: return rot_backward;
    case TParityLayout::BackwardDynamic: return rot_backdd;
    case TParityLayout::ForwardDynamic:
    case TParityLayout::ParityFirst:
    case TParityLayout::ParityLast: break;
  }
  return std::nullopt;
}

TRaidGeometry Raid_Geometry(uint8_t RaidType, int32_t NoDrives, int32_t BlockSize, TRotation Rotation, int64_t Start) {
  TRaidGeometry g;
  g.Level = RaidType == kRaidType5 ? TGeometryLevel::Parity : TGeometryLevel::Stripe;
  g.Members = NoDrives;
  g.BlockSize = BlockSize;
  g.Layout = Parity_Layout_Of(Rotation);
  g.Start = Start;
  return g;
}

TMemberRow TRaidParams::Row(int i) const {
  return i >= 1 && static_cast<size_t>(i) <= Rows.size() ? Rows[static_cast<size_t>(i - 1)] : TMemberRow{};
}

std::vector<std::string> TRaidParams::Names() const {
  std::vector<std::string> names;
  for (const TMemberRow& r : Rows) names.push_back(r.Name);
  return names;
}

// Rows grows but never shrinks, so rows beyond NoDrives keep old data. The mask has one bit per
// row written: NoDrives 3 gives 0b111 = 7, and 16 gives 0xFFFF.
uint32_t TRaidParams::Set_Rows(const std::vector<TMemberRow>& Given) {
  const size_t rows = static_cast<size_t>(std::clamp(NoDrives, 0, kMaxRaidDrives));
  if (Rows.size() < rows) Rows.resize(rows);
  for (size_t i = 0; i < rows; ++i) Rows[i] = i < Given.size() ? Given[i] : TMemberRow{};
  return (uint32_t{1} << rows) - 1u;  // rows <= 16
}

uint32_t TRaidParams::Set_Names(const std::vector<std::string>& Given) {
  const auto key = [](const std::string& n) { return Upper(Trim(n, kBlanksControls)); };
  // Only the rows in use move: a row beyond them keeps what it held when there were more.
  const size_t held = std::min(Rows.size(), static_cast<size_t>(std::clamp(NoDrives, 0, kMaxRaidDrives)));
  // Marks rows already matched, so two equal names take two different rows. With rows A(disk 1),
  // B(disk 2) and Given {B, A}, B keeps disk 2 and A keeps disk 1.
  std::vector<bool> taken(held, false);
  std::vector<TMemberRow> moved;
  for (const std::string& name : Given) {
    TMemberRow row{name, ""};
    for (size_t j = 0; j < held; ++j) {
      if (taken[j] || key(Rows[j].Name) != key(name)) continue;
      taken[j] = true;
      row.Disk = Rows[j].Disk;
      break;
    }
    moved.push_back(std::move(row));
  }
  return Set_Rows(moved);
}

TRaidGeometry TRaidParams::Geometry() const { return Raid_Geometry(RaidType, NoDrives, BlockSize, Rotation, RaidStart); }

TRaidGeometry Current_Geometry() { return Recovery_State.Geometry(); }

bool Array_Readable(uint8_t RaidType, int32_t NoDrives, int32_t OpenCount) {
  // Only the type, member count and open count come from the caller; block size 1, forward
  // rotation and start 0 just make a geometry.
  return Raid_Geometry(RaidType, NoDrives, 1, rot_forward, 0).Readable_With(OpenCount);
}

bool MapRaidAddress(uint8_t RaidType, int32_t NoDrives, int64_t Sector, int32_t BlockSize,
                    TRotation Rotation, int32_t& Member, int64_t& MemberSector) {
  TRaidPlace place;
  // Start 0 keeps CurRaidStart out of MemberSector, and Member is the 0-based place plus 1.
  const bool mapped = Raid_Geometry(RaidType, NoDrives, BlockSize, Rotation, 0).Locate(Sector, place);
  Member = mapped ? place.Member + 1 : 0;
  MemberSector = place.MemberSector;
  return mapped;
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
  // Lets window events run between messages, so a long run of logging keeps the window responsive.
  Ui().Process_Messages();
  if (CurLogCount < CurLogLimit) return;
  const int answer = Message_Dlg(Format("%d messages have been logged. Turn off logging?", CurLogCount),
                                 mtWarning, Btns(mbYes, mbNo));
  // With any answer other than Yes or No, the limit stays where it is, so later messages are
  // dropped. After No, a count of 1000 gives a limit of 10000.
  if (answer == mrNo) {
    // Ten times the count, kept below the 32-bit limit so that the cap never wraps.
    const int64_t next = int64_t{CurLogCount} * 10;
    CurLogLimit = static_cast<int32_t>(std::min<int64_t>(next, std::numeric_limits<int32_t>::max()));
  } else if (answer == mrYes) {
    CloseLogFile();
    // Written through the writer after the close, so a replaced writer still records the
    // switch-off.
    Write_Raid_Log("Log switched off");
  }
}

}  // namespace rq
