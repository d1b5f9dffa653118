/*
 * Tests the user-interface helpers through replaceable seams. ScriptedUi replays queued dialog
 * answers and records each dialog, beep and status text. FakeKeyState controls held and tapped
 * keys, whether the program is in front, waits and input flushes. FixedDpi swaps the screen
 * information for the lifetime of the object. Each case builds fresh fakes so recorded calls do
 * not carry over between cases.
 */
#include "foundation/Subs_ui.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/screeninfo.h"
#include "support/fake_keystate.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// Confirm_Cancel appends its question straight after the caller's text and offers Yes and No. Any
// other answer, such as Esc, Close, Abort or OK, asks again. So the number of dialogs equals the
// number of queued answers, and the last answer decides.
TEST(ConfirmCancel, AsksAgainUntilYesOrNo) {
  struct Case { std::vector<int> Answers; bool Cancel; };
  const Case cases[] = {
      {{mrYes}, true},
      {{mrNo}, false},
      {{mrCancel, mrYes}, true},                 // closed with Esc: ask again
      {{mrClose, mrAbort, mrOk, mrNo}, false},
  };
  for (const auto& c : cases) {
    test::ScriptedUi ui;
    for (int a : c.Answers) ui.Answer(a);
    EXPECT_EQ(Confirm_Cancel("Stop the copy? "), c.Cancel);
    ASSERT_EQ(ui.Calls().size(), c.Answers.size());
    for (const auto& call : ui.Calls()) {
      EXPECT_EQ(call.Text, "Stop the copy? Do you want to cancel?");  // no separator added
      EXPECT_EQ(call.Buttons, Btns(mbYes, mbNo));
    }
  }
}

// Escape counts when it is held or was tapped since the last check, but only while the program is
// in front. Each counted press beeps once. The On_Wait hook releases the key, so a true answer
// must come after the release. A second call in the same case returns false because the press was
// already consumed.
TEST(EscPressed, CountsOnlyAPressInTheProgram) {
  struct Case { const char* Name; bool InFront; bool Held; bool Tapped; bool Expected; int Beeps; };
  const Case cases[] = {
      {"no key", true, false, false, false, 0},
      {"held", true, true, false, true, 1},
      {"pressed and released since the last test", true, false, true, true, 1},
      {"another program in front", false, true, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    test::ScriptedUi ui;
    test::FakeKeyState keys;
    keys.Set_In_Front(c.InFront);
    if (c.Held) keys.Press(VK_ESCAPE);
    if (c.Tapped) keys.Tap(VK_ESCAPE);
    keys.On_Wait([&] { keys.Release(VK_ESCAPE); });
    EXPECT_EQ(Esc_Pressed(), c.Expected);
    EXPECT_EQ(ui.Beeps(), c.Beeps);
    EXPECT_FALSE(keys.Key_Down(VK_ESCAPE) && c.Expected) << "answered before the key was released";
    EXPECT_FALSE(Esc_Pressed()) << "one press counts once";
  }
}

// The hook runs on every wait and releases the key on the third, so Esc_Pressed keeps waiting and
// returns after exactly three waits.
TEST(EscPressed, WaitsForReleaseLettingEventsRun) {
  test::ScriptedUi ui;
  test::FakeKeyState keys;
  keys.Press(VK_ESCAPE);
  keys.On_Wait([&] { if (keys.Waits() == 3) keys.Release(VK_ESCAPE); });
  EXPECT_TRUE(Esc_Pressed());
  EXPECT_EQ(keys.Waits(), 3);
}

// With confirmation on, a tapped Escape leads to one cancel question with the caller's prefix, and
// the result follows the answer. The Fronts counter of the key state reaches one.
TEST(EscPressed, ConfirmAsksTheCancelQuestion) {
  for (int answer : {mrYes, mrNo}) {
    test::ScriptedUi ui;
    test::FakeKeyState keys;
    keys.Tap(VK_ESCAPE);
    ui.Answer(answer);
    EXPECT_EQ(Esc_Pressed("Analysis running. ", true), answer == mrYes);
    EXPECT_EQ(keys.Fronts(), 1);
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Text, "Analysis running. Do you want to cancel?");
  }
}

// Only keys held now count: a key tapped earlier does not, nor does a held key outside the set.
TEST(AnyKeyDown, OnlyHeldKeysOfTheSet) {
  test::FakeKeyState keys;
  EXPECT_FALSE(Any_Key_Down(Navigation_Keys()));
  keys.Tap(VK_LEFT);  // pressed earlier, no longer held
  EXPECT_FALSE(Any_Key_Down(Navigation_Keys()));
  keys.Press(VK_ESCAPE);
  EXPECT_FALSE(Any_Key_Down(Navigation_Keys()));
  keys.Press(VK_DOWN);
  EXPECT_TRUE(Any_Key_Down(Navigation_Keys()));
  EXPECT_TRUE(Any_Key_Down(Key_Set({VK_ESCAPE})));
  EXPECT_EQ(Navigation_Keys().count(), 8u);
  EXPECT_TRUE(Navigation_Keys().test(0x21) && Navigation_Keys().test(0x28));
}

// Installs itself on construction and restores the previous ScreenInfo on destruction, so a scope
// bounds the fake.
class FixedDpi : public ScreenInfo {
 public:
  explicit FixedDpi(int dpi) : dpi_(dpi), previous_(Set_Screen_Info(this)) {}
  ~FixedDpi() override { Set_Screen_Info(previous_); }
  int Logical_Dpi_X() const override { return dpi_; }

 private:
  int dpi_;
  const ScreenInfo* previous_;
};

// Only exactly 120 dpi gives true; 144 does not.
TEST(UiRoutines, LargeFontsMeansExactly120Dpi) {
  for (auto [dpi, large] : {std::pair{96, false}, {120, true}, {144, false}}) {
    FixedDpi screen(dpi);
    EXPECT_EQ(Large_Fonts(), large) << dpi;
  }
}

// Show_Msg shows an OK-only dialog. The status text is recorded by the scripted UI. The default
// measurer gives 7 px per character, so "abc" is 21 px. Flush_Input_Messages flushes input once.
TEST(UiRoutines, MessagesStatusAndWidthGoThroughTheSeams) {
  test::ScriptedUi ui;
  test::FakeKeyState keys;
  ui.Answer(mrOk);
  Show_Msg("Done.");
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Buttons, Btn(mbOK));
  Set_Status_Panel(1, "Reading");
  EXPECT_EQ(ui.Status(), std::vector<std::string>{"Reading"});
  EXPECT_EQ(Text_Width("abc", "Segoe UI", 10), 21);  // the default measurer: 7 px a character
  Flush_Input_Messages();
  EXPECT_EQ(keys.Flushes(), 1);
}

}  // namespace
}  // namespace rq
