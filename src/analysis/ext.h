#pragma once
// The ext2/ext3/ext4 superblock as found in raw sectors (the primary copy or a backup in a later
// block group), and the ten-character listing text of a Unix file mode.
//
// The superblock is a view over 1024 bytes of the caller's buffer (two sectors from the one where
// it was found). It owns nothing and never raises; a buffer shorter than 1024 bytes is not valid,
// and fields that would be used as shifts or divisors are checked before use.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drives/ondisk.h"

namespace rq {

inline constexpr size_t kExtSuperBlockSize = 1024;

class TExtSuperBlock {
 public:
  TExtSuperBlock(const void* buf, size_t len) : v_{static_cast<const uint8_t*>(buf), len} {}

  int64_t Inodes_Count() const { return int64_t(v_.LE(0, 4)); }
  int64_t Free_Inodes_Count() const { return int64_t(v_.LE(16, 4)); }
  int64_t First_Data_Block() const { return int64_t(v_.LE(20, 4)); }
  int64_t Log_Block_Size() const { return int64_t(v_.LE(24, 4)); }
  int64_t Blocks_Per_Group() const { return int64_t(v_.LE(32, 4)); }
  int64_t Inodes_Per_Group() const { return int64_t(v_.LE(40, 4)); }
  int64_t Group_Number() const { return int64_t(v_.LE(90, 2)); }
  bool Is_64Bit() const { return (v_.LE(96, 4) & 0x80) != 0; }

  // Magic 0xEF53, log block size <= 6, first data block <= 5, non-zero inode count, blocks and
  // inodes per group, a positive block count not below the free blocks, inodes not below the
  // free inodes; False for a buffer shorter than the superblock.
  bool Is_Valid() const;
  // 512-byte sectors per block; 8 when the log block size exceeds 6.
  int64_t Sectors_Per_Block() const;
  // Low 32 bits, plus the high word x 2^32 with the 64-bit feature (negative beyond 2^63).
  int64_t Block_Count() const;
  int64_t Free_Block_Count() const;
  // Block count x sectors per block; -1 when that overflows.
  int64_t Total_Sectors() const;
  // Block count divided by blocks per group, rounded up; 0 without blocks per group.
  int64_t Group_Count() const;
  // The sector of this copy counted from the file system's start: 2 for group 0, else
  // (group x blocks per group + first data block) x sectors per block.
  int64_t Superblock_Sector() const;
  // One line describing the file system of the copy found at sector foundAt.
  std::string Info(int64_t foundAt) const;

 private:
  int64_t Count64(size_t lowOff, size_t highOff) const;

  TByteView v_;
};

// "drwxr-xr-x"-style text of a Unix mode: the type letter, then read, write and execute for
// owner, group and others (set-user-ID and set-group-ID shown as "s"; the sticky bit not shown).
std::string Unix_Mode_Str(uint16_t mode);

}  // namespace rq
