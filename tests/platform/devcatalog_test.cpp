// The device catalog over a fake sysfs tree, and its replacement by RAIDQ_DEVICE_MAP.
#include "platform/devcatalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <tuple>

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

// An attached loop device (one with a file behind it) is Linux's disk made from an image: it is
// a disk of the catalog, numbered after every real disk so that theirs stay as they were.
TEST(DevCatalog, AttachedLoopDevicesFollowTheDisks) {
  FakeSysfs sys;
  for (const char* name : {"vda", "sda"}) sys.Disk(name, 2048);
  sys.Loop("loop10", "7:10", "/cases/b.img");
  sys.Loop("loop3", "7:3", "/cases/a.img", 1048576);
  sys.Loop("loop4", "7:4", "/cases/gone.img");
  for (const char* name : {"loop10", "loop3"}) sys.Disk(name, 30720);
  sys.Disk("loop0", 2048);  // no file behind it
  EXPECT_EQ(Whole_Disk_Names(sys.Root()), (std::vector<std::string>{"sda", "vda", "loop3", "loop10"}));
  DeviceMapGuard noMap(std::nullopt);
  const auto e = Resolve_Device("\\\\.\\PHYSICALDRIVE2");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Path, "/dev/loop3");
  EXPECT_EQ(e->SysName, "loop3");
}

// A block device given by its path (or a link to it) is the catalog's disk of its device number;
// a device the catalog does not hold, a character device or a file is no disk.
TEST(DevCatalog, ABlockDevicePathIsTheDiskOfItsNumber) {
  std::string node;
  struct stat st {};
  for (const char* p : {"/dev/loop0", "/dev/loop1", "/dev/sda", "/dev/vda", "/dev/nvme0n1", "/dev/ram0"})
    if (::stat(p, &st) == 0 && S_ISBLK(st.st_mode)) {
      node = p;
      break;
    }
  if (node.empty()) GTEST_SKIP() << "no block device node to name";
  ScratchDir dir;
  std::filesystem::create_symlink(node, dir / "disk");
  const std::string file = dir.Put("a.img", std::vector<uint8_t>(512, 1));
  FakeSysfs sys;
  sys.Disk("sda", 2048);
  sys.Put("block/sda/dev", "250:9\n");
  sys.Disk("sdb", 2048);
  sys.Put("block/sdb/dev", std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + "\n");
  DeviceMapGuard noMap(std::nullopt);
  EXPECT_EQ(Disk_Index_Of_Path(node), 1);
  EXPECT_EQ(Disk_Index_Of_Path(dir / "disk"), 1);
  for (const std::string& none : {std::string("/dev/null"), file, dir.Path(), dir / "missing"})
    EXPECT_FALSE(Disk_Index_Of_Path(none)) << none;
  sys.Put("block/sdb/dev", "250:10\n");
  EXPECT_FALSE(Disk_Index_Of_Path(node)) << "a block device the catalog does not hold";
  DeviceMapGuard map("PHYSICALDRIVE0=" + file + ";PHYSICALDRIVE3=" + dir / "disk");
  EXPECT_EQ(Disk_Index_Of_Path(node), 3);
  DeviceMapGuard other("PHYSICALDRIVE0=" + file);
  EXPECT_FALSE(Disk_Index_Of_Path(node));
}

