#pragma once
// The XFS superblock and the XFS inode as found in raw sectors (big-endian). Each routine takes
// the caller's buffer and its length, never reads beyond it and never raises; a buffer too short
// for the structure is not recognised.
#include <cstddef>
#include <cstdint>
#include <string>

namespace rq {

// Magic "XFSB", block size a power of two from 512 to 65536, inode size from 256 to 2048.
bool Is_XFS_Superblock(const uint8_t* buf, size_t len);
// Block size x data blocks div 512; -1 when that does not fit 63 bits or the buffer is short.
int64_t XFS_Total_Sectors(const uint8_t* buf, size_t len);
// Size, block size, blocks, allocation groups and the stripe width/unit as one line.
std::string XFS_Superblock_Info(const uint8_t* buf, size_t len);

// Magic "IN", version 1 or 2, and the 8 padding bytes at 22 all zero.
bool Is_XFS_Inode(const uint8_t* buf, size_t len);
// Mode text, modification time, data format and size; the text ends in ", ".
std::string XFS_Inode_Info(const uint8_t* buf, size_t len);

}  // namespace rq
