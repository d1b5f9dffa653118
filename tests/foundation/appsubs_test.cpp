#include "foundation/appsubs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "foundation/Subs.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

const char* const kKey = "SOFTWARE\\Velmora Software\\Tools";
const char* const kVars[] = {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"};

// A private settings file and program-files variables for the test's life, restored afterwards.
class InstalledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) {
      const char* old = std::getenv(v);
      saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(v);
    }
    setenv("RAIDQ_SETTINGS", (dir_ / "settings.ini").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("RAIDQ_SETTINGS");
    for (size_t i = 0; i < std::size(kVars); ++i)
      saved_[i] ? (void)setenv(kVars[i], saved_[i]->c_str(), 1) : (void)unsetenv(kVars[i]);
  }
  // Creates folder/name (with its folders) and answers its path.
  std::string Install(const std::string& folder, const std::string& name) {
    fs::create_directories(dir_ / folder);
    return dir_.Put(folder + "/" + name, {'M', 'Z'});
  }
  std::string Folder(const std::string& name) { return dir_ / name; }

  test::ScratchDir dir_;
  std::vector<std::optional<std::string>> saved_;
};

struct Lookup {
  bool Found;
  std::string Path, Status;
};

Lookup Find(const std::string& exe = "tool.exe") {
  Lookup r{false, "stale", "stale"};
  r.Found = Find_Installed_Program(r.Path, r.Status, kKey, exe, "Tool Folder");
  return r;
}

TEST_F(InstalledProgram, InstallDirComesFirst) {
  std::string exe = Install("inst", "tool.exe");
  Install("pf/Velmora Software/Tool Folder", "tool.exe");
  setenv("ProgramFiles", Folder("pf").c_str(), 1);
  for (const std::string& dir : {Folder("inst"), Folder("inst") + "/"}) {
    ASSERT_TRUE(Reg_Write_Str(HKEY_LOCAL_MACHINE, kKey, "InstallDir", dir));
    Lookup r = Find();
    EXPECT_TRUE(r.Found) << dir;
    EXPECT_EQ(r.Path, exe);
    EXPECT_EQ(r.Status, "Ok");
  }
}

TEST_F(InstalledProgram, FallsBackToProgramFilesFolders) {
  std::string inPf = Install("pf/Velmora Software/Tool Folder", "tool.exe");
  ASSERT_TRUE(Reg_Write_Str(HKEY_LOCAL_MACHINE, kKey, "InstallDir", Folder("empty")));
  setenv("ProgramFiles", Folder("pf").c_str(), 1);
  Lookup r = Find();
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.Path, inPf);
  EXPECT_EQ(r.Status, "Ok");

  // Nothing anywhere: the last candidate tried, and why.
  r = Find("other.exe");
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Path, Folder("pf") + "/Velmora Software/Tool Folder/other.exe");
  EXPECT_EQ(r.Status, "Program not found");
}

TEST_F(InstalledProgram, FoldersAreSearchedSortedAndOnce) {
  Install("b/Velmora Software/Tool Folder", "tool.exe");
  std::string first = Install("a/Velmora Software/Tool Folder", "tool.exe");
  setenv("ProgramFiles", Folder("b").c_str(), 1);
  setenv("ProgramW6432", (Folder("b") + "/").c_str(), 1);  // the same folder, searched once
  setenv("ProgramFiles(x86)", Folder("a").c_str(), 1);
  Lookup r = Find();
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.Path, first);
  // Without the file, the last candidate is the last folder in sorted order.
  r = Find("none.exe");
  EXPECT_EQ(r.Path, Folder("b") + "/Velmora Software/Tool Folder/none.exe");
}

TEST_F(InstalledProgram, NothingToTryLeavesThePathEmpty) {
  setenv("ProgramFiles", "", 1);  // set but empty, like an unset variable
  setenv("ProgramW6432", "/", 1);
  Lookup r = Find();
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Path, "");
  EXPECT_EQ(r.Status, "Program not found");
}

TEST_F(InstalledProgram, UnreadableSettingsStillSearchProgramFiles) {
  std::string inPf = Install("pf/Velmora Software/Tool Folder", "tool.exe");
  setenv("RAIDQ_SETTINGS", dir_.Path().c_str(), 1);  // a folder: the store cannot be read
  setenv("ProgramFiles", Folder("pf").c_str(), 1);
  Lookup r = Find();
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.Path, inPf);
}

TEST_F(InstalledProgram, AFolderNamedLikeTheExecutableIsNotFound) {
  fs::create_directories(Folder("inst/tool.exe"));
  ASSERT_TRUE(Reg_Write_Str(HKEY_LOCAL_MACHINE, kKey, "InstallDir", Folder("inst")));
  Lookup r = Find();
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Path, Folder("inst") + "/tool.exe");
  EXPECT_EQ(r.Status, "Program not found");
}

}  // namespace
}  // namespace rq
