#pragma once
// Boot-sector records: views that read a caller's 512-byte sector as a master boot record with
// its four partition entries, a FAT12/FAT16 boot sector or a FAT32 boot sector. A view copies
// nothing and owns nothing; its buffer must hold 512 bytes and outlive it. Multi-byte fields are
// little-endian. No operation raises or reads outside the 512 bytes, whatever the sector holds:
// a field that does not fit answers false or 0.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace rq {

using TBuf512 = std::array<uint8_t, 512>;

// True when spc sectors per cluster are allowed for at least one of the FAT types (12, 16, 32)
// in Types: FAT12 1..8, FAT16 1..128, FAT32 2..128, powers of two only.
bool Valid_Cluster_Size(std::initializer_list<int> Types, int spc);

// One 16-byte MBR partition entry.
class TMBRPartEntry {
 public:
  explicit TMBRPartEntry(uint8_t* Entry16) : p_(Entry16) {}
  uint8_t Boot_Indicator() const { return p_[0]; }
  uint8_t Start_Head() const { return p_[1]; }
  uint8_t Partition_Type() const { return p_[4]; }
  uint8_t End_Head() const { return p_[5]; }
  uint32_t Start_LBA() const;
  uint32_t Sector_Count() const;
  // Cylinder 0..1023 and sector 0..63 of the packed words at offsets 2 and 6.
  int32_t Start_Cylinder() const { return Cylinder_Of(Word(2)); }
  int32_t Start_Sector() const { return Word(2) & 0x3F; }
  int32_t End_Cylinder() const { return Cylinder_Of(Word(6)); }
  int32_t End_Sector() const { return Word(6) & 0x3F; }
  // Store c (0..1023; higher bits are dropped) keeping the sector bits.
  void Set_Start_Cylinder(int32_t c) { Set_Cylinder(2, c); }
  void Set_End_Cylinder(int32_t c) { Set_Cylinder(6, c); }
  // Store s (1..63; higher bits are dropped) keeping the cylinder bits.
  void Set_Start_Sector(int32_t s) { Set_Sector(2, s); }
  void Set_End_Sector(int32_t s) { Set_Sector(6, s); }
  // "name(size)Y(c,h,s)-(c,h,s)(lba,count)": the type's name, the size with three significant
  // digits, Y when bootable (else N), start and end CHS, start LBA and sector count.
  std::string Info() const;

 private:
  uint16_t Word(int off) const { return static_cast<uint16_t>(p_[off] | p_[off + 1] << 8); }
  void Put_Word(int off, uint16_t w);
  static int32_t Cylinder_Of(uint16_t w) { return ((w >> 6) & 3) * 256 + (w >> 8); }
  void Set_Cylinder(int off, int32_t c);
  void Set_Sector(int off, int32_t s);

  uint8_t* p_;  // 16 bytes of the caller's sector
};

// A master boot record: boot code, four entries at 446, signature 0xAA55 at 510.
class TMBRSector {
 public:
  explicit TMBRSector(uint8_t* Sector512) : p_(Sector512) {}
  explicit TMBRSector(TBuf512& Sector) : p_(Sector.data()) {}
  // Entry i of 1..4 at 446 + 16 (i - 1); i is clamped into 1..4 (there are only four).
  TMBRPartEntry Entry(int i) const;
  // Signature 0xAA55 and each boot indicator 0x00 or 0x80.
  bool Is_Valid() const;
  // No entry has a type.
  bool Is_Empty() const;
  // "[" + entry info + "]" for each entry, joined without separator.
  std::string Info() const;
  // Each entry's size (three significant digits), "0 B" for one without a type, joined by Separator.
  std::string Info_Sizes(const std::string& Separator) const;

 private:
  uint8_t* p_;  // 512 bytes
};

// The FAT12/FAT16 boot sector (BIOS parameter block at 11). Sector numbers count from the boot
// sector.
class TFAT16BootSector {
 public:
  explicit TFAT16BootSector(const uint8_t* Sector512) : p_(Sector512) {}
  explicit TFAT16BootSector(const TBuf512& Sector) : p_(Sector.data()) {}
  // The type text at 54 without trailing blanks, cut to five characters after "FAT12"/"FAT16".
  std::string FS_Type_Text() const;
  // 12 or 16 by the type text, the cluster size and the sector count.
  int32_t FAT_Type() const;
  bool Is_Valid(int32_t FatType) const;
  // The byte at 13 when allowed for FAT_Type(); 0 when it is not.
  uint8_t Sectors_Per_Cluster() const;
  // The 16-bit count at 19, or the 32-bit count at 32 when that is 0.
  uint32_t Total_Sectors() const;
  uint16_t Reserved_Sectors() const;
  uint16_t Sectors_Per_FAT() const;
  uint16_t Root_Dir_Entries() const;
  uint8_t Number_Of_FATs() const { return p_[16]; }
  uint8_t Media_Descriptor() const { return p_[21]; }
  int64_t Second_FAT_Start() const;
  int64_t Root_Dir_Start() const;
  int64_t Data_Start() const;
  // Where a notional cluster 0 would begin (cluster n at this + n * sectors per cluster).
  int64_t Cluster0_Sector() const;
  // 0 when the sectors per cluster are not allowed; else (total - cluster 0) div sectors per cluster.
  int64_t Cluster_Count() const;

 private:
  const uint8_t* p_;  // 512 bytes
};

// The FAT32 boot sector.
class TFAT32BootSector {
 public:
  explicit TFAT32BootSector(const uint8_t* Sector512) : p_(Sector512) {}
  explicit TFAT32BootSector(const TBuf512& Sector) : p_(Sector.data()) {}
  // The type text at 82 without trailing blanks, cut to five characters after "FAT32".
  std::string FS_Type_Text() const;
  bool Is_Valid() const;
  // The byte at 13 when allowed for FAT32; 0 when it is not.
  uint8_t Sectors_Per_Cluster() const;
  uint32_t Total_Sectors() const;
  uint16_t Reserved_Sectors() const;
  // The 16-bit field at 22 when not 0, else the 32-bit field at 36.
  uint32_t Sectors_Per_FAT() const;
  uint8_t Number_Of_FATs() const { return p_[16]; }
  int64_t Second_FAT_Start() const;
  int64_t Data_Start() const;
  int64_t Cluster0_Sector() const;
  uint32_t Root_Dir_Cluster() const;
  int64_t Root_Dir_Start() const;
  int64_t Cluster_Count() const;

 private:
  const uint8_t* p_;  // 512 bytes
};

}  // namespace rq
