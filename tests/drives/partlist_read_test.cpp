// Reading a drive's partition tables: MBR, extended chains, GPT, damaged and hostile tables.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "drives/PartType.h"
#include "drives/lldrive.h"
#include "foundation/lists.h"
#include "foundation/logmsg.h"
#include "support/mem_drive.h"
#include "support/scripted_ui.h"

namespace rq::test {
namespace {

// Writes v little-endian, the byte order of MBR and GPT fields.
void Put32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}
// zlib crc32 seeded with 0 is the CRC-32 that GPT headers and entry arrays carry.
uint32_t Crc(const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n))); }

// A drive of zeros with partition tables written into its raw sectors.
struct Disk : MemDrive {
  // Zeroing makes every entry that is not written read as type 0, an empty slot.
  explicit Disk(int64_t n) : MemDrive(n) { std::memset(Raw(0), 0, static_cast<size_t>(n) * 512); }
  // Entry i (1..4) of the table at sector t, and the table's signature.
  void Entry(int64_t t, int i, uint8_t type, uint32_t start, uint32_t count, uint8_t boot = 0) {
    // Entry i is 16 bytes starting at byte 446: boot flag at 0, type at 4, start at 8, count at
    // 12. Every call stamps the 0x55 0xAA signature again.
    uint8_t* e = Raw(t) + 446 + 16 * (i - 1);
    e[0] = boot;
    e[4] = type;
    Put32(e + 8, start);
    Put32(e + 12, count);
    Raw(t)[510] = 0x55;
    Raw(t)[511] = 0xAA;
  }
  // Any readable read answered from the read-only path only.
  bool Reads_Inside() const {
    // Fails if any recorded read reaches below 0 or past the end, so out-of-range starts in a
    // table must be caught before reading.
    for (const Transfer& t : Reads)
      if (t.LBA < 0 || t.LBA + t.Count > Total_Sectors()) return false;
    return true;
  }
};

// Throws a foreign error when sector `at` is read.
struct ThrowingDisk : Disk {
  ThrowingDisk(int64_t n, int64_t at) : Disk(n), at_(at) {}
  bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) override {
    // Throws for any read whose range covers at_, not only one that starts there.
    if (LBA <= at_ && at_ < LBA + Count) throw std::runtime_error("device driver fault");
    return Disk::_Read(LBA, Count, Buf, ErrCode);
  }
  int64_t at_;
};