// A disk keeps its number while it stays attached: a loop device attached later at a lower name
// (losetup takes the lowest free one) comes after the others, and a number a disk left is the
// next newcomer's. What the number names then differs in its identity.
TEST(DevCatalog, ADiskKeepsItsNumberWhileItStaysAttached) {
  FakeSysfs sys;
  sys.Disk("sda", 2048);
  const auto loop = [&](const char* name, const char* dev, const std::string& file) {
    sys.Loop(name, dev, file);
    sys.Disk(name, 30720);
  };
  loop("loop1", "7:1", "/cases/a.img");
  loop("loop2", "7:2", "/cases/b.img");
  DeviceMapGuard noMap(std::nullopt);
  const auto names = [] {
    std::vector<std::string> v;
    for (int n = 0; n < 5; ++n) {
      const auto e = Resolve_Device("\\\\.\\PHYSICALDRIVE" + std::to_string(n));
      v.push_back(e ? e->SysName : "-");
    }
    return v;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"sda", "loop1", "loop2", "-", "-"}));
  const std::string a = Disk_Identity(1);
  EXPECT_EQ(a, "loop|/cases/a.img|0|" + std::to_string(30720 * 512));
  loop("loop0", "7:0", "/cases/c.img");
  EXPECT_EQ(names(), (std::vector<std::string>{"sda", "loop1", "loop2", "loop0", "-"}));
  EXPECT_EQ(Disk_Index_Of_Identity(a), 1);
  EXPECT_EQ(Disk_Index_Of_Identity(Disk_Identity(3)), 3);
  // Detached: its number names nothing, and the disk is found nowhere.
  std::filesystem::remove(std::filesystem::path(sys.Root()) / "block/loop1/loop/backing_file");
  EXPECT_EQ(names(), (std::vector<std::string>{"sda", "-", "loop2", "loop0", "-"}));
  EXPECT_FALSE(Disk_Index_Of_Identity(a));
  EXPECT_EQ(Disk_Identity(1), "");
  // Attached again over another file: the free number, with another identity.
  sys.Put("block/loop1/loop/backing_file", "/cases/d.img\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"sda", "loop1", "loop2", "loop0", "-"}));
  EXPECT_NE(Disk_Identity(1), a);
  EXPECT_FALSE(Disk_Index_Of_Identity(a));
  EXPECT_FALSE(Disk_Index_Of_Identity(""));
}

// What identifies a disk: a loop device's file and offset, another disk's model and serial (or
// WWN), a plain file standing in for a disk its full path; each with its size.
TEST(DevCatalog, IdentityOfEachKindOfDisk) {
  ScratchDir dir;
  const std::string file = std::filesystem::canonical(dir.Put("a.img", std::vector<uint8_t>(1536, 1))).string();
  FakeSysfs sys;
  sys.Disk("sda", 2048);
  sys.Put("block/sda/device/model", "WDC WD40EFRX-68N \n");
  sys.Put("block/sda/device/serial", "WD-123\n");
  sys.Disk("sdb", 4096);
  sys.Put("block/sdb/device/model", "Virtual\n");
  sys.Put("block/sdb/device/wwid", "naa.5000c500\n");
  sys.Disk("vda", 100);
  sys.Put("block/vda/serial", "vs1\n");
  sys.Loop("loop5", "7:5", "/cases/m.img", 1048576);
  sys.Disk("loop5", 64);
  DeviceMapGuard noMap(std::nullopt);
  EXPECT_EQ(Disk_Identity(0), "disk|WDC WD40EFRX-68N|WD-123|1048576");
  EXPECT_EQ(Disk_Identity(1), "disk|Virtual|naa.5000c500|2097152");
  EXPECT_EQ(Disk_Identity(2), "disk||vs1|51200");
  EXPECT_EQ(Disk_Identity(3), "loop|/cases/m.img|1048576|32768");
  EXPECT_EQ(Device_Words({"/dev/loop5", "loop5"}), "/dev/loop5 over '/cases/m.img' from byte 1048576");
  EXPECT_EQ(Identity_Words(Disk_Identity(0)), "disk 'WDC WD40EFRX-68N' serial 'WD-123' (1048576 bytes)");
  sys.Disk("sda", 9223372036854775807LL);  // a size in sectors past any count of bytes: no identity
  EXPECT_EQ(Disk_Identity(0), "");
  sys.Disk("sda", 2048);
  DeviceMapGuard map("PHYSICALDRIVE0=/dev/null/none;PHYSICALDRIVE2=" + dir.Path() + "/./a.img");
  EXPECT_EQ(Disk_Identity(2), "file|" + file + "|1536");
  EXPECT_EQ(Disk_Identity(0), "");
  EXPECT_EQ(Disk_Index_Of_Identity("file|" + file + "|1536"), 2);
  EXPECT_FALSE(Disk_Index_Of_Identity("file|" + file + "|2048"));
}

