// The member sector map (see lldrive_raid.h) and the drive's member view over it.
#include "drives/lldrive_raid.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "drives/lldrive.h"

namespace rq {

namespace {

// Products of a 64-bit sector and two 32-bit sizes fit in 127 bits.
__extension__ typedef __int128 Wide;

// a mod n in 0..n-1 also for a negative a (n > 0), so a member index is always a member.
int32_t Member_Mod(int64_t a, int32_t n) {
  const int64_t m = a % n;
  return static_cast<int32_t>(m < 0 ? m + n : m);
}

// The parity members of a row (-1 where the type has fewer) and the member where the walk over
// the row's data members begins.
struct RowParity {
  int32_t P = -1, Q = -1, First = 0;
};

RowParity Parity_Of_Row(int32_t RaidType, int32_t n, int64_t row, int32_t Rotation) {
  RowParity r;
  const int32_t m = Member_Mod(row, n);
  if (RaidType == rtParity) {
    r.P = (Rotation == 3 || Rotation == 4) ? m : n - 1 - m;
    r.First = (Rotation == 2 || Rotation == 4) ? (r.P + 1) % n : 0;
  } else if (RaidType == rtDoubleParity) {
    r.P = (Rotation == 3 || Rotation == 4) ? m : n - 1 - m;
    r.Q = (r.P + 1) % n;  // the member after P, wrapping (both branches agree on this)
    r.First = (Rotation == 2 || Rotation == 4) ? (r.Q + 1) % n : 0;
  }
  return r;
}

// The number of non-parity members passed walking cyclically from First up to DriveNo.
int32_t Data_Index(const RowParity& r, int32_t n, int32_t DriveNo) {
  int32_t k = 0;
  for (int32_t j = r.First, steps = 0; j != DriveNo && steps < n; j = (j + 1) % n, ++steps)
    if (j != r.P && j != r.Q) ++k;
  return k;
}

int64_t Saturate(Wide v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// The array sector of data index k in a row of `data` data members.
int64_t Layout(int64_t row, int64_t offset, int32_t k, int32_t data, int32_t BlockSize, bool subBlocks) {
  if (!subBlocks) return Saturate(Wide(row) * data * BlockSize + Wide(k) * BlockSize + offset);
  const int32_t u = BlockSize / 16;
  return Saturate(Wide(data) * (Wide(BlockSize) * row + Wide(u) * (offset / u)) + Wide(k) * u + offset % u);
}

}  // namespace

bool Member_Sector_To_Raid_Sector(int64_t& RaidSector, std::string& Status, int32_t RaidType, int32_t SubBlocks,
                                  int32_t NoDrives, int32_t DriveNo, int64_t MemberSector, int32_t BlockSize,
                                  int32_t Rotation) {
  Status = kMapOk;
  RaidSector = -1;
  if (DriveNo < 0 || DriveNo >= NoDrives) {
    Status = kMapInvalidDrive;
    return false;
  }
  if (RaidType == rtMirror) {
    RaidSector = MemberSector;
    return true;
  }
  if (BlockSize < 1) {  // would divide by zero; no layout has empty blocks
    Status = kMapInvalidBlockSize;
    return false;
  }
  const int32_t g = RaidType == rtParity ? 1 : RaidType == rtDoubleParity ? 2 : 0;
  const int64_t row = MemberSector / BlockSize;
  const int64_t offset = MemberSector % BlockSize;
  int32_t k = 0;
  if (RaidType == rtStripe) {
    k = DriveNo;
  } else if (g > 0) {
    const RowParity r = Parity_Of_Row(RaidType, NoDrives, row, Rotation);
    if (DriveNo == r.P || DriveNo == r.Q) {
      Status = kMapParityDrive;
      return false;
    }
    k = Data_Index(r, NoDrives, DriveNo);
  }
  RaidSector = Layout(row, offset, k, NoDrives - g, BlockSize, SubBlocks == 1 && BlockSize >= 16);
  return true;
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
  auto* out = static_cast<uint8_t*>(Buf);
  for (int32_t i = 0; i < Count;) {
    const int64_t sec = LBAStart + i;
    int64_t raid = -1;
    std::string status;
    const bool data = Member_Sector_To_Raid_Sector(raid, status, rtParity, 0, NoDrives, DriveNo, sec, BlockSize,
                                                   Rotation);
    if (!data && status != kMapParityDrive) {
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
