#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "foundation/Subs_ui.h"
#include "shell/helpers_ui.h"
#include "shell/keyfilter.h"
#include "shell/onewindow.h"
#include "shell/qtmeasure.h"
#include "shell/qtui.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

TEST(KeyFilter, EscPressedThroughTheApplicationFilter) {
  test::ScriptedUi ui;
  TKeyStateFilter keys;
  QWidget w;
  EXPECT_FALSE(Esc_Pressed());
  QTest::keyClick(&w, Qt::Key_Escape);  // pressed and released before anyone asked
  EXPECT_FALSE(keys.Key_Down(VK_ESCAPE));
  EXPECT_TRUE(Esc_Pressed());
  EXPECT_EQ(ui.Beeps(), 1);
  EXPECT_FALSE(Esc_Pressed()) << "one press counts once";
  QTest::keyPress(&w, Qt::Key_Down);
  EXPECT_TRUE(Any_Key_Down(Navigation_Keys()));
  QTest::keyRelease(&w, Qt::Key_Down);
  EXPECT_FALSE(Any_Key_Down(Navigation_Keys()));
}

// Escape pressed while the program idles (its main loop or a dialog waiting for the user) belongs
// to no operation: an operation started later must not see it. Held keys still count.
TEST(KeyFilter, PressWhileIdleIsForgotten) {
  test::ScriptedUi ui;
  TKeyStateFilter keys;
  QWidget w;
  auto idle = [] {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();  // blocks waiting for events, as the main loop does between user actions
  };
  QTest::keyClick(&w, Qt::Key_Escape);
  idle();
  EXPECT_FALSE(Esc_Pressed("", true)) << "a stale press asked the cancel question";
  EXPECT_EQ(ui.Beeps(), 0);
  QTest::keyPress(&w, Qt::Key_Escape);
  idle();
  EXPECT_TRUE(keys.Take_Key_Press(VK_ESCAPE)) << "a key still held counts";
  QTest::keyRelease(&w, Qt::Key_Escape);
  QTest::keyClick(&w, Qt::Key_Escape);  // while an operation pumps events without idling
  keys.Wait_Events();                   // the operation's own wait keeps the press
  EXPECT_TRUE(keys.Take_Key_Press(VK_ESCAPE));
}

// A box that closes on Escape's press never gets the release: remote desktops and macro tools
// send both back to back, and the release goes to no window of the program. Once the window that
// took the press has closed, the key is not held (a wait for its release ends, and a later
// operation does not take it for one still held); a repeat shows it held, in the window it went to.
TEST(KeyFilter, KeyPressedIntoABoxThatClosedIsNotHeld) {
  test::ScriptedUi ui;
  TKeyStateFilter keys;
  QWidget main;
  main.show();
  QDialog box(&main);
  box.show();
  QTest::keyPress(&box, Qt::Key_Escape);
  ASSERT_FALSE(box.isVisible()) << "the box closes on the press";
  EXPECT_FALSE(keys.Key_Down(VK_ESCAPE));
  // Still held: the keyboard repeats it into the window that has the focus now.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(&main, &repeat);
  EXPECT_TRUE(keys.Key_Down(VK_ESCAPE));
  QTest::keyRelease(&main, Qt::Key_Escape);
  EXPECT_FALSE(keys.Key_Down(VK_ESCAPE));
  // Held in a window that stays: held until its release.
  QTest::keyPress(&main, Qt::Key_Escape);
  EXPECT_TRUE(keys.Key_Down(VK_ESCAPE));
  QTest::keyRelease(&main, Qt::Key_Escape);
  EXPECT_FALSE(keys.Key_Down(VK_ESCAPE));
}

TEST(KeyFilter, VirtualKeys) {
  struct Case { int Qt; int Vk; };
  const Case cases[] = {{Qt::Key_Escape, 0x1B}, {Qt::Key_PageUp, 0x21}, {Qt::Key_Down, 0x28}, {Qt::Key_A, 0x41},
                        {Qt::Key_Z, 0x5A}, {Qt::Key_0, 0x30}, {Qt::Key_F1, 0x70}, {Qt::Key_Return, 0x0D},
                        {Qt::Key_Shift, 0x10}, {Qt::Key_Launch0, 0}};
  for (const auto& c : cases) EXPECT_EQ(Virtual_Key_Of(c.Qt), c.Vk) << c.Qt;
}

