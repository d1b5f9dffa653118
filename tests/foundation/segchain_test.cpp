#include "foundation/segchain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/stream64.h"
#include "platform/evidence.h"
#include "platform/filesys.h"
#include "support/faulty_fs.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

TEST(SegmentFileName, Table) {
  const struct { const char* previous; int64_t k; const char* name; } rows[] = {
      {"/img/disk.img", 1, "/img/disk.001"},    {"/img/disk.998", 999, "/img/disk.999"},
      {"/img/disk.999", 1000, "/img/disk.A00"}, {"/img/disk.A00", 1001, "/img/disk.A01"},
      {"disk.A0Y", 1035, "disk.A0Z"},           {"disk.A0Z", 1036, "disk.A10"},
      {"disk.ZZY", 34695, "disk.ZZZ"},          {"disk.ZZZ", 34696, "disk.1000"},
      {"/img/disk", 1, "/img/disk.001"},        // no extension: appended
      {"/a.b/disk", 2, "/a.b/disk.002"},        // a dot in a folder is no extension
      {"/x/picked.bin", 7, "/x/picked.007"},    // continues the name the user picked
      {"/x/a.tar.gz", 1, "/x/a.tar.001"},       // only the last extension goes
      // a working name makes the follow-on's working name
      {"/img/disk.img.incomplete", 1, "/img/disk.001.incomplete"},
      {"/img/disk.999.incomplete", 1000, "/img/disk.A00.incomplete"},
      {"/img/disk.incomplete", 1, "/img/disk.001.incomplete"},
  };
  for (const auto& r : rows) EXPECT_EQ(Segment_File_Name(r.previous, r.k), r.name) << r.previous << " " << r.k;
}

TEST(SegmentBytes, EarlierSegmentsAreFullAndTheLastHoldsTheRest) {
  constexpr int64_t S = 4096, kMax = kSingleFileSegmentSize;
  const struct { int64_t index, count, segmentSize, total, bytes; } rows[] = {
      {0, 1, S, 10, 10},          {0, 1, kMax, 5 * S, 5 * S},  // one segment holds everything
      {0, 2, S, 2 * S, S},        {1, 2, S, 2 * S, S},         // two full segments: the last is S, not 0
      {2, 3, S, 2 * S + 7, 7},    {5, 3, S, 2 * S + 7, 7},     // the last, or any index past it
      {3, 4, S, 3, 0},            {1, 4, S, 3, S},             // made by a write that failed: never negative
      {2, 3, kMax, 100, 0},                                    // no overflow on the largest segment size
  };
  for (const auto& r : rows)
    EXPECT_EQ(Segment_Bytes(r.index, r.count, r.segmentSize, r.total), r.bytes)
        << r.index << " of " << r.count << ", total " << r.total;
}

TEST(SegmentQuestions, PickersCarryTitleFilterAndName) {
  test::ScratchDir dir;
  test::ScriptedUi ui;
  ui.Answer_Path(std::nullopt).Answer_Path(dir / "other.raw").Answer_Path(std::nullopt);
  std::string name = dir / "disk.001";
  EXPECT_FALSE(Ask_Segment_Open_Name(name));
  EXPECT_EQ(name, dir / "disk.001");
  EXPECT_TRUE(Ask_Segment_Open_Name(name));
  EXPECT_EQ(name, dir / "other.raw");
  EXPECT_FALSE(Ask_Segment_Save_Name(name));  // a cancelled picker keeps the name
  EXPECT_EQ(name, dir / "other.raw");
  ASSERT_EQ(ui.Calls().size(), 3u);
  EXPECT_EQ(ui.Calls()[0].Kind, "open");
  EXPECT_EQ(ui.Calls()[0].Title, "Select multiple image file segment 'disk.001'");
  EXPECT_EQ(ui.Calls()[0].Text, dir / "disk.001");  // proposed file in its folder
  EXPECT_EQ(ui.Calls()[2].Kind, "save");
  EXPECT_EQ(ui.Calls()[2].Title, "Save multiple image file segment as...");
  EXPECT_EQ(Segment_Filter("/x/disk.img"), "disk fragments (disk.*)|disk.*|All files (*.*)|*.*");
  EXPECT_EQ(Segment_Filter("/x.y/disk"), "disk fragments (disk.*)|disk.*|All files (*.*)|*.*");
}

