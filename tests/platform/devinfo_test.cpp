// Disk identity and bus from a fake sysfs tree.
#include "platform/devinfo.h"

#include <gtest/gtest.h>

#include "support/fake_sysfs.h"

namespace rq::test {

TEST(DevInfo, IdentityTextsKeepTheirPadding) {
  FakeSysfs sys;
  sys.Disk("sda", 2048);
  sys.Put("block/sda/device/vendor", "ATA     \n");
  sys.Put("block/sda/device/model", "Samsung SSD 860 \n");
  sys.Put("block/sda/device/rev", "4B6Q\n");
  // The sda serial comes from this binary page, and the expectation below shows it without the
  // trailing zero bytes.
  sys.Put("block/sda/device/vpd_pg80", std::string("\0\x80\0\x0aS3Z1NB0K\0\0", 14));
  sys.Disk("nvme0n1", 2048);
  sys.Put("block/nvme0n1/device/model", "WD Blue SN570\n");
  sys.Put("block/nvme0n1/device/serial", "  21404F800123\n");
  sys.Disk("vda", 2048);

  const auto sda = Device_Identity("sda");
  ASSERT_TRUE(sda);
  // Trailing spaces in vendor and model survive; only the final newline is removed.
  EXPECT_EQ(sda->VendorId, "ATA     ");
  EXPECT_EQ(sda->ProductId, "Samsung SSD 860 ");
  EXPECT_EQ(sda->ProductRevision, "4B6Q");
  EXPECT_EQ(sda->SerialNumber, "S3Z1NB0K");
  const auto nvme = Device_Identity("nvme0n1");
  ASSERT_TRUE(nvme);
  // Leading spaces of a serial are kept as well.
  EXPECT_EQ(nvme->SerialNumber, "  21404F800123");
  // A missing vendor file leaves the field empty rather than failing the whole identity.
  EXPECT_EQ(nvme->VendorId, "");
  // A disk created without a device folder has no identity at all, and neither does an empty name.
  EXPECT_FALSE(Device_Identity("vda")) << "no device folder";
  EXPECT_FALSE(Device_Identity(""));
}

TEST(DevInfo, UsbByPathAndRemovable) {
  FakeSysfs sys;
  // The bus is judged from where the disk's link points: a path through a usb node gives
  // BusTypeUsb.
  sys.Linked_Disk("sdb", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block", 2048);
  sys.Put("block/sdb/removable", "1\n");
  sys.Linked_Disk("sda", "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block", 2048);
  sys.Put("block/sda/removable", "0\n");
  struct Case { const char* name; uint32_t bus; bool removable; };
  // An ata path is expected to give BusTypeUnknown, and removability follows each disk's removable
  // file.
  for (Case c : {Case{"sdb", BusTypeUsb, true}, Case{"sda", BusTypeUnknown, false}}) {
    const auto info = Query_Bus_Type(c.name);
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->BusType, c.bus) << c.name;
    EXPECT_EQ(info->RemovableMedia, c.removable) << c.name;
  }
  // A name with no sysfs entry gives no result.
  EXPECT_FALSE(Query_Bus_Type("sdz"));
}

}  // namespace rq::test
