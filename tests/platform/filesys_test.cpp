#include "platform/filesys.h"
#include "platform/renames.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "support/faulty_fs.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

TEST(FileSystem, CreateWriteSeekReadTruncate) {
  test::ScratchDir dir;
  FileSystem& fs = Fs();
  std::string p = dir / "a.bin";
  int h = fs.Create(p);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fs.Size(h), 0);
  const uint8_t data[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(fs.Write(h, data, 6), 6);
  int64_t far = (int64_t{1} << 32) + 10;  // beyond 32 bits: a sparse file
  EXPECT_EQ(fs.Write_At(h, data, 2, far), 2);
  EXPECT_EQ(fs.Size(h), far + 2);
  EXPECT_EQ(fs.Seek(h, 2, fsFromBeginning), 2);
  EXPECT_EQ(fs.Seek(h, 1, fsFromCurrent), 3);
  uint8_t back[8] = {};
  EXPECT_EQ(fs.Read(h, back, 8), 8);  // 4 5 6 and zeros of the gap
  EXPECT_EQ(back[0], 4);
  EXPECT_EQ(back[3], 0);
  EXPECT_EQ(fs.Read_At(h, back, 8, far), 2);  // the end of the file shortens a read
  EXPECT_EQ(back[1], 2);
  EXPECT_EQ(fs.Seek(h, 0, 7), -1);
  EXPECT_EQ(fs.Last_Error(), 87u);
  EXPECT_TRUE(fs.Truncate(h, 4));
  EXPECT_EQ(fs.Seek(h, 0, fsFromEnd), 4);
  EXPECT_TRUE(fs.Sync(h));
  EXPECT_TRUE(fs.Close(h));
  EXPECT_TRUE(fs.File_Exists(p));
  EXPECT_TRUE(fs.Delete(p));
  EXPECT_FALSE(fs.File_Exists(p));
}

