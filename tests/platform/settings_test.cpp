/*
 * Checks the settings store found at the path in RAIDQ_SETTINGS. Values written under a
 * backslash-separated key read back as the same text, and names or keys that are absent read as
 * absent. A write fails where the folder is a file, and a file past kMaxSettingsFileBytes is
 * neither read nor written. Settings_File_Trusted takes only a root-owned, non-link file that
 * group and others cannot write. The fixture sets the variable before each test and clears it
 * after, so every test starts from an unwritten path in its own scratch folder.
 */
#include "platform/settings.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace rq {
namespace {

namespace fs = std::filesystem;

// Points the store at a fresh file in a private folder for the test's life.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.Path();
    // The "sub" folder is not made here, so the round-trip test's write succeeds only if
    // Settings_Write creates it.
    path_ = (dir_ / "sub" / "settings.ini").string();
    setenv("RAIDQ_SETTINGS", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("RAIDQ_SETTINGS");
  }
  test::ScratchDir scratch_;
  fs::path dir_;
  std::string path_;
};

TEST_F(SettingsFile, ValuesRoundTripAsText) {
  EXPECT_EQ(Settings_File_Path(), path_);
  const std::string key = "Software\\Vendor Name\\Raid";
  // Each value holds something an ini-style file treats specially: a separator, a leading "@",
  // escapes, padding, "=" and ";", a CRLF, multibyte UTF-8, or nothing at all. All of them must
  // come back byte for byte.
  const std::pair<const char*, std::string> rows[] = {
      {"Edit_BlockSize", "16"},
      {"comma", "a, b,c"},
      {"at sign", "@Variant(x)"},
      {"backslash", "C:\\x\\y"},
      {"padded", "  two blanks  "},
      {"equals and semicolon", "a=b;c"},
      {"line break", "one\r\ntwo"},
      {"unicode", "Gr\xC3\xB6\xC3\x9F" "e"},
      {"empty", ""},
  };
  for (const auto& [name, value] : rows) ASSERT_TRUE(Settings_Write(key, name, value)) << name;
  for (const auto& [name, value] : rows) {
    // The "unset" start shows that even the empty value is really written into got.
    std::string got = "unset";
    EXPECT_TRUE(Settings_Read(key, name, got)) << name;
    EXPECT_EQ(got, value) << name;
  }
  // A parent of a written key counts as existing.
  EXPECT_TRUE(Settings_Key_Exists("Software\\Vendor Name"));
  EXPECT_FALSE(Settings_Key_Exists("Software\\Other"));
}

TEST_F(SettingsFile, MissingValuesAndKeysReadAsAbsent) {
  // A failed read must leave the caller's string as it was.
  std::string got = "kept";
  EXPECT_FALSE(Settings_Read("Software\\X", "Nothing", got));
  EXPECT_EQ(got, "kept");
  ASSERT_TRUE(Settings_Write("Software\\X", "A", "1"));
  EXPECT_FALSE(Settings_Read("Software\\X", "B", got));
  EXPECT_FALSE(Settings_Read("Software\\Y", "A", got));
}

TEST_F(SettingsFile, WriteToAnUnwritablePlaceFails) {
  std::string blocker = (dir_ / "file").string();
  { std::FILE* f = std::fopen(blocker.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  std::string bad = blocker + "/settings.ini";  // a folder that is a file
  // This replaces the fixture's path for this test only; TearDown unsets it.
  setenv("RAIDQ_SETTINGS", bad.c_str(), 1);
  EXPECT_FALSE(Settings_Write("Software\\X", "A", "1"));
}

}  // namespace
}  // namespace rq

namespace rq {
namespace {

// A file swollen with keys beyond the cap reads as empty and stays as it is; one at the cap
// still reads and takes writes.
TEST_F(SettingsFile, AFileBeyondTheSizeCapReadsAsEmptyAndIsNotWritten) {
  const std::string key = "Software\\Vendor\\Raid";
  const std::string head = "[Software]\nVendor\\Raid\\Edit_BlockSize=16\n[swollen]\n";
  for (const int64_t size : {kMaxSettingsFileBytes, kMaxSettingsFileBytes + 1}) {
    SCOPED_TRACE(size);
    std::string text = head;
    // Each key line is exactly 10 bytes ("k" plus six digits plus "=x\n"). Lines are added while
    // 16 bytes still fit. For a 64-byte target, a 50-byte text stops the loop, then gets 13 ";"
    // and a newline, reaching exactly 64.
    for (int i = 0; int64_t(text.size()) + 16 <= size; ++i) text += "k" + std::to_string(100000 + i) + "=x\n";
    text.append(size_t(size - int64_t(text.size()) - 1), ';');
    text += "\n";
    ASSERT_EQ(int64_t(text.size()), size);
    fs::create_directories(dir_ / "sub");
    { std::ofstream(path_, std::ios::binary) << text; }
    const bool allowed = size <= kMaxSettingsFileBytes;
    std::string got = "unset";
    EXPECT_EQ(Settings_Read(key, "Edit_BlockSize", got), allowed);
    EXPECT_EQ(got, allowed ? "16" : "unset");
    EXPECT_EQ(Settings_Key_Exists("Software\\Vendor"), allowed);
    got = "unset";
    // The owned read applies the same cap.
    EXPECT_EQ(Settings_Read_Owned(path_, geteuid(), key, "Edit_BlockSize", got), allowed);
    EXPECT_EQ(Settings_Write(key, "Drive1", "a.img"), allowed);
    if (!allowed) {
      // A file over the cap is left at its size, unrewritten.
      EXPECT_EQ(fs::file_size(path_), uintmax_t(size));
    }
  }
}

TEST_F(SettingsFile, OnlyARootOwnedFileNoOneElseWritesIsTrusted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  std::string f = (dir_ / "machine.ini").string();
  // A path with no file yet counts as acceptable.
  EXPECT_TRUE(Settings_File_Trusted(f));  // absent: will be created by root
  { std::FILE* h = std::fopen(f.c_str(), "w"); ASSERT_NE(h, nullptr); std::fclose(h); }
  const struct { mode_t mode; uid_t uid; bool trusted; } rows[] = {
      {0644, 0, true}, {0600, 0, true}, {0664, 0, false}, {0646, 0, false}, {0644, 1234, false},
  };
  for (const auto& r : rows) {
    ASSERT_EQ(chmod(f.c_str(), r.mode), 0);
    ASSERT_EQ(chown(f.c_str(), r.uid, 0), 0);
    EXPECT_EQ(Settings_File_Trusted(f), r.trusted) << std::oct << r.mode << " uid " << std::dec << r.uid;
  }
  std::string link = (dir_ / "link.ini").string();
  ASSERT_EQ(chown(f.c_str(), 0, 0), 0);
  // A link to a root-owned 0644 file is still refused.
  ASSERT_EQ(symlink(f.c_str(), link.c_str()), 0);
  EXPECT_FALSE(Settings_File_Trusted(link));
}

}  // namespace
}  // namespace rq
