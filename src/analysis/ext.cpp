// ext2/ext3/ext4 superblock recognition and Unix mode texts.
#include "analysis/ext.h"

#include "foundation/Subs.h"

namespace rq {

bool TExtSuperBlock::Is_Valid() const {
  // Needs all 1024 bytes of the view before reading any field; the magic is the 16-bit
  // little-endian value at byte 56.
  if (!v_.Has(0, kExtSuperBlockSize) || v_.LE(56, 2) != 0xEF53) return false;
  // A log block size of at most 6 keeps the shift in Sectors_Per_Block within 1024 << 6 bytes,
  // that is blocks of at most 128 sectors.
  if (Log_Block_Size() > 6 || First_Data_Block() > 5) return false;
  if (Inodes_Count() == 0 || Blocks_Per_Group() == 0 || Inodes_Per_Group() == 0) return false;
  return Block_Count() > 0 && Block_Count() >= Free_Block_Count() && Inodes_Count() >= Free_Inodes_Count();
}

int64_t TExtSuperBlock::Sectors_Per_Block() const {
  // The log is outside input: only 0..6 is used as a shift.
  return Log_Block_Size() > 6 ? 8 : (int64_t{1024} << Log_Block_Size()) / 512;
}

int64_t TExtSuperBlock::Count64(size_t lowOff, size_t highOff) const {
  uint64_t n = v_.LE(lowOff, 4);
  // With the 64-bit feature the high word adds whole multiples of 2^32: low 16 and high 1 give
  // 4294967312 blocks.
  if (Is_64Bit()) n += v_.LE(highOff, 4) << 32;
  return static_cast<int64_t>(n);
}

int64_t TExtSuperBlock::Block_Count() const { return Count64(4, 336); }
int64_t TExtSuperBlock::Free_Block_Count() const { return Count64(12, 344); }

int64_t TExtSuperBlock::Total_Sectors() const {
  int64_t total = 0;
  // The builtin answers true on overflow. For example, 2^61 blocks of 8 sectors each overflow, so
  // the result is -1 and never a wrapped value.
  return __builtin_mul_overflow(Block_Count(), Sectors_Per_Block(), &total) ? -1 : total;
}

int64_t TExtSuperBlock::Group_Count() const {
  int64_t per = Blocks_Per_Group();
  // Rounds up, so a partial last group counts: 100 blocks at 32 per group give 4 groups.
  return per == 0 ? 0 : Ceil_Div(Block_Count(), per);
}

int64_t TExtSuperBlock::Superblock_Sector() const {
  // The primary copy lies at byte 1024 whatever the block size, so it is always sector 2.
  if (Group_Number() == 0) return 2;
  // At most (65535 x 2^32 + 2^32) x 128: no overflow.
  return (Group_Number() * Blocks_Per_Group() + First_Data_Block()) * Sectors_Per_Block();
}

std::string TExtSuperBlock::Info(int64_t foundAt) const {
  std::string s = "Group " + std::to_string(Group_Number());
  // Subtracting this copy's own sector from where it was found gives the sector where the file
  // system starts.
  if (Group_Number() != 0) s += "(=>" + std::to_string(foundAt - Superblock_Sector()) + ")";
  int64_t total = Total_Sectors();
  return s + ", " + std::to_string(total) + " sectors (" + Size_Str(double(total) * 512, 4) + "), " +
         std::to_string(Sectors_Per_Block()) + " secs/cluster, 1st data block @" + std::to_string(First_Data_Block()) +
         ", " + std::to_string(Block_Count()) + " blocks in " + std::to_string(Group_Count()) + " groups (" +
         std::to_string(Blocks_Per_Group()) + " each)";
}

std::string Unix_Mode_Str(uint16_t mode) {
  char type = '-';
  // The top four bits hold the file type; a regular file (0x8000) and any unlisted value fall to
  // the default '-'.
  switch (mode & 0xF000) {
    case 0xA000: type = 'l'; break;
    case 0xC000: type = 's'; break;
    case 0x6000: type = 'b'; break;
    case 0x1000: type = 'f'; break;
    case 0x2000: type = 'c'; break;
    case 0x4000: type = 'd'; break;
    default: break;
  }
  auto bit = [mode](int b) { return (mode >> b & 1) != 0; };
  // The execute letter of a class whose execute bit is x, with the set-id bit id (-1 for none).
  auto exec = [&](int x, int id) { return bit(x) ? (id >= 0 && bit(id) ? 's' : 'x') : '-'; };
  std::string s(1, type);
  s += bit(8) ? 'r' : '-';
  s += bit(7) ? 'w' : '-';
  // A set-id bit shows as 's' only when execute is also set; without execute the letter is '-'.
  // Mode 0x81ED gives "-rwxr-xr-x".
  s += exec(6, 11);
  s += bit(5) ? 'r' : '-';
  s += bit(4) ? 'w' : '-';
  s += exec(3, 10);
  s += bit(2) ? 'r' : '-';
  s += bit(1) ? 'w' : '-';
  s += exec(0, -1);
  return s;
}

}  // namespace rq
