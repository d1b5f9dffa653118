/*
 * Tests the progress window: Setup starting a fresh run, stop requests from the button or the
 * close box, ChangeProgress driving the message, the gauge and a running line of 0/1 digits, Esc
 * polled through a fake key state, and a guard against pumping events again while a pump is
 * already running. Each test builds its own window, and the fixtures for events and keys stand in
 * for the input the window sees during an update.
 */
#include "shell/u_progre.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "support/fake_keystate.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// Runs a step each time the window lets events run, standing for the events that arrive then.
class PumpingUi : public test::ScriptedUi {
 public:
  // Counts every pump before running the step, so a test can call back into the window from inside
  // a pump and still see how many pumps there were.
  void Process_Messages() override {
    ++pumps;
    if (step) step();
  }
  std::function<void()> step;
  int pumps = 0;
};

std::string Line(const Tf_progre& w) { return w.Label_Animation->text().toStdString(); }

// The first run leaves a full gauge, a message and a pending stop; the second Setup has to clear
// all three.
TEST(ProgressWindow, SetupStartsAFreshRun) {
  Tf_progre w;
  w.Setup("First");
  w.ChangeProgress("almost", 100);
  w.BitBtn1->click();
  w.Setup("Searching...");
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.windowTitle(), "Searching...");
  EXPECT_EQ(w.Gauge1->value(), 0);
  EXPECT_EQ(w.Label_Total->text(), "");
  EXPECT_EQ(Line(w), "");
  EXPECT_FALSE(w.Stop_Requested());
  // One digit of the running line per 7 px of gauge width, so a 350 px gauge gives 50 digits.
  EXPECT_EQ(w.Rnds_Count(), w.Gauge1->width() / 7);  // digits of 7 px across the gauge
  EXPECT_EQ(w.BitBtn1->text(), "&Stop");
}

TEST(ProgressWindow, EachStopRequestIsReportedOnce) {
  struct Case {
    const char* Name;
    std::function<void(Tf_progre&)> Act;
  };
  const Case cases[] = {
      {"one click", [](Tf_progre& w) { w.BitBtn1->click(); }},
      {"two clicks", [](Tf_progre& w) { w.BitBtn1->click(); w.BitBtn1->click(); }},
      {"close box", [](Tf_progre& w) { w.close(); }},
  };
  // A fresh window for each case, so one case's pending stop cannot leak into the next.
  for (const Case& c : cases) {
    Tf_progre w;
    w.Setup("Run");
    EXPECT_FALSE(w.Stop_Requested()) << c.Name;
    c.Act(w);
    // Reading Stop_Requested consumes the request: the second read is false, and two clicks before
    // a read still report only once.
    EXPECT_TRUE(w.Stop_Requested()) << c.Name;
    EXPECT_FALSE(w.Stop_Requested()) << c.Name;
    EXPECT_TRUE(w.isVisible()) << c.Name << ": only the operation hides the window";
  }
}

TEST(ProgressWindow, ProgressShowsMessageGaugeAndABoundedRunningLine) {
  Tf_progre w;
  w.Setup("Run");
  const int rnds = w.Rnds_Count();
  ASSERT_GT(rnds, 2);
  std::string previous;
  // Running rnds + 5 updates fills the line and then checks that it stops growing.
  for (int i = 1; i <= rnds + 5; ++i) {
    // i % 101 keeps the percentage within 0..100 for this loop.
    w.ChangeProgress("Sector " + std::to_string(i), i % 101);
    std::string line = Line(w);
    // The line grows by one digit per update up to rnds, so at i = rnds + 3 it is still rnds long.
    ASSERT_EQ(line.size(), static_cast<size_t>(std::min(i, rnds))) << i;
    ASSERT_TRUE(line[0] == '0' || line[0] == '1') << line;
    // The new digit enters at the left, and the old line shifts right and is cut to rnds digits.
    ASSERT_EQ(line.substr(1), previous.substr(0, rnds - 1)) << i;  // the old line moves right
    previous = line;
  }
  EXPECT_EQ(w.Label_Total->text(), QString("Sector %1").arg(rnds + 5));
  EXPECT_TRUE(w.Label_Total->alignment() & Qt::AlignHCenter);
  // Each pair is the percentage given and the gauge value expected: 150 is clamped to 100 and -5
  // to 0.
  const std::pair<int, int> gauge[] = {{0, 0}, {42, 42}, {100, 100}, {150, 100}, {-5, 0}};
  for (auto [perc, shown] : gauge) {
    w.ChangeProgress("m", perc);
    EXPECT_EQ(w.Gauge1->value(), shown) << perc;
  }
}

TEST(ProgressWindow, EscInFrontRequestsAStopAfterItsRelease) {
  struct Case {
    const char* Name;
    std::function<void(test::FakeKeyState&)> Keys;
    bool Stop;
  };
  const Case cases[] = {
      {"held", [](test::FakeKeyState& k) { k.Press(VK_ESCAPE); }, true},
      {"tapped between updates", [](test::FakeKeyState& k) { k.Tap(VK_ESCAPE); }, true},
      {"held while another program is in front",
       [](test::FakeKeyState& k) { k.Press(VK_ESCAPE); k.Set_In_Front(false); }, false},
      {"no key", [](test::FakeKeyState&) {}, false},
  };
  for (const Case& c : cases) {
    test::FakeKeyState keys;
    Tf_progre w;
    w.Setup("Run");
    c.Keys(keys);
    bool releasedBeforeStop = true;
    // Runs whenever the window waits for the key. It checks that no stop has been reported yet,
    // then releases Esc so the wait can end.
    keys.On_Wait([&] {
      releasedBeforeStop = releasedBeforeStop && !w.Stop_Requested();
      keys.Release(VK_ESCAPE);
    });
    w.ChangeProgress("m", 1);
    EXPECT_TRUE(releasedBeforeStop) << c.Name;
    EXPECT_EQ(w.Stop_Requested(), c.Stop) << c.Name;
    // Only a key that is still held makes the window wait. A tap has already been released, and a
    // key pressed while another program is in front is ignored.
    EXPECT_EQ(keys.Waits(), c.Name == std::string("held") ? 1 : 0) << c.Name;
  }
}

TEST(ProgressWindow, EscKeyEventDoesNotHideTheWindow) {
  Tf_progre w;
  w.Setup("Run");
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_TRUE(w.isVisible());
}

TEST(ProgressWindow, ProgressArrivingWhileEventsRunDoesNotPumpAgain) {
  PumpingUi ui;
  Tf_progre w;
  w.Setup("Run");
  // Zeroed so that only pumps made by ChangeProgress are counted, not any that Setup made.
  ui.pumps = 0;
  int nested = 0;
  ui.step = [&] {
    // Only the first step nests, so a second pump would show up in the count instead of recursing.
    if (nested++ == 0) w.ChangeProgress("nested", 60);
  };
  w.ChangeProgress("outer", 50);
  EXPECT_EQ(ui.pumps, 1);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(w.Label_Total->text(), "nested");
  EXPECT_EQ(w.Gauge1->value(), 60);
  w.ChangeProgress("later", 70);  // the guard is down again
  EXPECT_EQ(ui.pumps, 2);
}

}  // namespace
}  // namespace rq
