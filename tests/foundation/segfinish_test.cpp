#include "foundation/segfinish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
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
#include "platform/openholders.h"
#include "support/faulty_fs.h"
#include "support/finish_files.h"
#include "support/holder_process.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::Image_Of;
using test::kSeg;
using test::Older_And_New;
using test::Segment_Bytes_Of;
using test::Set_Names;

// Checks what every name holds: finals[k] is what the final name of segment k holds ('O' the older
// image's segment k, 'N' the new image's, '-' nothing), aside[k] 'A' where the set-aside name
// ("o.older.img", "o.older.001", ...) holds the older image's segment k. Every new segment not
// under its final name is under its working one.
void Expect_Names(const test::ScratchDir& dir, const std::string& finals, const std::string& aside, size_t newCount) {
  const std::vector<std::string> names = Set_Names(finals.size());
  const std::vector<std::string> asides = Set_Names(finals.size(), "o.older.img");
  for (size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    const char f = finals[k];
    EXPECT_EQ(dir.Exists(names[k]), f != '-');
    if (f != '-') {
      EXPECT_EQ(dir.Get(names[k]), Segment_Bytes_Of(f, k));
    }
    EXPECT_EQ(dir.Exists(asides[k]), aside[k] == 'A');
    if (aside[k] == 'A') {
      EXPECT_EQ(dir.Get(asides[k]), Segment_Bytes_Of('O', k));
    }
    const bool working = k < newCount && f != 'N';
    EXPECT_EQ(dir.Exists(Working_Name(names[k])), working);
    if (working) {
      EXPECT_EQ(dir.Get(Working_Name(names[k])), Segment_Bytes_Of('N', k));
    }
  }
}

// An older 8-segment image, a new one of 8: the older files go aside (renames 1 to 8), the new
// ones take their names from the last (9 to 16). A failure at any rename puts everything back:
// the final names hold the older image whole, the new one keeps its working names, and a second
// try finishes. When putting back fails too, the older image's first segment stays aside, so
// that nothing under "o.img" opens a chain mixed of both, and the message says what is where.
TEST(GiveFinalNames, AFailedRenameLeavesTheOlderImageWholeOrNoImageAtAll) {
  struct Case {
    const char* what;
    std::vector<int> fails;  // the numbers of the renames that fail
    const char* finals;      // what the final names hold afterwards (see Expect_Names)
    const char* aside;
    const char* says;        // the end of the message after the failed rename's text
  };
  const Case cases[] = {
      {"the first rename", {1}, "OOOOOOOO", "--------", " Nothing was replaced: the older image is whole"},
      {"setting aside, in the middle", {3}, "OOOOOOOO", "--------", " Nothing was replaced: the older image is whole"},
      {"the first new name", {9}, "OOOOOOOO", "--------", " Nothing was replaced: the older image is whole"},
      {"a new name in the middle", {12}, "OOOOOOOO", "--------", " Nothing was replaced: the older image is whole"},
      {"the last rename", {16}, "OOOOOOOO", "--------", " Nothing was replaced: the older image is whole"},
      {"the last rename, and the first step back", {16, 17}, "-NOOOOOO", "AA------",
       " Putting it back failed too: cannot rename {o.001} to {o.001.incomplete}. injected failure 1117. Now "
       "'{o.img}' holds nothing, so no image opens under it; the older image's first segment ('{o.img}') is kept as "
       "'{o.older.img}'; the older image's segment 1 ('{o.001}') is kept as '{o.older.001}'; '{o.001}' holds the new "
       "image's segment 1; the older image's other files are back under their names; the new image's other "
       "segments keep their working names ('{o.img.incomplete}' and on)."},
      {"a new name, then the older first segment's way back", {12, 23}, "-OOOOOOO", "A-------",
       " Putting it back failed too: cannot rename {o.older.img} to {o.img}. injected failure 1117. Now '{o.img}' "
       "holds nothing"},
      {"a new name, then an older follow-on's way back", {12, 18}, "-OOOO-OO", "A----A--",
       " Putting it back failed too: cannot rename {o.older.005} to {o.005}. injected failure 1117. Now '{o.img}' "
       "holds nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::vector<std::string> names = Older_And_New(dir, 8, 8);
    std::string says = c.says;
    for (size_t at; (at = says.find('{')) != std::string::npos;)
      says.replace(at, says.find('}') - at + 1, dir / says.substr(at + 1, says.find('}') - at - 1));
    {
      test::FaultyFs fs;
      fs.Fail_Renames_At(c.fails, 1117);
      try {
        Give_Final_Names(names);
        ADD_FAILURE() << "no failure";
      } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message().rfind("Cannot rename ", 0), 0u) << e.Message();
        EXPECT_NE(e.Message().find(". injected failure 1117." + says), std::string::npos) << e.Message();
      }
    }
    Expect_Names(dir, c.finals, c.aside, 8);
    if (std::string(c.aside) != "--------") continue;
    {
      test::ScriptedUi ui;  // a whole image: nothing is asked for after its full last segment
      TBigFileStream older(dir / "o.img", fmOpenRead, kSeg, 0);  // the older image opens whole, and alone
      EXPECT_EQ(older.Segment_Count(), 8);
    }
    Give_Final_Names(names);  // the kept new image finishes on a second try
    Expect_Names(dir, "NNNNNNNN", "--------", 8);
  }
}

