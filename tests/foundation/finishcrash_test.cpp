// The finish of an output, cut after each of its file-system calls as a kill or a lost power cuts
// it, and the next run started from there: whatever way the file system takes a name, the image's
// name holds the older image whole, nothing, or the new image whole, and the next run ends with
// the new image whole; a run started while the first one lives, a remount, the older image put
// back by hand, a record cut short or one of another user never turn the record against the user.
// And a finish that fails while others change its files: its undo moves only its own files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/finishrec.h"
#include "foundation/logmsg.h"
#include "foundation/segchain.h"
#include "foundation/stream64.h"
#include "platform/evidence.h"
#include "platform/filesys.h"
#include "platform/renames.h"
#include "platform/winerror.h"
#include "support/fake_clock.h"
#include "support/faulty_fs.h"
#include "support/finish_files.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::Bytes_At;
using test::Image_Of;
using test::kSeg;
using test::Segment_Bytes_Of;
using test::Snapshot;
using test::TSnapshot;

// How the file system takes a name without replacing one.
enum class TWay { Renameat2, LinkUnlink, PlainRename };
const char* Way_Name(TWay w) {
  return w == TWay::Renameat2 ? "renameat2" : w == TWay::LinkUnlink ? "link and unlink" : "plain rename";
}

// A file system that passes every call to the real one and counts those that change what is on
// the disk (create, write, fsync, renameat2, link, rename, unlink, truncate): on entering the one
// numbered KillAt the process dies (test::TKilled), leaving the state after the calls before it.
// It takes names as Way says (without renameat2, link answers EROFS for a plain rename), and it
// can show every device number shifted, as after a remount.
class TCrashFs final : public FileSystem {
  // Counts a call that changes the disk, dying on entering the one numbered killAt_.
  template <typename F>
  auto Step(const std::string& what, F call) -> decltype(call()) {
    if (++calls_ == killAt_) throw test::TKilled{what};
    steps_.push_back(what);
    errno_ = 0;
    if (what == onStep_) {
      onStep_.clear();
      onAction_();
      if (onErrno_) {
        errno_ = errno = onErrno_;
        if constexpr (std::is_same_v<decltype(call()), bool>) return false;
        else return -1;
      }
    }
    return call();
  }

 public:
  TCrashFs(TWay Way, int KillAt, uint64_t DevShift = 0)
      : previous_(Set_Fs(this)), way_(Way), killAt_(KillAt), devShift_(DevShift) {}
  ~TCrashFs() override { Set_Fs(previous_); }
  int Calls() const { return calls_; }
  // On entering the call described as What ("renameat2 <from>"), once: runs Action (another run
  // or the user at work meanwhile), then fails the call with Errno (0: makes it).
  void On_Step(const std::string& What, std::function<void()> Action, int Errno = 0) {
    onStep_ = What;
    onAction_ = std::move(Action);
    onErrno_ = Errno;
  }
  const std::vector<std::string>& Steps() const { return steps_; }

