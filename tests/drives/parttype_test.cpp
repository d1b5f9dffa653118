/*
 * Checks partition-type naming and the partition list: a table from type byte to name, items added
 * to a TPartList with their numbers, boot-sector MD5 and display texts, mappings between physical
 * partitions and volumes, matching against disk extents and device numbers, system-drive detection
 * through the Windows folder, and the detail report. Items keep a pointer to the drive they were
 * added with, so changing that drive's PhysicalBytesPerSector after adding changes their texts and
 * comparisons. Each Add_Mapping call links one direction, and freeing a list must clear the
 * pointers that items on the other side hold into it.
 */
#include "drives/PartType.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/errdef.h"
#include "platform/winfolder.h"
#include "support/mem_drive.h"

namespace rq::test {
namespace {

// Exactly 94 of the 256 type bytes have a name; 0x05 and 0x0F have none yet count as extended, as
// does 0x85, while 0x07 does not.
TEST(PartTypeNames, TableByTypeByte) {
  EXPECT_EQ(Partition_Type_Name(0x07), "NTFS");
  EXPECT_EQ(Partition_Type_Name(0xEE), "GUID Partition Table");
  EXPECT_EQ(Partition_Type_Name(0xFF), "Xenix Bad Block Tables");
  EXPECT_EQ(Partition_Type_Name(0x05), "");
  EXPECT_EQ(Partition_Type_Name(0x0F), "");
  EXPECT_EQ(Partition_Type_Name(0x00), "");
  int named = 0;
  // The loop variable is an int so that the loop can reach 255 and stop; each value is cast back
  // to a byte for the call.
  for (int b = 0; b < 256; ++b) named += Partition_Type_Name(static_cast<uint8_t>(b)).empty() ? 0 : 1;
  EXPECT_EQ(named, 94);
  for (int b : {0x05, 0x0F, 0x85}) EXPECT_TRUE(Is_Extended_Partition_Type(static_cast<uint8_t>(b)));
  EXPECT_FALSE(Is_Extended_Partition_Type(0x07));
}

class PartItems : public ::testing::Test {
 protected:
  TPartItem* Add(TPartList& l, TLowLevelDrive* d, const std::string& letter, int64_t start, int64_t n,
                 const std::string& desc = "1st partition (NTFS) 100 MB") {
    // Every item added this way gets a zeroed boot sector and type 7, so they all share the MD5 of
    // 512 zero bytes.
    return l.Add_PartItem(false, false, 7, start, n, false, TBuf512{}, d, 128, letter, desc, "");
  }
  // This is the one drive the items point at; tests change its PhysicalBytesPerSector to see texts
  // and comparisons follow.
  MemDrive disk{4};
};

TEST_F(PartItems, AddNumbersHashesAndTexts) {
  TPartList l;
  TBuf512 boot{};
  // A nonzero first byte gives a's boot sector a hash unlike the zero sector's.
  boot[0] = 1;
  TPartItem* a = l.Add_PartItem(false, true, 7, 2048, 204800, false, boot, &disk, 128, "DISK0",
                                "1st partition (NTFS) 100 MB", "");
  TPartItem* b = Add(l, &disk, "DISK0", 206848, 1234567, "2nd GPT partition (EFI System partition) 512 MB");
  // Numbers count from 1 in the order of adding, while Get_PartItem takes a zero-based index, so
  // index 1 is b and index 2 throws EListError.
  EXPECT_EQ(a->PartitionNumber, 1);
  EXPECT_EQ(b->PartitionNumber, 2);
  EXPECT_EQ(b->Md5Hash, "bf619eac0cdf3f68d496ea9344137e8b");  // MD5 of 512 zero bytes
  EXPECT_NE(a->Md5Hash, b->Md5Hash);
  EXPECT_EQ(a->OriginalBootSector[0], 1);
  EXPECT_EQ(l.Get_PartItem(1), b);
  EXPECT_THROW(l.Get_PartItem(2), EListError);

  // The start and the count are printed with thousands separators after the drive text and
  // partition number.
  EXPECT_EQ(a->Info(), "DISK0#1 sector 2,048 (204,800 sectors)");
  EXPECT_EQ(a->Info2(), "DISK0#1");
  // Part_Info keeps the description through its closing bracket and drops the size; a description
  // without brackets gives an empty text, as checked at the end.
  EXPECT_EQ(a->Part_Info(), "1st partition (NTFS)");
  EXPECT_EQ(a->Desc_Shortened(), "1st partition (NTFS)");
  // Shortening also turns "partition" after "GPT" into "part" while the bracketed text is kept.
  EXPECT_EQ(b->Desc_Shortened(), "2nd GPT part (EFI System partition)");
  EXPECT_EQ(a->Physical_Partition_Type_AsString(), "NTFS (7)");
  EXPECT_EQ(a->Get_Capacity_AsString(), "100 MB");
  b->Extended = true;
  b->PartitionType = 0x83;
  // An extended item gets "Ext." in front, and the type is shown in decimal: 0x83 is 131.
  EXPECT_EQ(b->Physical_Partition_Type_AsString(), "Ext. Linux (131)");

  // The drive is read when the text is built, so a change made after adding shows at once.
  disk.PhysicalBytesPerSector = 4096;  // texts of a drive with larger sectors carry its mark
  EXPECT_EQ(a->Info_StartSector(), "2,048_T_");

  b->PartitionNumber = 0;
  EXPECT_EQ(b->Physical_Drive_Partition(), "DISK0#FREE");
  b->Logical = true;
  EXPECT_EQ(b->Physical_Drive_Partition(), "???");
  b->Desc = "no brackets";
  EXPECT_EQ(b->Part_Info(), "");
}

TEST_F(PartItems, Mappings) {
  MemDrive vol(2);
  TPartList disks, vols;
  TPartItem* p = Add(disks, &disk, "DISK0", 2048, 2048);
  TPartItem* q = Add(disks, &disk, "DISK0", 4096, 2048);
  TPartItem* v = vols.Add_PartItem(true, false, 7, 0, 2048, false, TBuf512{}, &vol, 3, "C:", "C:", "");

  // Before any mapping the texts show "?" and "(none)" and no logical drive is found.
  EXPECT_EQ(p->Mapped_Drive(), "?");
  EXPECT_EQ(p->Info_Mappings2(), "DISK0#1 => (none)");
  EXPECT_EQ(p->Physical_Mapped_LogicalDrive(), nullptr);

  // Add_Mapping links one way only, so both directions are added for this pair.
  p->Add_Mapping(v);
  v->Add_Mapping(p);
  EXPECT_TRUE(p->Has_Mappings());
  EXPECT_EQ(p->Mapped_Drive(), "C:");
  // A physical item reports the drive of the volume it maps to, and only that drive passes
  // Physical_Might_Be_LogicalDrive.
  EXPECT_EQ(p->Physical_Mapped_LogicalDrive(), &vol);
  EXPECT_TRUE(p->Physical_Might_Be_LogicalDrive(&vol));
  EXPECT_FALSE(p->Physical_Might_Be_LogicalDrive(&disk));
  EXPECT_EQ(v->Info_Mappings2(), "C: => DISK0#1");

  // With two partitions behind v, numbers and sectors are joined with "/", letters and Info texts
  // are simply concatenated, and the Ambigous q gets a "*" in Info_Mappings2.
  v->Add_Mapping(q);
  q->Ambigous = true;
  EXPECT_EQ(v->Mapped_PartitionNumber(), "1/2");
  EXPECT_EQ(v->Mapped_StartSector(), "2,048/4,096");
  EXPECT_EQ(v->Mapped_Drive(), "DISK0DISK0");
  EXPECT_EQ(v->Info_Mappings(), "DISK0#1 sector 2,048 (2,048 sectors)DISK0#2 sector 4,096 (2,048 sectors)");
  EXPECT_EQ(v->Info_Mappings2(), "C: => DISK0#1 *DISK0#2");
  EXPECT_EQ(q->Mapped_Capacity(), "??");
  // Flagging v itself Ambigous hides its sector count and its logical drive.
  v->Ambigous = true;
  EXPECT_EQ(v->Mapped_Sectors(), "??");
  EXPECT_EQ(v->Physical_Mapped_LogicalDrive(), nullptr);

  // Removing v's mappings also drops p's link back to v.
  v->Remove_Mapping();
  EXPECT_FALSE(v->Has_Mappings());
  EXPECT_FALSE(p->Has_Mappings());
}

TEST_F(PartItems, FreedItemLeavesNoPointerBehind) {
  // Whichever list goes first (as when a volume drive is closed), mapped one way or both.
  for (bool both : {true, false}) {
    // Each of the four cases frees one list while an item of the other still refers into it; the
    // survivor must then report no mapping.
    for (bool volumeFirst : {true, false}) {
      auto disks = std::make_unique<TPartList>();
      auto vols = std::make_unique<TPartList>();
      TPartItem* p = Add(*disks, &disk, "DISK0", 2048, 2048);
      TPartItem* v = Add(*vols, &disk, "C:", 0, 2048);
      p->Add_Mapping(v);
      // With both false only p points at v, so freeing vols must still clear p.
      if (both) v->Add_Mapping(p);
      if (volumeFirst) {
        vols.reset();
        EXPECT_FALSE(p->Has_Mappings()) << both;
        EXPECT_EQ(p->Info_Mappings2(), "DISK0#1 => (none)");
      } else {
        disks.reset();
        EXPECT_FALSE(v->Has_Mappings()) << both;
      }
    }
  }
}

TEST_F(PartItems, DiskExtentAndDeviceNumber) {
  TPartList l;
  TPartItem* p = Add(l, &disk, "DISK0", 2048, 1000);
  p->BiosDriveNumber = 129;
  struct Ext { TDISK_EXTENT e; int64_t bps; bool match; };
  // Extents are in bytes: the start must equal 2048 × 512 exactly, disk number 1 matches this item
  // with BiosDriveNumber 129 and 0 does not, and with 4096-byte drive sectors a length within one
  // drive sector matches, so 1007 and 993 (7 off) match while 1008 (8 off) does not.
  const Ext rows[] = {
      {{1, 2048 * 512, 1000 * 512}, 512, true},
      {{0, 2048 * 512, 1000 * 512}, 512, false},
      {{1, 2049 * 512, 1000 * 512}, 512, false},
      {{1, 2048 * 512, 1001 * 512}, 512, false},
      {{1, 2048 * 512, 1007 * 512}, 4096, true},  // within one drive sector of 8
      {{1, 2048 * 512, 993 * 512}, 4096, true},
      {{1, 2048 * 512, 1008 * 512}, 4096, false},
  };
  for (const Ext& r : rows) {
    disk.PhysicalBytesPerSector = r.bps;
    // The drive's sector size is set per row before comparing, since the tolerance depends on it.
    EXPECT_EQ(p->Compare_To_DiskExtent(r.e), r.match) << r.e.DiskNumber << " " << r.e.ExtentLength;
  }
  struct Num { TSTORAGE_DEVICE_NUMBER n; bool match; };
  // Only {7, 1, 1} matches; changing any single field fails.
  const Num nums[] = {{{7, 1, 1}, true}, {{2, 1, 1}, false}, {{7, 0, 1}, false}, {{7, 1, 2}, false}};
  for (const Num& r : nums) EXPECT_EQ(p->Compare_To_DeviceNumber(r.n), r.match) << r.n.DeviceType;
}

TEST_F(PartItems, SystemDriveByWindowsFolder) {
  TPartList l;
  TPartItem* v = l.Add_PartItem(true, false, 7, 0, 10, false, TBuf512{}, &disk, 2, "c:", "c:", "");
  TPartItem* p = Add(l, &disk, "DISK0", 0, 10);
  TPartItem* blank = l.Add_PartItem(true, false, 7, 0, 10, false, TBuf512{}, &disk, 2, "", "", "");
  p->Add_Mapping(v);
  EXPECT_FALSE(v->Physical_Might_Be_SystemDrive());  // this system has no Windows folder
  EXPECT_FALSE(blank->Physical_Might_Be_SystemDrive());
  Set_Windows_Folder("C:\\Windows");
  // With the folder set, the lowercase letter "c:" matches, p qualifies through its mapping to v,
  // and the item with an empty letter never does.
  EXPECT_TRUE(v->Physical_Might_Be_SystemDrive());
  EXPECT_TRUE(p->Physical_Might_Be_SystemDrive());
  EXPECT_FALSE(blank->Physical_Might_Be_SystemDrive());
  // The Windows folder is process-wide, so it is cleared for the tests that follow.
  Set_Windows_Folder("");
}

TEST_F(PartItems, DetailText) {
  // A null list gives an empty text and an empty list gives only the heading.
  EXPECT_EQ(TPartList::Info_Details_SalvoraX(nullptr, true, ""), "");
  TPartList l;
  EXPECT_EQ(l.Info_Details_SalvoraX(true, ""), "<isep><u>Partitions:</u>");
  TPartItem* a = Add(l, &disk, "DISK0", 2048, 4096);
  a->Bootable = true;
  TPartItem* b = Add(l, &disk, "DISK0", 8192, 4096, "1st ext. partition (Linux) 2.00 MB");
  b->Extended = true;
  const std::string html = l.Info_Details_SalvoraX(true, "_T_");
  // rfind from position 0 tests that the report starts with the heading.
  EXPECT_EQ(html.rfind("<isep><u>Partitions:</u><br><tab>", 0), 0u) << html;
  // The bootable item is marked with "*" and indented 10, the extended one 20, and the "_T_"
  // passed in follows the start and the count.
  EXPECT_NE(html.find("<ind x=\"10\">"), std::string::npos);
  EXPECT_NE(html.find("*1st partition (NTFS) 100 MB"), std::string::npos);
  EXPECT_NE(html.find("<ind x=\"20\">"), std::string::npos);
  EXPECT_NE(html.find("2,048_T_ (4,096_T_)"), std::string::npos);
  EXPECT_NE(html.find("DISK0#2 => (none)"), std::string::npos);
  EXPECT_NE(html.find(b->Md5Hash), std::string::npos);
  // The report closes with two tab ends.
  EXPECT_EQ(html.substr(html.size() - 12), "</tab></tab>");
  const std::string text = l.Info_Details_SalvoraX(false, "");
  // Plain text drops the underline and ends lines with "\r\n" instead of "<br>".
  EXPECT_EQ(text.rfind("<isep>Partitions:\r\n<tab>", 0), 0u) << text;
}

}  // namespace
}  // namespace rq::test