// Create makes a new file only: whatever holds the name (a file, a folder, a link to a file, a
// dangling link) stays as it was, and nothing is created where a link points.
TEST(FileSystem, CreateNeverReplacesOrFollowsWhatHoldsTheName) {
  test::ScratchDir dir;
  const std::vector<uint8_t> old = {9, 9, 9, 9};
  const std::string file = dir.Put("file", old), target = dir.Put("target", old);
  std::filesystem::create_directory(dir / "folder");
  std::filesystem::create_symlink(target, dir / "link");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  for (const std::string& name : {file, dir / "folder", dir / "link", dir / "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Fs().Create(name), -1);
    EXPECT_EQ(Fs().Last_Error(), 80u);  // the file exists
  }
  EXPECT_EQ(dir.Get("file"), old);
  EXPECT_EQ(dir.Get("target"), old);
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling"));
  // A rename that must not replace leaves a name that is held alone; a free one is taken.
  const int h = Fs().Create(dir / "new");
  ASSERT_GE(h, 0);
  uint64_t dev = 0, ino = 0;
  ASSERT_TRUE(Fs().Handle_Identity(h, dev, ino));
  EXPECT_TRUE(Fs().Close(h));
  for (const std::string& held : {file, dir / "dangling"}) {
    EXPECT_FALSE(Fs().Rename_No_Replace(dir / "new", held)) << held;
    EXPECT_EQ(Fs().Last_Error(), 80u);
  }
  EXPECT_EQ(dir.Get("file"), old);
  ASSERT_TRUE(Fs().Rename_No_Replace(dir / "new", dir / "free"));
  struct stat st;
  ASSERT_EQ(::lstat((dir / "free").c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, ino);
  EXPECT_EQ(uint64_t(st.st_dev), dev);
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

// A file system with neither the no-replace rename nor hard links (some shared-folder and
// user-space ones answer EINVAL or EPERM to both): a free name is still taken, a held one (a file,
// a dangling link) still refused with EEXIST and left as it is; a real failure of the first call
// (the file gone) tries nothing else.
TEST(FileSystem, ARenameThatNeverReplacesWorksWithoutItsTwoCalls) {
  for (const int lacking : {EINVAL, EPERM}) {
    SCOPED_TRACE(lacking);
    test::ScratchDir dir;
    TRenameCalls calls = System_Rename_Calls();
    calls.Rename_No_Replace = calls.Link = [lacking](const char*, const char*) {
      errno = lacking;
      return -1;
    };
    const std::vector<uint8_t> old = {9, 9}, mine = {1, 2, 3};
    dir.Put("held", old);
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
    dir.Put("mine", mine);
    for (const char* held : {"held", "dangling"}) {
      errno = 0;
      EXPECT_FALSE(Rename_Without_Replacing(calls, dir / "mine", dir / held)) << held;
      EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(dir.Get("held"), old);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling"));
    ASSERT_TRUE(Rename_Without_Replacing(calls, dir / "mine", dir / "free"));
    EXPECT_EQ(dir.Get("free"), mine);
    EXPECT_FALSE(dir.Exists("mine"));
    int called = 0;
    calls.Link = [&called](const char*, const char*) { return ++called, -1; };
    calls.Rename_No_Replace = [](const char*, const char*) { return errno = ENOENT, -1; };
    EXPECT_FALSE(Rename_Without_Replacing(calls, dir / "gone", dir / "other"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(called, 0);
  }
}

// A user-space file system whose link() answers EROFS (the default of common libraries for calls
// they lack) while it took the files being renamed has no hard links: the name is still taken by
// a plain rename after it was seen free, and a held one is still refused. A truly read-only one
// refuses that rename too.
TEST(FileSystem, ALinkRefusedAsReadOnlyCountsAsNoHardLinks) {
  test::ScratchDir dir;
  TRenameCalls calls = System_Rename_Calls();
  calls.Rename_No_Replace = [](const char*, const char*) { return errno = EINVAL, -1; };
  calls.Link = [](const char*, const char*) { return errno = EROFS, -1; };
  dir.Put("mine", {1, 2});
  dir.Put("held", {9});
  errno = 0;
  EXPECT_FALSE(Rename_Without_Replacing(calls, dir / "mine", dir / "held"));
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(Rename_Without_Replacing(calls, dir / "mine", dir / "free"));
  EXPECT_EQ(dir.Get("free"), std::vector<uint8_t>({1, 2}));
  calls.Rename = [](const char*, const char*) { return errno = EROFS, -1; };
  EXPECT_FALSE(Rename_Without_Replacing(calls, dir / "free", dir / "other"));
  EXPECT_EQ(errno, EROFS);
}

// A private creation makes this thread's Create outputs the owner's alone, whatever the mask, and
// only them: a file another thread creates meanwhile, or other code on this thread (a question's
// event loop runs inside the scope), keeps the mode the process's mask gives it.
TEST(FileSystem, PrivateCreationTouchesOnlyThisThreadsCreate) {
  test::ScratchDir dir;
  const mode_t oldMask = ::umask(022);
  {
    const TPrivateCreationScope privately;
    const int h = Fs().Create(dir / "own");
    ASSERT_GE(h, 0);
    Fs().Close(h);
    for (const char* name : {"other thread", "other code"}) {
      const std::string path = dir / name;
      const auto make = [&] { ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)); };
      if (name[6] == 't') std::thread(make).join();
      else make();
    }
  }
  const int h = Fs().Create(dir / "after");
  ASSERT_GE(h, 0);
  Fs().Close(h);
  EXPECT_EQ(::umask(oldMask), 022u);
  using std::filesystem::perms;
  const perms shared = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  EXPECT_EQ(std::filesystem::status(dir / "own").permissions(), perms::owner_read | perms::owner_write);
  for (const char* name : {"other thread", "other code", "after"})
    EXPECT_EQ(std::filesystem::status(dir / name).permissions(), shared) << name;
}

TEST(FileSystem, FailuresGiveWindowsNumbers) {
  test::ScratchDir dir;
  FileSystem& fs = Fs();
  EXPECT_EQ(fs.Open(dir / "missing", fmOpenRead), -1);
  EXPECT_EQ(fs.Last_Error(), 2u);
  EXPECT_FALSE(fs.Last_Error_Text().empty());
  EXPECT_EQ(fs.Open(dir / "no/such/file", fmOpenRead), -1);
  EXPECT_EQ(fs.Last_Error(), 2u);
  EXPECT_FALSE(fs.Delete(dir / "missing"));
  EXPECT_EQ(fs.Last_Error(), 2u);
  std::string p = dir.Put("r.bin", {1});
  int h = fs.Open(p, fmOpenRead | fmShareDenyNone);
  ASSERT_GE(h, 0);
  uint8_t b = 0;
  EXPECT_EQ(fs.Write(h, &b, 1), -1);  // read access only
  EXPECT_EQ(fs.Last_Error(), 6u);
  fs.Close(h);
  EXPECT_EQ(fs.Free_Space(dir / "missing"), -1);
  EXPECT_GT(fs.Free_Space(dir.Path()), 0);
}

TEST(FileSystem, FoldersAndPathParts) {
  test::ScratchDir dir;
  FileSystem& fs = Fs();
  std::string deep = dir / "a/b.c/d";
  EXPECT_FALSE(fs.Dir_Exists(deep));
  EXPECT_TRUE(fs.Force_Directories(deep));
  EXPECT_TRUE(fs.Dir_Exists(deep));
  EXPECT_FALSE(fs.File_Exists(deep));
  std::string file = dir.Put("f", {1});
  EXPECT_FALSE(fs.Force_Directories(file + "/sub"));  // a file is in the way
  const struct { const char* path; const char* folder; const char* name; } rows[] = {
      {"/x/y.img", "/x", "y.img"}, {"y.img", "", "y.img"}, {"/y", "/", "y"}, {"a.b/c", "a.b", "c"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Path_Folder_Part(r.path), r.folder) << r.path;
    EXPECT_EQ(Path_Name_Part(r.path), r.name) << r.path;
  }
}

// A scattered read lands every piece where a single read of the same bytes would put them: many
// more pieces than one transfer takes, empty ones, pieces of a few bytes; past the end it fails.
TEST(FileSystem, ScatteredReadsLandWhereOneReadWould) {
  test::ScratchDir dir;
  std::vector<uint8_t> data(300000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  const std::string path = dir.Put("f", data);
  const int h = Fs().Open(path, fmOpenRead);
  ASSERT_GE(h, 0);
  std::unique_ptr<TPositionalReader> r = Fs().Positional_Reader(h);
  ASSERT_TRUE(r);
  std::vector<uint8_t> out(data.size(), 0xEE);
  std::vector<TPositionalReader::TPiece> pieces;
  const int64_t from = 1234;
  int64_t at = from;
  for (int k = 0; at < 250000; ++k) {  // 200 pieces of 0 to 2,500 bytes
    const int64_t n = k % 5 == 3 ? 0 : (k * 977) % 2500 + 1;
    pieces.push_back({out.data() + at, n});
    at += n;
  }
  EXPECT_TRUE(r->Read_Pieces_At(pieces.data(), static_cast<int>(pieces.size()), from));
  EXPECT_TRUE(std::equal(out.begin() + from, out.begin() + at, data.begin() + from));
  EXPECT_EQ(out[from - 1], 0xEE);
  EXPECT_EQ(out[at], 0xEE);
  // A transfer's worth of empty pieces and more, then a piece: the empty ones read nothing.
  std::vector<TPositionalReader::TPiece> empties(70, TPositionalReader::TPiece{out.data(), 0});
  std::vector<uint8_t> last(10);
  empties.push_back({last.data(), 10});
  EXPECT_TRUE(r->Read_Pieces_At(empties.data(), static_cast<int>(empties.size()), 500));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), data.begin() + 500));
  TPositionalReader::TPiece past[2] = {{out.data(), 100}, {out.data() + 100, 100}};
  EXPECT_FALSE(r->Read_Pieces_At(past, 2, static_cast<int64_t>(data.size()) - 150));
  Fs().Close(h);
}

TEST(FaultyFileSystem, InjectsAndRestores) {
  test::ScratchDir dir;
  {
    test::FaultyFs faulty;
    EXPECT_EQ(&Fs(), &faulty);
    int h = Fs().Create(dir / "x");
    ASSERT_GE(h, 0);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    faulty.Limit_Writes(3);
    EXPECT_EQ(Fs().Write(h, data, 8), 3);
    faulty.Fail_Writes(112);
    EXPECT_EQ(Fs().Write(h, data, 8), -1);
    EXPECT_EQ(Fs().Last_Error(), 112u);
    faulty.Set_Free_Space(10);
    EXPECT_EQ(Fs().Free_Space(dir.Path()), 10);
    faulty.Fail_Creates(5);
    EXPECT_EQ(Fs().Create(dir / "y"), -1);
    EXPECT_EQ(Fs().Last_Error(), 5u);
    Fs().Close(h);
  }
  EXPECT_EQ(&Fs(), &Real_Fs());
  EXPECT_EQ(dir.Get("x").size(), 3u);
}

}  // namespace
}  // namespace rq