TEST(SegmentQuestions, MissingFolder) {
  test::ScratchDir dir;
  test::ScriptedUi ui;
  ui.Answer(mrCancel).Answer(mrIgnore).Answer(mrYes);
  std::string folder = dir / "new/sub";
  EXPECT_FALSE(Check_Path_Exists(folder));
  EXPECT_TRUE(Check_Path_Exists(folder));
  EXPECT_FALSE(dir.Exists("new"));
  EXPECT_TRUE(Check_Path_Exists(folder));
  EXPECT_TRUE(dir.Exists("new/sub"));
  EXPECT_TRUE(Check_Path_Exists(dir.Path()));  // no question for an existing folder
  ASSERT_EQ(ui.Calls().size(), 3u);
  EXPECT_EQ(ui.Calls()[0].Text, "Path '" + folder + "' does not exist. Create?");
  EXPECT_EQ(ui.Calls()[0].Buttons, Btns(mbYes, mbCancel, mbIgnore));
}

TEST(SegmentQuestions, FreeSpace) {
  test::ScratchDir dir;
  test::FaultyFs fs;
  fs.Set_Free_Space(1000);
  std::string existing = dir.Put("old.img", std::vector<uint8_t>(3000));
  const struct { const char* file; int64_t needed; std::vector<int> answers; bool ok; int questions; } rows[] = {
      {"new.img", 1000, {}, true, 0},               // exactly enough
      {"old.img", 4000, {}, true, 0},               // the file it replaces counts as free
      {"new.img", 1001, {mrCancel}, false, 1},
      {"new.img", 1001, {mrIgnore}, true, 1},
      // The older image of the final name stands until the new one is complete: not free.
      {"old.img.incomplete", 1001, {mrCancel}, false, 1},
  };
  for (const auto& r : rows) {
    test::ScriptedUi ui;
    for (int a : r.answers) ui.Answer(a);
    std::string name = dir / r.file;
    EXPECT_EQ(Check_Free_Space(name, r.needed), r.ok) << r.file << " " << r.needed;
    EXPECT_EQ(static_cast<int>(ui.Calls().size()), r.questions) << r.file << " " << r.needed;
  }
  test::ScriptedUi ui;
  ui.Answer(mrYes).Answer_Path(existing);
  std::string name = dir / "new.img";
  EXPECT_TRUE(Check_Free_Space(name, 3500));  // Yes, then the picked file is checked again and fits
  EXPECT_EQ(name, existing);
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[0].Text,
            "File '" + dir / "new.img" + "' is too large for drive " + dir.Path() + ".\rDo you want to select another path?");
  EXPECT_EQ(ui.Calls()[0].Buttons, Btns(mbYes, mbCancel, mbIgnore));
  fs.Set_Free_Space(-1);  // not determinable: no question
  EXPECT_TRUE(Check_Free_Space(name, int64_t{1} << 50));
  EXPECT_EQ(ui.Calls().size(), 2u);
}

// A follow-on segment that is already in the chain ends it: "x.001" names itself as its first
// follow-on, and a picked or linked file may repeat an earlier segment. Read again, it would
// double the image.
TEST(SegmentChain, AFollowOnAlreadyInTheChainEndsIt) {
  constexpr int64_t S = 4096;
  const auto size_of = [](int h) { return Fs().Size(h); };
  {
    test::ScratchDir dir;
    const std::string first = dir.Put("x.001", std::vector<uint8_t>(S));
    test::ScriptedUi ui;  // no question: the chain ends without asking for "x.002"
    TSegmentChain c(first, fmOpenRead);
    ASSERT_EQ(c.Probe(0, size_of), S);
    EXPECT_EQ(c.Discover(S, size_of, false), 0);
    EXPECT_EQ(c.Count(), 1);
  }
  {
    test::ScratchDir dir;
    const std::string first = dir.Put("disk.img", std::vector<uint8_t>(S));
    dir.Put("disk.001", std::vector<uint8_t>(S));
    std::filesystem::create_symlink(first, dir / "disk.002");
    dir.Put("disk.003", std::vector<uint8_t>(S));
    TSegmentChain c(first, fmOpenRead);
    ASSERT_EQ(c.Probe(0, size_of), S);
    EXPECT_EQ(c.Discover(S, size_of, false), S);  // disk.001 only: disk.002 is disk.img again
    EXPECT_EQ(c.Count(), 2);
  }
  {
    test::ScratchDir dir;
    const std::string first = dir.Put("disk.img", std::vector<uint8_t>(S));
    dir.Put("disk.001", std::vector<uint8_t>(S));
    test::ScriptedUi ui;
    ui.Answer_Path(first);  // asked for the missing disk.002, the user picks disk.img
    TSegmentChain c(first, fmOpenRead);
    ASSERT_EQ(c.Probe(0, size_of), S);
    EXPECT_EQ(c.Discover(S, size_of, false), S);
    EXPECT_EQ(c.Count(), 2);
  }
}