// A disk without model or serial is known by what the system keeps for it: a device-mapper
// device (an overlay or snapshot of a member) by its name and UUID, an md array by its UUID, a
// network block device by its backend. Two of each kind of one size are told apart, a bar or a
// per cent sign in a name cannot make it pass for another; where the system keeps nothing (an
// nbd device whose client named no backend) the disk is known by its size alone, as before.
TEST(DevCatalog, DisksWithoutModelOrSerialAreKnownByWhatTheSystemKeeps) {
  FakeSysfs sys;
  struct Kind {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string identity, words, device;
  };
  const std::string b = "1048576";
  const Kind kinds[] = {
      {"dm-0", {{"dm/name", "overlay-sda\n"}, {"dm/uuid", "CRYPT-ov-a\n"}}, "dm|overlay-sda|CRYPT-ov-a||" + b,
       "device-mapper device 'overlay-sda' (uuid 'CRYPT-ov-a', " + b + " bytes)", "/dev/dm-0 device-mapper 'overlay-sda'"},
      {"dm-1", {{"dm/name", "snap|x\n"}, {"dm/uuid", "\n"}}, "dm|snap%7Cx|||" + b,
       "device-mapper device 'snap|x' (" + b + " bytes)", "/dev/dm-1 device-mapper 'snap|x'"},
      {"md126", {{"md/uuid", "3c5e9d1a-0b6e-4f2a-9a51-1f0e2d3c4b5a\n"}, {"md/array_state", "clean\n"}},
       "md|3c5e9d1a-0b6e-4f2a-9a51-1f0e2d3c4b5a|" + b,
       "md array uuid '3c5e9d1a-0b6e-4f2a-9a51-1f0e2d3c4b5a' (" + b + " bytes)",
       "/dev/md126 md array uuid '3c5e9d1a-0b6e-4f2a-9a51-1f0e2d3c4b5a'"},
      {"md127", {{"md/uuid", "77aa0c42-61d0-4c8e-8f6b-52a9e4d1c3b0\n"}}, "md|77aa0c42-61d0-4c8e-8f6b-52a9e4d1c3b0|" + b,
       "md array uuid '77aa0c42-61d0-4c8e-8f6b-52a9e4d1c3b0' (" + b + " bytes)",
       "/dev/md127 md array uuid '77aa0c42-61d0-4c8e-8f6b-52a9e4d1c3b0'"},
      {"nbd0", {{"backend", "/vm/disk-a.qcow2\n"}}, "nbd|/vm/disk-a.qcow2|" + b,
       "network block device over '/vm/disk-a.qcow2' (" + b + " bytes)", "/dev/nbd0 over '/vm/disk-a.qcow2'"},
      {"nbd1", {{"backend", "/vm/100%|b.qcow2\n"}}, "nbd|/vm/100%25%7Cb.qcow2|" + b,
       "network block device over '/vm/100%|b.qcow2' (" + b + " bytes)", "/dev/nbd1 over '/vm/100%|b.qcow2'"},
      {"nbd2", {{"backend", "\n"}}, "disk|||" + b, "disk without model or serial (" + b + " bytes)", "/dev/nbd2"},
  };
  for (const Kind& k : kinds) {
    sys.Disk(k.name, 2048);
    for (const auto& [file, text] : k.files) sys.Put("block/" + k.name + "/" + file, text);
  }
  DeviceMapGuard noMap(std::nullopt);
  for (long n = 0; n < static_cast<long>(std::size(kinds)); ++n) {
    const Kind& k = kinds[n];
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Disk_Identity(n), k.identity);
    EXPECT_EQ(Identity_Words(Disk_Identity(n)), k.words);
    EXPECT_EQ(Device_Words({"/dev/" + k.name, k.name}), k.device);
    if (k.identity.rfind("disk|", 0) != 0) {
      EXPECT_EQ(Disk_Index_Of_Identity(k.identity), n) << "no other disk has it";
    }
  }
  // A size alone may be what an overlay was once remembered by: it names none of them.
  EXPECT_EQ(Disk_Indexes_Of_Identity("disk|||" + b), (std::vector<long>{0, 1, 2, 3, 4, 5, 6}));
}

