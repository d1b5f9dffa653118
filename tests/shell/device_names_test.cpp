// An output is refused as a device by what its name is (a block or character device node, also
// through a link, or a name in the kernel's device file system), never by its first letters: a
// memory file system mounted inside /dev (/dev/shm) takes images and virtual images alike. The
// image writer and the virtual-image writer give one answer for every name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/errdef.h"
#include "foundation/segname.h"
#include "foundation/stream64.h"
#include "platform/storage.h"
#include "shell/vimwriter.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

const std::string kDeviceWords = ": it names a device, not a file; a disk is written from the disk page only. "
                                 "Nothing was written.";

// What each writer does with name: "" when it wrote, else the message it refused with.
std::string Image_Answer(const std::string& name) {
  test::ScriptedUi ui;
  try {
    TBigFileStream s(Working_Name(name), fmCreate, kSingleFileSegmentSize, 4096);
    s.Close();
  } catch (const EFCreateError& e) {
    return e.Message();
  }
  std::error_code ec;
  fs::remove(Working_Name(name), ec);
  return "";
}

std::string Vim_Answer(const std::string& member, const std::string& name) {
  try {
    WriteXorVim({member}, name);
  } catch (const EFCreateError& e) {
    return e.Message();
  }
  std::error_code ec;
  fs::remove(name, ec);
  return "";
}

// The first block device node of this machine, or "".
std::string Some_Block_Device() {
  for (const char* p : {"/dev/loop0", "/dev/sda", "/dev/vda", "/dev/nvme0n1", "/dev/ram0"}) {
    struct stat st {};
    if (::stat(p, &st) == 0 && S_ISBLK(st.st_mode)) return p;
  }
  return "";
}

class DeviceNames : public ::testing::Test {
 protected:
  void TearDown() override { Set_Mount_Table(""); }
  // Checks both writers' answers for name: refused with the device words, or written.
  void Expect(const std::string& name, bool refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Image_Answer(name), refused ? "Cannot create file " + name + kDeviceWords : "");
    const std::string vim = Vim_Answer(member, name);
    EXPECT_EQ(vim.find("'" + name + "' is a device, not a file") != std::string::npos ||
                  vim == "Cannot create file " + name + kDeviceWords,
              refused)
        << vim;
    std::error_code ec;
    if (!refused) {
      EXPECT_FALSE(fs::exists(name, ec)) << "left behind";
    }
  }
  test::ScratchDir dir;
  std::string member = dir.Put("m.img", std::vector<uint8_t>(4096, 0x5A));
  std::string tag = "rq-devname-" + std::to_string(::getpid());
};

TEST_F(DeviceNames, AMemoryFileSystemInsideDevTakesBothOutputs) {
  if (!fs::is_directory("/dev/shm") || ::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no writable /dev/shm";
  if (Names_Device("/dev/shm/" + tag)) GTEST_SKIP() << "/dev/shm is no memory file system here";
  Expect("/dev/shm/" + tag + ".img", false);
  Expect("/dev/shm/" + tag + ".vim", false);
}

TEST_F(DeviceNames, DeviceNodesAndTheDeviceFileSystemAreRefusedByBoth) {
  fs::create_symlink("/dev/null", dir / "null.img");
  for (const std::string& name : {std::string("/dev/null"), dir / "null.img"}) Expect(name, true);
  if (const std::string block = Some_Block_Device(); !block.empty()) Expect(block, true);
  if (Names_Device("/dev/" + tag)) {  // /dev is the kernel's device file system here
    fs::create_directory_symlink("/dev", dir / "devices");
    for (const std::string& name : {"/dev/" + tag + ".img", "/dev/" + tag + ".vim", dir / ("devices/" + tag + ".vim")})
      Expect(name, true);
  }
  // A folder the mount table names a device file system, whatever its path.
  struct stat st {};
  ASSERT_EQ(::stat(dir.Path().c_str(), &st), 0);
  std::ofstream(dir / "mountinfo") << "23 1 " << major(st.st_dev) << ":" << minor(st.st_dev) << " / " << dir.Path()
                                   << " rw,relatime - devtmpfs devtmpfs rw,mode=755\n";
  Set_Mount_Table(dir / "mountinfo");
  for (const std::string& name : {dir / "x.img", dir / "x.vim"}) Expect(name, true);
  Set_Mount_Table("");
  for (const std::string& name : {dir / "x.img", dir / "x.vim"}) Expect(name, false);
}

}  // namespace
}  // namespace rq
