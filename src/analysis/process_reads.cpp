// The member drives of the model and the array read with its XOR rebuild.
#include <cstring>
#include <exception>
#include <limits>

#include "analysis/process.h"
#include "drives/lldrive.h"
#include "foundation/errdef.h"
#include "foundation/format.h"

namespace rq {

TMemberDrives CurDrives;

TMemberDrives::TMemberDrives() = default;
TMemberDrives::~TMemberDrives() {
  try {
    Clear();
  } catch (...) {  // destructors only swallow; CloseRaidMembers reports such errors
  }
}

TLowLevelDrive* TMemberDrives::operator[](int i) const {
  return i >= 1 && i <= kMaxRaidDrives ? slots_[i - 1].get() : nullptr;
}

void TMemberDrives::Set(int i, std::unique_ptr<TLowLevelDrive> d) {
  if (i < 1 || i > kMaxRaidDrives) throw ERangeError(Format("Member %d out of range", i));
  ++generation_;
  std::unique_ptr<TLowLevelDrive> old = std::move(slots_[i - 1]);
  slots_[i - 1] = std::move(d);
  old.reset();
}

void TMemberDrives::Clear() {
  ++generation_;
  std::exception_ptr first;
  for (auto& slot : slots_) {
    std::unique_ptr<TLowLevelDrive> d = std::move(slot);
    try {
      d.reset();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

namespace {

// The single place that fetches member data: a pointer into the member drive's own sector
// cache, so it stays valid while other members are read (a verify compares one member's sector
// with the XOR of the others), or nullptr when the sector cannot be had.
const uint8_t* Fetch_Member_Sector(TLowLevelDrive& d, int64_t Sector) {
  uint16_t err = 0;
  return d.Get_Read_Ptr(Sector, err);
}

// Min_Member_Sectors is asked on every array read; its value depends only on the member set,
// the start and the count, so it is kept until one of them changes.
struct MinCache {
  bool Valid = false;
  uint64_t Generation = 0;
  int64_t Start = 0;
  int32_t NoDrives = 0;
  int64_t Value = 0;
} Min_Cache;

}  // namespace

int64_t Min_Member_Sectors() {
  MinCache& c = Min_Cache;
  if (c.Valid && c.Generation == CurDrives.Generation() && c.Start == CurRaidStart && c.NoDrives == CurNoDrives)
    return c.Value;
  int64_t min = std::numeric_limits<int64_t>::max();
  for (int m = 1; m <= CurNoDrives && m <= kMaxRaidDrives; ++m)
    if (const TLowLevelDrive* d = CurDrives[m]) min = std::min(min, d->Total_Sectors() - CurRaidStart);
  c = {true, CurDrives.Generation(), CurRaidStart, CurNoDrives, min};
  return min;
}

int64_t Raid_Data_Sectors() {
  int32_t member = 0;
  int64_t ms = 0;
  if (CurOpenCount == 0 || !MapRaidAddress(CurRaidType, CurNoDrives, 0, CurBlockSize, CurRotation, member, ms))
    return 0;
  const int64_t min = Min_Member_Sectors();
  const int64_t d = Data_Drive_Count();
  if (min <= 0) return 0;  // the start lies at or beyond the end of a member
  if (min > std::numeric_limits<int64_t>::max() / d) return std::numeric_limits<int64_t>::max();
  return min * d;
}

const uint8_t* ReadMemberSector(int32_t Member, int64_t MemberSector) {
  TLowLevelDrive* d = CurDrives[Member];
  if (!d) return nullptr;
  return Fetch_Member_Sector(*d, CurRaidStart + MemberSector);
}

bool XorOtherMembers(uint8_t* Dst, int32_t Excluded, int64_t MemberSector) {
  std::memset(Dst, 0, kRaidSectorSize);
  for (int32_t m = 1; m <= CurNoDrives; ++m) {
    if (m == Excluded) continue;
    const uint8_t* p = ReadMemberSector(m, MemberSector);
    if (!p) return false;
    for (int i = 0; i < kRaidSectorSize; ++i) Dst[i] ^= p[i];
  }
  return true;
}

namespace {
const uint8_t* Zero_Sector() {
  RaidSectorBuffer.fill(0);
  return RaidSectorBuffer.data();
}

const uint8_t* Read_Raid5_Sector(int64_t Sector, int32_t m, int64_t ms, bool Verify) {
  const uint8_t* p = ReadMemberSector(m, ms);
  if (!p) {
    if (!XorOtherMembers(RaidSectorBuffer.data(), m, ms)) {
      Log_Limited(Format("  Recovery mode FAILED for global sector %d...", Sector));
      RaidSectorBuffer.fill(0);
    }
    return RaidSectorBuffer.data();
  }
  if (Verify && (!XorOtherMembers(RaidSectorBuffer.data(), m, ms) ||
                 std::memcmp(RaidSectorBuffer.data(), p, kRaidSectorSize) != 0))
    Log_Limited(Format("Could not verify global sector %d...", Sector));
  return p;
}
}  // namespace

const uint8_t* ReadRaidSector(int64_t Sector, bool Verify) {
  int32_t m = 0;
  int64_t ms = 0;
  if (!MapRaidAddress(CurRaidType, CurNoDrives, Sector, CurBlockSize, CurRotation, m, ms)) return Zero_Sector();
  if (ms >= Min_Member_Sectors()) return Zero_Sector();
  if (CurRaidType == kRaidType5) return Read_Raid5_Sector(Sector, m, ms, Verify);
  const uint8_t* p = ReadMemberSector(m, ms);
  if (!p) Log_Limited(Format("  Could not read global sector %d", Sector));
  return p;
}

}  // namespace rq
