// The device catalog over a fake sysfs tree, and its replacement by RAIDQ_DEVICE_MAP.
#include "platform/devcatalog.h"

#include <gtest/gtest.h>

#include "support/fake_sysfs.h"

namespace rq::test {

TEST(DevCatalog, NaturalOrder) {
  struct Case { const char* a; const char* b; bool less; };
  for (Case c : {Case{"sda", "sdb", true}, Case{"sdb", "sda", false}, Case{"nvme2n1", "nvme10n1", true},
                 Case{"nvme0n2", "nvme0n10", true}, Case{"sda", "sda", false}, Case{"sd", "sda", true},
                 Case{"vd01", "vd1", false}, Case{"mmcblk9", "mmcblk10", true}})
    EXPECT_EQ(Natural_Less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(DevCatalog, WholeDisksSkipOtherKindsAndEmptyDevices) {
  FakeSysfs sys;
  for (const char* name : {"sdb", "nvme10n1", "sda", "nvme2n1", "loop0", "ram0", "zram0", "sr0", "fd0", "vda"})
    sys.Disk(name, 2048);
  sys.Disk("sdc", 0);                      // no medium
  sys.Put("block/sdd/removable", "1\n");   // no size file at all
  EXPECT_EQ(Whole_Disk_Names(sys.Root()),
            (std::vector<std::string>{"nvme2n1", "nvme10n1", "sda", "sdb", "vda"}));
  EXPECT_TRUE(Whole_Disk_Names(sys.Root() + "/missing").empty());

  DeviceMapGuard noMap(std::nullopt);
  struct Case { const char* name; const char* path; };
  for (Case c : {Case{"\\\\.\\PHYSICALDRIVE0", "/dev/nvme2n1"}, Case{"\\\\.\\PhysicalDrive2", "/dev/sda"},
                 Case{"physicaldrive4", "/dev/vda"}}) {
    const auto e = Resolve_Device(c.name);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->Path, c.path);
    EXPECT_EQ(e->SysName, std::string(c.path).substr(5));
  }
  for (const char* none : {"\\\\.\\PHYSICALDRIVE5", "\\\\.\\C:", "\\\\.\\PHYSICALDRIVEX", "\\\\.\\PHYSICALDRIVE"})
    EXPECT_FALSE(Resolve_Device(none)) << none;
}

TEST(DevCatalog, DeviceMapReplacesTheCatalog) {
  FakeSysfs sys;
  sys.Disk("sda", 2048);
  sys.Disk("sdm", 2048);
  DeviceMapGuard map("PHYSICALDRIVE1=/tmp/a.img;c:=/tmp/c.img;broken;=x;D:=;\\\\.\\physicaldrive12=/dev/sdm");
  const auto d1 = Resolve_Device("\\\\.\\PHYSICALDRIVE1");
  ASSERT_TRUE(d1);
  EXPECT_EQ(d1->Path, "/tmp/a.img");
  EXPECT_EQ(d1->SysName, "") << "a plain file has no sysfs entry";
  const auto c = Resolve_Device("\\\\.\\C:");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Path, "/tmp/c.img");
  const auto d12 = Resolve_Device("\\\\.\\PhysicalDrive12");
  ASSERT_TRUE(d12);
  EXPECT_EQ(d12->SysName, "sdm");
  EXPECT_FALSE(Resolve_Device("\\\\.\\PHYSICALDRIVE0")) << "the map replaces the sysfs disks";
  EXPECT_FALSE(Resolve_Device("\\\\.\\D:"));
  EXPECT_EQ(Parse_Device_Map("broken;=x;D:=").size(), 0u);
}

}  // namespace rq::test
