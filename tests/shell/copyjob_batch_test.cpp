// The image copy hands sectors to the stream in batches: arrays that end inside a batch,
// unreadable RAID-0 sectors at a batch's edges, a cancel or an error inside a batch must still
// leave exactly the array's sectors read so far, each at i * 512.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "shell/copy_fixture.h"
#include "shell/copyjob.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::MemDrive;
using test::ScratchDir;
using test::ScriptedUi;

using test::Array_Prefix;
using test::TickView;

class CopyBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Reset_Copy_State();
    Set_Raid_Log_Writer([](const std::string&) {});
  }
  void TearDown() override { test::Reset_Copy_State(); }

  // Copies the array into dir/name and answers the result; the image is closed afterwards.
  static TCopyResult Copy(const ScratchDir& dir, const std::string& name, TCopyView& v, bool& running) {
    ScriptedUi ui;
    EXPECT_TRUE(CreateImageStream(dir / name, false, false, 1));
    TCopyResult r;
    try {
      r = Run_Copy_Job("dest", nullptr, v, running);
    } catch (...) {
      Release_Copy_Destination(false);
      throw;
    }
    Release_Copy_Destination(r.End == TCopyEnd::Completed);
    return r;
  }
};

TEST_F(CopyBatch, ImageEqualsTheArrayWhateverItsLength) {
  // Arrays of 2, 256, 258, 510, 514 and 1,000 sectors: shorter than, equal to, just past and
  // well past the batch, and ending inside a later one.
  for (int64_t memberSectors : {1, 128, 129, 255, 257, 500}) {
    SCOPED_TRACE(memberSectors);
    test::Make_Raid0(2, memberSectors, 1);
    ScratchDir dir;
    TCopyView v;
    bool running = true;
    const TCopyResult r = Copy(dir, "a.img", v, running);
    EXPECT_EQ(r.End, TCopyEnd::Completed);
    EXPECT_EQ(r.Next, 2 * memberSectors);
    EXPECT_EQ(dir.Get("a.img"), Array_Prefix(2 * memberSectors));
    test::Reset_Copy_State();
  }
}

TEST_F(CopyBatch, UnreadableRaid0SectorsAtBatchEdgesAreZerosInPlace) {
  test::Make_Raid0(2, 400, 1);  // block size 1: array sector s is member s % 2 + 1, sector s / 2
  const int64_t unreadable[] = {0, 255, 256, 511, 799};
  for (int64_t s : unreadable)
    static_cast<MemDrive*>(CurDrives[static_cast<int>(s % 2) + 1])->Set_Read_Error(s / 2, 23);
  ScratchDir dir;
  TCopyView v;
  bool running = true;
  EXPECT_EQ(Copy(dir, "u.img", v, running).End, TCopyEnd::Completed);
  const std::vector<uint8_t> img = dir.Get("u.img");
  ASSERT_EQ(img.size(), 800u * 512);
  for (int64_t s : unreadable)
    EXPECT_TRUE(std::all_of(img.begin() + s * 512, img.begin() + (s + 1) * 512, [](uint8_t b) { return b == 0; }))
        << "sector " << s;
  EXPECT_EQ(img, Array_Prefix(800));  // every other sector in its place
}

TEST_F(CopyBatch, CancelInsideABatchLeavesExactlyTheSectorsCopied) {
  // The clock moves 100 ms per read, so progress ticks come every few dozen sectors; the cancel
  // comes at the first tick from `from` on: inside the first batch, then inside the second.
  for (int64_t from : {1, 300}) {
    SCOPED_TRACE(from);
    test::Make_Raid0(2, 500, 4);
    test::SteppingClock clock(100);
    ScratchDir dir;
    TickView v;
    bool running = true;
    v.on_tick = [&](int64_t sector) {
      if (sector >= from) running = false;
    };
    const TCopyResult r = Copy(dir, "c.img", v, running);
    EXPECT_EQ(r.End, TCopyEnd::Cancelled);
    EXPECT_EQ(r.Next, v.sector + 1);  // the sector being read at the tick is still copied
    EXPECT_LT(r.Next, 1000);
    EXPECT_EQ(dir.Get("c.img.incomplete"), Array_Prefix(r.Next));  // under its working name
    test::Reset_Copy_State();
  }
}

TEST_F(CopyBatch, AnErrorInsideABatchStillLeavesTheSectorsReadSoFar) {
  test::Make_Raid0(2, 500, 4);
  test::SteppingClock clock(100);
  ScratchDir dir;
  TickView v;
  v.on_tick = [&](int64_t sector) {
    if (sector >= 40) throw std::runtime_error("window gone");
  };
  bool running = true;
  EXPECT_THROW(Copy(dir, "e.img", v, running), std::runtime_error);
  // The tick that raised came before its sector was read: the image holds the sectors before it.
  ASSERT_GE(v.sector, 40);
  EXPECT_EQ(dir.Get("e.img.incomplete"), Array_Prefix(v.sector));
}

}  // namespace
}  // namespace rq
