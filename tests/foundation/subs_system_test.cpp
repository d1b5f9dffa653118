/*
 * Tests for settings and system queries in Subs.h. Settings are kept in the file named by
 * RAIDQ_SETTINGS, separately for each root key, so the same name under HKEY_LOCAL_MACHINE and
 * HKEY_CURRENT_USER reads back its own value; an unwritable path makes writes return false and
 * reads "". System queries are checked only for format and plausible ranges.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstdio>

#include "foundation/Subs.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

TEST(SubsSettings, RegistryStandInRoundTripsPerRootKey) {
  const test::ScratchDir scratch;
  const fs::path file = scratch / "reg.ini";
  setenv("RAIDQ_SETTINGS", file.c_str(), 1);
  const std::string key = "Software\\Velmora Software\\Raid";
  EXPECT_EQ(Reg_Read_Str(HKEY_LOCAL_MACHINE, key, "Edit_BlockSize"), "");
  EXPECT_TRUE(Reg_Write_Str(HKEY_LOCAL_MACHINE, key, "Edit_BlockSize", "128"));
  EXPECT_TRUE(Reg_Write_Str(HKEY_CURRENT_USER, key, "Edit_BlockSize", "64"));
  EXPECT_EQ(Reg_Read_Str(HKEY_LOCAL_MACHINE, key, "Edit_BlockSize"), "128");
  EXPECT_EQ(Reg_Read_Str(HKEY_CURRENT_USER, key, "Edit_BlockSize"), "64");
  EXPECT_EQ(Reg_Read_Str(HKEY_LOCAL_MACHINE, key, "Other"), "");
  EXPECT_FALSE(Is_WinPE());

  fs::path blocked = file;
  blocked += "/x.ini";  // below a file: cannot be written
  setenv("RAIDQ_SETTINGS", blocked.c_str(), 1);
  EXPECT_FALSE(Reg_Write_Str(HKEY_LOCAL_MACHINE, key, "Edit_BlockSize", "1"));
  EXPECT_EQ(Reg_Read_Str(HKEY_LOCAL_MACHINE, key, "Edit_BlockSize"), "");
  // Unset so later tests do not read this test's file.
  unsetenv("RAIDQ_SETTINGS");
}

TEST(SubsSystem, QueriesAnswerInTheirFormats) {
  const std::string mem = Memory_Status_Str();
  unsigned long long tot = 0, avl = 0, prc = 0;
  int used = 0;
  // %n stores how many characters were consumed, so equality with mem.size() means nothing trails
  // the third field.
  ASSERT_EQ(std::sscanf(mem.c_str(), "%lluMB tot / %lluMB avl / %lluMB prc%n", &tot, &avl, &prc, &used), 3) << mem;
  EXPECT_EQ(static_cast<size_t>(used), mem.size()) << mem;
  EXPECT_GT(tot, 0u);
  EXPECT_LE(avl, tot);
  std::string name = Computer_Name();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  EXPECT_GT(Process_Working_Set(), 0u);
}

}  // namespace
}  // namespace rq
