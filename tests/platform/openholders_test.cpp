#include "platform/openholders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/holder_process.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

// Another process holding the file open is seen: by the lease the kernel refuses, and in the
// process table; once it let go, neither sees anyone.
TEST(OpenHolders, AnotherProcessHoldingTheFileIsSeen) {
  test::ScratchDir dir;
  const std::string file = dir.Put("x.img.incomplete", {1, 2, 3});
  const std::string other = dir.Put("other", {4});
  {
    test::HolderProcess holder(file);
    ASSERT_TRUE(holder.Holding());
    EXPECT_EQ(Other_Holders(file), THolders::Others);
    EXPECT_EQ(Proc_Holders(file), THolders::Others);
    const THolders lease = Lease_Holders(file);
    EXPECT_TRUE(lease == THolders::Others || lease == THolders::Unknown);
    EXPECT_NE(Other_Holders(other), THolders::Others);
  }
  EXPECT_NE(Other_Holders(file), THolders::Others);
  EXPECT_NE(Lease_Holders(file), THolders::Others);
  EXPECT_EQ(dir.Get("x.img.incomplete"), (std::vector<uint8_t>{1, 2, 3}));
}

// The process table as the system lays it out: a process whose descriptor names the file holds
// it; this process's own descriptors do not count; a process whose descriptors cannot be listed
// leaves the answer unknown; a file nobody holds is held by none.
TEST(OpenHolders, TheProcessTableNamesTheHolders) {
  test::ScratchDir dir;
  const std::string file = dir.Put("x.img.incomplete", {1});
  const std::string other = dir.Put("other", {2});
  const std::string proc = dir / "proc";
  const auto fd = [&](const std::string& pid, const std::string& n, const std::string& target) {
    std::filesystem::create_directories(proc + "/" + pid + "/fd");
    std::filesystem::create_symlink(target, proc + "/" + pid + "/fd/" + n);
  };
  fd(std::to_string(::getpid()), "3", file);  // this process: not another holder
  fd("41", "0", other);
  fd("41", "7", dir / "gone");  // a descriptor of a file that no longer exists
  std::filesystem::create_directories(proc + "/self/fd");
  EXPECT_EQ(Proc_Holders(file, proc), THolders::None);
  fd("42", "5", file);
  EXPECT_EQ(Proc_Holders(file, proc), THolders::Others);
  std::filesystem::create_directories(proc + "/43");  // no descriptor list to look at
  std::filesystem::create_symlink("/nonexistent", proc + "/43/fd");
  EXPECT_EQ(Proc_Holders(other, proc), THolders::Others);
  std::filesystem::remove_all(proc + "/41");
  EXPECT_EQ(Proc_Holders(other, proc), THolders::None);  // 43's missing list: as if it ended
  std::filesystem::create_directories(proc + "/44");
  dir.Put("proc/44/fd", {0});  // a list that cannot be read
  EXPECT_EQ(Proc_Holders(other, proc), THolders::Unknown);
  EXPECT_EQ(Proc_Holders(file, proc), THolders::Others);
  EXPECT_EQ(Proc_Holders(dir / "nothing", proc), THolders::Unknown);
}

}  // namespace
}  // namespace rq
