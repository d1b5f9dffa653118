// The record of a stopped finish as the next run and the opener meet it: a run still finishing,
// another user's record, a file being read, a state the user changed by hand, two names of one
// file, a record cut short or out of bounds, leftovers of an earlier run, and what the user is told.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/finishrec.h"
#include "foundation/logmsg.h"
#include "foundation/segchain.h"
#include "foundation/stream64.h"
#include "platform/evidence.h"
#include "platform/filesys.h"
#include "support/faulty_fs.h"
#include "support/finish_files.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::kSeg;
using test::Older_And_New;
using test::Segment_Bytes_Of;
using test::Set_Names;
using test::Snapshot;
using test::TSnapshot;

// The finish of Older_And_New(olderCount, newCount) killed on entering its rename number n (or
// its deletion number -n); the killed process's lock on the record goes with it unless
// KeepAlive.
void Killed_Finish(const test::ScratchDir& dir, size_t olderCount, size_t newCount, int n, bool KeepAlive = false) {
  const std::vector<std::string> names = Older_And_New(dir, olderCount, newCount);
  {
    test::FaultyFs fs;
    if (n > 0) fs.Kill_At_Rename(n);
    else fs.Kill_At_Delete(-n);
    EXPECT_THROW(Give_Final_Names(names), test::TKilled);
  }
  if (!KeepAlive) Release_All_Finish_Records();
}

// What the completion of a stopped finish of "o.img" raised and said ("" when nothing).
std::string Complete(const test::ScratchDir& dir) {
  test::ScriptedUi ui;
  ui.Set_Strict(false);
  std::string said;
  try {
    Complete_Interrupted_Finish(dir / "o.img");
  } catch (const Exception& e) {
    said = e.Message();
  }
  for (const test::UiCall& c : ui.Calls()) said += " " + c.Text;
  return said;
}

// What the log holds after f runs.
template <typename F>
std::string Logged(F f) {
  test::ScratchDir logs;
  SetLogFile(logs / "run.log", true);
  f();
  CloseLogFile();
  Reset_Log();
  const std::vector<uint8_t> bytes = logs.Get("run.log");
  return std::string(bytes.begin(), bytes.end());
}

// A run that finds the record of a finish whose run still goes on (its lock held) touches
// nothing and says so; once that run is gone, the next one completes the finish.
TEST(StoppedFinish, ARunFindingTheRecordLockedTouchesNothing) {
  test::ScratchDir dir;
  Killed_Finish(dir, 10, 8, 14, true);
  const TSnapshot before = Snapshot(dir);
  const std::string said = Complete(dir);
  EXPECT_NE(said.find("Another run is finishing this image now"), std::string::npos) << said;
  EXPECT_EQ(Snapshot(dir), before);
  Release_All_Finish_Records();
  EXPECT_NE(Complete(dir).find("This run completed it"), std::string::npos);
  EXPECT_EQ(dir.Get("o.img"), Segment_Bytes_Of('N', 0));
}

