/*
 * Tests for the file, path, memory and allocation helpers in Subs.h. The TempDir fixture gives
 * each test a fresh ScratchDir and P builds names inside it. Cases cover numbered unique names
 * that refuse to follow symlinks, name sanitising and device names, splitting and pixel-width
 * shortening of paths, glob listing and sizes, the temp file and the "log" file in the current
 * folder, and byte compare, search, swap and page-aligned allocation.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "platform/textmeasure.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.Path();
  }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  static void Touch(const std::string& p, const std::string& content = "") { std::ofstream(p) << content; }
  test::ScratchDir scratch_;
  fs::path dir_;
};

// A counter from 1 goes before the extension and the file is created with mode 0600, so the second
// call finds log1 taken and returns log2; a missing folder gives "".
TEST_F(TempDir, UniqueFileNameCountsFromOneAndCreatesTheFile) {
  std::string first = Unique_File_Name(P("log.txt"));
  EXPECT_EQ(first, P("log1.txt"));
  ASSERT_TRUE(fs::exists(first));
  struct stat st {};
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Unique_File_Name(P("log.txt")), P("log2.txt"));
  EXPECT_EQ(Unique_File_Name(P("noext")), P("noext1"));
  EXPECT_EQ(Unique_File_Name(P("missing/log.txt")), "");
}

// Both a link to an existing file and a dangling link count as taken, so the answer is log3; the
// target keeps its content and "nowhere" is never created.
TEST_F(TempDir, UniqueFileNameSkipsAPlantedSymlink) {
  std::string target = P("victim");
  Touch(target, "precious");
  fs::create_symlink(target, P("log1.txt"));
  fs::create_symlink(P("nowhere"), P("log2.txt"));  // a dangling link must not be followed either
  EXPECT_EQ(Unique_File_Name(P("log.txt")), P("log3.txt"));
  EXPECT_FALSE(fs::exists(P("nowhere")));
  std::ifstream in(target);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "precious");
}

TEST(SubsFiles, SafeAndReservedNames) {
  const std::pair<const char*, const char*> rows[] = {
      {"a:b?.txt", "a_b_.txt"}, {"lpt1", "lpt1_"}, {"COM10", "COM10"}, {"con", "con_"},
      {"con.txt", "con.txt"},   {"a\tb|c", "a_b_c"}, {"x/y\\z*\"<>", "x_y_z____"}, {"Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e"},
  };
  for (const auto& [name, want] : rows) EXPECT_EQ(Safe_File_Name(name), want) << name;
  EXPECT_TRUE(Is_Reserved_Device_Name("Com9"));
  EXPECT_FALSE(Is_Reserved_Device_Name("COM0"));
  EXPECT_FALSE(Is_Reserved_Device_Name("AUXX"));
}

TEST(SubsFiles, SplittingPaths) {
  const struct { const char* path; const char* folder; const char* name; const char* ext; } rows[] = {
      {"/a/b/file.txt", "/a/b/", "file", ".txt"},
      {"file", "", "file", ""},
      {"/a.b/file", "/a.b/", "", ".b/file"},  // the last "." decides, even in a folder name
      {"/a/b.tar.gz", "/a/", "b.tar", ".gz"},
  };
  // Folder keeps its trailing '/', ext keeps its dot.
  for (const auto& r : rows) {
    std::string folder, name, ext;
    Split_File_Name(r.path, folder, name, ext);
    EXPECT_EQ(folder, r.folder) << r.path;
    EXPECT_EQ(name, r.name) << r.path;
    EXPECT_EQ(ext, r.ext) << r.path;
  }
  using V = std::vector<std::string>;
  // The root "/" stays as the first element, while empty parts from doubled or trailing slashes
  // are dropped.
  EXPECT_EQ(Split_Path_Folders("/home/u/f.txt"), (V{"/", "home", "u", "f.txt"}));
  EXPECT_EQ(Split_Path_Folders("rel//x/"), (V{"rel", "x"}));
  std::string p = "/tmp";
  Add_Backslash(p);
  EXPECT_EQ(p, "/tmp/");
  Add_Backslash(p);
  EXPECT_EQ(p, "/tmp/");
  std::string empty;
  Add_Backslash(empty);
  EXPECT_EQ(empty, "");
}

// Rows narrow in 7-pixel steps: middle folders give way to "..." first, both ends are kept as long
// as possible, and the file name alone is the last resort.
TEST(SubsFiles, ShortenPathKeepsBothEnds) {
  // Default measurer: 7 pixels per character.
  const std::string path = "/home/user/projects/raid/images/file.img";  // 40 characters
  const struct { int width; const char* want; } rows[] = {
      {1000, "/home/user/projects/raid/images/file.img"},
      {40 * 7, "/home/user/.../raid/images/file.img"},  // the whole path no longer fits
      {30 * 7, "/home/.../images/file.img"},
      {20 * 7, "/.../file.img"},
      {5 * 7, "file.img"},  // nothing fits: the file name alone
  };
  for (const auto& r : rows) EXPECT_EQ(Shorten_Path("Arial", 9, path, r.width), r.want) << r.width;
  EXPECT_EQ(Shorten_Path("Arial", 9, "", 100), "");
  // For four items the steps 0..3 map to 2, 1, 3, 0: the middle first, then alternating outward.
  EXPECT_EQ(Middle_Out_Index(4, 3), 0);
  EXPECT_EQ(Middle_Out_Index(4, 2), 3);
  EXPECT_EQ(Middle_Out_Index(4, 1), 1);
  EXPECT_EQ(Middle_Out_Index(4, 0), 2);
}

TEST_F(TempDir, ListingAndSizes) {
  Touch(P("a.img"), "12345");
  Touch(P("b.IMG"));
  Touch(P(".hidden.img"));
  // Matching is case-sensitive (b.IMG is left out) and includes dot-files; the list is sorted
  // because no order is promised.
  std::vector<std::string> found = List_Files(P("*.img"));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{P(".hidden.img"), P("a.img")}));  // case counts
  EXPECT_TRUE(List_Files(P("*.none")).empty());
  // A missing file and an invalid descriptor both give size 0.
  EXPECT_EQ(File_Size_By_Name(P("a.img")), 5);
  EXPECT_EQ(File_Size_By_Name(P("none")), 0);
  int fd = open(P("a.img").c_str(), O_RDONLY);
  EXPECT_EQ(Handle_File_Size(fd), 5);
  close(fd);
  EXPECT_EQ(Handle_File_Size(-1), 0);
}

TEST_F(TempDir, TempFileAndLogFile) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  // TMPDIR is changed only around the call and then restored or unset, so the rest of the process
  // sees the original environment.
  setenv("TMPDIR", dir_.c_str(), 1);
  std::string t = Temp_File_Name();
  if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
  EXPECT_EQ(fs::path(t).parent_path(), dir_);
  EXPECT_EQ(fs::path(t).filename().string().substr(0, 1), "$");
  EXPECT_EQ(fs::file_size(t), 0u);

  fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  // Each call appends one line with CRLF to "log" in the current folder, hence the switch into
  // dir_ and back.
  Append_To_Log_File("one");
  Append_To_Log_File("two");
  fs::current_path(cwd);
  std::ifstream in(P("log"), std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "one\r\ntwo\r\n");

  fs::remove(P("log"));
  fs::create_symlink(P("victim"), P("log"));
  fs::current_path(dir_);
  // With "log" a symlink the call throws EInOutError and the target is never created.
  EXPECT_THROW(Append_To_Log_File("x"), EInOutError);  // never written through a link
  fs::current_path(cwd);
  EXPECT_FALSE(fs::exists(P("victim")));
}

TEST(SubsMemory, CompareFindSwap) {
  const uint8_t a[] = {0x01, 0xFF, 0x00, 0x00, 0x07};
  const uint8_t b[] = {0x02, 0x00, 0x00, 0x00, 0x07};
  // Bytes compare in order from the first: a[0] = 1 < b[0] = 2 gives -1, whatever a[1] = 0xFF
  // holds.
  EXPECT_EQ(Compare_Memory(a, b, 5), -1);  // a little-endian word compare would answer 1
  EXPECT_EQ(Compare_Memory(b, a, 5), 1);
  EXPECT_EQ(Compare_Memory(a, a, 5), 0);
  EXPECT_EQ(Compare_Memory(a, b, 0), 0);
  EXPECT_EQ(Same_Memory(a + 2, b + 2, 3), 0);
  const DynByteArray buf = {1, 2, 3, 1, 2, 3};
  // A negative start acts as 0; a match must fit the buffer ({2, 3} from 5 in six bytes does not);
  // an empty pattern, an empty buffer or one shorter than the pattern gives -1.
  const struct { DynByteArray pattern; int64_t start, want; } rows[] = {
      {{1, 2}, 0, 0}, {{1, 2}, 1, 3}, {{1, 2}, -5, 0}, {{2, 3}, 4, 4}, {{2, 3}, 5, -1}, {{}, 0, -1}, {{9}, 0, -1},
      {{1, 2, 3, 1, 2, 3, 1}, 0, -1},
  };
  for (const auto& r : rows) EXPECT_EQ(Find_Bytes(r.pattern, buf, r.start), r.want) << r.start;
  EXPECT_EQ(Find_Bytes({1}, {}, 0), -1);
  uint8_t x[3] = {1, 2, 3}, y[3] = {7, 8, 9};
  Swap_Memory(x, y, 3);
  EXPECT_EQ(x[0], 7);
  EXPECT_EQ(y[2], 3);
  Swap_Memory(x, y, 0);
  EXPECT_EQ(x[0], 7);
  uint8_t raw[7] = {};
  // Written at an odd address low byte first: -2 puts 0xFE in raw[1].
  Put_Int32(raw + 1, -2);  // unaligned
  EXPECT_EQ(Get_Int32(raw + 1), -2);
  EXPECT_EQ(raw[1], 0xFE);
  void* p = nullptr;
  // 0x11000 bytes come back aligned to 4096, and the last byte, 0x10FFF, reads as 0.
  ASSERT_NE(Alloc_Virtual(p, 0x11000), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
  EXPECT_EQ(static_cast<uint8_t*>(p)[0x10FFF], 0);
  Free_Virtual(p);
}

}  // namespace
}  // namespace rq
