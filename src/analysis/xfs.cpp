// XFS superblock and inode recognition.
#include "analysis/xfs.h"

#include <cstring>
#include <limits>

#include "analysis/ext.h"
#include "drives/ondisk.h"
#include "foundation/Subs.h"
#include "foundation/helpers.h"

namespace rq {

namespace {

// Wide enough for a 32-bit block size times a 64-bit block count, a product that can need up to 96
// bits.
__extension__ typedef unsigned __int128 TUInt128;

constexpr size_t kXfsSuperblockBytes = 192;  // the fields read end at 192
constexpr size_t kXfsInodeBytes = 64;        // ... and at 64

// lo <= v <= hi and v = lo x 2^k.
bool Power_Of_Two_From(uint64_t v, uint64_t lo, uint64_t hi) {
  // Doubles p from lo until it passes hi: v = 4096 with lo = 512 matches at the fourth step, while
  // 768 never matches.
  for (uint64_t p = lo; p <= hi; p *= 2)
    if (v == p) return true;
  return false;
}

}  // namespace

bool Is_XFS_Superblock(const uint8_t* buf, size_t len) {
  TByteView v{buf, len};
  if (!v.Has(0, kXfsSuperblockBytes) || std::memcmp(buf, "XFSB", 4) != 0) return false;
  // The block size is the 32-bit value at 4 and the inode size the 16-bit value at 104; each must
  // be an exact power of two within its range.
  return Power_Of_Two_From(v.BE(4, 4), 512, 65536) && Power_Of_Two_From(v.BE(104, 2), 256, 2048);
}

int64_t XFS_Total_Sectors(const uint8_t* buf, size_t len) {
  TByteView v{buf, len};
  if (!v.Has(0, kXfsSuperblockBytes)) return -1;
  // Both factors come from the disk: the product is formed in 128 bits.
  TUInt128 sectors = static_cast<TUInt128>(v.BE(4, 4)) * v.BE(8, 8) / 512;
  // Example: block size 4096 and 262144 blocks give 2^30 bytes, which is 2097152 sectors. A
  // quotient above the int64 maximum answers -1 instead of wrapping.
  return sectors > std::numeric_limits<int64_t>::max() ? -1 : static_cast<int64_t>(sectors);
}

std::string XFS_Superblock_Info(const uint8_t* buf, size_t len) {
  TByteView v{buf, len};
  // The text takes the block count from 8, the group count from 88, the group size from 84, the
  // stripe width from 188 and the unit from 184.
  int64_t total = XFS_Total_Sectors(buf, len);
  return std::to_string(total) + " sectors (" + Size_Str(double(total) * 512, 4) + "), Block size " +
         std::to_string(v.BE(4, 4)) + ", " + std::to_string(v.BE(8, 8)) + " blocks in " + std::to_string(v.BE(88, 4)) +
         " allocation groups (" + std::to_string(v.BE(84, 4)) + " each), RAID width/unit is " +
         std::to_string(v.BE(188, 4)) + "/" + std::to_string(v.BE(184, 4));
}

bool Is_XFS_Inode(const uint8_t* buf, size_t len) {
  TByteView v{buf, len};
  if (!v.Has(0, kXfsInodeBytes) || buf[0] != 'I' || buf[1] != 'N') return false;
  // Byte 4 must be version 1 or 2. The 8 bytes at 22 are read as one big-endian value, which is
  // zero only if every one of those bytes is zero.
  return (buf[4] == 1 || buf[4] == 2) && v.BE(22, 8) == 0;
}

std::string XFS_Inode_Info(const uint8_t* buf, size_t len) {
  static const char* const kFormats[] = {"DEV", "LOCAL", "EXTENTS", "BTREE", "UUID"};
  TByteView v{buf, len};
  uint8_t format = v.Byte(5);
  // Byte 5 selects the data format; values above 4 would index past kFormats, so they give an
  // empty name.
  std::string name = format <= 4 ? kFormats[format] : "";
  return Unix_Mode_Str(static_cast<uint16_t>(v.BE(2, 2))) + ", " +
         DateTime_To_Str(UnixTime_To_Local(static_cast<uint32_t>(v.BE(40, 4)))) + ", " + name + ", " +
         std::to_string(static_cast<int64_t>(v.BE(56, 8))) + " bytes, ";
}

}  // namespace rq