// A new image shorter than the older one: the older files beyond its count go aside with the
// rest, since they would be read after its full last segment. Done, they are gone; failed, they
// are back; one of them being read refuses the finish before anything moves.
TEST(GiveFinalNames, OlderSegmentsBeyondTheNewCountNeverChainOntoIt) {
  {
    test::ScratchDir dir;
    const std::vector<std::string> names = Older_And_New(dir, 8, 3);
    {
      test::FaultyFs fs;
      fs.Fail_Renames_At({10}, 1117);  // o.001.incomplete to o.001, after the 8 older files and o.002
      try {
        Give_Final_Names(names);
        ADD_FAILURE() << "no failure";
      } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), "Cannot rename " + (dir / "o.001.incomplete") + " to " + (dir / "o.001") +
                                   ". injected failure 1117. Nothing was replaced: the older image is whole under "
                                   "its names again, and the new image is kept as '" + (dir / "o.img.incomplete") +
                                   "', its follow-on segments under their working names too ('" +
                                   (dir / "o.001.incomplete") + "' to '" + (dir / "o.002.incomplete") + "').");
      }
    }
    Expect_Names(dir, "OOOOOOOO", "--------", 3);
    Give_Final_Names(names);
    Expect_Names(dir, "NNN-----", "--------", 3);
    test::ScriptedUi ui;  // a whole image: nothing is asked for after its full last segment
    TBigFileStream r(dir / "o.img", fmOpenRead, kSeg, 0);
    EXPECT_EQ(r.Segment_Count(), 3);
  }
  test::ScratchDir dir;
  const std::vector<std::string> names = Older_And_New(dir, 8, 3);
  TEvidenceScope reading({dir / "o.005"}, "an image file being read");
  try {
    Give_Final_Names(names);
    ADD_FAILURE() << "no failure";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find("The older image's segment '" + (dir / "o.005") +
                               "' is an image file being read, which is never renamed or deleted."),
              std::string::npos)
        << e.Message();
  }
  Expect_Names(dir, "OOOOOOOO", "--------", 3);
}

// Without an older image nothing goes aside: a failed rename gives the new files their working
// names back and leaves every final name free.
TEST(GiveFinalNames, WithoutAnOlderImageAFailureTakesNoFinalName) {
  test::ScratchDir dir;
  test::ScriptedUi ui;
  std::vector<std::string> names;
  {
    TBigFileStream s(Working_Name(dir / "o.img"), fmCreate, kSeg, 4 * kSeg);
    for (size_t k = 0; k < 4; ++k) s.WriteBuffer(Segment_Bytes_Of('N', k).data(), kSeg);
    s.Close();
    for (int64_t k = 0; k < s.Segment_Count(); ++k) names.push_back(s.Segment_Name(k));
  }
  {
    test::FaultyFs fs;
    fs.Fail_Renames_At({3}, 1117);
    try {
      Give_Final_Names(names);
      ADD_FAILURE() << "no failure";
    } catch (const EInOutError& e) {
      EXPECT_NE(e.Message().find("injected failure 1117. No final name was taken: the new image is kept as '" +
                                 (dir / "o.img.incomplete") + "'"),
                std::string::npos)
          << e.Message();
    }
  }
  Expect_Names(dir, "----", "----", 4);
}

