/*
 * Tests the ext superblock reader (validity, backup copies in later groups, hostile fields, 64-bit
 * counts and a real mke2fs image), the Unix mode text, and XFS superblock and inode recognition.
 * Synthetic on-disk structures are built in byte vectors, little-endian for ext and big-endian for
 * XFS. The real image test runs a fixture script and skips itself when the tools are missing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/ext.h"
#include "analysis/xfs.h"
#include "foundation/Subs.h"
#include "foundation/helpers.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

// Writes the low n bytes of v, least significant first: 0xEF53 with n = 2 gives 53 EF. There is no
// bounds check, so off + n must lie within b.
void Put_LE(std::vector<uint8_t>& b, size_t off, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes the low n bytes of v, most significant first: 4096 with n = 4 gives 00 00 10 00.
void Put_BE(std::vector<uint8_t>& b, size_t off, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// ---- ext ----

struct ExtFields {
  // The defaults give 1024 << 2 = 4096-byte blocks, which is 8 sectors, and 262144 / 32768 = 8
  // groups.
  uint32_t log = 2, firstData = 0, perGroup = 32768, group = 0;
  uint64_t blocks = 262144, freeBlocks = 1000;
  bool is64 = false;
};

std::vector<uint8_t> Ext_Super(const ExtFields& f) {
  std::vector<uint8_t> b(1024);
  Put_LE(b, 0, 65536, 4);   // inodes
  Put_LE(b, 4, f.blocks & 0xFFFFFFFF, 4);
  Put_LE(b, 12, f.freeBlocks & 0xFFFFFFFF, 4);
  Put_LE(b, 16, 100, 4);    // free inodes
  Put_LE(b, 20, f.firstData, 4);
  Put_LE(b, 24, f.log, 4);
  Put_LE(b, 32, f.perGroup, 4);
  Put_LE(b, 40, 8192, 4);   // inodes per group
  Put_LE(b, 56, 0xEF53, 2);
  Put_LE(b, 90, f.group, 2);
  // The high words count only when the 64-bit incompat feature bit (0x80 at offset 96) is set.
  if (f.is64) {
    Put_LE(b, 96, 0x80, 4);
    Put_LE(b, 336, f.blocks >> 32, 4);
    Put_LE(b, 344, f.freeBlocks >> 32, 4);
  }
  return b;
}

TEST(ExtSuperBlock, BackupCopyNamesItsFileSystemStart) {
  ExtFields f;
  f.group = 3;
  auto b = Ext_Super(f);
  TExtSuperBlock sb(b.data(), b.size());
  ASSERT_TRUE(sb.Is_Valid());
  // Backup superblock in group 3: 3 × 32768 blocks × 8 sectors = 786432 sectors past the file
  // system's start.
  EXPECT_EQ(sb.Superblock_Sector(), 786432);
  EXPECT_EQ(sb.Sectors_Per_Block(), 8);
  EXPECT_EQ(sb.Total_Sectors(), 262144 * 8);
  EXPECT_EQ(sb.Group_Count(), 8);
  // The position passed, minus Superblock_Sector, names the file system start, shown as
  // "(=>2048)".
  EXPECT_EQ(sb.Info(786432 + 2048), "Group 3(=>2048), 2097152 sectors (" + Size_Str(2097152.0 * 512, 4) +
                                        "), 8 secs/cluster, 1st data block @0, 262144 blocks in 8 groups (32768 each)");
  auto p = Ext_Super(ExtFields{});
  TExtSuperBlock primary(p.data(), p.size());
  // The primary superblock sits at byte 1024, which is sector 2.
  EXPECT_EQ(primary.Superblock_Sector(), 2);
  EXPECT_EQ(primary.Info(2).rfind("Group 0, ", 0), 0u);
}

TEST(ExtSuperBlock, Validity) {
  struct Case {
    const char* what;
    ExtFields f;
    size_t len;
    bool valid;
  };
  // Each variant changes a single field of the valid defaults, so each case fails for one reason
  // only.
  ExtFields more_free, data6, log7, no_group, zero_blocks;
  more_free.blocks = 100, more_free.freeBlocks = 200;
  data6.firstData = 6;
  log7.log = 7;
  no_group.perGroup = 0;
  zero_blocks.blocks = 0, zero_blocks.freeBlocks = 0;
  ExtFields wide_negative;  // a high word that makes the count negative
  // A high word of 0x80000000 puts the count at 2^63 or more, which is negative as an int64.
  wide_negative.is64 = true, wide_negative.blocks = uint64_t{0x80000000} << 32;
  const Case cases[] = {
      {"plain", ExtFields{}, 1024, true},
      {"more free than total", more_free, 1024, false},
      {"first data block 6", data6, 1024, false},
      {"log block size 7", log7, 1024, false},
      {"no blocks per group", no_group, 1024, false},
      {"no blocks", zero_blocks, 1024, false},
      {"count beyond 2^63", wide_negative, 1024, false},
      {"buffer shorter than a superblock", ExtFields{}, 1023, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = Ext_Super(c.f);
    // c.len may be shorter than the buffer; the 1023 case checks the length limit on its own.
    EXPECT_EQ(TExtSuperBlock(b.data(), c.len).Is_Valid(), c.valid);
  }
}

// Zero blocks per group must yield a group count and a superblock sector of 0 rather than a
// division by zero.
TEST(ExtSuperBlock, HostileFieldsNeverShiftOrDivideWrongly) {
  ExtFields f;
  f.log = 0xFFFFFFFF;  // as a shift this is undefined; it counts as 4096-byte blocks
  f.perGroup = 0;
  f.group = 2;
  auto b = Ext_Super(f);
  TExtSuperBlock sb(b.data(), b.size());
  EXPECT_EQ(sb.Sectors_Per_Block(), 8);
  EXPECT_EQ(sb.Total_Sectors(), 262144 * 8);
  EXPECT_EQ(sb.Group_Count(), 0);
  EXPECT_EQ(sb.Superblock_Sector(), 0);
  EXPECT_FALSE(sb.Info(0).empty());
  ExtFields w;
  // A log of 6 gives 65536-byte blocks, which is 128 sectors. 0x7FFFFFFF << 32 blocks × 128 passes
  // INT64_MAX, so the total reads -1.
  w.is64 = true, w.log = 6, w.blocks = uint64_t{0x7FFFFFFF} << 32;
  auto bw = Ext_Super(w);
  EXPECT_EQ(TExtSuperBlock(bw.data(), bw.size()).Total_Sectors(), -1);  // overflows
}

TEST(ExtSuperBlock, SixtyFourBitCounts) {
  ExtFields f;
  // 2^32 blocks needs the high word 1 with a low word of 0.
  f.is64 = true, f.blocks = uint64_t{1} << 32, f.freeBlocks = 5;
  auto b = Ext_Super(f);
  TExtSuperBlock sb(b.data(), b.size());
  EXPECT_EQ(sb.Block_Count(), int64_t{1} << 32);
  EXPECT_TRUE(sb.Is_Valid());
  // Without the feature bit the high words are ignored.
  Put_LE(b, 96, 0, 4);
  // Once the bit is cleared only the low word, 0, remains.
  EXPECT_EQ(TExtSuperBlock(b.data(), b.size()).Block_Count(), 0);
}

// A missing file yields an empty vector.
std::vector<uint8_t> Read_File(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A real ext4 made by mke2fs (1 KiB blocks, 8192 blocks per group) at sector 2048 of a 12 MiB
// image: the primary superblock and the backup in group 1 both lead to the start 2048.
TEST(ExtSuperBlock, RealFileSystemFromMke2fs) {
  test::ScratchDir dir;
  const char* env = std::getenv("RQ_FIXTURES_DIR");
  // The environment variable overrides the fixtures folder built into the test.
  std::string fx = env && *env ? env : RQ_FIXTURES_DIR;
  std::string img = dir / "ext4.img";
  // The script gets the image path, a size of 12 (MiB) and the file system type. Its output is
  // discarded, and a nonzero exit skips the test.
  if (std::system(("bash '" + fx + "/mkfs-image.sh' '" + img + "' 12 ext4 >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "mke2fs or sfdisk not available";
  auto disk = Read_File(img);
  // The superblock lies 1024 bytes, which is 2 sectors, into the file system at 2048.
  TExtSuperBlock primary(&disk[(2048 + 2) * 512], 1024);
  ASSERT_TRUE(primary.Is_Valid());
  EXPECT_EQ(primary.Sectors_Per_Block(), 2);
  // The image is 24576 sectors, and 24576 − 2048 = 22528 = 11 × 2048 sectors.
  EXPECT_EQ(primary.Total_Sectors(), 11 * 2048);
  EXPECT_EQ(primary.Blocks_Per_Group(), 8192);
  // 11264 one-KiB blocks at 8192 per group round up to 2 groups.
  EXPECT_EQ(primary.Group_Count(), 2);
  // With 1 KiB blocks the first data block is 1, so group 1 begins at block 8193, which is 2
  // sectors per block.
  int64_t backup = 2048 + (8192 + 1) * 2;  // group 1's first block
  TExtSuperBlock copy(&disk[size_t(backup) * 512], 1024);
  ASSERT_TRUE(copy.Is_Valid());
  EXPECT_EQ(copy.Group_Number(), 1);
  EXPECT_EQ(backup - copy.Superblock_Sector(), 2048);
  EXPECT_EQ(copy.Info(backup).rfind("Group 1(=>2048), 22528 sectors", 0), 0u);
  // The first 1024 bytes of the file system come before the superblock and carry no ext magic.
  EXPECT_FALSE(TExtSuperBlock(&disk[2048 * 512], 1024).Is_Valid());  // the boot block before it
}

// ---- mode text ----

TEST(UnixModeStr, TypesPermissionsAndSetIds) {
  struct Case {
    uint16_t mode;
    const char* text;
  };
  // The type nibble picks the first character (d, -, f, l, s, b, c, and - for the unknown 0xF).
  // Setuid shows as 's' over user execute, and setgid shows as 's' only with group execute (0x8408
  // against 0x8400). The sticky bit in 0x83FF is not shown.
  const Case cases[] = {{0x41ED, "drwxr-xr-x"}, {0x81A4, "-rw-r--r--"}, {0x89ED, "-rwsr-xr-x"},
                        {0x1180, "frw-------"}, {0xA1FF, "lrwxrwxrwx"}, {0xC000, "s---------"},
                        {0x6000, "b---------"}, {0x2000, "c---------"}, {0x8408, "------s---"},
                        {0x8400, "----------"}, {0x83FF, "-rwxrwxrwx"}, {0xF000, "----------"}};
  for (const Case& c : cases) EXPECT_EQ(Unix_Mode_Str(c.mode), c.text) << std::hex << c.mode;
}

// ---- XFS ----

std::vector<uint8_t> Xfs_Super(uint32_t blockSize, uint16_t inodeSize) {
  // Big-endian fields: the magic, block size (4), block count (8), blocks per allocation group
  // (84), group count (88), inode size (104), and the RAID unit (184) and width (188).
  std::vector<uint8_t> b(512);
  std::memcpy(&b[0], "XFSB", 4);
  Put_BE(b, 4, blockSize, 4);
  Put_BE(b, 8, 2621440, 8);
  Put_BE(b, 84, 655360, 4);
  Put_BE(b, 88, 4, 4);
  Put_BE(b, 104, inodeSize, 2);
  Put_BE(b, 184, 128, 4);
  Put_BE(b, 188, 512, 4);
  return b;
}

TEST(XfsSuperblock, RecognitionByBlockAndInodeSize) {
  struct Case {
    uint32_t block;
    uint16_t inode;
    bool ok;
  };
  // Only these power-of-two block sizes pass. An inode size of 128 or 4096 fails with 4096-byte
  // blocks.
  const Case cases[] = {{4096, 512, true},  {512, 256, true},   {65536, 2048, true}, {3072, 512, false},
                        {4096, 128, false}, {131072, 512, false}, {0, 512, false},   {4096, 4096, false}};
  for (const Case& c : cases) {
    auto b = Xfs_Super(c.block, c.inode);
    EXPECT_EQ(Is_XFS_Superblock(b.data(), b.size()), c.ok) << c.block << "/" << c.inode;
  }
  auto b = Xfs_Super(4096, 512);
  // The last field read ends at byte 192, so 191 bytes is too short.
  EXPECT_FALSE(Is_XFS_Superblock(b.data(), 191));  // too short for the fields read
}

TEST(XfsSuperblock, SizeAndInfo) {
  auto b = Xfs_Super(4096, 512);
  // 4096-byte blocks are 8 sectors, so 2621440 × 8 = 20971520.
  EXPECT_EQ(XFS_Total_Sectors(b.data(), b.size()), 2621440 * 8);
  EXPECT_EQ(XFS_Superblock_Info(b.data(), b.size()),
            "20971520 sectors (" + Size_Str(20971520.0 * 512, 4) +
                "), Block size 4096, 2621440 blocks in 4 allocation groups (655360 each), RAID width/unit is 512/128");
  // An all-ones block count times 8 sectors passes 64 bits, and a 100-byte buffer is too short;
  // both give -1.
  Put_BE(b, 8, ~uint64_t{0}, 8);  // a product beyond 64 bits
  EXPECT_EQ(XFS_Total_Sectors(b.data(), b.size()), -1);
  EXPECT_EQ(XFS_Total_Sectors(b.data(), 100), -1);
}

// Inode with the "IN" magic, regular mode 0644, version and data format at bytes 4 and 5, a time
// at 40 and a size of 12345 at 56.
std::vector<uint8_t> Xfs_Inode(uint8_t version, uint8_t format) {
  std::vector<uint8_t> b(256);
  b[0] = 'I', b[1] = 'N';
  Put_BE(b, 2, 0x81A4, 2);
  b[4] = version;
  b[5] = format;
  Put_BE(b, 40, 1700000000, 4);
  Put_BE(b, 56, 12345, 8);
  return b;
}

TEST(XfsInode, RecognitionAndInfo) {
  auto b = Xfs_Inode(2, 2);
  EXPECT_TRUE(Is_XFS_Inode(b.data(), b.size()));
  EXPECT_EQ(XFS_Inode_Info(b.data(), b.size()),
            "-rw-r--r--, " + DateTime_To_Str(UnixTime_To_Local(1700000000)) + ", EXTENTS, 12345 bytes, ");
  auto f = Xfs_Inode(1, 9);
  // Format 9 has no name and leaves an empty field. Info reads a version 1 inode all the same.
  EXPECT_EQ(XFS_Inode_Info(f.data(), f.size()),
            "-rw-r--r--, " + DateTime_To_Str(UnixTime_To_Local(1700000000)) + ", , 12345 bytes, ");
  EXPECT_FALSE(Is_XFS_Inode(Xfs_Inode(3, 2).data(), 256));
  auto pad = Xfs_Inode(2, 2);
  pad[29] = 1;
  // A nonzero byte 29 makes an otherwise valid inode fail recognition.
  EXPECT_FALSE(Is_XFS_Inode(pad.data(), pad.size()));
  EXPECT_FALSE(Is_XFS_Inode(b.data(), 63));
}

}  // namespace
}  // namespace rq