// Each test logs into a fresh temporary directory; Log() returns the whole file so tests can check
// for messages or for none.
class PartRead : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Log();
    // mkdtemp overwrites the XXXXXX in tmpl, so afterwards tmpl names the directory it created.
    char tmpl[] = "/tmp/rq_parts_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    SetLogFile((dir_ / "log.txt").string(), false);
  }
  void TearDown() override {
    Reset_Log();
    std::filesystem::remove_all(dir_);
  }
  std::string Log() const {
    std::ifstream f(dir_ / "log.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::filesystem::path dir_;
};

TEST_F(PartRead, OneNtfsPartition) {
  Disk d(4096);
  d.Entry(0, 1, 0x07, 2048, 204800, 0x80);
  std::memcpy(d.Raw(2048) + 3, "NTFS    ", 8);
  // The arguments are flattened and suppress, as ExtendedChain names them; the list is built on
  // the first call and cached.
  TPartList* l = d.Get_Part_List(true, true);
  ASSERT_EQ(l->Count(), 1);
  const TPartItem* p = l->Get_PartItem(0);
  // 204800 sectors * 512 bytes = 100 MB. The NTFS boot sector at the start gives the type name.
  EXPECT_EQ(p->Desc, "1st partition (NTFS) 100 MB");
  EXPECT_EQ(p->StartSector, 2048);
  EXPECT_EQ(p->Sectors, 204800);
  EXPECT_EQ(p->PartitionNumber, 1);
  EXPECT_TRUE(p->Bootable);
  EXPECT_FALSE(p->Extended);
  EXPECT_EQ(p->DriveLetter, "MEM:");
  EXPECT_EQ(p->Drive, &d);
  EXPECT_EQ(p->OriginalBootSector[3], 'N');
  TBuf512 boot;
  std::memcpy(boot.data(), d.Raw(2048), 512);
  // The hash is taken over the partition's own boot sector, which the item also keeps a copy of.
  EXPECT_EQ(p->Md5Hash, Md5_Of_Sector(boot));
  EXPECT_EQ(d.Partition_Count(), 1);
  EXPECT_EQ(d.Get_Partition(0), p);
  // The boot-sector list holds each item's start sector in list order.
  EXPECT_EQ(d.Get_Part_List_BootSectors()->GetInt64(0), 2048);
  EXPECT_EQ(Log(), "");
}

TEST_F(PartRead, NoListBeforeTheFirstCall) {
  Disk d(4);
  // Both read the cached list, which is absent until Get_Part_List runs; an index out of range
  // gives nullptr.
  EXPECT_EQ(d.Partition_Count(), 0);
  EXPECT_EQ(d.Get_Partition(0), nullptr);
}

// An MBR with a primary partition and an extended container at entry 2 holding three logical
// partitions; links are relative to the container, logical starts to their own EBR.
void Build_Chain(Disk& d) {
  d.Entry(0, 1, 0x83, 10, 50, 0x80);
  // The container spans 100..899. EBR links are relative to 100, so link 100 goes to sector 200
  // and link 200 goes to sector 300.
  d.Entry(0, 2, 0x05, 100, 800);
  // Logical starts are relative to their own EBR: 100+10=110, 40 sectors = 20 KB.
  d.Entry(100, 1, 0x07, 10, 40);
  d.Entry(100, 2, 0x05, 100, 100);
  d.Entry(200, 1, 0x0B, 10, 40);
  d.Entry(200, 2, 0x05, 200, 100);
  d.Entry(300, 1, 0x83, 10, 40);
}

// Flattened with suppress hides the container and the links and numbers the logicals ext. 1..3.
// Without suppress the 800-sector container appears as 400 KB, with an empty type name.
// Unflattened lists each EBR's entries in place, numbered within that EBR.
TEST_F(PartRead, ExtendedChain) {
  struct Row { const char* desc; int64_t start; bool extended; };
  struct Case { bool flattened, suppress; std::vector<Row> rows; };
  const Case cases[] = {
      {true, true,
       {{"1st partition (Linux) 25.0 KB", 10, false},
        {"1st ext. partition (NTFS) 20.0 KB", 110, true},
        {"2nd ext. partition (FAT32) 20.0 KB", 210, true},
        {"3rd ext. partition (Linux) 20.0 KB", 310, true}}},
      {true, false,
       {{"1st partition (Linux) 25.0 KB", 10, false},
        {"2nd partition () 400 KB", 100, false},
        {"1st ext. partition (NTFS) 20.0 KB", 110, true},
        {"2nd ext. partition (FAT32) 20.0 KB", 210, true},
        {"3rd ext. partition (Linux) 20.0 KB", 310, true}}},
      {false, false,
       {{"1st partition (Linux) 25.0 KB", 10, false},
        {"2nd partition () 400 KB", 100, false},
        {"1st partition (NTFS) 20.0 KB", 110, true},
        {"2nd partition () 50.0 KB", 200, true},  // a link listed where its own EBR would put it
        {"1st partition (FAT32) 20.0 KB", 210, true},
        {"2nd partition () 50.0 KB", 400, true},
        {"1st partition (Linux) 20.0 KB", 310, true}}},
  };
  for (const Case& c : cases) {
    Disk d(1000);
    Build_Chain(d);
    const TPartList* l = d.Get_Part_List(c.flattened, c.suppress);
    ASSERT_EQ(l->Count(), static_cast<int>(c.rows.size())) << c.flattened << c.suppress;
    for (int i = 0; i < l->Count(); ++i) {
      const TPartItem* p = l->Get_PartItem(i);
      EXPECT_EQ(p->Desc, c.rows[i].desc) << i;
      EXPECT_EQ(p->StartSector, c.rows[i].start) << i;
      EXPECT_EQ(p->Extended, c.rows[i].extended) << i;
      EXPECT_EQ(p->PartitionNumber, i + 1);
    }
    // The opposite flags return the same list, so the flags count only on the first build.
    EXPECT_EQ(d.Get_Part_List(!c.flattened, !c.suppress), l);  // built once, whatever the flags
    EXPECT_EQ(l->Count(), static_cast<int>(c.rows.size()));
  }
  EXPECT_EQ(Log(), "");
}

TEST_F(PartRead, DamagedTablesAreLoggedAndKeepWhatWasFound) {
  struct Case {
    const char* name;
    std::function<void(Disk&)> damage;
    int items;
    const char* logged;
  };
  // Byte 446+48 is entry 4's boot flag; a value other than 0 or 0x80 makes the MBR count as
  // unsigned. Link 5000 goes to 100+5000=5100, and the logical start becomes
  // 200+0xFFFFFFF0=4294967480; both lie past the 1000-sector disk.
  const Case cases[] = {
      {"boot indicator 0x01", [](Disk& d) { d.Raw(0)[446 + 48] = 0x01; }, 0,
       "Error reading partition tables: Missing signature in partition table (sector 0) of drive MEM: (VQ#2967)"},
      {"no signature", [](Disk& d) { d.Raw(0)[510] = 0; }, 0, "Missing signature in partition table (sector 0)"},
      {"unreadable MBR", [](Disk& d) { d.Set_Read_Error(0, 23); }, 0,
       "Error 23 reading partition table (sector 0) of drive MEM: (VQ#2972)"},
      {"EBR outside the disk", [](Disk& d) { d.Entry(100, 2, 0x05, 5000, 100); }, 2,
       "Error 65284 reading partition table (sector 5100) of drive MEM: (VQ#2972)"},
      {"EBR without signature", [](Disk& d) { d.Raw(200)[511] = 0; }, 2,
       "Missing signature in partition table (sector 200) of drive MEM: (VQ#2967)"},
      {"logical outside the disk", [](Disk& d) { d.Entry(200, 1, 0x0B, 0xFFFFFFF0u, 40); }, 3,
       "Error 65284 reading boot sector (sector 4294967480) on drive"},
      // A chain that links back to a table on it ends at that link: each partition once.
      {"EBR linking to itself", [](Disk& d) { d.Entry(100, 2, 0x05, 0, 100); }, 2,
       "Error reading partition tables: Extended partition chain loops back to sector 100 on drive MEM:"},
      {"last EBR linking to the first", [](Disk& d) { d.Entry(300, 2, 0x05, 0, 100); }, 4,
       "Extended partition chain loops back to sector 100 on drive MEM:"},
      {"container pointing at the MBR", [](Disk& d) { d.Entry(0, 2, 0x05, 0, 100); }, 1,
       "Extended partition chain loops back to sector 0 on drive MEM:"},
      // A chain of distinct tables still ends at the depth limit: the primary and one logical
      // per level 1..18.
      {"chain of 19 EBRs",
       [](Disk& d) {
         // EBRs at 300..460 link to t+10 (the stored value is relative to 100), so with those at
         // 100 and 200 there are 19; the one at 460 points to the zeroed sector 470.
         for (int64_t t = 300; t < 470; t += 10) {
           d.Entry(t, 1, 0x83, 5, 2);
           d.Entry(t, 2, 0x05, static_cast<uint32_t>(t + 10 - 100), 10);
         }
       },
       19, "Extended partition chain is too long (2222222222222222222) on drive MEM: (VQ#2976)"},
  };
  for (const Case& c : cases) {
    Reset_Log();
    // The log is reset for each case so that each message is checked alone.
    SetLogFile((dir_ / "log.txt").string(), false);
    Disk d(1000);
    Build_Chain(d);
    c.damage(d);
    const TPartList* l = d.Get_Part_List(true, true);
    EXPECT_EQ(l->Count(), c.items) << c.name;
    EXPECT_NE(Log().find(c.logged), std::string::npos) << c.name << "\n" << Log();
    // The out-of-range cases log code 65284 without any recorded read outside the disk.
    EXPECT_TRUE(d.Reads_Inside()) << c.name;
  }
}

TEST_F(PartRead, LargerDriveSectors) {
  Disk d(4096);
  d.PhysicalBytesPerSector = 4096;
  // With 4096-byte drive sectors, start 256 and count 100 are multiplied by 8: 2048 and 800
  // sectors, so 400 KB.
  d.Entry(0, 1, 0x83, 256, 100);
  const TPartList* l = d.Get_Part_List(true, true);
  ASSERT_EQ(l->Count(), 1);
  EXPECT_EQ(l->Get_PartItem(0)->StartSector, 2048);
  EXPECT_EQ(l->Get_PartItem(0)->Sectors, 800);
  EXPECT_EQ(l->Get_PartItem(0)->Desc, "1st partition (Linux) 400 KB");
}

TEST_F(PartRead, ForeignErrorsGoToTheErrorHandler) {
  {
    ScriptedUi ui;
    ui.Answer(mrIgnore);
    // Ignore drops only the item whose read threw: 3 of the chain's 4.
    ThrowingDisk d(1000, 10);  // the first primary's boot sector
    Build_Chain(d);
    EXPECT_EQ(d.Get_Part_List(true, true)->Count(), 3);
    EXPECT_EQ(ui.Calls().size(), 1u);
  }
  {
    // A cancel deep in the chain leaves Get_Part_List after one question, not one per level.
    ScriptedUi ui;
    ui.Answer(mrCancel);
    ThrowingDisk d(1000, 210);
    Build_Chain(d);
    // Cancel rethrows the foreign error, and the list keeps the primary and the NTFS logical found
    // before sector 210.
    EXPECT_THROW(d.Get_Part_List(true, true), std::runtime_error);
    EXPECT_EQ(ui.Calls().size(), 1u);
    ASSERT_NE(d.PartList, nullptr);
    EXPECT_EQ(d.PartList->Count(), 2);  // what was found before the error stays
  }
}

// ---- GPT ----

const uint8_t kBasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
// Type GUIDs in on-disk byte order; GptBehindProtectiveMbr shows the text each one is expected to
// take.
const uint8_t kEfiSystem[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

// A protective MBR, a GPT header at 1 and its entry array from 2, with three used entries.
struct GptDisk : Disk {
  // Header at 1: header size 92 at 12, own LBA at 24, array start at 72, 128 entries of 128 bytes
  // at 80 and 84. The array fills sectors 2..33, four entries per sector, and first and last LBA
  // are inclusive, so 40..59 is 20 sectors.
  GptDisk() : Disk(200) {
    Entry(0, 1, 0xEE, 1, 199);
    uint8_t* h = Raw(1);
    std::memcpy(h, "EFI PART", 8);
    Put32(h + 8, 0x00010000);
    Put32(h + 12, 92);
    Put64(h + 24, 1);
    Put64(h + 72, 2);
    Put32(h + 80, 128);
    Put32(h + 84, 128);
    Set_Entry(0, kBasicData, 40, 59);
    std::memcpy(Raw(40) + 3, "NTFS    ", 8);
    Set_Entry(1, kEfiSystem, 60, 79);
    Set_Entry(2, kBasicData, 80, 99);
    // This must run last, once every field it covers is set.
    Fix_Crcs();
  }
  uint8_t* Entry_At(uint32_t j) { return Raw(2) + 128 * j; }
  void Set_Entry(uint32_t j, const uint8_t* type, uint64_t first, uint64_t last) {
    std::memcpy(Entry_At(j), type, 16);
    Put64(Entry_At(j) + 32, first);
    Put64(Entry_At(j) + 40, last);
  }
  void Fix_Crcs() {
    uint8_t* h = Raw(1);
    uint32_t n = 0, size = 0, hs = 0;
    std::memcpy(&n, h + 80, 4);
    std::memcpy(&size, h + 84, 4);
    std::memcpy(&hs, h + 12, 4);
    // The test array has room for 128 entries of 128 bytes; larger claims get no array checksum.
    if (n <= 128 && size <= 128) Put32(h + 88, Crc(Raw(2), size_t{n} * size));
    // The header CRC is taken with its own field zeroed, over at most 512 bytes even if the header
    // size claims more.
    Put32(h + 16, 0);
    Put32(h + 16, Crc(h, std::min<uint32_t>(hs, 512)));
  }
};

// The protective 0xEE entry comes first with 199 sectors; GPT entries follow, flagged Extended.
// Basic data maps to 0x07 when its boot sector says NTFS and to 0x83 otherwise, and EFI System
// maps to 0x00.
TEST_F(PartRead, GptBehindProtectiveMbr) {
  GptDisk d;
  const TPartList* l = d.Get_Part_List(true, true);
  ASSERT_EQ(l->Count(), 4);
  struct Row { const char* desc; uint8_t type; int64_t start; const char* guid; };
  const Row rows[] = {
      {"1st partition (GUID Partition Table) 99.5 KB", 0xEE, 1, ""},
      {"1st GPT partition (NTFS) 10.0 KB", 0x07, 40, "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},
      {"2nd GPT partition (EFI System partition) 10.0 KB", 0x00, 60, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"},
      {"3rd GPT partition (Windows or Linux data partition) 10.0 KB", 0x83, 80,
       "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},
  };
  for (int i = 0; i < 4; ++i) {
    const TPartItem* p = l->Get_PartItem(i);
    EXPECT_EQ(p->Desc, rows[i].desc) << i;
    EXPECT_EQ(p->PartitionType, rows[i].type) << i;
    EXPECT_EQ(p->StartSector, rows[i].start) << i;
    EXPECT_EQ(p->GUID, rows[i].guid) << i;
    EXPECT_EQ(p->Extended, i > 0) << i;
    EXPECT_EQ(p->Sectors, i == 0 ? 199 : 20) << i;
  }
}

TEST_F(PartRead, DamagedOrHostileGpt) {
  struct Case {
    const char* name;
    std::function<void(GptDisk&)> damage;
    int items;  // the protective entry counts as one
  };
  // A count of 1 means only the protective entry is left. Sector 30 is inside the array (2..33),
  // so flipping a byte there breaks the array CRC.
  const Case cases[] = {
      {"header checksum wrong", [](GptDisk& d) { d.Raw(1)[16] ^= 1; }, 1},
      {"entry array checksum wrong", [](GptDisk& d) { d.Raw(30)[5] ^= 1; }, 1},
      {"signature wrong", [](GptDisk& d) { d.Raw(1)[0] = 'X'; d.Fix_Crcs(); }, 1},
      {"entry size 256", [](GptDisk& d) { Put32(d.Raw(1) + 84, 256); d.Fix_Crcs(); }, 1},
      {"header size 600", [](GptDisk& d) { Put32(d.Raw(1) + 12, 600); d.Fix_Crcs(); }, 1},
      {"header size 0", [](GptDisk& d) { Put32(d.Raw(1) + 12, 0); d.Fix_Crcs(); }, 1},
      {"more than 128 entries: 128 are read",
       [](GptDisk& d) {
         // With 200 entries claimed, Fix_Crcs leaves the array CRC alone; entry 127 is listed as
         // the fifth item and entry 129, past the first 128, is not.
         Put32(d.Raw(1) + 80, 200);
         d.Set_Entry(127, kEfiSystem, 100, 109);
         d.Set_Entry(129, kEfiSystem, 110, 119);
         d.Fix_Crcs();
       },
       5},
      {"2^32-1 entries", [](GptDisk& d) { Put32(d.Raw(1) + 80, 0xFFFFFFFFu); d.Fix_Crcs(); }, 4},
      {"first entry sector unreadable", [](GptDisk& d) { d.Set_Read_Error(2, 23); }, 1},
      {"later entry sector unreadable", [](GptDisk& d) { d.Set_Read_Error(3, 23); }, 4},
      {"hostile LBAs",
       [](GptDisk& d) {
         // None of these five entries may be listed or read, and every item that remains must have
         // a positive length.
         d.Set_Entry(3, kBasicData, ~0ull, ~0ull);       // beyond every product
         d.Set_Entry(4, kBasicData, 120, 110);           // ends before it starts
         d.Set_Entry(5, kBasicData, 120, ~0ull);         // length beyond 64 bits
         d.Set_Entry(6, kBasicData, 200, 210);           // starts after the disk
         d.Set_Entry(7, kBasicData, 1ull << 62, 1ull << 62);
         d.Fix_Crcs();
       },
       4},
      {"unreadable first sector", [](GptDisk& d) { d.Set_Read_Error(60, 23); }, 3},
  };
  for (const Case& c : cases) {
    GptDisk d;
    c.damage(d);
    const TPartList* l = d.Get_Part_List(true, true);
    EXPECT_EQ(l->Count(), c.items) << c.name;
    EXPECT_TRUE(d.Reads_Inside()) << c.name;
    for (int i = 0; i < l->Count(); ++i) EXPECT_GT(l->Get_PartItem(i)->Sectors, 0) << c.name;
  }
  EXPECT_EQ(Log(), "");  // a GPT that cannot be read reports nothing
}

TEST_F(PartRead, GptOnLargerDriveSectors) {
  // 4,096-byte sectors: header in drive sector 1 (512-byte sector 8), array from drive sector 2.
  Disk d(400);
  d.PhysicalBytesPerSector = 4096;
  d.Entry(0, 1, 0xEE, 1, 49);
  // The header occupies drive sector 1, which is 512-byte sector 8 (4096/512 = 8 per drive
  // sector).
  uint8_t* h = d.Raw(8);
  std::memcpy(h, "EFI PART", 8);
  Put32(h + 12, 92);
  Put32(h + 80, 32);
  Put32(h + 84, 128);
  // 32 entries * 128 bytes = 4096, one drive sector; index 31 is listed as the 32nd.
  uint8_t* e = d.Raw(16) + 128 * 31;  // the last entry of the first drive sector of the array
  std::memcpy(e, kEfiSystem, 16);
  Put64(e + 32, 40);
  Put64(e + 40, 44);
  // The header CRC field is still zero from the constructor, so the header CRC can be taken
  // directly over 92 bytes.
  Put32(h + 88, Crc(d.Raw(16), 32 * 128));
  Put32(h + 16, Crc(h, 92));
  const TPartList* l = d.Get_Part_List(true, true);
  ASSERT_EQ(l->Count(), 2);
  EXPECT_EQ(l->Get_PartItem(1)->Desc, "32nd GPT partition (EFI System partition) 20.0 KB");
  // Drive sectors 40..44 are 5 * 8 = 40 sectors, which is 20 KB, starting at 40*8 = 320.
  EXPECT_EQ(l->Get_PartItem(1)->StartSector, 320);
  EXPECT_EQ(l->Get_PartItem(1)->Sectors, 40);
}

}  // namespace
}  // namespace rq::test
