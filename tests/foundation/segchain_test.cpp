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
    dir.Put("disk.003", std::vector<uint8_t>(S));  // a later segment: disk.002 is missing, so asked for
    test::ScriptedUi ui;
    ui.Answer_Path(first);  // asked for the missing disk.002, the user picks disk.img
    TSegmentChain c(first, fmOpenRead);
    ASSERT_EQ(c.Probe(0, size_of), S);
    EXPECT_EQ(c.Discover(S, size_of, false), S);
    EXPECT_EQ(c.Count(), 2);
  }
}

}  // namespace
}  // namespace rq