TEST(QtMeasure, WidthsGrowWithTheText) {
  TQtTextMeasurer m;
  int one = m.Text_Width("W", "Segoe UI", 10);
  EXPECT_GT(one, 0);
  EXPECT_GT(m.Text_Width("WWWW", "Segoe UI", 10), 3 * one);
  EXPECT_GT(m.Text_Width("WWWW", "Segoe UI", 20), m.Text_Width("WWWW", "Segoe UI", 10));
  EXPECT_EQ(m.Text_Width("", "Segoe UI", 10), 0);
}

TEST(StatusPanel, PanelTakesTheTextWidth) {
  QStatusBar bar;
  Set_Status_Panel(&bar, 1, "Reading sector 5");
  auto* p1 = bar.findChild<QLabel*>("StatusPanel1");
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(bar.findChild<QLabel*>("StatusPanel0"), nullptr);
  EXPECT_EQ(p1->text(), "Reading sector 5");
  EXPECT_EQ(p1->width(), QFontMetrics(bar.font()).horizontalAdvance("Reading sector 5") + 5);
  TQtUi ui;
  ui.Set_Status_Bar(&bar);
  rq::Set_Status_Panel(0, "Idle");  // the widget-free routine reaches the bar through the service
  EXPECT_EQ(bar.findChild<QLabel*>("StatusPanel0")->text(), "Idle");
}

TEST(WidgetHelpers, RotateList) {
  struct Case { std::vector<std::string> In; int N; std::vector<std::string> Out; };
  const Case cases[] = {
      {{"A", "B", "C"}, -1, {"B", "C", "A"}},
      {{"A", "B", "C"}, 1, {"C", "A", "B"}},
      {{"A", "B", "C"}, 2, {"B", "C", "A"}},
      {{"A", "B", "C"}, 3, {"A", "B", "C"}},
      {{"A", "B", "C"}, -3, {"A", "B", "C"}},
      {{"A", "B", "C"}, 0, {"A", "B", "C"}},
      {{}, 1, {}},
      {{}, -1, {}},
  };
  for (auto c : cases) {
    Rotate_List(c.In, c.N);
    EXPECT_EQ(c.In, c.Out) << c.N;
  }
  QStringList q = {"A", "B", "C"};
  Rotate_List(q, -1);
  EXPECT_EQ(q, (QStringList{"B", "C", "A"}));
}

TEST(WidgetHelpers, CheckListCounts) {
  QListWidget box;
  EXPECT_EQ(Checked_Count(&box), 0);
  EXPECT_EQ(First_Checked_Text(&box), "");
  for (auto [text, on] : {std::pair{"one", false}, {"two", true}, {"three", true}}) {
    auto* item = new QListWidgetItem(text, &box);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  EXPECT_EQ(Checked_Count(&box), 2);
  EXPECT_EQ(First_Checked_Text(&box), "two");
}

TEST(WidgetHelpers, MissingPngResourceRaises) {
  QLabel image;
  try {
    Load_Png_Resource(&image, "Icon_nowhere");
    FAIL() << "no exception";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource Icon_nowhere not found");
  }
}

// A window kept once is made on first use only, and a window Qt destroyed (closed with
// WA_DeleteOnClose, freed with its parent) is never handed out again: the next use makes a new one.
TEST(OneWindow, MadeOnceAndForgottenWhenDestroyed) {
  TOneWindow<QDialog> one;
  EXPECT_EQ(one.Existing(), nullptr) << "asking makes none";
  QDialog& first = one.Get();
  EXPECT_EQ(&one.Get(), &first);
  int made = 0;
  EXPECT_EQ(&one.Get_Made([&made] { return ++made, new QDialog; }), &first);
  EXPECT_EQ(made, 0) << "no maker runs while the window exists";

  first.setAttribute(Qt::WA_DeleteOnClose);
  first.close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(one.Existing(), nullptr);
  QDialog& second = one.Get_Made([&made] { return ++made, new QDialog; });
  EXPECT_EQ(made, 1);
  EXPECT_EQ(one.Existing(), &second);
  one.Free();
  EXPECT_EQ(one.Existing(), nullptr);

  auto parent = std::make_unique<QWidget>();
  QDialog& child = To_Front(one.Get(parent.get()));
  EXPECT_TRUE(child.isVisible());
  EXPECT_EQ(child.parentWidget(), parent.get());
  parent.reset();
  EXPECT_EQ(one.Existing(), nullptr) << "freed with its parent";
}

}  // namespace
}  // namespace rq