// On a file system with neither the no-replace rename nor hard links, a complete output still
// takes its final names: alone, or replacing an older image of more segments.
TEST(GiveFinalNames, AFileSystemWithoutExclusiveRenamesStillFinishes) {
  for (const int lacking : {EINVAL, EPERM}) {
    for (const size_t olderCount : {0, 3}) {
      SCOPED_TRACE(std::to_string(lacking) + ", older segments: " + std::to_string(olderCount));
      test::ScratchDir dir;
      const std::vector<std::string> names = Older_And_New(dir, olderCount, 2);
      test::FaultyFs fs;
      fs.Lack_Exclusive_Renames(lacking);
      Give_Final_Names(names);
      Expect_Names(dir, olderCount ? "NN-" : "NN", olderCount ? "---" : "--", 2);
      EXPECT_FALSE(dir.Exists(Path_Name_Part(Finish_Record_Name(dir / "o.img"))));
      const int h = Create_Working_File(dir / "pf_1.txt");
      ASSERT_GE(h, 0);
      Fs().Close(h);
      Give_Final_Names({Working_Name(dir / "pf_1.txt")});
      EXPECT_TRUE(dir.Exists("pf_1.txt"));
    }
  }
}

// The log says what the finish deleted: an older image's segments as such, the one older file a
// single output replaced (a probe's text file) as a file.
TEST(GiveFinalNames, TheLogNamesWhatWasReplaced) {
  test::ScratchDir dir;
  const std::vector<std::string> names = Older_And_New(dir, 3, 2);
  dir.Put("pf_1.txt", {'o', 'l', 'd'});
  SetLogFile(dir / "run.log", true);
  Give_Final_Names(names);
  const int h = Create_Working_File(dir / "pf_1.txt");
  ASSERT_GE(h, 0);
  Fs().Close(h);
  Give_Final_Names({Working_Name(dir / "pf_1.txt")});
  CloseLogFile();
  Reset_Log();
  const std::vector<uint8_t> bytes = dir.Get("run.log");
  const std::string log(bytes.begin(), bytes.end());
  EXPECT_NE(log.find("Deleted the old image segment " + (dir / "o.002")), std::string::npos) << log;
  EXPECT_NE(log.find("Replaced the older file " + (dir / "pf_1.txt")), std::string::npos) << log;
  EXPECT_EQ(log.find("segment " + (dir / "pf_1.txt")), std::string::npos) << log;
  EXPECT_TRUE(dir.Get("pf_1.txt").empty());
}

// A working file another process holds open (a run stalled on a slow disk, or any other program)
// is never offered for deletion: the run is refused at once, naming the holder where the process
// table shows it, and the file is left as it is. A process table that cannot see the holder (a
// /proc mounted hidepid=2 lists only this user's processes; a container's own /proc only its own)
// never overrules the kernel's refused lease.
TEST(CreateWorkingFile, AWorkingFileAnotherProcessHoldsIsNeverOfferedForDeletion) {
  test::ScratchDir dir;
  const std::vector<uint8_t> kept = {7, 7, 7};
  const std::string working = dir.Put("x.img.incomplete", kept);
  test::HolderProcess holder(working);
  ASSERT_TRUE(holder.Holding());
  const std::string pid = std::to_string(holder.Pid());
  std::string comm;
  std::getline(std::ifstream("/proc/" + pid + "/comm"), comm);
  // A table that shows only this process and an unrelated one, holding another file.
  const std::string blind = dir / "proc";
  std::filesystem::create_directories(blind + "/self/fd");
  std::filesystem::create_directories(blind + "/1/fd");
  std::filesystem::create_symlink(dir.Put("other", {1}), blind + "/1/fd/3");
  const struct { const char* table; std::string root, said; } cases[] = {
      {"the whole table", "/proc", "another process has it open (" + comm + ", process " + pid + ") and may be"},
      {"a table blind to the holder", blind, "another process has it open (the system does not show which one)"},
  };
  for (const auto& c : cases) {
    for (const bool segmented : {false, true}) {
      SCOPED_TRACE(std::string(c.table) + (segmented ? ", segmented" : ", single"));
      const THolderLooks former = Set_Holder_Looks({c.root, true});
      test::ScriptedUi ui;  // nothing is asked
      try {
        if (segmented) {
          TBigFileStream s(working, fmCreate, kSeg, 2 * kSeg);
        } else {
          Fs().Close(Create_Working_File(dir / "x.img"));
        }
        ADD_FAILURE() << "created";
      } catch (const EFCreateError& e) {
        EXPECT_NE(e.Message().find(c.said), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("Nothing was written"), std::string::npos) << e.Message();
      }
      Set_Holder_Looks(former);
      EXPECT_EQ(dir.Get("x.img.incomplete"), kept);
    }
  }
}

