#include "foundation/appsubs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/Subs.h"
#include "support/program_places.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

const char* const kKey = "SOFTWARE\\Velmora Software\\Tools";

// A private settings file and maker's folder owned by this test's user, restored afterwards.
class InstalledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("RAIDQ_SETTINGS", (dir_ / "settings.ini").c_str(), 1);
    saved_ = test::Use_Maker_Folder(dir_);
  }
  void TearDown() override {
    Set_Program_Lookup_Places(saved_);
    unsetenv("RAIDQ_SETTINGS");
  }
  // Creates folder/name (with its folders) and answers its path.
  std::string Install(const std::string& folder, const std::string& name) {
    return test::Put_Executable(dir_, folder, name);
  }
  std::string Folder(const std::string& name) { return dir_ / name; }
  void Record(const std::string& dir) {
    ASSERT_TRUE(Reg_Write_Str(HKEY_LOCAL_MACHINE, kKey, "InstallDir", dir));
    chmod((dir_ / "settings.ini").c_str(), 0644);
  }

  test::ScratchDir dir_;
  TProgramLookupPlaces saved_;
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
  Install("maker/Tool Folder", "tool.exe");
  for (const std::string& dir : {Folder("inst"), Folder("inst") + "/"}) {
    Record(dir);
    Lookup r = Find();
    EXPECT_TRUE(r.Found) << dir;
    EXPECT_EQ(r.Path, exe);
    EXPECT_EQ(r.Status, "Ok");
  }
}

TEST_F(InstalledProgram, FallsBackToTheMakersFolder) {
  std::string inMaker = Install("maker/Tool Folder", "tool.exe");
  Record(Folder("empty"));
  Lookup r = Find();
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.Path, inMaker);
  EXPECT_EQ(r.Status, "Ok");

  // Nothing anywhere: the last candidate tried, and why.
  r = Find("other.exe");
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Path, Folder("maker") + "/Tool Folder/other.exe");
  EXPECT_EQ(r.Status, "Program not found");
}

TEST_F(InstalledProgram, NothingToTryLeavesThePathEmpty) {
  TProgramLookupPlaces p = Set_Program_Lookup_Places({});
  p.Folders.clear();
  Set_Program_Lookup_Places(p);
  Lookup r = Find();
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Path, "");
  EXPECT_EQ(r.Status, "Program not found");
}

TEST_F(InstalledProgram, UnreadableSettingsStillSearchTheMakersFolder) {
  std::string inMaker = Install("maker/Tool Folder", "tool.exe");
  setenv("RAIDQ_SETTINGS", dir_.Path().c_str(), 1);  // a folder: the store cannot be read
  Lookup r = Find();
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(r.Path, inMaker);
}

TEST_F(InstalledProgram, AFolderNamedLikeTheExecutableIsNotFound) {
  fs::create_directories(Folder("inst/tool.exe"));
  Record(Folder("inst"));
  Lookup r = Find();
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Path, Folder("maker") + "/Tool Folder/tool.exe");  // the last candidate tried
  EXPECT_EQ(r.Status, "Program not found");
}

// The program may run as root: a record anyone else could have written is not read, and an
// executable anyone else could have replaced is not started.
TEST_F(InstalledProgram, OnlyWhatTheTrustedOwnerAloneCouldWriteCounts) {
  std::string exe = Install("inst", "tool.exe");
  Record(Folder("inst"));
  ASSERT_TRUE(Find().Found);
  const std::string store = dir_ / "settings.ini";
  for (mode_t mode : {0664, 0646}) {
    chmod(store.c_str(), mode);
    EXPECT_FALSE(Find().Found) << std::oct << mode;
  }
  chmod(store.c_str(), 0644);
  for (mode_t mode : {0775, 0757}) {
    chmod(exe.c_str(), mode);
    Lookup r = Find();
    EXPECT_FALSE(r.Found) << std::oct << mode;
    EXPECT_EQ(r.Path, Folder("maker") + "/Tool Folder/tool.exe");  // passed over for the next place
  }
  chmod(exe.c_str(), 0755);
  ASSERT_TRUE(Find().Found);
  // Owned by someone else: neither the record nor the executable counts.
  TProgramLookupPlaces p = Set_Program_Lookup_Places({});
  TProgramLookupPlaces other = p;
  other.TrustedOwner = p.TrustedOwner + 1;
  Set_Program_Lookup_Places(other);
  EXPECT_FALSE(Find().Found);
  Set_Program_Lookup_Places(p);
  // A link in place of the store is not read.
  fs::rename(store, dir_ / "real.ini");
  fs::create_symlink(dir_ / "real.ini", store);
  EXPECT_FALSE(Find().Found);
}

}  // namespace
}  // namespace rq
