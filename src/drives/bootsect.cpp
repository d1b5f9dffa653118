/*
 * Decodes boot sectors from raw 512-byte buffers, reading every multi-byte field through the
 * little-endian helpers U16 and U32 at fixed offsets. The MBR view finds its four entries from
 * offset 446; the FAT views work out where each region starts from the parameter block. The
 * sectors-per-cluster check runs through Valid_Cluster_Size, so a cluster size that is not allowed
 * gives Sectors_Per_Cluster 0, Cluster_Count 0 and Is_Valid false. For FAT12/16, FAT_Type reads
 * byte 13 directly while Sectors_Per_Cluster calls FAT_Type, so the two never recurse.
 */
#include "drives/bootsect.h"

#include <algorithm>

#include "drives/PartType.h"
#include "foundation/Subs.h"
#include "foundation/format.h"

namespace rq {

namespace {

// Little-endian: the low byte comes first, e.g. bytes 0x55 0xAA give 0xAA55.
uint16_t U16(const uint8_t* p, int off) { return static_cast<uint16_t>(p[off] | p[off + 1] << 8); }
uint32_t U32(const uint8_t* p, int off) {
  return uint32_t{p[off]} | uint32_t{p[off + 1]} << 8 | uint32_t{p[off + 2]} << 16 | uint32_t{p[off + 3]} << 24;
}

// True when byte 510 is 0x55 and byte 511 is 0xAA.
bool Has_Boot_Signature(const uint8_t* p) { return U16(p, 510) == 0xAA55; }

// n bytes at off as characters, trailing blanks removed.
std::string Type_Text(const uint8_t* p, int off, int n) {
  return Trim_Trailing_Blanks(std::string(reinterpret_cast<const char*>(p + off), static_cast<size_t>(n)));
}

// v & (v - 1) clears the lowest set bit, so the result is zero only when a single bit is set: 8 &
// 7 = 0, but 12 & 11 = 8.
bool Is_Power_Of_Two(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The 16-bit total at 19, else the 32-bit one at 32.
uint32_t Total_Of(const uint8_t* p) {
  const uint16_t t16 = U16(p, 19);
  return t16 != 0 ? t16 : U32(p, 32);
}

// (total - cluster 0) div spc; 0 when spc is 0.
int64_t Clusters(uint32_t total, int64_t cluster0, uint8_t spc) {
  // Worked in signed 64 bits, e.g. total 20000, cluster 0 at 425 and spc 4 give (20000 - 425) / 4
  // = 4893.
  return spc == 0 ? 0 : (int64_t{total} - cluster0) / spc;
}

}  // namespace

bool Valid_Cluster_Size(std::initializer_list<int> Types, int spc) {
  // Returns true for the first type in Types whose range holds spc, e.g. spc 64 fails for {12} but
  // passes for {12, 16}, and spc 1 fails for {32}. Zero fails the power-of-two test.
  if (spc > 135 || !Is_Power_Of_Two(spc)) return false;
  for (int t : Types) {
    if (t == 12 && spc <= 8) return true;
    if (t == 16 && spc <= 128) return true;
    if (t == 32 && spc >= 2 && spc <= 128) return true;
  }
  return false;
}

// ---- TMBRPartEntry ----

uint32_t TMBRPartEntry::Start_LBA() const { return U32(p_, 8); }
uint32_t TMBRPartEntry::Sector_Count() const { return U32(p_, 12); }

void TMBRPartEntry::Put_Word(int off, uint16_t w) {
  p_[off] = static_cast<uint8_t>(w & 0xFF);
  p_[off + 1] = static_cast<uint8_t>(w >> 8);
}

// The CHS word keeps the sector in bits 0-5, cylinder bits 8-9 in bits 6-7, and the low cylinder
// byte in the high byte. For c = 700 (0x2BC) and sector 5: 0x80 | 0xBC00 | 5 = 0xBC85, which
// Cylinder_Of reads back as 2 * 256 + 188 = 700.
void TMBRPartEntry::Set_Cylinder(int off, int32_t c) {
  const auto cyl = static_cast<uint16_t>(c & 0x3FF);
  Put_Word(off, static_cast<uint16_t>((Word(off) & 0x3F) | ((cyl >> 8) << 6) | ((cyl & 0xFF) << 8)));
}

void TMBRPartEntry::Set_Sector(int off, int32_t s) {
  // Keeps the upper ten bits, which hold the cylinder, and replaces only the six sector bits.
  Put_Word(off, static_cast<uint16_t>((Word(off) & 0xFFC0) | (s & 0x3F)));
}

std::string TMBRPartEntry::Info() const {
  // "Y" only for a boot indicator of exactly 0x80; the size is the sector count times 512 bytes.
  return Format("%s(%s)%s(%d,%d,%d)-(%d,%d,%d)(%d,%d)", Partition_Type_Name(Partition_Type()),
                Size_Str(double(Sector_Count()) * 512, 3), Boot_Indicator() == 0x80 ? "Y" : "N", Start_Cylinder(),
                int32_t{Start_Head()}, Start_Sector(), End_Cylinder(), int32_t{End_Head()}, End_Sector(),
                Start_LBA(), Sector_Count());
}

// ---- TMBRSector ----

TMBRPartEntry TMBRSector::Entry(int i) const { return TMBRPartEntry(p_ + 446 + 16 * (std::clamp(i, 1, 4) - 1)); }

bool TMBRSector::Is_Valid() const {
  if (!Has_Boot_Signature(p_)) return false;
  for (int i = 1; i <= 4; ++i) {
    // Any boot indicator other than 0x00 or 0x80 rejects the whole record, even when the signature
    // is present.
    const uint8_t b = Entry(i).Boot_Indicator();
    if (b != 0x00 && b != 0x80) return false;
  }
  return true;
}

bool TMBRSector::Is_Empty() const {
  int sum = 0;
  // Four byte values cannot overflow int, so the sum is zero only when every type byte is zero.
  for (int i = 1; i <= 4; ++i) sum += Entry(i).Partition_Type();
  return sum == 0;
}

std::string TMBRSector::Info() const {
  std::string s;
  for (int i = 1; i <= 4; ++i) s += "[" + Entry(i).Info() + "]";
  return s;
}

std::string TMBRSector::Info_Sizes(const std::string& Separator) const {
  std::string s;
  for (int i = 1; i <= 4; ++i) {
    const TMBRPartEntry e = Entry(i);
    if (i > 1) s += Separator;
    s += e.Partition_Type() != 0 ? Size_Str(double(e.Sector_Count()) * 512, 3) : "0 B";
  }
  return s;
}

// ---- TFAT16BootSector ----

std::string TFAT16BootSector::FS_Type_Text() const {
  // e.g. "FAT16   " trims to "FAT16" and "FAT12XYZ" cuts to "FAT12"; any other text comes back
  // whole after trimming.
  const std::string t = Type_Text(p_, 54, 8);
  const std::string head = t.substr(0, 5);
  return head == "FAT12" || head == "FAT16" ? head : t;
}

int32_t TFAT16BootSector::FAT_Type() const {
  const std::string t = FS_Type_Text();
  const uint8_t spc = p_[13];
  if (t == "FAT12") return 12;
  // e.g. text "FAT16", spc 4 and 16000 sectors give 16000 / 4 = 4000 <= 4096, so 12. When spc is 0
  // or not allowed for FAT12, Valid_Cluster_Size fails first and the division never runs.
  if (t == "FAT16") return Valid_Cluster_Size({12}, spc) && Total_Sectors() / spc <= 4096 ? 12 : 16;
  // Unknown type text decides by size alone, e.g. 30000 sectors give 12 and 40000 give 16.
  return Total_Sectors() < 32640 ? 12 : 16;
}

bool TFAT16BootSector::Is_Valid(int32_t FatType) const {
  // Byte 38 must be 0x29, bytes per sector must be 512, the cluster size must be allowed, the
  // derived type must equal FatType, and there must be two FATs.
  return Has_Boot_Signature(p_) && p_[38] == 0x29 && U16(p_, 11) == 512 && Sectors_Per_Cluster() != 0 &&
         FAT_Type() == FatType && Number_Of_FATs() == 2;
}

uint8_t TFAT16BootSector::Sectors_Per_Cluster() const { return Valid_Cluster_Size({FAT_Type()}, p_[13]) ? p_[13] : 0; }
uint32_t TFAT16BootSector::Total_Sectors() const { return Total_Of(p_); }
uint16_t TFAT16BootSector::Reserved_Sectors() const { return U16(p_, 14); }
uint16_t TFAT16BootSector::Sectors_Per_FAT() const { return U16(p_, 22); }
uint16_t TFAT16BootSector::Root_Dir_Entries() const { return U16(p_, 17); }
int64_t TFAT16BootSector::Second_FAT_Start() const { return int64_t{Reserved_Sectors()} + Sectors_Per_FAT(); }

int64_t TFAT16BootSector::Root_Dir_Start() const {
  return int64_t{Number_Of_FATs()} * Sectors_Per_FAT() + Reserved_Sectors();
}

int64_t TFAT16BootSector::Data_Start() const {
  // Root entries are 32 bytes each, rounded up to whole sectors: 512 entries take 32 sectors and 1
  // entry takes 1.
  return Root_Dir_Start() + (int64_t{Root_Dir_Entries()} * 32 + 511) / 512;
}

// Data clusters are numbered from 2, so cluster 0 would lie two clusters before Data_Start. With 1
// reserved sector, two FATs of 200 and 512 root entries: root at 401, data at 433, and with spc 4
// cluster 0 at 425.
int64_t TFAT16BootSector::Cluster0_Sector() const { return Data_Start() - 2 * int64_t{Sectors_Per_Cluster()}; }
int64_t TFAT16BootSector::Cluster_Count() const {
  return Clusters(Total_Sectors(), Cluster0_Sector(), Sectors_Per_Cluster());
}

// ---- TFAT32BootSector ----

std::string TFAT32BootSector::FS_Type_Text() const {
  const std::string t = Type_Text(p_, 82, 8);
  // Only the first five characters are compared, so "FAT32   " and "FAT32XYZ" both give "FAT32".
  return t.substr(0, 5) == "FAT32" ? "FAT32" : t;
}

bool TFAT32BootSector::Is_Valid() const {
  // Byte 66 must be 0x29, bytes per sector must be 512, the cluster size must be allowed for
  // FAT32, the type text must be "FAT32" and there must be two FATs.
  return Has_Boot_Signature(p_) && p_[66] == 0x29 && U16(p_, 11) == 512 && Sectors_Per_Cluster() != 0 &&
         FS_Type_Text() == "FAT32" && Number_Of_FATs() == 2;
}

uint8_t TFAT32BootSector::Sectors_Per_Cluster() const { return Valid_Cluster_Size({32}, p_[13]) ? p_[13] : 0; }
uint32_t TFAT32BootSector::Total_Sectors() const { return Total_Of(p_); }
uint16_t TFAT32BootSector::Reserved_Sectors() const { return U16(p_, 14); }

uint32_t TFAT32BootSector::Sectors_Per_FAT() const {
  const uint16_t s16 = U16(p_, 22);
  return s16 != 0 ? s16 : U32(p_, 36);
}

int64_t TFAT32BootSector::Second_FAT_Start() const { return int64_t{Sectors_Per_FAT()} + Reserved_Sectors(); }
int64_t TFAT32BootSector::Data_Start() const {
  // Unlike FAT16 there is no fixed root region here, so data begins right after the reserved
  // sectors and all FATs.
  return int64_t{Sectors_Per_FAT()} * Number_Of_FATs() + Reserved_Sectors();
}
int64_t TFAT32BootSector::Cluster0_Sector() const { return Data_Start() - 2 * int64_t{Sectors_Per_Cluster()}; }
uint32_t TFAT32BootSector::Root_Dir_Cluster() const { return U32(p_, 44); }
int64_t TFAT32BootSector::Root_Dir_Start() const {
  // The root directory is an ordinary cluster, located from cluster 0 like any other.
  return Cluster0_Sector() + int64_t{Sectors_Per_Cluster()} * Root_Dir_Cluster();
}
int64_t TFAT32BootSector::Cluster_Count() const {
  return Clusters(Total_Sectors(), Cluster0_Sector(), Sectors_Per_Cluster());
}

}  // namespace rq