// A record that is no plain file of this user's alone (a link to one, one others may change, or
// as root one of another account in a shared folder) is never obeyed: it is named in the log and
// every file it names stays as it is.
TEST(StoppedFinish, ARecordOfAnotherUserOrNotPrivateIsNamedAndLeft) {
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    bool link;
  };
  std::vector<Case> cases = {{"readable by others", ::geteuid(), 0644, false},
                             {"a link to a private record", ::geteuid(), 0600, true}};
  if (::geteuid() == 0) cases.push_back({"of another user", 65534, 0600, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    // Members being read ("scan.001", "scan.002") and a stranger's working file, which a record
    // of the first form names as the older image and the new one.
    dir.Put("scan.img", Segment_Bytes_Of('O', 0));
    dir.Put("scan.001", Segment_Bytes_Of('O', 1));
    dir.Put("scan.002", Segment_Bytes_Of('O', 2));
    dir.Put("scan.img.incomplete", Segment_Bytes_Of('N', 0));
    TFinishRecord r;  // of the first form: by device and inode
    for (const char* n : {"scan.img", "scan.001", "scan.002"}) {
      struct stat st;
      ::lstat((dir / n).c_str(), &st);
      r.Older.push_back({static_cast<int64_t>(r.Older.size()), st.st_dev, st.st_ino});
    }
    struct stat st;
    ::lstat((dir / "scan.img.incomplete").c_str(), &st);
    r.New.push_back({0, st.st_dev, st.st_ino});
    const std::string record = Finish_Record_Name(dir / "scan.img");
    const std::string target = c.link ? dir / "elsewhere" : record;
    const std::string text = Finish_Record_Text(r);
    dir.Put(Path_Name_Part(target), std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(target.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    if (c.link) std::filesystem::create_symlink(target, record);
    const TSnapshot before = Snapshot(dir);
    TEvidenceScope members({dir / "scan.001", dir / "scan.002"}, "a member's image file being read");
    const std::string log = Logged([&] { EXPECT_NO_THROW(Complete_Interrupted_Finish(dir / "scan.img")); });
    EXPECT_NE(log.find("'" + record + "' is not taken as the record of a finish"), std::string::npos) << log;
    EXPECT_EQ(Snapshot(dir), before);
    EXPECT_EQ(Interrupted_Finish_Words(dir / "scan.img"), "");
  }
}

// On a file system that keeps no Unix owner or modes (every file shows 0777, as FAT, exFAT and NTFS
// through FUSE show them), the run's own record is as private as a file can be there: it counts,
// and the next run completes the finish. A record of another account (as root) still does not.
// Where the files also show other inode numbers than the record notes (numbered anew at a mount),
// nothing moves and the words say what stands where and how to finish by hand.
TEST(StoppedFinish, OnAFileSystemWithoutUnixModesTheRunsOwnRecordCounts) {
  struct Case {
    const char* what;
    uid_t owner;
    uint64_t renumbered;
    const char* said;  // what the completion says; "" for the log's "not taken"
  };
  std::vector<Case> cases = {{"the run's own record", ::geteuid(), 0, "This run completed it"},
                             {"files numbered anew at a mount", ::geteuid(), 7919,
                              "none of the files its record"}};
  if (::geteuid() == 0) cases.push_back({"of another user", 65534, 0, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    Killed_Finish(dir, 10, 8, 14);
    const std::string record = Finish_Record_Name(dir / "o.img");
    ASSERT_EQ(::chown(record.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    const TSnapshot before = Snapshot(dir);
    test::FaultyFs fs;
    fs.Show_Mode(0777);
    fs.Renumber_Inodes(c.renumbered);
    std::string said;
    const std::string log = Logged([&] { said = Complete(dir); });
    if (!*c.said) {
      EXPECT_NE(log.find("'" + record + "' is not taken as the record of a finish: it belongs to another user"),
                std::string::npos)
          << log;
      EXPECT_EQ(Snapshot(dir), before);
      continue;
    }
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    if (c.renumbered) {
      EXPECT_EQ(Snapshot(dir), before);
      for (const std::string& words : {said, Interrupted_Finish_Words(dir / "o.img")}) {
        // Killed on entering rename 14: the 10 older files set aside, new segments 7 to 5 named.
        EXPECT_NE(words.find("Under the final names stand 3 files ('" + (dir / "o.005") + "' to '" + (dir / "o.007") +
                             "'), under the working names 5 files ('" + (dir / "o.img.incomplete") + "' to '" +
                             (dir / "o.004.incomplete") + "'), under the names of the older image set aside 10 files ('" +
                             (dir / "o.older.img") + "' to '" + (dir / "o.older.009") + "')"),
                  std::string::npos)
            << words;
        EXPECT_NE(words.find("then delete the record '" + record + "'"), std::string::npos) << words;
      }
    } else {
      EXPECT_EQ(dir.Get("o.img"), Segment_Bytes_Of('N', 0));
      EXPECT_FALSE(dir.Exists("o.img.finishing"));
    }
  }
}

// A single-file finish killed at its first deletion leaves the new image under "o.img" and the
// older one as "o.older.img": when that is a member being read, the completion deletes nothing
// and says why.
TEST(StoppedFinish, TheCompletionNeverDeletesAFileBeingRead) {
  test::ScratchDir dir;
  dir.Put("o.img", Segment_Bytes_Of('O', 0));
  {
    test::ScriptedUi ui;
    const int h = Create_Working_File(dir / "o.img");
    ASSERT_EQ(Fs().Write(h, Segment_Bytes_Of('N', 0).data(), kSeg), kSeg);
    Fs().Close(h);
    test::FaultyFs fs;
    fs.Kill_At_Delete(1);
    EXPECT_THROW(Give_Final_Names({Working_Name(dir / "o.img")}), test::TKilled);
  }
  Release_All_Finish_Records();
  ASSERT_TRUE(dir.Exists("o.older.img"));
  TEvidenceScope member({dir / "o.older.img"}, "member 1's image file being read");
  const std::string said = Complete(dir);
  EXPECT_NE(said.find("'" + (dir / "o.older.img") + "' is member 1's image file being read, which is never renamed "
                      "or deleted."),
            std::string::npos)
      << said;
  EXPECT_EQ(dir.Get("o.older.img"), Segment_Bytes_Of('O', 0));
  EXPECT_EQ(dir.Get("o.img"), Segment_Bytes_Of('N', 0));
}

// The completion checks the state before it acts: the older image put back by hand stays where
// it is (the record, which names nothing moved then, goes); a new file taken away by hand stops
// it before anything moves, and its words say which file is missing and that no image stands.
TEST(StoppedFinish, TheCompletionChecksBeforeItActs) {
  {
    test::ScratchDir dir;
    Killed_Finish(dir, 10, 8, 3);  // two older files set aside
    std::filesystem::rename(dir / "o.older.img", dir / "o.img");
    std::filesystem::rename(dir / "o.older.001", dir / "o.001");
    for (const std::string& n : Set_Names(8)) std::filesystem::remove(dir / Working_Name(n));
    TSnapshot before = Snapshot(dir);
    EXPECT_EQ(Complete(dir), "");
    before.erase("o.img.finishing");
    EXPECT_EQ(Snapshot(dir), before);
  }
  test::ScratchDir dir;
  Killed_Finish(dir, 10, 8, 13);  // the older image aside, o.007 and o.006 new
  std::filesystem::remove(dir / "o.003.incomplete");
  const TSnapshot before = Snapshot(dir);
  const std::string said = Complete(dir);
  EXPECT_NE(said.find("Under that name stands no image now."), std::string::npos) << said;
  EXPECT_NE(said.find("The new image's file '" + (dir / "o.003") + "' is under neither that name nor '" +
                      (dir / "o.003.incomplete") + "'. Nothing was written"),
            std::string::npos)
      << said;
  EXPECT_EQ(Snapshot(dir), before);
  EXPECT_FALSE(dir.Exists("o.img"));
}

// One file under two names (a rename by a second link, killed before the first name went): the
// words count it once, and the next run completes the finish.
TEST(StoppedFinish, AFileUnderTwoNamesIsARenameToComplete) {
  test::ScratchDir dir;
  Killed_Finish(dir, 10, 8, 13);  // o.007 and o.006 new; o.005 next
  ASSERT_EQ(::link((dir / "o.005.incomplete").c_str(), (dir / "o.005").c_str()), 0);
  const std::string words = Interrupted_Finish_Words(dir / "o.img");
  EXPECT_NE(words.find("Of the new image's 8 files, 2 have their final names and 5 their working names ('" +
                       (dir / "o.img.incomplete") + "' and on); 1 is under both"),
            std::string::npos)
      << words;
  EXPECT_NE(Complete(dir).find("This run completed it"), std::string::npos);
  for (size_t k = 0; k < 8; ++k) EXPECT_EQ(dir.Get(Set_Names(8)[k]), Segment_Bytes_Of('N', k));
  EXPECT_FALSE(dir.Exists("o.005.incomplete"));
  EXPECT_FALSE(dir.Exists("o.img.finishing"));
}

// A record cut short while it was written (0 bytes, or torn by a lost power) names nothing that
// moved: it is no obstacle; the log says so and the run goes on.
TEST(StoppedFinish, ARecordCutShortWhereNothingMovedIsNoObstacle) {
  for (const char* text : {"", "Raid Quorvex finish record 2\naside 1\nolder 0 1"}) {
    test::ScratchDir dir;
    dir.Put("o.img", Segment_Bytes_Of('O', 0));
    dir.Put("o.img.finishing", std::vector<uint8_t>(text, text + std::strlen(text)));
    ::chmod((dir / "o.img.finishing").c_str(), 0600);
    test::ScriptedUi ui;
    const std::string log = Logged([&] {
      const int h = Create_Working_File(dir / "o.img");
      ASSERT_GE(h, 0);
      ASSERT_EQ(Fs().Write(h, Segment_Bytes_Of('N', 0).data(), kSeg), kSeg);
      Fs().Close(h);
      Give_Final_Names({Working_Name(dir / "o.img")});
    });
    EXPECT_NE(log.find("Nothing it names has moved (it was cut short while it was written): it was deleted"),
              std::string::npos)
        << log;
    EXPECT_EQ(dir.Get("o.img"), Segment_Bytes_Of('N', 0));
    EXPECT_FALSE(dir.Exists("o.img.finishing"));
  }
}

// A file of this user under the record's name or its temporary name whose text does not begin as
// a record (not even one cut short) was not written by a finish: it is in the way before the
// first byte, and never deleted. Where the disk keeps no modes, its text is all that tells.
TEST(StoppedFinish, AFileUnderTheRecordsNamesThatIsNoRecordIsLeftAlone) {
  const std::string notes = "Case 1187: notes on the members\n";
  for (const char* own : {"o.img.finishing", "o.img.finishing.new"}) {
    SCOPED_TRACE(own);
    test::ScratchDir dir;
    dir.Put("o.img", Segment_Bytes_Of('O', 0));
    dir.Put(own, std::vector<uint8_t>(notes.begin(), notes.end()));
    ::chmod((dir / own).c_str(), 0600);
    EXPECT_NE(Finish_Names_Refusal(dir / "o.img", 1).find("holds something else"), std::string::npos);
    test::ScriptedUi ui;
    const std::string log = Logged([&] { Complete_Interrupted_Finish(dir / "o.img"); });
    EXPECT_EQ(dir.Get(own), std::vector<uint8_t>(notes.begin(), notes.end())) << log;
    EXPECT_EQ(dir.Get("o.img"), Segment_Bytes_Of('O', 0));
  }
}

// A record whose numbers no file beside it can have (segment 1,000,000 in a folder of a few
// files) is not read: nothing counts a million names.
TEST(StoppedFinish, ARecordIsBoundedByTheFilesBesideIt) {
  test::ScratchDir dir;
  dir.Put("o.img", Segment_Bytes_Of('O', 0));
  const std::string text = "Raid Quorvex finish record 1\naside 1\nolder 1000000 1 2\nnew 0 1 2\nend\n";
  dir.Put("o.img.finishing", std::vector<uint8_t>(text.begin(), text.end()));
  ::chmod((dir / "o.img.finishing").c_str(), 0600);
  EXPECT_NE(Interrupted_Finish_Words(dir / "o.img").find("cannot be read"), std::string::npos);
}

// A finish stopped while it deleted the older image set aside (its first segments gone, the last
// two still there) leaves a record that still counts, though the folder now holds fewer files
// than its highest segment number: the next run says where things stand, deletes the rest, and
// says that it did.
TEST(StoppedFinish, AStopWhileTheSetAsideFilesAreDeletedIsCompletedByTheNextRun) {
  test::ScratchDir dir;
  Killed_Finish(dir, 10, 4, -9);  // the older image's segments 0 to 7 deleted
  ASSERT_TRUE(dir.Exists("o.older.008"));
  ASSERT_TRUE(dir.Exists("o.older.009"));
  const std::string words = Interrupted_Finish_Words(dir / "o.img");
  EXPECT_NE(words.find("Under that name stands the new image, whole now."), std::string::npos) << words;
  EXPECT_NE(words.find("The next run to '" + (dir / "o.img") + "' completes it."), std::string::npos) << words;
  const std::string log = Logged([&] { EXPECT_EQ(Complete(dir), ""); });
  EXPECT_NE(log.find("This run completed it: the new image stands whole under '" + (dir / "o.img") +
                     "', and the older image set aside was deleted."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Nothing it names has moved"), std::string::npos) << log;
  EXPECT_FALSE(dir.Exists("o.older.008"));
  EXPECT_FALSE(dir.Exists("o.older.009"));
  EXPECT_FALSE(dir.Exists("o.img.finishing"));
  EXPECT_EQ(dir.Get("o.img"), Segment_Bytes_Of('N', 0));
  EXPECT_EQ(dir.Get("o.003"), Segment_Bytes_Of('N', 3));
}

// Each obstacle a finish finds before it moves anything carries its own error number, whose text
// the error box shows: a file missing, a file in the way, a file in use as evidence.
TEST(StoppedFinish, EachObstacleCarriesItsOwnErrorNumber) {
  struct Case {
    const char* what;
    std::function<void(const test::ScratchDir&)> change;
    int32_t code;
  };
  std::unique_ptr<TEvidenceScope> evidence;
  const Case cases[] = {
      {"a new file under neither name", [](const test::ScratchDir& d) { std::filesystem::remove(d / "o.001.incomplete"); }, 2},
      {"a stranger under a name to take", [](const test::ScratchDir& d) { d.Put("o.003", {7}); }, 80},
      {"a file being read",
       [&](const test::ScratchDir& d) {
         evidence = std::make_unique<TEvidenceScope>(std::vector<std::string>{d / "o.001.incomplete"},
                                                     "a member's image file being read");
       },
       32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    Killed_Finish(dir, 10, 8, 14);  // older image aside, new segments 7 to 5 named
    c.change(dir);
    TFinishRecordFound found = Find_Finish_Record(dir / "o.img");
    Close_Finish_Lock(found);
    ASSERT_EQ(found.Kind, TFinishRecordFound::Whole);
    std::vector<TFinishMove> done;
    std::string why;
    int32_t code = 0;
    EXPECT_FALSE(Carry_Out_Finish(dir / "o.img", found.Record, done, why, code));
    EXPECT_EQ(code, c.code) << why;
    EXPECT_TRUE(done.empty());
    evidence.reset();
  }
}

// Working follow-on files of an earlier run without its first segment are in the way of a
// segmented image before its first byte; a file put under a final name during the run (over the
// older image's segment) is never set aside or deleted as that segment.
TEST(StoppedFinish, LeftoversAndStrangersAreFoundBeforeAnythingIsWrittenOrMoved) {
  {
    test::ScratchDir dir;
    dir.Put("x.001.incomplete", {1});
    dir.Put("x.002.incomplete", {2});
    test::ScriptedUi ui;
    try {
      TBigFileStream s(Working_Name(dir / "x.img"), fmCreate, kSeg, 3 * kSeg);
      ADD_FAILURE() << "created";
    } catch (const EFCreateError& e) {
      EXPECT_NE(e.Message().find("x.001.incomplete: a file that is not part of this image is in the way there"),
                std::string::npos)
          << e.Message();
    }
    EXPECT_FALSE(dir.Exists("x.img.incomplete"));
  }
  test::ScratchDir dir;
  const std::vector<std::string> names = Older_And_New(dir, 2, 2);
  dir.Put("stranger", {7, 7});
  std::filesystem::rename(dir / "stranger", dir / "o.001");
  try {
    Give_Final_Names(names);
    ADD_FAILURE() << "finished";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find("A file of that name appeared meanwhile"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(dir.Get("o.001"), std::vector<uint8_t>({7, 7}));
  EXPECT_EQ(dir.Get("o.img"), Segment_Bytes_Of('O', 0));
}

// Opening a name of a stopped finish that holds no whole image tells what stands where and what
// the next run does, without asking for a segment already under its final name; the completion
// of a finish over a free name ends as an information, not as an error.
TEST(StoppedFinish, TheUserIsToldWhereTheImagesStand) {
  test::ScratchDir dir;
  Killed_Finish(dir, 10, 8, 13);
  for (const std::string& name : {dir / "o.img", dir / "o.img.incomplete"}) {
    SCOPED_TRACE(name);
    test::ScriptedUi ui;  // nothing is asked
    try {
      TBigFileStream s(name, fmOpenRead, kSeg, 0);
      ADD_FAILURE() << "opened";
    } catch (const EFOpenError& e) {
      EXPECT_NE(e.Message().find("Under that name stands no image now."), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("The next run to '" + (dir / "o.img") + "' completes it."), std::string::npos)
          << e.Message();
    }
  }
  {
    test::ScriptedUi ui;
    ui.Set_Strict(false);
    TBigFileStream aside(dir / "o.older.img", fmOpenRead, kSeg, 0);  // the older image, whole
    EXPECT_EQ(aside.Size64(), 10 * kSeg);
  }
  test::ScriptedUi ui;
  ui.Answer(mrOk);
  EXPECT_THROW(Complete_Interrupted_Finish(dir / "o.img"), ENotifyException);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Title, "");
  EXPECT_NE(ui.Calls()[0].Text.find("This run completed it: the new image stands whole under '" + (dir / "o.img") + "'"),
            std::string::npos)
      << ui.Calls()[0].Text;
}

// No to replacing an unfinished file kept under the working name is the user's choice: the run
// ends quietly, nothing written, and the log says why.
TEST(StoppedFinish, NoToReplacingAKeptFileEndsQuietly) {
  test::ScratchDir dir;
  dir.Put("x.img.incomplete", {5, 5});
  test::ScriptedUi ui;
  ui.Answer(mrNo);
  const std::string log = Logged([&] {
    try {
      Create_Working_File(dir / "x.img");
      ADD_FAILURE() << "created";
    } catch (const ENotifyException& e) {
      EXPECT_EQ(e.Message(), kUserCancelNoShow);
    }
  });
  EXPECT_NE(log.find("Nothing was written: the unfinished file '" + (dir / "x.img.incomplete") + "' is kept"),
            std::string::npos)
      << log;
  EXPECT_EQ(dir.Get("x.img.incomplete"), std::vector<uint8_t>({5, 5}));
  EXPECT_FALSE(dir.Exists("x.img"));
}

}  // namespace
}  // namespace rq
