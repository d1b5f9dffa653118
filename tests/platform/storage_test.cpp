// Where the data of devices and files lies, from a fake sysfs tree: a write reaches what is read
// through another name of the same device, through the disk or partition a file lies on and
// through the loop device over a file, and nothing else.
#include "platform/storage.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

#include "platform/evidence.h"
#include "support/fake_sysfs.h"

namespace rq::test {
namespace {

namespace fs = std::filesystem;

std::string Dev_Text(uint64_t dev) {
  return std::to_string(major(static_cast<dev_t>(dev))) + ":" + std::to_string(minor(static_cast<dev_t>(dev)));
}

// Member files in a scratch folder; the fake sysfs says their file system is partition rqdisk1
// of the disk rqdisk, and lays loop devices, an unrelated disk and a mapped device beside it.
struct StorageWorld {
  StorageWorld() {
    m1 = dir.Put("m1.img", {1});
    other = dir.Put("other.img", {2});
    fs::create_hard_link(m1, dir / "m1-hard.img");
    fs::create_symlink("/dev/null", dir / "null-alias");
    const std::string fsDev = Dev_Text(File_Identity(m1)->Dev);
    // Numbers of our own, apart from the real one the scratch folder lies on.
    const auto num = [&](int minor) {
      std::string d = "250:" + std::to_string(minor);
      return d == fsDev ? "249:" + std::to_string(minor) : d;
    };
    sys.Block_Device("rqdisk", num(0));
    sys.Partition("rqdisk", "rqdisk1", fsDev);
    sys.Partition("rqdisk", "rqdisk2", num(2));
    sys.Block_Device("rqother", num(16));
    sys.Loop("rqloop0", num(100), dir / "m1-hard.img");  // over the member, by its other name
    sys.Loop("rqloop1", num(101), other);
    sys.Mapped("rqdm0", num(200), {"block/rqdisk/rqdisk2"});
  }
  ScratchDir dir;
  FakeSysfs sys;
  std::string m1, other;
};

TEST(Storage, AWriteReachesWhatIsReadByIdentityNeverByName) {
  StorageWorld w;
  struct Case {
    std::string written, read;
    bool reaches;
    const char* why;
  };
  const Case cases[] = {
      {"/dev/rqdisk", w.m1, true, "the disk the member image lies on"},
      {"/dev/rqdisk1", w.m1, true, "the partition the member image lies on"},
      {"/dev/rqloop0", w.m1, true, "a loop device over the member file (by a hard link)"},
      {"/dev/rqloop0", "/dev/rqloop0", true, "one device under two drive names"},
      {w.dir / "null-alias", "/dev/null", true, "one device node by a link"},
      {w.m1, "/dev/rqloop0", true, "the file behind the loop device being read"},
      {w.dir / "m1-hard.img", w.m1, true, "one file by a hard link"},
      {"/dev/rqdisk1", "/dev/rqdisk", true, "a partition of the disk being read"},
      {"/dev/rqdisk", "/dev/rqdm0", true, "the disk under the mapped device being read"},
      {"/dev/rqdisk2", w.m1, false, "another partition of the same disk"},
      {"/dev/rqloop1", w.m1, false, "a loop device over another file of the folder"},
      {"/dev/rqother", w.m1, false, "an unrelated disk"},
      {"/dev/rqdm0", w.m1, false, "a mapped device over the other partition"},
      {w.other, "/dev/rqdisk", false, "a new file on a disk being read: the file system keeps it apart"},
      {"/dev/rqnothing", w.m1, false, "a device sysfs does not know"},
  };
  for (const Case& c : cases) {
    TStorageMap map;
    const auto written = map.Places(c.written), read = map.Places(c.read);
    EXPECT_EQ(Write_Reaches(written, read), c.reaches) << c.why;
  }
  EXPECT_EQ(Storage_Identity("/dev/rqdisk1"), (TFileIdentity{File_Identity(w.m1)->Dev, 0, true}));
  EXPECT_FALSE(Storage_Identity("/dev/rqnothing"));
}

// A file written changes the device of its file system too: it reaches what is read through
// that device, the disk under it or a device it is stacked on, never another partition, another
// disk or another file of the file system.
TEST(Storage, AFileWrittenReachesTheDevicesItsFileSystemLiesOn) {
  StorageWorld w;
  struct Case {
    std::string read;
    bool reaches;
    const char* why;
  };
  const Case cases[] = {
      {"/dev/rqdisk", true, "the disk the file system's partition lies on"},
      {"/dev/rqdisk1", true, "the file system's own partition"},
      {"/dev/rqdisk2", false, "another partition of the same disk"},
      {"/dev/rqdm0", false, "a mapped device over the other partition"},
      {"/dev/rqother", false, "an unrelated disk"},
      {"/dev/rqloop0", false, "a loop device over another file of the file system"},
      {w.m1, false, "another file of the file system"},
  };
  // A new file in a folder that does not exist yet lies where its nearest folder lies.
  for (const std::string& dest : {w.dir / "new.img", w.dir / "sub/deeper/new.img", w.m1}) {
    for (const Case& c : cases) {
      TStorageMap map;
      EXPECT_EQ(Write_Reaches(map.File_System_Places(dest), map.Places(c.read)), c.reaches) << dest << ": " << c.why;
    }
  }
}

// A file system of a number sysfs does not know (btrfs, say) lies on the device the mount table
// names as its source; a file system on a loop device lies on the file behind it.
TEST(Storage, TheFileSystemsDeviceComesFromTheMountTableOrTheLoopDevice) {
  ScratchDir dir, elsewhere;
  const std::string fsDev = Dev_Text(File_Identity(dir.Path())->Dev);
  const std::string member = elsewhere.Put("member.img", {7});
  {
    FakeSysfs sys;
    sys.Block_Device("rqbtr", fsDev == "250:0" ? "249:0" : "250:0");
    sys.Partition("rqbtr", "rqbtr1", fsDev == "250:1" ? "249:1" : "250:1");
    const std::string table = dir.Put("mountinfo", {});
    std::ofstream(table) << "21 1 0:19 / /proc rw - proc proc rw\n"
                         << "40 1 " << fsDev << " / " << dir.Path() << " rw shared:1 - btrfs /dev/rqbtr1 rw\n";
    Set_Mount_Table(table);
    TStorageMap map;
    EXPECT_EQ(File_System_Device(dir / "x.img"), Storage_Identity("/dev/rqbtr1"));
    EXPECT_TRUE(Write_Reaches(map.File_System_Places(dir / "x.img"), map.Places("/dev/rqbtr")));
    Set_Mount_Table(dir / "missing");
    EXPECT_EQ(File_System_Device(dir / "x.img"), (TFileIdentity{File_Identity(dir.Path())->Dev, 0, true}));
    Set_Mount_Table("");
  }
  FakeSysfs sys;
  sys.Loop("rqloop5", fsDev, member);
  TStorageMap map;
  EXPECT_TRUE(Write_Reaches(map.File_System_Places(dir / "x.img"), map.Places(member)));
  EXPECT_TRUE(Write_Reaches(map.File_System_Places(dir / "x.img"), map.Places("/dev/rqloop5")));
}

TEST(Storage, ABrokenTreeEndsTheWalk) {
  FakeSysfs sys;
  sys.Block_Device("rqa", "250:1");
  sys.Mapped("rqb", "250:2", {"block/rqa"});
  sys.Put("block/rqa/slaves/.keep", "");  // not a device
  fs::create_directory_symlink(sys.Root() + "/block/rqb", sys.Root() + "/block/rqa/slaves/rqb");  // a cycle
  sys.Put("block/rqc/dev", "99999999999:1\n");
  fs::create_directory_symlink(sys.Root() + "/block/rqc", sys.Root() + "/block/rqb/slaves/rqc");
  TStorageMap map;
  const auto places = map.Places("/dev/rqb");
  EXPECT_EQ(places.size(), 2u);  // rqb and rqa, once each
  EXPECT_TRUE(Write_Reaches(map.Places("/dev/rqa"), places));
}

TEST(Storage, EvidenceIsFoundThroughTheLoopDeviceOverIt) {
  StorageWorld w;
  int owner = 0;
  Register_Evidence(&owner, "/dev/rqloop0", "the drive being imaged");
  const auto hit = Find_Evidence(w.m1);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->Path, "/dev/rqloop0");
  EXPECT_TRUE(hit->Identity.Device);
  EXPECT_FALSE(Find_Evidence(w.other));
  Unregister_Evidence(&owner);
  EXPECT_FALSE(Find_Evidence(w.m1));
}

}  // namespace
}  // namespace rq::test
