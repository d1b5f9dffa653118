// Disk identity texts, serial conversions and the decoding of ATA IDENTIFY data.
#include "drives/DiskID32.h"

#include <gtest/gtest.h>

#include "platform/winerror.h"
#include "support/fake_sysfs.h"

namespace rq::test {

namespace {
// Puts text into words first.. in ATA order (high byte first), blank-padded to n words.
void Put_Ata(TIdentifyWords& w, int first, int n, const std::string& text) {
  std::string s = text;
  // Pads with blanks, or cuts to exactly 2n characters, so the loop never reads past the string.
  s.resize(2 * n, ' ');
  for (int i = 0; i < n; ++i)
    w[first + i] = static_cast<uint16_t>((static_cast<uint8_t>(s[2 * i]) << 8) | static_cast<uint8_t>(s[2 * i + 1]));
}

THDDInfo With_Serial(const std::string& serial) {
  THDDInfo info(200);  // no such disk: fill the fields by hand
  info.FInfoAvailable = true;
  info.FSerialNumber = serial;
  return info;
}
}  // namespace

TEST(DiskId, QueryByPhysicalDriveNumber) {
  FakeSysfs sys;
  sys.Disk("sdm", 64);
  sys.Put("block/sdm/device/vendor", "ATA     \n");
  sys.Put("block/sdm/device/model", "ST4000DM004-2CV1\n");
  sys.Put("block/sdm/device/rev", "0001\n");
  sys.Put("block/sdm/device/serial", "ZFN0ABCD\n");
  // Only drives 12 and 1 are mapped: 12 to a catalogued disk and 1 to a plain file, so drive 3 has
  // no entry at all.
  DeviceMapGuard map("PHYSICALDRIVE12=/dev/sdm;PHYSICALDRIVE1=" + sys.Root() + "/plain.img");
  EXPECT_EQ(THDDInfo::Device_Name(12), "\\\\.\\PhysicalDrive12");
  THDDInfo d12(12);
  ASSERT_TRUE(d12.IsInfoAvailable());
  // The trailing newline from sysfs is removed, but the vendor's padding blanks are kept.
  EXPECT_EQ(d12.FVendorId, "ATA     ");
  EXPECT_EQ(d12.FProductId, "ST4000DM004-2CV1");
  EXPECT_EQ(d12.FProductRevision, "0001");
  EXPECT_EQ(d12.FSerialNumber, "ZFN0ABCD");
  // A disk the catalog does not know, and a plain file standing in for one, have no identity.
  THDDInfo none(3), file(1);
  EXPECT_FALSE(none.IsInfoAvailable());
  // When the lookup fails the error text fills the identity fields, so vendor and serial hold the
  // same text.
  EXPECT_EQ(none.FProductId, Win_Error_Text(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(none.FSerialNumber, none.FVendorId);
  EXPECT_FALSE(file.IsInfoAvailable());
  EXPECT_EQ(file.SerialNumberText(), "");
  EXPECT_EQ(file.SerialNumberInt(), 0u);
}

TEST(DiskId, SerialConversions) {
  struct Case { const char* serial; const char* text; uint32_t value; };
  // The cases show that hex digits of either case are accepted. An odd length or a non-hex digit
  // gives empty text, the odd-length case still yields its leading bytes as a number, and the
  // number is the first four bytes taken low byte first.
  for (Case c : {Case{"3132333435", "21435", 0x34333231u}, Case{"313233343", "", 0x34333231u},
                 Case{"", "", 0u}, Case{"3a3B", ";:", 0x3B3Au}, Case{"zz31", "", 0u},
                 Case{"31323334353637", "2143657", 0x34333231u}})
  {
    const THDDInfo info = With_Serial(c.serial);
    EXPECT_EQ(info.SerialNumberText(), c.text) << c.serial;
    EXPECT_EQ(info.SerialNumberInt(), c.value) << c.serial;
  }
}

TEST(DiskId, IdentifyDataDecodes) {
  TIdentifyWords w{};
  w[0] = 0x0040;
  // Word 21 counts the buffer in 512-byte units, so 16 gives 8192; word 1 holds the cylinders.
  w[1] = 16383, w[3] = 16, w[6] = 63, w[21] = 16;
  Put_Ata(w, 27, 20, "ST3500418AS");
  // The serial lives in words 10..19, the revision in 23..26 and the model in 27..46.
  Put_Ata(w, 10, 10, "      5VM1ABCD");
  Put_Ata(w, 23, 4, "CC38");
  w[60] = 0xFFFF, w[61] = 0x0FFF;
  // Drive index 3 gives controller 2 and a slave drive, and index 0 gives controller 1 and a
  // master, which fits index / 2 + 1 and even indexes being masters.
  TDiskInfo d = TDiskInfo::From_Identify(3, w);
  EXPECT_EQ(d.ModelNumber, "ST3500418AS");
  EXPECT_EQ(d.SerialNumber, "      5VM1ABCD") << "leading blanks stay";
  EXPECT_EQ(d.RevisionNumber, "CC38");
  EXPECT_EQ(d.DiskType, dtFixed);
  EXPECT_EQ(d.Controller, 2);
  EXPECT_FALSE(d.Master);
  EXPECT_EQ(d.BufferSize, 8192);
  EXPECT_EQ(d.Cylinders, 16383);
  EXPECT_EQ(d.Sectors, 0x0FFFFFFF) << "28-bit count from words 60..61";
  // 48-bit addressing: words 100..103, and removable wins over fixed.
  w[0] = 0x00C0;
  w[83] = 1u << 10;
  // Bit 10 of word 83 turns on 48-bit counts; words 100..103 are read low word first, giving
  // 0x0001_3A38_6DB0.
  w[100] = 0x6DB0, w[101] = 0x3A38, w[102] = 0x0001, w[103] = 0;
  d = TDiskInfo::From_Identify(0, w);
  EXPECT_EQ(d.Sectors, 0x13A386DB0LL);
  EXPECT_EQ(d.DiskType, dtRemovable);
  EXPECT_TRUE(d.Master);
  EXPECT_EQ(d.Controller, 1);
}

TEST(DiskId, IdeListHoldsTheDrivesThatAnswered) {
  TIdentifyWords answer{};
  Put_Ata(answer, 27, 20, "DISK");
  // The fake reader answers only drives 2 and 6. The returned previous reader is put back at the
  // end, so later tests see the old one.
  auto previous = Set_Identify_Reader([&](int32_t i, TIdentifyWords& w) {
    if (i != 2 && i != 6) return false;
    w = answer;
    return true;
  });
  // The mask selects drives 0, 1, 2 and 6; only 2 and 6 answer, and they are listed in drive
  // order.
  const auto infos = Get_IDE_Disk_Infos(0b01000111);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].Drive, 2);
  EXPECT_EQ(infos[1].Drive, 6);
  EXPECT_EQ(infos[1].ModelNumber, "DISK");
  EXPECT_TRUE(Get_IDE_Disk_Infos(0b00000011).empty());
  Set_Identify_Reader(std::move(previous));
}

}  // namespace rq::test
