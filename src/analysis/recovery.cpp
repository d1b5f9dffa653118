/*
 * Defines the process's single recovery state, the Cur references that alias its fields, and the
 * reset that frees what the state owns and restores every value.
 */
#include "analysis/recovery.h"

#include <exception>

#include "drives/lldrive.h"

namespace rq {

// Builds the one-to-one mapping: entry 0 stays 0 and unused, and position i maps to cache slot i -
// 1, so position 3 uses slot 2.
std::array<uint8_t, kMaxRaidDrives + 1> TRecoveryState::Default_Drive_Index() {
  std::array<uint8_t, kMaxRaidDrives + 1> a{};
  for (int i = 1; i <= kMaxRaidDrives; ++i) a[static_cast<size_t>(i)] = static_cast<uint8_t>(i - 1);
  return a;
}

TRecoveryState Recovery_State;

// The names the program has always used, bound to the one state.
uint8_t& CurRaidType = Recovery_State.RaidType;
int32_t& CurNoDrives = Recovery_State.NoDrives;
int32_t& CurBlockSize = Recovery_State.BlockSize;
int64_t& CurRaidStart = Recovery_State.RaidStart;
int64_t& CurTargetOffset = Recovery_State.TargetOffset;
int64_t& CurTargetSkip = Recovery_State.TargetSkip;
TRotation& CurRotation = Recovery_State.Rotation;
TMemberDrives& CurDrives = Recovery_State.Drives;
int32_t& CurOpenCount = Recovery_State.OpenCount;
uint32_t& CurShortMembers = Recovery_State.ShortMembers;
std::array<uint8_t, kMaxRaidDrives + 1>& CurDriveIndex = Recovery_State.DriveIndex;
int32_t& CurLogCount = Recovery_State.LogCount;
int32_t& CurLogLimit = Recovery_State.LogLimit;
std::array<uint8_t, kRaidSectorSize>& RaidSectorBuffer = Recovery_State.SectorBuffer;
TEnts& CurEnts = Recovery_State.Ents;

// Destroying the members or the target stream may raise; each is caught so that the rest of the
// reset still runs, and only the first error is rethrown at the end.
void Reset_Recovery() {
  TRecoveryState& r = Recovery_State;
  std::exception_ptr first;
  try {
    r.Drives.Clear();
  } catch (...) {
    first = std::current_exception();
  }
  try {
    r.TargetStream.reset();
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  // TargetDrive is borrowed from the drive list, so it is only forgotten here and never freed.
  r.TargetDrive = nullptr;
  for (TEntropyCache& c : r.EntropyCaches) c.Clear();
  Free_Entropy_Files(r.Ents);
  r.SearchResults.reset();
  const TRecoveryState defaults_of_values;  // owns nothing: members and stream are empty
  // Assigning through the TRaidParams base resets only the array's parameters, leaving the already
  // emptied owned members in place.
  static_cast<TRaidParams&>(r) = TRaidParams{};
  r.OpenCount = defaults_of_values.OpenCount;
  r.ShortMembers = defaults_of_values.ShortMembers;
  r.DriveIndex = defaults_of_values.DriveIndex;
  r.TargetOffset = defaults_of_values.TargetOffset;
  r.TargetSkip = defaults_of_values.TargetSkip;
  r.LogCount = defaults_of_values.LogCount;
  r.LogLimit = defaults_of_values.LogLimit;
  r.SectorBuffer.fill(0);
  r.LogWriter = nullptr;
  r.ReadMemos = {};
  r.Tally = {};
  r.BadRuns = {};
  r.IgnoredSources.clear();
  r.OpenAnswers = {};
  if (first) std::rethrow_exception(first);
}

}  // namespace rq