// A remembered identity is matched by a disk of the same identity. "disk|||<bytes>", the
// identity every disk without model and serial was once remembered by, tells only a size: any
// such disk of that size matches it, and where two do, it names no one disk.
TEST(DevCatalog, AnIdentityOfASizeAloneMatchesEachDiskWithoutModelOrSerialOfThatSize) {
  struct Case { const char* stored; const char* now; bool match; };
  for (Case c : {Case{"disk|||1048576", "dm|ov-a|U|1048576", true}, Case{"disk|||1048576", "md|U|1048576", true},
                 Case{"disk|||1048576", "nbd|/vm/a|1048576", true}, Case{"disk|||1048576", "disk|||1048576", true},
                 Case{"disk|||1048576", "dm|ov-a|U|2097152", false}, Case{"disk|||1048576", "nbd|/vm/a|10485760", false},
                 Case{"disk|||1048576", "disk|M||1048576", false}, Case{"disk|||1048576", "disk||S|1048576", false},
                 Case{"disk|||1048576", "loop|/x.img|0|1048576", false},
                 Case{"disk|||1048576", "file|/x.img|1048576", false}, Case{"disk|||1048576", "", false},
                 Case{"disk|||", "nbd|/vm/a|", false}, Case{"dm|ov-a|U|1048576", "dm|ov-a|U|1048576", true},
                 Case{"dm|ov-a|U|1048576", "dm|ov-b|U|1048576", false},
                 Case{"dm|ov-a|U|1048576", "disk|||1048576", false}, Case{"disk|M|S|1048576", "disk|M|S|1048576", true},
                 Case{"disk|M||1048576", "dm|ov-a|U|1048576", false}, Case{"", "", true},
                 Case{"disk|||1048576", "dm|ov-a|U|disk%257CM%257CS%257C1048576|1048576", true},
                 Case{"dm|ov-a|U|1048576", "dm|ov-a|U||1048576", false},
                 Case{"dm|ov-a|U|1048576", "dm|ov-a|U|disk%257CM%257CS%257C1048576|1048576", false},
                 Case{"", "disk|||1048576", false}})
    EXPECT_EQ(Identity_Matches(c.stored, c.now), c.match) << "'" << c.stored << "' / '" << c.now << "'";

  FakeSysfs sys;
  for (const char* name : {"dm-0", "nbd0", "sda"}) sys.Disk(name, 2048);
  sys.Put("block/dm-0/dm/name", "overlay-a\n");
  sys.Put("block/nbd0/backend", "/vm/a.qcow2\n");
  sys.Put("block/sda/device/model", "WDC WD40EFRX-68N\n");
  sys.Disk("vda", 4096);  // another size, no serial
  DeviceMapGuard noMap(std::nullopt);
  EXPECT_EQ(Disk_Indexes_Of_Identity("disk|||1048576"), (std::vector<long>{0, 1}));
  EXPECT_FALSE(Disk_Index_Of_Identity("disk|||1048576")) << "two disks match: it names neither";
  EXPECT_EQ(Disk_Index_Of_Identity("disk|||2097152"), 3);
  std::filesystem::remove_all(std::filesystem::path(sys.Root()) / "block/nbd0");
  EXPECT_EQ(Disk_Index_Of_Identity("disk|||1048576"), 0);
  EXPECT_TRUE(Disk_Indexes_Of_Identity("").empty());
}

