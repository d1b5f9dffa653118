/*
 * Checks how MBR and FAT boot sectors are read from a 512-byte buffer. Put16, Put32 and Text write
 * little-endian fields and blank-padded labels into a zeroed buffer. Fat16_Sector and Fat32_Sector
 * build sectors that pass every check, and the tests change one field at a time to see how
 * validity, type and layout respond. The sector objects read the buffer live: TMBRSector is built
 * before its bytes are written, and later writes still change what Is_Valid and Info_Sizes return.
 */
#include "drives/bootsect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace rq::test {
namespace {

void Put16(TBuf512& b, int off, uint32_t v) {
  // The low byte goes first, so Put16(b, 510, 0xAA55) stores 0x55 at 510 and 0xAA at 511.
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(TBuf512& b, int off, uint32_t v) {
  // Builds the 32-bit value from two 16-bit halves, so the four bytes are little-endian in total.
  Put16(b, off, v & 0xFFFF);
  Put16(b, off + 2, v >> 16);
}
// Copies the text without its terminating zero, so only strlen bytes change.
void Text(TBuf512& b, int off, const char* s) { std::memcpy(&b[off], s, std::strlen(s)); }

TEST(MbrSector, ValidityEmptinessAndSizes) {
  // An all-zero sector has no 0xAA55 signature, so it is invalid, and no entry has a type, so it
  // is empty.
  TBuf512 s{};
  TMBRSector mbr(s);
  EXPECT_FALSE(mbr.Is_Valid());
  EXPECT_TRUE(mbr.Is_Empty());
  EXPECT_EQ(mbr.Info_Sizes(", "), "0 B, 0 B, 0 B, 0 B");

  Put16(s, 510, 0xAA55);
  EXPECT_TRUE(mbr.Is_Valid());
  // The partition table starts at 446 with 16 bytes per entry, so this is entry 2's boot
  // indicator; 0x80 is an allowed value.
  s[446 + 16] = 0x80;
  EXPECT_TRUE(mbr.Is_Valid());
  s[446 + 48] = 0x01;  // entry 4's indicator is neither 0x00 nor 0x80
  EXPECT_FALSE(mbr.Is_Valid());
  s[446 + 48] = 0;

  // Offset 4 of entry 1 is its type byte and offset 12 its sector count: 204800 sectors of 512
  // bytes is 100 MB.
  s[446 + 4] = 0x07;
  Put32(s, 446 + 12, 204800);
  Put32(s, 446 + 16 + 12, 3072);  // a count without a type still reads "0 B"
  EXPECT_FALSE(mbr.Is_Empty());
  EXPECT_EQ(mbr.Info_Sizes("|"), "100 MB|0 B|0 B|0 B");
}

TEST(MbrSector, PackedCylinderAndSector) {
  TBuf512 s{};
  TMBRPartEntry e = TMBRSector(s).Entry(1);
  // Bytes 2 and 3 of the entry hold the packed start sector and cylinder: the low six bits of byte
  // 2 give sector 63, and its top two bits above byte 3 give cylinder 1023.
  Put16(s, 446 + 2, 0xFFFF);
  EXPECT_EQ(e.Start_Cylinder(), 1023);
  EXPECT_EQ(e.Start_Sector(), 63);

  Put16(s, 446 + 6, 0);
  e.Set_End_Cylinder(1023);
  e.Set_End_Sector(63);
  // Sector 63 and the cylinder's high bits both land in byte 6, which makes it 0xFF; byte 7 holds
  // the cylinder's low eight bits.
  EXPECT_EQ(s[446 + 6], 0xFF);
  EXPECT_EQ(s[446 + 7], 0xFF);

  // Each setter keeps the other field's bits.
  e.Set_End_Cylinder(0x155);  // bits 8-9 = 01, bits 0-7 = 0x55
  EXPECT_EQ(e.End_Sector(), 63);
  EXPECT_EQ(e.End_Cylinder(), 0x155);
  e.Set_End_Sector(5);
  EXPECT_EQ(e.End_Cylinder(), 0x155);
  EXPECT_EQ(e.End_Sector(), 5);
  EXPECT_EQ(s[446 + 2], 0xFF);  // the start word is untouched
}

TEST(MbrSector, EntryInfo) {
  TBuf512 s{};
  TMBRSector mbr(s);
  TMBRPartEntry e = mbr.Entry(1);
  s[446] = 0x80;
  s[446 + 1] = 32;
  e.Set_Start_Cylinder(0);
  e.Set_Start_Sector(33);
  s[446 + 4] = 0x07;
  s[446 + 5] = 254;
  e.Set_End_Cylinder(1023);
  e.Set_End_Sector(63);
  Put32(s, 446 + 8, 2048);
  Put32(s, 446 + 12, 204800);
  EXPECT_EQ(e.Info(), "NTFS(100 MB)Y(0,32,33)-(1023,254,63)(2048,204800)");
  // Empty entries print an empty type name, "0.0 B" and "N", unlike the "0 B" that Info_Sizes
  // gives for them.
  EXPECT_EQ(mbr.Info(), "[NTFS(100 MB)Y(0,32,33)-(1023,254,63)(2048,204800)][(0.0 B)N(0,0,0)-(0,0,0)(0,0)]"
                        "[(0.0 B)N(0,0,0)-(0,0,0)(0,0)][(0.0 B)N(0,0,0)-(0,0,0)(0,0)]");
}

TEST(BootSector, ClusterSizesByFatType) {
  struct Case { std::initializer_list<int> types; int spc; bool ok; };
  // FAT12 allows 8 but not 16 sectors per cluster, and FAT16 rejects 3, 0 and 255. A list of types
  // passes if any one of them allows the size, so {12, 32} takes 1, while an empty list rejects
  // everything.
  const Case rows[] = {
      {{12}, 8, true},   {{12}, 16, false}, {{16}, 128, true}, {{16}, 3, false},  {{16}, 0, false},
      {{32}, 1, false},  {{32}, 2, true},   {{12, 32}, 1, true}, {{16, 32}, 256, false},
      {{16}, 255, false}, {{}, 4, false},
  };
  for (const Case& c : rows) EXPECT_EQ(Valid_Cluster_Size(c.types, c.spc), c.ok) << c.spc;
}

// A FAT12/16 boot sector that passes every test for its type.
TBuf512 Fat16_Sector(const char* type, uint8_t spc, uint16_t total16, uint32_t total32) {
  TBuf512 s{};
  // The fields are bytes per sector at 11, sectors per cluster at 13, reserved sectors at 14, FAT
  // count at 16, root entries at 17, the 16-bit total at 19, sectors per FAT at 22, the 32-bit
  // total at 32, the extended signature at 38 and the type text at 54.
  Put16(s, 11, 512);
  s[13] = spc;
  Put16(s, 14, 4);     // reserved
  s[16] = 2;           // FATs
  Put16(s, 17, 512);   // root entries: 32 sectors
  Put16(s, 19, total16);
  Put16(s, 22, 200);   // sectors per FAT
  Put32(s, 32, total32);
  s[38] = 0x29;
  Text(s, 54, type);
  Put16(s, 510, 0xAA55);
  return s;
}

TEST(BootSector, Fat16TypeAndValidity) {
  struct Case { const char* type; uint8_t spc; uint16_t t16; uint32_t t32; int fat; bool valid12, valid16; };
  const Case rows[] = {
      {"FAT16   ", 4, 16000, 0, 12, true, false},  // 4000 clusters: really FAT12
      {"FAT16   ", 4, 0, 40000, 16, false, true},
      {"FAT16   ", 16, 16000, 0, 16, false, true},  // 16 is not a FAT12 cluster size
      {"FAT12   ", 64, 16000, 0, 12, false, false}, // 64 is not allowed for FAT12
      {"NO NAME ", 4, 0, 40000, 16, false, true},
      {"NO NAME ", 4, 30000, 0, 12, true, false},
      {"FAT16   ", 4, 16000, 90000, 12, true, false},  // the 16-bit total wins
      {"FAT16XYZ", 4, 0, 40000, 16, false, true},      // five characters decide
  };
  for (const Case& c : rows) {
    const TBuf512 s = Fat16_Sector(c.type, c.spc, c.t16, c.t32);
    const TFAT16BootSector b(s);
    EXPECT_EQ(b.FAT_Type(), c.fat) << c.type << " " << int(c.spc);
    EXPECT_EQ(b.Is_Valid(12), c.valid12) << c.type << " " << int(c.spc);
    EXPECT_EQ(b.Is_Valid(16), c.valid16) << c.type << " " << int(c.spc);
  }
  // Trailing blanks of the eight-character type text are dropped.
  EXPECT_EQ(TFAT16BootSector(Fat16_Sector("FAT16   ", 4, 1, 0)).FS_Type_Text(), "FAT16");
  EXPECT_EQ(TFAT16BootSector(Fat16_Sector("MYFS    ", 4, 1, 0)).FS_Type_Text(), "MYFS");
}

TEST(BootSector, Fat16Layout) {
  const TBuf512 s = Fat16_Sector("FAT16   ", 4, 0, 40000);
  const TFAT16BootSector b(s);
  EXPECT_EQ(b.Total_Sectors(), 40000u);
  EXPECT_EQ(b.Sectors_Per_Cluster(), 4);
  // Second FAT = 4 reserved + 200 = 204. Root directory = 4 + 2 * 200 = 404. Data = 404 + 512
  // entries * 32 bytes / 512 = 436.
  EXPECT_EQ(b.Second_FAT_Start(), 204);
  EXPECT_EQ(b.Root_Dir_Start(), 404);
  EXPECT_EQ(b.Data_Start(), 436);
  // Cluster numbering starts at 2, so cluster 0 would sit two clusters (8 sectors) before the data
  // area: 436 - 8 = 428.
  EXPECT_EQ(b.Cluster0_Sector(), 428);
  EXPECT_EQ(b.Cluster_Count(), (40000 - 428) / 4);
}

TEST(BootSector, HostileFieldsDoNotFit) {
  struct Case { int off; uint8_t value; };
  // Setting byte 11 to 1 makes the sector size 513, and setting byte 12 to 0 makes it 0. A FAT
  // count of 0 or 1, a missing extended signature and a missing 0xAA55 each make the sector fail.
  const Case rows[] = {{13, 0}, {13, 3}, {13, 255}, {11, 1}, {12, 0}, {16, 0}, {16, 1}, {38, 0}, {510, 0}};
  for (const Case& c : rows) {
    TBuf512 s = Fat16_Sector("FAT16   ", 4, 0, 40000);
    s[c.off] = c.value;
    const TFAT16BootSector b(s);
    EXPECT_FALSE(b.Is_Valid(16)) << c.off;
    if (c.off == 13) {
      // A cluster size that is not allowed reads as 0, and the cluster count then falls back to 0
      // instead of dividing by it.
      EXPECT_EQ(b.Sectors_Per_Cluster(), 0);
      EXPECT_EQ(b.Cluster_Count(), 0);
    }
  }
  // Zero sectors per cluster under every type text, zero totals, a sector of 0xFF: no division.
  for (const char* type : {"FAT12   ", "FAT16   ", "OTHER   "}) {
    TBuf512 s = Fat16_Sector(type, 0, 0, 0);
    EXPECT_EQ(TFAT16BootSector(s).Cluster_Count(), 0) << type;
    EXPECT_EQ(TFAT32BootSector(s).Cluster_Count(), 0) << type;
  }
  TBuf512 ff;
  ff.fill(0xFF);
  EXPECT_EQ(TFAT16BootSector(ff).Cluster_Count(), 0);
  // 0xFF sectors per cluster reads as 0, so the root start equals the data start: 0xFFFF reserved
  // sectors plus 0xFF FATs of 0xFFFF sectors each, since the non-zero 16-bit FAT size is used.
  EXPECT_EQ(TFAT32BootSector(ff).Root_Dir_Start(), int64_t{0xFFFF} * 0xFF + 0xFFFF);
  EXPECT_FALSE(TMBRSector(ff).Is_Valid());
}

// A FAT32 boot sector that passes every test.
TBuf512 Fat32_Sector(uint8_t spc) {
  TBuf512 s{};
  Put16(s, 11, 512);
  s[13] = spc;
  // FAT32 places sectors per FAT at 36, the root cluster at 44, the extended signature at 66 and
  // the type text at 82; the 16-bit FAT size at 22 stays 0.
  Put16(s, 14, 32);
  s[16] = 2;
  Put32(s, 32, 1000000);
  Put32(s, 36, 1000);
  Put32(s, 44, 2);
  s[66] = 0x29;
  Text(s, 82, "FAT32   ");
  Put16(s, 510, 0xAA55);
  return s;
}

TEST(BootSector, Fat32) {
  const TBuf512 s = Fat32_Sector(8);
  const TFAT32BootSector b(s);
  EXPECT_TRUE(b.Is_Valid());
  EXPECT_EQ(b.FS_Type_Text(), "FAT32");
  EXPECT_EQ(b.Sectors_Per_FAT(), 1000u);  // the 16-bit field is 0
  // Second FAT = 32 + 1000, data = 32 + 2 * 1000 = 2032, cluster 0 = 2032 - 2 * 8 = 2016, and root
  // cluster 2 maps back to 2016 + 16 = 2032.
  EXPECT_EQ(b.Second_FAT_Start(), 1032);
  EXPECT_EQ(b.Data_Start(), 2032);
  EXPECT_EQ(b.Cluster0_Sector(), 2016);
  EXPECT_EQ(b.Root_Dir_Start(), 2032);
  EXPECT_EQ(b.Cluster_Count(), (1000000 - 2016) / 8);

  TBuf512 one = Fat32_Sector(1);
  EXPECT_FALSE(TFAT32BootSector(one).Is_Valid());
  // FAT32 does not allow one sector per cluster, so the size reads as 0 and the cluster count as
  // 0.
  EXPECT_EQ(TFAT32BootSector(one).Sectors_Per_Cluster(), 0);
  EXPECT_EQ(TFAT32BootSector(one).Cluster_Count(), 0);

  TBuf512 s16 = Fat32_Sector(8);
  Put16(s16, 22, 77);  // a non-zero 16-bit field wins
  EXPECT_EQ(TFAT32BootSector(s16).Sectors_Per_FAT(), 77u);
  TBuf512 bad = Fat32_Sector(8);
  Text(bad, 82, "FAT16   ");
  EXPECT_FALSE(TFAT32BootSector(bad).Is_Valid());
}

}  // namespace
}  // namespace rq::test
