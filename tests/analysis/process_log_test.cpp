// The capped log of the array read path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/recovery.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// Fixture that captures each line the array read path logs in `lines`, with the recovery globals
// reset before and after every test.
class LogLimited : public ::testing::Test {
 protected:
  // Resetting first puts the log cap back at its default of 1000. Installing the writer then sends
  // every logged line to `lines`.
  void SetUp() override {
    Reset_Recovery();
    Set_Raid_Log_Writer([this](const std::string& t) { lines.push_back(t); });
  }
  void TearDown() override { Reset_Recovery(); }
  void Log_Many(int count) {
    for (int i = 0; i < count; ++i) Log_Limited("m");
  }
  std::vector<std::string> lines;
};

// With the cap at 1000, messages 1 to 999 ask nothing. The 1000th asks, and No multiplies the cap
// by ten (1000 to 10000, then 10000 to 100000). Every message is still written, so 10000 lines are
// kept.
TEST_F(LogLimited, AsksExactlyAtTheCapAndNoRaisesItTenfold) {
  test::ScriptedUi ui;
  Log_Many(999);
  EXPECT_TRUE(ui.Calls().empty());
  ui.Answer(mrNo);
  Log_Many(1);  // the 1000th message asks
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "1000 messages have been logged. Turn off logging?");
  EXPECT_EQ(ui.Calls()[0].Buttons, Btns(mbYes, mbNo));
  EXPECT_EQ(CurLogLimit, 10000);
  Log_Many(8999);
  EXPECT_EQ(ui.Calls().size(), 1u);
  ui.Answer(mrNo);
  Log_Many(1);
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[1].Text, "10000 messages have been logged. Turn off logging?");
  EXPECT_EQ(CurLogLimit, 100000);
  EXPECT_EQ(lines.size(), 10000u);
}

// With the cap lowered to 3, the third message asks and Yes writes "Log switched off". The other
// seven are then dropped: the count stays 3, the cap is not raised and no second question comes.
TEST_F(LogLimited, YesSwitchesTheLogOffForTheRestOfTheRun) {
  test::ScriptedUi ui;
  CurLogLimit = 3;
  ui.Answer(mrYes);
  Log_Many(10);
  EXPECT_EQ(lines, (std::vector<std::string>{"m", "m", "m", "Log switched off"}));
  EXPECT_EQ(CurLogCount, 3);
  EXPECT_EQ(CurLogLimit, 3);
  EXPECT_EQ(ui.Calls().size(), 1u);
}

}  // namespace
}  // namespace rq