// A device-mapper disk is known also by the devices it lies on (a whole disk, a partition of one,
// a loop device, another mapped device): overlays made again under their old names and UUIDs
// over origins that came up the other way round are other disks, and a record of such a disk
// that does not tell what lay beneath it matches none. A bar in a model or serial cannot make
// two disks one identity; what lies beneath that cannot be told (a link to nothing, a loop of
// links) makes no identity rather than a wrong one.
TEST(DevCatalog, ADeviceMapperDiskIsKnownByTheDisksBeneathIt) {
  FakeSysfs sys;
  const auto origin = [&](const std::string& name, const std::string& serial) {
    sys.Disk(name, 2048);
    sys.Put("block/" + name + "/device/model", "WDC WD40\n");
    sys.Put("block/" + name + "/device/serial", serial + "\n");
  };
  origin("sdb", "WD-1");
  origin("sdc", "WD-2");
  sys.Put("block/sdb/sdb1/partition", "1\n");
  sys.Put("block/sdb/sdb1/start", "2048\n");
  sys.Put("block/sdb/sdb1/size", "1024\n");
  sys.Loop("loop0", "7:0", "/cases/cow.img");
  sys.Put("block/loop0/size", "2048\n");
  sys.Dm_Disk("dm-0", 2048, "sdb", "CRYPT-sdb", {"block/sdb", "block/loop0"});
  sys.Dm_Disk("dm-1", 2048, "sdc", "CRYPT-sdc", {"block/sdc", "block/loop0"});
  sys.Dm_Disk("dm-2", 1024, "part", "", {"block/sdb/sdb1"});
  sys.Dm_Disk("dm-3", 2048, "stack", "", {"block/dm-0"});
  DeviceMapGuard noMap(std::nullopt);
  ASSERT_EQ(Catalog_Disk_Names(), (std::vector<std::string>{"dm-0", "dm-1", "dm-2", "dm-3", "sdb", "sdc", "loop0"}));
  EXPECT_EQ(Disk_Identity(0), "dm|sdb|CRYPT-sdb|disk%257CWDC WD40%257CWD-1%257C1048576%7C"
                              "loop%257C/cases/cow.img%257C0%257C1048576|1048576");
  EXPECT_EQ(Identity_Words(Disk_Identity(0)),
            "device-mapper device 'sdb' (uuid 'CRYPT-sdb', 1048576 bytes) over the disk 'WDC WD40' serial 'WD-1' "
            "(1048576 bytes) and loop device over '/cases/cow.img' (offset 0, 1048576 bytes)");
  EXPECT_EQ(Identity_Words(Disk_Identity(2)),
            "device-mapper device 'part' (524288 bytes) over the partition 1 from sector 2048 (524288 bytes) of the "
            "disk 'WDC WD40' serial 'WD-1' (1048576 bytes)");
  EXPECT_EQ(Device_Words({"/dev/dm-3", "dm-3"}),
            "/dev/dm-3 device-mapper 'stack' over the " + Identity_Words(Disk_Identity(0)));
  std::vector<std::string> before;
  for (long n = 0; n < 4; ++n) before.push_back(Disk_Identity(n));
  for (long n = 0; n < 4; ++n) EXPECT_EQ(Disk_Indexes_Of_Identity(before[n]), std::vector<long>{n});
  // Stored before the disks beneath were read: the name is all it tells, and that is made again.
  EXPECT_TRUE(Disk_Indexes_Of_Identity("dm|sdb|CRYPT-sdb|1048576").empty());
  EXPECT_EQ(Identity_Words("dm|sdb|CRYPT-sdb|1048576"),
            "device-mapper device 'sdb' (uuid 'CRYPT-sdb', 1048576 bytes), the disks beneath it not remembered");
  EXPECT_EQ(Disk_Indexes_Of_Identity("disk|||1048576"), (std::vector<long>{0, 1, 3})) << "a size still tells a size";

  // A re-plug: the origins come up the other way round and the overlays are made again under
  // the names and UUIDs they had, over the disks that now have those kernel names.
  sys.Put("block/sdb/device/serial", "WD-2\n");
  sys.Put("block/sdc/device/serial", "WD-1\n");
  for (long n = 0; n < 4; ++n) EXPECT_TRUE(Disk_Indexes_Of_Identity(before[n]).empty()) << n;
  EXPECT_NE(Identity_Words(Disk_Identity(0)).find("serial 'WD-2'"), std::string::npos);

  // A bar in a model or serial stays inside its field.
  for (const auto& [name, model, serial] : {std::tuple{"sdd", "A|B", "C"}, std::tuple{"sde", "A", "B|C"}}) {
    sys.Disk(name, 2048);
    sys.Put(std::string("block/") + name + "/device/model", std::string(model) + "\n");
    sys.Put(std::string("block/") + name + "/device/serial", std::string(serial) + "\n");
  }
  EXPECT_EQ(Device_Identity({"/dev/sdd", "sdd"}), "disk|A%7CB|C|1048576");
  EXPECT_EQ(Device_Identity({"/dev/sde", "sde"}), "disk|A|B%7CC|1048576");
  EXPECT_EQ(Identity_Words(Device_Identity({"/dev/sdd", "sdd"})), "disk 'A|B' serial 'C' (1048576 bytes)");
  EXPECT_EQ(Device_Words({"/dev/sde", "sde"}), "/dev/sde 'A' serial 'B|C'");

  // Beneath that cannot be told: no identity.
  sys.Dm_Disk("dm-4", 2048, "gone", "", {"block/sdx"});
  sys.Dm_Disk("dm-5", 2048, "ring-a", "", {"block/dm-6"});
  sys.Dm_Disk("dm-6", 2048, "ring-b", "", {"block/dm-5"});
  for (const char* name : {"dm-4", "dm-5"}) EXPECT_EQ(Device_Identity({std::string("/dev/") + name, name}), "") << name;
}

}  // namespace rq::test