// Where no check can see a holder (a file system without leases, a holder through another path),
// the question does not say as fact that an earlier run left the file: it may still be being
// written. No stays the default and keeps it.
TEST(CreateWorkingFile, WhereNoCheckCanSeeAHolderTheQuestionSaysTheFileMayStillBeWritten) {
  test::ScratchDir dir;
  const std::vector<uint8_t> kept = {7, 7, 7};
  const std::string working = dir.Put("x.img.incomplete", kept);
  const THolderLooks former = Set_Holder_Looks({"/proc", false});
  test::ScriptedUi ui;
  ui.Answer(mrNo);
  EXPECT_THROW(Fs().Close(Create_Working_File(dir / "x.img")), ENotifyException);  // No is the user's choice: a quiet end
  Set_Holder_Looks(former);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text,
            "'" + working +
                "' may still be being written, through another path: no check here can see whether another process "
                "has it open. Else an earlier run that did not finish kept it. It may be the only copy of what could "
                "be read then.\rReplace it with the new one?");
  EXPECT_EQ(ui.Calls()[0].Default, mbNo);
  EXPECT_EQ(dir.Get("x.img.incomplete"), kept);
}

// ---- a finish stopped part-way: the older image whole, the new one whole, or none ----

// What the image under first reads as, its follow-on segments found as the opener finds them (a
// missing one not picked); nullopt when it does not open, the message in why.
std::optional<std::vector<uint8_t>> Read_Image(const std::string& first, std::string& why) {
  test::ScriptedUi ui;
  ui.Set_Strict(false);
  try {
    TBigFileStream s(first, fmOpenRead, kSeg, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(s.Size64()));
    s.Seek64(0, soBeginning);
    EXPECT_EQ(s.Read(bytes.data(), s.Size64()), s.Size64());
    return bytes;
  } catch (const EFOpenError& e) {
    why = e.Message();
    return std::nullopt;
  }
}

