// The member sector map (see lldrive_raid.h) and the drive's member view over it.
#include "drives/lldrive_raid.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "drives/lldrive.h"
#include "drives/raidgeometry.h"

namespace rq {

namespace {

// The geometry of a map call; an unknown type maps like striping with every member at data
// index 0, i.e. as member 0 of a stripe.
TRaidGeometry Map_Geometry(int32_t RaidType, int32_t SubBlocks, int32_t NoDrives, int32_t BlockSize,
                           int32_t Rotation) {
  TRaidGeometry g;
  g.Level = RaidType == rtMirror         ? TGeometryLevel::Mirror
            : RaidType == rtParity       ? TGeometryLevel::Parity
            : RaidType == rtDoubleParity ? TGeometryLevel::DoubleParity
                                         : TGeometryLevel::Stripe;
  g.Members = NoDrives;
  g.BlockSize = BlockSize;
  g.Layout = Parity_Layout_Of_Code(Rotation);
  g.SubBlocks = SubBlocks == 1;
  return g;
}

bool Known_Type(int32_t t) { return t == rtStripe || t == rtMirror || t == rtParity || t == rtDoubleParity; }

}  // namespace

bool Member_Sector_To_Raid_Sector(int64_t& RaidSector, std::string& Status, int32_t RaidType, int32_t SubBlocks,
                                  int32_t NoDrives, int32_t DriveNo, int64_t MemberSector, int32_t BlockSize,
                                  int32_t Rotation) {
  const TRaidGeometry g = Map_Geometry(RaidType, SubBlocks, NoDrives, BlockSize, Rotation);
  const bool in_range = DriveNo >= 0 && DriveNo < NoDrives;
  const int32_t member = Known_Type(RaidType) || !in_range ? DriveNo : 0;
  switch (g.Array_Sector_Of(member, MemberSector, RaidSector)) {
    case TMemberSectorRole::Data:
    case TMemberSectorRole::Beyond: Status = kMapOk; return true;
    case TMemberSectorRole::Parity: Status = kMapParityDrive; break;
    case TMemberSectorRole::NoSuchMember: Status = kMapInvalidDrive; break;
    case TMemberSectorRole::Unmappable: Status = kMapInvalidBlockSize; break;
  }
  RaidSector = -1;
  return false;
}

// ---- the member view of a drive ----

namespace {

constexpr int32_t kRebuildPiece = 64;  // parity sectors rebuilt per round, in sectors

// The sector Get_Read_Ptr_For_RAID_Member answers, shared by all drives.
TBuf512 gMemberSector{};

}  // namespace

void TLowLevelDrive::Set_RAID_Mode(int32_t ARaidType, int32_t ANoDrives, int32_t ABlockSize, int32_t ARotation,
                                   int32_t ADriveNo) {
  RaidType = ARaidType;
  RaidNoDrives = ANoDrives;
  RaidBlockSize = ABlockSize;
  RaidRotation = ARotation;
  RaidDriveNo = ADriveNo;
}

bool TLowLevelDrive::Read_RAID_Member(int64_t LBAStart, int32_t Count, void* Buf, uint16_t& ErrCode, bool IsRAID5,
                                      int32_t NoDrives, int32_t DriveNo, int32_t BlockSize, int32_t Rotation) {
  if (!IsRAID5 || Count < 0) return Read(LBAStart, Count, Buf, ErrCode);  // Read raises for a negative count
  ErrCode = errOk;
  if (LBAStart < 0 || LBAStart > std::numeric_limits<int64_t>::max() - Count) {
    ErrCode = errOutOfRange;
    return false;
  }
  const TRaidGeometry view = Map_Geometry(rtParity, 0, NoDrives, BlockSize, Rotation);
  auto* out = static_cast<uint8_t*>(Buf);
  for (int32_t i = 0; i < Count;) {
    const int64_t sec = LBAStart + i;
    int64_t raid = -1;
    const TMemberSectorRole role = view.Array_Sector_Of(DriveNo, sec, raid);
    const bool data = role == TMemberSectorRole::Data || role == TMemberSectorRole::Beyond;
    if (!data && role != TMemberSectorRole::Parity) {
      ErrCode = errOutsideArray;
      return false;
    }
    // The rest of the block lies in one row: consecutive array sectors, or parity throughout.
    const auto left = static_cast<int32_t>(std::min<int64_t>(Count - i, BlockSize - sec % BlockSize));
    uint8_t* dst = out + static_cast<size_t>(i) * 512;
    if (data) {
      if (!Read(raid, left, dst, ErrCode)) return false;
      i += left;
      continue;
    }
    // A parity sector is the XOR of the same sector of every other member.
    const int32_t n = std::min(left, kRebuildPiece);
    std::memset(dst, 0, static_cast<size_t>(n) * 512);
    std::vector<uint8_t> other(static_cast<size_t>(n) * 512);
    for (int32_t j = 0; j < NoDrives; ++j) {
      if (j == DriveNo) continue;
      if (!Read_RAID_Member(sec, n, other.data(), ErrCode, true, NoDrives, j, BlockSize, Rotation)) return false;
      for (size_t b = 0; b < other.size(); ++b) dst[b] ^= other[b];
    }
    i += n;
  }
  return true;
}

uint8_t* TLowLevelDrive::Get_Read_Ptr_For_RAID_Member(int64_t LBA, uint16_t& ErrCode) {
  return Read_RAID_Member(LBA, 1, gMemberSector.data(), ErrCode, true, RaidNoDrives, RaidDriveNo - 1, RaidBlockSize,
                          RaidRotation)
             ? gMemberSector.data()
             : nullptr;
}

}  // namespace rq
