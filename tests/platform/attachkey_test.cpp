// One attachment of a disk told from the next: a choice the user made about a disk holds while
// it stays attached, and a disk detached and attached again under its old name is asked about
// afresh.
#include "platform/attachkey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "support/fake_sysfs.h"
#include "support/loop_device.h"
#include "support/scratch_dir.h"

namespace rq::test {
namespace {

// A real loop device over a file keeps its key while attached; detached and attached again over
// the same file (under the same name, as the first free loop device is taken again) it has
// another. Its key is not that of a loop device over another file.
TEST(AttachKey, ALoopDeviceAttachedAgainOverItsFileIsAnotherAttachment) {
  ScratchDir dir;
  const std::string file = dir.Put("m.img", std::vector<uint8_t>(64 * 1024, 7));
  const std::string other = dir.Put("o.img", std::vector<uint8_t>(64 * 1024, 7));
  auto loop = std::make_unique<LoopDevice>(file);
  if (loop->Path.empty()) GTEST_SKIP() << loop->Why;
  const TDeviceEntry entry{loop->Path, std::filesystem::path(loop->Path).filename().string()};
  const std::string first = Attach_Key(entry);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Attach_Key(entry), first);
  const LoopDevice beside(other);
  if (!beside.Path.empty()) {
    EXPECT_NE(Attach_Key({beside.Path, std::filesystem::path(beside.Path).filename().string()}), first);
  }
  loop.reset();
  loop = std::make_unique<LoopDevice>(file);
  ASSERT_FALSE(loop->Path.empty()) << loop->Why;
  EXPECT_NE(Attach_Key({loop->Path, std::filesystem::path(loop->Path).filename().string()}), first);
}

// Where the kernel keeps no sequence number, a device attached anew has a sysfs folder made anew.
// A plain file standing in for a disk is known by its path, device and inode; nothing that
// exists has no key.
TEST(AttachKey, WithoutASequenceNumberTheFolderMadeAnewTellsAnotherAttachment) {
  FakeSysfs sys;
  sys.Disk("vdb", 2048);
  const std::string first = Attach_Key({"/dev/vdb", "vdb"});
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Attach_Key({"/dev/vdb", "vdb"}), first);
  sys.Put("block/vdb/diskseq", "12\n");
  const std::string numbered = Attach_Key({"/dev/vdb", "vdb"});
  EXPECT_NE(numbered, first);
  // Detached: its folder goes (kept aside here, so that the file system cannot give its number
  // to the next folder at once, as the kernel's does not).
  std::filesystem::rename(std::filesystem::path(sys.Root()) / "block" / "vdb", std::filesystem::path(sys.Root()) / "gone");
  sys.Disk("vdb", 2048);
  sys.Put("block/vdb/diskseq", "12\n");
  EXPECT_NE(Attach_Key({"/dev/vdb", "vdb"}), numbered);
  EXPECT_EQ(Attach_Key({"/dev/vdc", "vdc"}), "");

  ScratchDir dir;
  const std::string file = dir.Put("a.img", std::vector<uint8_t>(512, 0));
  EXPECT_NE(Attach_Key({file, ""}), "");
  EXPECT_EQ(Attach_Key({file, ""}), Attach_Key({file, ""}));
  EXPECT_EQ(Attach_Key({dir / "missing.img", ""}), "");
}

}  // namespace
}  // namespace rq::test
