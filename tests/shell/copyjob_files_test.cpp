// The copy of an array whose members are image files goes by whole windows written straight to
// the image: a RAID-5 with a member missing, cut by the independent striper from a real file
// system, must come out byte for byte as the array read one sector at a time, also when it is
// cancelled at a progress tick inside such a window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drives/filedriv.h"
#include "shell/copy_fixture.h"
#include "shell/copyjob.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::ScratchDir;

using test::Array_Prefix;
using test::TickView;

class CopyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Reset_Copy_State();
    Set_Raid_Log_Writer([](const std::string&) {});
    // 4 members, block 16, member 2 missing: the members are opened as the program opens images.
    fixture_ = test::Make_Striped_Raid5(dir_, 4, 16, 2);
    test::Set_Array(kRaidType5, 4, 16, rot_backward);
    for (int m : {1, 3, 4}) CurDrives.Set(m, std::make_unique<TImgFileDrive>(dir_ / ("m" + std::to_string(m) + ".img"), nullptr));
    CurOpenCount = 3;
  }
  void TearDown() override { test::Reset_Copy_State(); }

  TCopyResult Copy(const std::string& name, TCopyView& v, bool& running) {
    test::ScriptedUi ui;
    EXPECT_TRUE(CreateImageStream(dir_ / name, false, false, 1));
    const TCopyResult r = Run_Copy_Job("dest", nullptr, v, running);
    Release_Copy_Destination(r.End == TCopyEnd::Completed);
    EXPECT_TRUE(ui.Calls().empty());
    return r;
  }

  ScratchDir dir_;
  test::StripedFixture fixture_;
};

TEST_F(CopyFiles, ImageEqualsTheArrayReadOneSectorAtATime) {
  TCopyView v;
  bool running = true;
  const TCopyResult r = Copy("a.img", v, running);
  ASSERT_EQ(r.End, TCopyEnd::Completed);
  EXPECT_EQ(r.Rebuilt, 0);
  const std::vector<uint8_t> img = dir_.Get("a.img");
  EXPECT_TRUE(img == Array_Prefix(r.Sectors));
  // The array holds the file system the members were cut from.
  ASSERT_GE(img.size(), fixture_.image.size());
  EXPECT_TRUE(std::equal(fixture_.image.begin(), fixture_.image.end(), img.begin()));
}

TEST_F(CopyFiles, CancelAtATickInsideAWholeWindowLeavesExactlyTheSectorsCopied) {
  test::SteppingClock clock(100);  // a tick every ten looks at the clock: every 80 sectors
  TickView v;
  bool running = true;
  v.on_tick = [&](int64_t sector) {
    if (sector >= 3000) running = false;  // past the first span, inside the laid-out windows
  };
  const TCopyResult r = Copy("c.img", v, running);
  EXPECT_EQ(r.End, TCopyEnd::Cancelled);
  EXPECT_EQ(r.Next, v.sector + 1);  // the sector at the tick is still copied
  EXPECT_LT(r.Next, 3100);
  EXPECT_TRUE(dir_.Get("c.img.incomplete") == Array_Prefix(r.Next));
}

}  // namespace
}  // namespace rq
