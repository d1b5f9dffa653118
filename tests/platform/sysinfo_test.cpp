/*
 * Checks the memory figures, resident size and host name, and how the temp and documents folders
 * are chosen. Set_Proc_Root points the proc readers at a scratch tree and returns the old root so
 * it can be put back. The folder tests change TMPDIR, HOME and XDG_CONFIG_HOME and restore each
 * one afterwards.
 */
#include "platform/sysinfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/folders.h"
#include "support/scratch_dir.h"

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

TEST(SysInfo, MemoryFiguresComeFromTheProcFiles) {
  const test::ScratchDir scratch;
  const std::string root = scratch.Path();
  std::filesystem::create_directories(root + "/self");
  struct Case {
    const char* meminfo;
    uint64_t total, avail;
  } cases[] = {
      {"MemTotal:       16384000 kB\nMemFree:         1000 kB\nMemAvailable:    8192000 kB\n", 16384000ull * 1024,
       8192000ull * 1024},
      // An old kernel without MemAvailable: free + buffers + cache.
      {"MemTotal: 4096 kB\nMemFree: 1000 kB\nBuffers: 24 kB\nCached: 1000 kB\n", 4096ull * 1024, 2024ull * 1024},
      {"garbage\n", 0, 0},
  };
  const std::string previous = Set_Proc_Root(root);
  for (const Case& c : cases) {
    { std::ofstream(root + "/meminfo") << c.meminfo; }
    const TMemoryFigures m = Memory_Figures();
    EXPECT_EQ(m.TotalPhys, c.total) << c.meminfo;
    EXPECT_EQ(m.AvailPhys, c.avail) << c.meminfo;
  }
  { std::ofstream(root + "/self/status") << "Name:\tx\nVmPeak:\t 900 kB\nVmRSS:\t  5120 kB\n"; }
  // VmRSS is read and VmPeak is ignored: 5120 kB is 5,242,880 bytes.
  EXPECT_EQ(Process_Resident_Bytes(), 5120u * 1024);
  std::filesystem::remove(root + "/self/status");
  EXPECT_EQ(Process_Resident_Bytes(), 0u) << "unreadable: 0";
  Set_Proc_Root(previous);
}

TEST(Folders, TempFolderFollowsTmpdirWhenItIsAFolder) {
  const test::ScratchDir scratch;
  const std::string dir = scratch.Path();
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  // Trailing slashes are dropped from TMPDIR.
  setenv("TMPDIR", (dir + "//").c_str(), 1);
  EXPECT_EQ(Temp_Folder(), dir);
  setenv("TMPDIR", "/nonexistent/folder", 1);
  // A TMPDIR that is not a folder falls back to /tmp.
  EXPECT_EQ(Temp_Folder(), "/tmp");
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  EXPECT_FALSE(Documents_Folder().empty());
}

// A proposal in the documents folder must name a folder that is there: without one, the home
// folder stands in.
TEST(Folders, DocumentsFolderIsTheHomeFolderWhereThereIsNone) {
  const test::ScratchDir home;
  const char* old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  const char* oldDirs = std::getenv("XDG_CONFIG_HOME");
  const std::string savedDirs = oldDirs ? oldDirs : "";
  setenv("HOME", home.Path().c_str(), 1);
  // The config folder is empty, so only the home folder and a Documents folder in it are
  // candidates.
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);  // no user-dirs file names another
  EXPECT_EQ(Documents_Folder(), home.Path());
  std::filesystem::create_directories(home / "Documents");
  // Once Documents exists, it is chosen over home.
  EXPECT_EQ(Documents_Folder(), home / "Documents");
  if (old) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
  if (oldDirs) setenv("XDG_CONFIG_HOME", savedDirs.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace rq
