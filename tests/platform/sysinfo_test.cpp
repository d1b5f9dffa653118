#include "platform/sysinfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/folders.h"

namespace rq {
namespace {

TEST(SysInfo, MemoryFiguresAndHostNameAreSane) {
  TMemoryFigures m = Memory_Figures();
  EXPECT_GT(m.TotalPhys, 0u);
  EXPECT_LE(m.AvailPhys, m.TotalPhys);
  uint64_t rss = Process_Resident_Bytes();
  EXPECT_GT(rss, 0u);
  EXPECT_LT(rss, m.TotalPhys);
  EXPECT_FALSE(Host_Name().empty());
}

TEST(Folders, TempFolderFollowsTmpdirWhenItIsAFolder) {
  std::string dir = (std::filesystem::temp_directory_path() / "rq_tmpdir_test").string();
  std::filesystem::create_directories(dir);
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  setenv("TMPDIR", (dir + "//").c_str(), 1);
  EXPECT_EQ(Temp_Folder(), dir);
  setenv("TMPDIR", "/nonexistent/folder", 1);
  EXPECT_EQ(Temp_Folder(), "/tmp");
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(Documents_Folder().empty());
}

}  // namespace
}  // namespace rq
