/*
 * ScriptedUi answers Message_Dlg from a queue filled by Answer and records each call's text and
 * buttons. A question with no queued answer fails the test, and so does an answer still unused
 * when the ScriptedUi is destroyed. Button_Modal_Result maps a button to a modal result number.
 */
#include "platform/uiservice.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "foundation/MyDialogs.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

TEST(ScriptedUi, AnswersFromQueueAndRecords) {
  test::ScriptedUi ui;
  ui.Answer(mrYes);
  EXPECT_EQ(Message_Dlg("Go on?", mtConfirmation, Btns(mbYes, mbNo)), mrYes);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "Go on?");
  EXPECT_EQ(ui.Calls()[0].Buttons, Btns(mbYes, mbNo));
}

TEST(ScriptedUi, UnexpectedQuestionFailsTheTest) {
  EXPECT_NONFATAL_FAILURE(
      {
        test::ScriptedUi ui;
        EXPECT_EQ(Message_Dlg("Surprise", mtWarning, Btn(mbOK)), mrCancel);
      },
      "unexpected message question");
}

TEST(ScriptedUi, UnusedAnswerFailsTheTest) {
  // The unused answer is reported when ui goes out of scope at the block's end.
  EXPECT_NONFATAL_FAILURE(
      {
        test::ScriptedUi ui;
        ui.Answer(mrOk);
      },
      "never asked for");
}

TEST(UiService, ButtonResults) {
  EXPECT_EQ(Button_Modal_Result(mbYes), 6);
  EXPECT_EQ(Button_Modal_Result(mbAll), 12);
  EXPECT_EQ(Button_Modal_Result(mbHelp), 0);
  EXPECT_EQ(Button_Modal_Result(mbClose), 8);
}

}  // namespace
}  // namespace rq