  int Open(const std::string& p, uint16_t m) override { return Real_Fs().Open(p, m); }
  int Create(const std::string& p) override { return Step("create " + p, [&] { return Real_Fs().Create(p); }); }
  bool Close(int h) override { return Real_Fs().Close(h); }
  bool Handle_Identity(int h, uint64_t& Dev, uint64_t& Ino) override {
    const bool ok = Real_Fs().Handle_Identity(h, Dev, Ino);
    Dev += devShift_;
    return ok;
  }
  int64_t Seek(int h, int64_t d, int o) override { return Real_Fs().Seek(h, d, o); }
  int64_t Read(int h, void* b, int64_t n) override { return Real_Fs().Read(h, b, n); }
  int64_t Write(int h, const void* b, int64_t n) override { return Step("write", [&] { return Real_Fs().Write(h, b, n); }); }
  int64_t Read_At(int h, void* b, int64_t n, int64_t o) override { return Real_Fs().Read_At(h, b, n, o); }
  int64_t Write_At(int h, const void* b, int64_t n, int64_t o) override {
    return Step("write", [&] { return Real_Fs().Write_At(h, b, n, o); });
  }
  int64_t Size(int h) override { return Real_Fs().Size(h); }
  bool Truncate(int h, int64_t s) override { return Step("truncate", [&] { return Real_Fs().Truncate(h, s); }); }
  // What a kill leaves does not hang on what reached the device: the call is counted, not made.
  bool Sync(int h) override { return Step("fsync", [] { return true; }); }
  bool Sync_Dir(const std::string& f) override { return Step("fsync " + f, [] { return true; }); }
  bool Delete(const std::string& p) override { return Step("unlink " + p, [&] { return Real_Fs().Delete(p); }); }
  bool Rename(const std::string& f, const std::string& t) override {
    return Step("rename " + f, [&] { return Real_Fs().Rename(f, t); });
  }
  bool Rename_No_Replace(const std::string& from, const std::string& to) override {
    using TCall = std::function<int(const char*, const char*)>;
    TRenameCalls calls = System_Rename_Calls();
    const auto wrap = [this](const char* what, TCall call) {
      return TCall([this, what, call](const char* a, const char* b) {
        return Step(std::string(what) + " " + a, [&] { return call(a, b); });
      });
    };
    const auto lacking = [](int err) {
      return TCall([err](const char*, const char*) {
        errno = err;
        return -1;
      });
    };
    calls.Rename_No_Replace = way_ == TWay::Renameat2 ? wrap("renameat2", calls.Rename_No_Replace) : lacking(EINVAL);
    calls.Link = way_ == TWay::LinkUnlink ? wrap("link", calls.Link) : lacking(EROFS);
    calls.Rename = wrap("rename", calls.Rename);
    const auto unlink = calls.Unlink;
    calls.Unlink = std::function<int(const char*)>(
        [this, unlink](const char* p) { return Step(std::string("unlink ") + p, [&] { return unlink(p); }); });
    const bool ok = Rename_Without_Replacing(calls, from, to);
    errno_ = ok ? 0 : errno;
    return ok;
  }
  bool File_Exists(const std::string& p) override { return Real_Fs().File_Exists(p); }
  bool Dir_Exists(const std::string& p) override { return Real_Fs().Dir_Exists(p); }
  bool Force_Directories(const std::string& p) override { return Real_Fs().Force_Directories(p); }
  int64_t Free_Space(const std::string& f) override { return Real_Fs().Free_Space(f); }
  bool Entry_Status(const std::string& p, struct stat& st) override {
    if (::lstat(p.c_str(), &st) != 0) return false;
    st.st_dev += devShift_;
    return true;
  }
  uint32_t Last_Error() const override {
    return errno_ ? static_cast<uint32_t>(Win_Error_From_Errno(errno_)) : Real_Fs().Last_Error();
  }
  std::string Last_Error_Text() const override { return errno_ ? std::strerror(errno_) : Real_Fs().Last_Error_Text(); }

 private:

  FileSystem* previous_;
  TWay way_;
  int killAt_, calls_ = 0;
  uint64_t devShift_;
  int errno_ = 0;
  std::vector<std::string> steps_;
  std::string onStep_;
  std::function<void()> onAction_;
  int onErrno_ = 0;
};

// Answers every question with its Yes (or OK): the user agrees to replace what stands there.
class TYesUi final : public test::ScriptedUi {
 public:
  int Message_Dlg(const MessageDlgRequest& r) override {
    texts.push_back(r.Msg);
    return (r.Buttons & Btn(mbYes)) ? mrYes : mrOk;
  }
  std::vector<std::string> texts;
};

// One shape of the finish: an older image of Older segments under "o.img" (one file: a single
// output), a new one of New.
struct TShape {
  size_t Older, New;
  bool Single;
  const char* Name;
};