// ---- the finish: a new image takes the names of an older one, all of them or none ----

constexpr int64_t kSeg = 4096;

std::vector<uint8_t> Segment_Bytes_Of(char image, size_t k) {
  return std::vector<uint8_t>(kSeg, static_cast<uint8_t>((image == 'O' ? 0x40 : 0x80) + k));
}

// The segment names of "o.img" up to count: "o.img", "o.001", ...
std::vector<std::string> Set_Names(size_t count) {
  std::vector<std::string> names = {"o.img"};
  while (names.size() < count) names.push_back(Segment_File_Name(names.back(), static_cast<int64_t>(names.size())));
  return names;
}

// An older image of olderCount full segments under "o.img", and a new one of newCount full
// segments written under its working names (the user agreeing to replace the older one). Answers
// the new image's working names.
std::vector<std::string> Older_And_New(const test::ScratchDir& dir, size_t olderCount, size_t newCount) {
  const std::vector<std::string> older = Set_Names(olderCount);
  for (size_t k = 0; k < older.size(); ++k) dir.Put(older[k], Segment_Bytes_Of('O', k));
  test::ScriptedUi ui;
  if (olderCount > 1) ui.Answer(mrYes);
  TBigFileStream s(Working_Name(dir / "o.img"), fmCreate, kSeg, static_cast<int64_t>(newCount) * kSeg);
  for (size_t k = 0; k < newCount; ++k) s.WriteBuffer(Segment_Bytes_Of('N', k).data(), kSeg);
  s.Close();
  std::vector<std::string> names;
  for (int64_t k = 0; k < s.Segment_Count(); ++k) names.push_back(s.Segment_Name(k));
  return names;
}

// Checks what every name holds: finals[k] is what the final name of segment k holds ('O' the older
// image's segment k, 'N' the new image's, '-' nothing), aside[k] 'A' where "<final>.older" holds
// the older image's segment k. Every new segment not under its final name is under its working one.
void Expect_Names(const test::ScratchDir& dir, const std::string& finals, const std::string& aside, size_t newCount) {
  const std::vector<std::string> names = Set_Names(finals.size());
  for (size_t k = 0; k < names.size(); ++k) {
    SCOPED_TRACE(names[k]);
    const char f = finals[k];
    EXPECT_EQ(dir.Exists(names[k]), f != '-');
    if (f != '-') {
      EXPECT_EQ(dir.Get(names[k]), Segment_Bytes_Of(f, k));
    }
    EXPECT_EQ(dir.Exists(names[k] + ".older"), aside[k] == 'A');
    if (aside[k] == 'A') {
      EXPECT_EQ(dir.Get(names[k] + ".older"), Segment_Bytes_Of('O', k));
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
       "'{o.img.older}'; the older image's segment 1 ('{o.001}') is kept as '{o.001.older}'; '{o.001}' holds the new "
       "image's segment 1; the older image's other files are back under their names; the new image's other "
       "segments keep their working names ('{o.img.incomplete}' and on)."},
      {"a new name, then the older first segment's way back", {12, 23}, "-OOOOOOO", "A-------",
       " Putting it back failed too: cannot rename {o.img.older} to {o.img}. injected failure 1117. Now '{o.img}' "
       "holds nothing"},
      {"a new name, then an older follow-on's way back", {12, 18}, "-OOOO-OO", "A----A--",
       " Putting it back failed too: cannot rename {o.005.older} to {o.005}. injected failure 1117. Now '{o.img}' "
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
      test::ScriptedUi ui;
      ui.Answer_Path(std::nullopt);  // asked for "o.008" after the full last segment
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
    test::ScriptedUi ui;
    ui.Answer_Path(std::nullopt);  // asked for "o.003" after the full last segment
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

}  // namespace
}  // namespace rq