// The names in the folder, sorted.
std::vector<std::string> Listing(const test::ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A later run to "o.img" writing the new image (the array) again, the user agreeing to replace
// the image standing there (Replacing: one does, its follow-on files listed). Answers what it
// raised, or the information it ended with after completing a stopped finish ("" when it
// finished).
std::string Run_Again(const test::ScratchDir& dir, bool Replacing) {
  test::ScriptedUi ui;
  if (Replacing) ui.Answer(mrYes);
  else ui.Answer(mrOk);  // the information that the stopped finish was completed
  try {
    std::vector<std::string> names;
    {
      TBigFileStream s(Working_Name(dir / "o.img"), fmCreate, kSeg, 8 * kSeg);
      for (size_t k = 0; k < 8; ++k) s.WriteBuffer(Segment_Bytes_Of('N', k).data(), kSeg);
      s.Close();
      for (int64_t k = 0; k < s.Segment_Count(); ++k) names.push_back(s.Segment_Name(k));
    }
    Give_Final_Names(names);
    return "";
  } catch (const EFCreateError& e) {
    return e.Message();
  } catch (const ENotifyException& e) {
    EXPECT_EQ(ui.Calls().back().Kind, "message");
    return e.Message() + " " + ui.Calls().back().Text;
  }
}

// An older image of 10 segments, a new one of 8. The process dies on entering each step of the
// finish: renames 1 to 10 set the older files aside (the first segment first), 11 to 18 give the
// new ones their names (the first segment last), deletions 1 to 10 drop the set-aside files and 11
// the finish's record. Whatever stands under "o.img" afterwards is one whole image; the opener
// says what an interrupted finish left; the older image set aside opens whole under its own
// names; the next run to "o.img" completes the finish and leaves the array under the final names
// and nothing else.
TEST(GiveFinalNames, AKillAtAnyStepLeavesOneWholeImageOrNoneAndTheNextRunCompletesIt) {
  for (int step = 1; step <= 29; ++step) {
    const bool rename = step <= 18;
    const int n = rename ? step : step - 18;
    SCOPED_TRACE((rename ? "killed at rename " : "killed at deletion ") + std::to_string(n));
    test::ScratchDir dir;
    const std::vector<std::string> names = Older_And_New(dir, 10, 8);
    {
      test::FaultyFs fs;
      if (rename) fs.Kill_At_Rename(n);
      else fs.Kill_At_Delete(n);
      EXPECT_THROW(Give_Final_Names(names), test::TKilled);
    }
    Release_All_Finish_Records();  // the killed process's lock goes with it
    std::string why;
    const auto standing = Read_Image(dir / "o.img", why);
    if (standing) {
      EXPECT_TRUE(*standing == Image_Of('O', 10) || *standing == Image_Of('N', 8)) << standing->size();
    } else {
      EXPECT_NE(why.find("An earlier run was stopped while it gave a complete new image the names of '" +
                         (dir / "o.img") + "'. Under that name stands no image now."),
                std::string::npos)
          << why;
    }
    if (rename && n > 10) {
      const auto aside = Read_Image(dir / "o.older.img", why);
      ASSERT_TRUE(aside) << why;
      EXPECT_EQ(*aside, Image_Of('O', 10));
    }
    const std::string stopped = Run_Again(dir, standing.has_value());
    if (standing) {
      EXPECT_EQ(stopped, "");
    } else {
      EXPECT_NE(stopped.find("This run completed it: the new image stands whole under '" + (dir / "o.img") + "'"),
                std::string::npos)
          << stopped;
    }
    const auto after = Read_Image(dir / "o.img", why);
    ASSERT_TRUE(after) << why;
    EXPECT_EQ(*after, Image_Of('N', 8));
    std::vector<std::string> finals = Set_Names(8);
    std::sort(finals.begin(), finals.end());
    EXPECT_EQ(Listing(dir), finals);
  }
}

// The record's text round-trips, and a record cut short, out of order or out of bounds reads as
// none.
TEST(FinishRecord, ReadsBackWhatWasWrittenAndNothingElse) {
  TFinishRecord r;
  r.Tag = 3;
  r.Older = {{0, 2049, 11}, {1, 2049, 12}, {9, 2049, 20}};
  r.New = {{0, 2049, 31}, {1, 2049, 32}};
  const std::string text = Finish_Record_Text(r);
  ASSERT_EQ(Parse_Finish_Record(text), r);
  const std::string head = "Raid Quorvex finish record 1\naside 1\n";
  const char* bad[] = {
      "",
      "Raid Quorvex finish record 1\naside 1\nnew 0 1 2\n",                 // cut short: no closing line
      "Raid Quorvex finish record 1\naside 0\nnew 0 1 2\nend\n",            // tag 0
      "Raid Quorvex finish record 1\naside 100\nnew 0 1 2\nend\n",          // tag past 99
      "Raid Quorvex finish record 1\naside 1\nend\n",                       // no new file
      "Raid Quorvex finish record 1\naside 1\nnew 1 1 2\nend\n",            // new files not from 0
      "Raid Quorvex finish record 1\naside 1\nolder 2 1 2\nolder 2 1 3\nnew 0 1 2\nend\n",  // older repeated
      "Raid Quorvex finish record 1\naside 1\nnew 0 1 2\nolder 0 1 2\nend\n",  // older after new
      "Raid Quorvex finish record 1\naside 1\nolder 1000001 1 2\nnew 0 1 2\nend\n",  // past the bound
      "Raid Quorvex finish record 1\naside 1\nnew 0 1 18446744073709551616\nend\n",  // overflows
      "Raid Quorvex finish record 1\naside 1\nnew 0 1 2 \nend\n",          // trailing space
      "Raid Quorvex finish record 1\naside 1\nnew 0 1 -2\nend\n",
      "Raid Quorvex finish record 1\naside 1\nnew 0 1 2\nend",              // no final newline
  };
  for (const char* t : bad) EXPECT_FALSE(Parse_Finish_Record(t)) << t;
  EXPECT_TRUE(Parse_Finish_Record(head + "new 0 1 2\nend\n"));
}

// The set-aside names chain as the older image's own names do, and never into its final names.
TEST(FinishRecord, SetAsideNamesChainAsOneImage) {
  const struct { const char* first; int tag; const char* aside; const char* follow; } rows[] = {
      {"/d/o.img", 1, "/d/o.older.img", "/d/o.older.001"},
      {"/d/o.img", 2, "/d/o.older2.img", "/d/o.older2.001"},
      {"/d/o", 1, "/d/o-older", "/d/o-older.001"},
      {"/d.x/.img", 1, "/d.x/older-.img", "/d.x/older-.001"},
      {"o.tar.gz", 1, "o.tar.older.gz", "o.tar.older.001"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Aside_First_Name(r.first, r.tag), r.aside) << r.first;
    EXPECT_EQ(Chain_Names(r.aside, 1).back(), r.follow) << r.first;
    EXPECT_NE(Chain_Names(r.aside, 1).back(), Chain_Names(r.first, 1).back()) << r.first;
  }
}

}  // namespace
}  // namespace rq