// Writes the new image of shape (its bytes 'N') under its working names, the user agreeing to
// replace what stands there; answers the working names.
std::vector<std::string> Write_New(const test::ScratchDir& dir, const TShape& shape) {
  TYesUi ui;
  std::vector<std::string> names;
  if (shape.Single) {
    const int h = Create_Working_File(dir / "o.img");
    const std::vector<uint8_t> bytes = Image_Of('N', shape.New);
    EXPECT_EQ(Fs().Write(h, bytes.data(), static_cast<int64_t>(bytes.size())), static_cast<int64_t>(bytes.size()));
    Fs().Close(h);
    return {Working_Name(dir / "o.img")};
  }
  TBigFileStream s(Working_Name(dir / "o.img"), fmCreate, kSeg, static_cast<int64_t>(shape.New) * kSeg);
  for (size_t k = 0; k < shape.New; ++k) s.WriteBuffer(Segment_Bytes_Of('N', k).data(), kSeg);
  s.Close();
  for (int64_t k = 0; k < s.Segment_Count(); ++k) names.push_back(s.Segment_Name(k));
  return names;
}

// The older image under "o.img" and a bystander file; then the new image under its working names.
std::vector<std::string> Fixture(const test::ScratchDir& dir, const TShape& shape) {
  TCrashFs quick(TWay::Renameat2, 0);
  if (shape.Single) {
    dir.Put("o.img", Image_Of('O', shape.Older));
  } else {
    std::string name = "o.img";
    for (size_t k = 0; k < shape.Older; ++k, name = Segment_File_Name(name, static_cast<int64_t>(k)))
      dir.Put(name, Segment_Bytes_Of('O', k));
  }
  dir.Put("o.notes.txt", {'k', 'e', 'e', 'p'});
  return Write_New(dir, shape);
}

// The bytes of image's segments 0 to count - 1 (Image_Of), made once for each image and count.
const std::vector<uint8_t>& Whole_Image(char image, size_t count) {
  static std::map<std::pair<char, size_t>, std::vector<uint8_t>> made;
  const auto [at, fresh] = made.try_emplace({image, count});
  if (fresh) at->second = Image_Of(image, count);
  return at->second;
}

// What stands under "o.img" as the opener reads it (the segments while they are there and full):
// 'O' the older image whole, 'N' the new one whole, '-' nothing, '?' anything else.
char Standing(const test::ScratchDir& dir, const TShape& shape) {
  if (!dir.Exists("o.img")) return '-';
  std::vector<uint8_t> bytes = Bytes_At(dir / "o.img");
  if (!shape.Single)
    for (std::string name = Segment_File_Name("o.img", 1); dir.Exists(name) && bytes.size() % kSeg == 0;) {
      const std::vector<uint8_t> more = Bytes_At(dir / name);
      bytes.insert(bytes.end(), more.begin(), more.end());
      name = Segment_File_Name(name, static_cast<int64_t>(bytes.size() / kSeg));
    }
  if (bytes == Whole_Image('O', shape.Older)) return 'O';
  if (bytes == Whole_Image('N', shape.New)) return 'N';
  return '?';
}

// Every name in the folder with its inode and size: what a look that must find nothing changed needs.
using TLook = std::map<std::string, std::pair<ino_t, off_t>>;
TLook Look(const test::ScratchDir& dir) {
  TLook s;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    s[e.path().filename().string()] = {st.st_ino, st.st_size};
  }
  return s;
}

// The state after the first KillAt - 1 calls of the finish of shape, taken Way's way.
void Cut(const test::ScratchDir& dir, const TShape& shape, TWay way, int killAt, std::vector<std::string>* steps = nullptr) {
  const std::vector<std::string> names = Fixture(dir, shape);
  TCrashFs fs(way, killAt);
  try {
    Give_Final_Names(names);
  } catch (const test::TKilled&) {
  }
  if (steps) *steps = fs.Steps();
}

