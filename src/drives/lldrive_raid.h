#pragma once
// The RAID mapping run backwards: given a drive that holds a whole assembled array, which array
// sector holds the data of one member's sector. The drive's member view (TLowLevelDrive::
// Read_RAID_Member) reads a member through it; parity sectors have no array sector and are
// rebuilt from the other members.
//
// Rotation codes of this map (members counted from 0, n members, row = member sector div block
// size); they are the map's own, not the rotations of the RAID model:
//   2      parity n-1-(row mod n), data begins after the parity member (wrapping)
//   3      parity row mod n,       data begins at member 0
//   4      parity row mod n,       data begins after the parity member (wrapping)
//   other  parity n-1-(row mod n), data begins at member 0
#include <cstdint>
#include <string>

namespace rq {

// RAID kinds understood by the map.
enum : int32_t { rtStripe = 0, rtMirror = 1, rtParity = 5, rtDoubleParity = 6 };

// Status texts of Member_Sector_To_Raid_Sector.
inline constexpr const char* kMapOk = "OK";
inline constexpr const char* kMapInvalidDrive = "INVALID DRIVE";
inline constexpr const char* kMapParityDrive = "PARITY DRIVE";
inline constexpr const char* kMapInvalidBlockSize = "INVALID BLOCK SIZE";

// Maps sector MemberSector of member DriveNo (from 0) of an array of NoDrives members to the
// array sector holding its data. RaidType: 0 striping, 1 mirror, 5 one parity member per row,
// 6 two parity members per row (P and the member after it); any other type maps like striping
// with every member at data index 0. SubBlocks 1 with BlockSize >= 16 interleaves a row's data
// over its data members in units of BlockSize div 16 sectors; any other value uses whole blocks.
// Answers True with Status "OK" and RaidSector; or False with RaidSector -1 and Status
// "INVALID DRIVE" (DriveNo outside 0..NoDrives-1), "PARITY DRIVE" (the sector holds parity) or
// "INVALID BLOCK SIZE" (BlockSize < 1 for any type but the mirror). A result beyond the
// largest 64-bit sector number saturates there (beyond every drive). Never raises.
bool Member_Sector_To_Raid_Sector(int64_t& RaidSector, std::string& Status, int32_t RaidType, int32_t SubBlocks,
                                  int32_t NoDrives, int32_t DriveNo, int64_t MemberSector, int32_t BlockSize,
                                  int32_t Rotation);

}  // namespace rq