// The next run to "o.img" writes the new image again, the user agreeing to every question; a run
// that completed a stopped finish over a free name stops there, and the one after it finishes.
// Answers what the first raised ("" for nothing).
std::string Next_Run(const test::ScratchDir& dir, const TShape& shape, TWay way, uint64_t devShift) {
  TCrashFs fs(way, 0, devShift);
  std::string said;
  for (int run = 0; run < 2; ++run) {
    try {
      Give_Final_Names(Write_New(dir, shape));
      return said;
    } catch (const ENotifyException& e) {
      said = e.Message();
    } catch (const Exception& e) {
      return e.Message();
    }
  }
  return said;
}

// The final names of the new image, and the bystander.
std::vector<std::string> Finished_Listing(const TShape& shape) {
  std::vector<std::string> names = {"o.notes.txt"};
  std::string name = "o.img";
  for (size_t k = 0; k < (shape.Single ? 1 : shape.New); ++k, name = Segment_File_Name(name, static_cast<int64_t>(k)))
    names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

// The names in the folder, sorted.
std::vector<std::string> Names_In(const test::ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Record_Of(const test::ScratchDir& dir) { return Finish_Record_Name(dir / "o.img"); }

// The older image put back by hand: the set-aside files under their names again, every file of
// the new image deleted. False when the older image is not all there to put back.
bool Put_Older_Back(const test::ScratchDir& dir, const TShape& shape) {
  std::vector<std::string> finals = {"o.img"}, asides = {"o.older.img"};
  for (size_t k = 1; k < shape.Older; ++k) {
    finals.push_back(Segment_File_Name(finals.back(), static_cast<int64_t>(k)));
    asides.push_back(Segment_File_Name(asides.back(), static_cast<int64_t>(k)));
  }
  for (size_t k = 0; k < shape.Older; ++k) {
    const size_t bytes = shape.Single ? static_cast<size_t>(kSeg * static_cast<int64_t>(shape.Older)) : kSeg;
    const auto older = [&](const std::string& n) { return dir.Exists(n) && dir.Get(n).size() == bytes && dir.Get(n)[0] < 0x80; };
    if (!older(finals[k]) && !older(asides[k])) return false;
  }
  for (const auto& [name, v] : Snapshot(dir))
    if (!v.second.empty() && v.second[0] >= 0x80) std::filesystem::remove(dir / name);
  for (size_t k = 0; k < shape.Older; ++k) {
    if (!dir.Exists(asides[k])) continue;
    std::error_code ec;
    if (std::filesystem::equivalent(dir / asides[k], dir / finals[k], ec)) std::filesystem::remove(dir / asides[k]);
    else std::filesystem::rename(dir / asides[k], dir / finals[k]);
  }
  return true;
}

// Puts what from holds into to, as another look at the same state: every file under its name by a
// second link (so that the inodes, sizes and modification times the record knows stay theirs),
// but the record's own files copied, as the checks change the record's owner, mode and length;
// names of one file stay names of one file.
void Clone(const test::ScratchDir& from, const test::ScratchDir& to) {
  std::map<ino_t, std::string> copies;  // a record's file: where its copy is
  for (const auto& e : std::filesystem::directory_iterator(from.Path())) {
    const std::string name = e.path().filename().string();
    struct stat st;
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    if (!name.starts_with(Path_Name_Part(Record_Of(from)))) {
      std::filesystem::create_hard_link(e.path(), to / name);
    } else if (const auto copy = copies.find(st.st_ino); copy != copies.end()) {
      std::filesystem::create_hard_link(copy->second, to / name);
    } else {
      copies[st.st_ino] = to.Put(name, from.Get(name));
      ASSERT_EQ(::chmod((to / name).c_str(), st.st_mode & 07777), 0);
    }
  }
}

struct TTally {
  int cuts = 0, alive = 0, remounts = 0, byHand = 0, truncations = 0, foreign = 0;
};

// Every check at one cut of shape's finish taken Way's way (see the file's head).
void Check_Cut(const TShape& shape, TWay way, int killAt, TTally& tally) {
  SCOPED_TRACE(std::string(shape.Name) + ", " + Way_Name(way) + ", cut before call " + std::to_string(killAt));
  ++tally.cuts;
  // The state the cut left, and two more looks at it: after a remount, and after a change by hand.
  test::ScratchDir cut, remounted, byHand;
  Cut(cut, shape, way, killAt);
  Clone(cut, remounted);
  Clone(cut, byHand);
  {
    const test::ScratchDir& dir = cut;
    const char standing = Standing(dir, shape);
    EXPECT_TRUE(standing == 'O' || standing == 'N' || standing == '-') << standing;
    const bool recorded = dir.Exists(Path_Name_Part(Record_Of(dir)));
    const TSnapshot before = recorded ? Snapshot(dir) : TSnapshot();
    if (recorded) {  // the first run still lives: a second one touches nothing
      ++tally.alive;
      TYesUi ui;
      try {
        Complete_Interrupted_Finish(dir / "o.img");
        ADD_FAILURE() << "a finish still running was completed";
      } catch (const EFCreateError& e) {
        EXPECT_NE(e.Message().find("Another run is finishing this image now"), std::string::npos) << e.Message();
      }
      EXPECT_EQ(Snapshot(dir), before);
    }
    Release_All_Finish_Records();  // the first run dies
    if (recorded) {
      // A record that is not private, or (as root) of another user, is named and left.
      const std::string record = Record_Of(dir);
      std::vector<std::pair<uid_t, mode_t>> strangers = {{::geteuid(), 0644}};
      if (::geteuid() == 0) strangers.push_back({65534, 0600});
      for (const auto& [uid, mode] : strangers) {
        ++tally.foreign;
        ASSERT_EQ(::chown(record.c_str(), uid, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(record.c_str(), mode), 0);
        test::ScratchDir logs;
        SetLogFile(logs / "run.log", true);
        EXPECT_NO_THROW(Complete_Interrupted_Finish(dir / "o.img"));
        CloseLogFile();
        Reset_Log();
        const std::vector<uint8_t> bytes = logs.Get("run.log");
        const std::string log(bytes.begin(), bytes.end());
        EXPECT_NE(log.find("'" + record + "' is not taken as the record of a finish"), std::string::npos) << log;
        EXPECT_EQ(Snapshot(dir), before);
        ASSERT_EQ(::chown(record.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(record.c_str(), 0600), 0);
      }
      // The record cut short at any length: nothing moves (the record may go, where nothing it
      // names had moved), or the finish is refused.
      const std::vector<uint8_t> whole = dir.Get(Path_Name_Part(record));
      // Every length of a single file's record taken by renameat2; elsewhere those at each line's
      // end (every cut loses the closing line, so every length reads alike).
      std::vector<size_t> lengths;
      for (size_t len = 0; len < whole.size(); ++len)
        if ((shape.Single && way == TWay::Renameat2) || len == 0 || whole[len] == '\n') lengths.push_back(len);
      TLook expect = Look(dir);
      // The record's own names (under its temporary one too, where taking its name was cut
      // between link and unlink) are cut with it.
      for (const std::string& own : {Path_Name_Part(record), Path_Name_Part(record) + ".new"}) expect.erase(own);
      for (const size_t len : lengths) {
        ++tally.truncations;
        std::filesystem::resize_file(record, len);
        try {
          Complete_Interrupted_Finish(dir / "o.img");
        } catch (const EFCreateError& e) {
          EXPECT_NE(e.Message().find("cannot be read"), std::string::npos) << e.Message();
        }
        TLook after = Look(dir);
        if (!after.count(Path_Name_Part(record))) {
          EXPECT_FALSE(dir.Exists("o.older.img")) << "a record was dropped after files had moved";
        }
        for (const std::string& own : {Path_Name_Part(record), Path_Name_Part(record) + ".new"}) after.erase(own);
        EXPECT_EQ(after, expect) << len;
        if (::testing::Test::HasFailure()) break;
        dir.Put(Path_Name_Part(record), whole);
        ::chmod(record.c_str(), 0600);
      }
    }
    // The next run ends with the new image whole, and nothing else.
    const std::string said = Next_Run(dir, shape, way, 0);
    EXPECT_EQ(Standing(dir, shape), 'N') << said;
    EXPECT_EQ(Names_In(dir), Finished_Listing(shape)) << said;
    EXPECT_EQ(dir.Get("o.notes.txt"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
  }
  {  // the same after a remount: every device number another
    ++tally.remounts;
    const test::ScratchDir& dir = remounted;
    const std::string said = Next_Run(dir, shape, way, 1000);
    EXPECT_EQ(Standing(dir, shape), 'N') << said;
    EXPECT_EQ(Names_In(dir), Finished_Listing(shape)) << said;
  }
  {  // the older image put back by hand, the new one taken away: the next run moves nothing
    const test::ScratchDir& dir = byHand;
    if (Put_Older_Back(dir, shape)) {
      ++tally.byHand;
      TSnapshot before = Snapshot(dir);
      EXPECT_NO_THROW(Complete_Interrupted_Finish(dir / "o.img"));
      TSnapshot after = Snapshot(dir);
      before.erase(Path_Name_Part(Record_Of(dir)));
      EXPECT_EQ(after, before);
      EXPECT_EQ(Standing(dir, shape), 'O');
    }
  }
}

// Every cut of each shape, each way: after each call the finish makes.
class FinishCrashStates : public ::testing::TestWithParam<std::tuple<int, TWay>> {};

TEST_P(FinishCrashStates, EveryCutLeavesOneWholeImageAndTheNextRunFinishesIt) {
  static const TShape shapes[] = {{1, 1, true, "single file"}, {10, 8, false, "10 older segments, 8 new"},
                                  {8, 10, false, "8 older segments, 10 new"}};
  const TShape& shape = shapes[std::get<0>(GetParam())];
  const TWay way = std::get<1>(GetParam());
  test::FakeClock clock;  // the look at a kept working file takes no time
  TTally tally;
  std::vector<std::string> steps;
  // The calls after which the record stands under its name: from the one that gives it its name
  // (its temporary name's rename or link) to the one that deletes it.
  int named = -1, dropped = -1;
  {
    test::ScratchDir dir;
    Cut(dir, shape, way, 0, &steps);
    EXPECT_EQ(Standing(dir, shape), 'N');
    EXPECT_EQ(Names_In(dir), Finished_Listing(shape));
    const std::string record = Record_Of(dir);
    for (int k = 0; k < static_cast<int>(steps.size()); ++k) {
      const std::string& step = steps[static_cast<size_t>(k)];
      if (named < 0 && step.ends_with(" " + record + ".new") && !step.starts_with("create ") &&
          !step.starts_with("unlink "))
        named = k;
      if (step == "unlink " + record) dropped = k;
    }
  }
  ASSERT_GE(named, 0) << "the finish gave its record no name";
  ASSERT_GT(dropped, named);
  for (int killAt = 1; killAt <= static_cast<int>(steps.size()) + 1; ++killAt) {
    Check_Cut(shape, way, killAt, tally);
    if (::testing::Test::HasFailure()) return;
  }
  // Every cut was made and every column checked: the run alive at each cut that left the record
  // (after the call that named it, up to the one that deleted it), records of another kind there,
  // the record cut short, a remount at every cut, and the older image put back by hand.
  const int cuts = static_cast<int>(steps.size()) + 1, recorded = dropped - named;
  EXPECT_EQ(tally.cuts, cuts);
  EXPECT_EQ(tally.alive, recorded);
  EXPECT_GT(tally.alive, 0);
  EXPECT_EQ(tally.foreign, recorded * (::geteuid() == 0 ? 2 : 1));
  EXPECT_GE(tally.truncations, recorded);
  EXPECT_EQ(tally.remounts, cuts);
  EXPECT_GT(tally.byHand, 0);
  std::printf("%s, %s: %zu calls, %d cuts; first run alive %d; remounts %d; older put back by hand %d; record "
              "lengths %d; records of another kind %d\n",
              shape.Name, Way_Name(way), steps.size(), tally.cuts, tally.alive, tally.remounts, tally.byHand,
              tally.truncations, tally.foreign);
}

INSTANTIATE_TEST_SUITE_P(ShapesAndWays, FinishCrashStates,
                         ::testing::Combine(::testing::Values(0, 1, 2),
                                            ::testing::Values(TWay::Renameat2, TWay::LinkUnlink, TWay::PlainRename)));

// A finish whose last rename fails undoes its steps, each only while its file is still the one it
// moved: a final name it gave a new segment that meanwhile holds another file (moved there, or
// written there after the segment was deleted, perhaps under the same inode) keeps that file, the
// rest goes back, and the account and the next run agree on what stands where.
TEST(FinishUndo, AFileThatMeanwhileTookAGivenNameStaysWhereItIsAndIsNamed) {
  const std::vector<uint8_t> other(kSeg / 2, 'u');
  const std::pair<const char*, std::function<void(const test::ScratchDir&)>> cases[] = {
      {"another file moved over it",
       [&](const test::ScratchDir& dir) { std::filesystem::rename(dir.Put("user.bin", other), dir / "o.001"); }},
      {"deleted, and another file written there",
       [&](const test::ScratchDir& dir) {
         std::filesystem::remove(dir / "o.001");
         dir.Put("o.001", other);
       }},
  };
  const TShape shape = {3, 3, false, "3 older segments, 3 new"};
  for (const auto& [what, replace] : cases) {
    SCOPED_TRACE(what);
    test::ScratchDir dir;
    const std::vector<std::string> names = Fixture(dir, shape);
    std::string said;
    {
      TCrashFs fs(TWay::Renameat2, 0);
      fs.On_Step("renameat2 " + (dir / "o.img.incomplete"), [&] { replace(dir); }, EIO);
      try {
        Give_Final_Names(names);
        ADD_FAILURE() << "the failed rename passed";
      } catch (const EInOutError& e) {
        said = e.Message();
      }
    }
    // The other file stays; the new segment 2 and the older one go back; the older image's first
    // segment stays aside, as its segment 1 cannot go back under a taken name.
    EXPECT_EQ(dir.Get("o.001"), other);
    EXPECT_EQ(dir.Get("o.002"), Segment_Bytes_Of('O', 2));
    EXPECT_EQ(dir.Get("o.002.incomplete"), Segment_Bytes_Of('N', 2));
    EXPECT_EQ(dir.Get("o.img.incomplete"), Segment_Bytes_Of('N', 0));
    EXPECT_EQ(dir.Get("o.older.img"), Segment_Bytes_Of('O', 0));
    EXPECT_EQ(dir.Get("o.older.001"), Segment_Bytes_Of('O', 1));
    EXPECT_EQ(Names_In(dir),
              (std::vector<std::string>{"o.001", "o.002", "o.002.incomplete", "o.img.finishing", "o.img.incomplete",
                                        "o.notes.txt", "o.older.001", "o.older.img"}));
    // The account names the other file as what it is, and says what the next run does.
    EXPECT_EQ(said.find("'" + (dir / "o.001") + "' holds the new image's segment 1"), std::string::npos) << said;
    EXPECT_NE(said.find("Putting it back failed too: '" + (dir / "o.001") +
                        "' no longer holds the new image's segment 1. Now '" + (dir / "o.img") +
                        "' holds nothing, so no image opens under it"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("'" + (dir / "o.001") + "' holds a file that is not the new image's segment 1, left as it is"),
              std::string::npos)
        << said;
    const std::string next = " The next run to '" + (dir / "o.img") + "' cannot complete ";
    EXPECT_NE(said.find(next), std::string::npos) << said;
    EXPECT_NE(Interrupted_Finish_Words(dir / "o.img").find(next), std::string::npos);
    // And so it does: it refuses, and nothing moves.
    const TSnapshot before = Snapshot(dir);
    TYesUi ui;
    EXPECT_THROW(Complete_Interrupted_Finish(dir / "o.img"), EFCreateError);
    EXPECT_EQ(Snapshot(dir), before);
  }
}

}  // namespace
}  // namespace rq
