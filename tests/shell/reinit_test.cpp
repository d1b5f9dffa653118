/*
 * Tests start-up facts, label hints and panel sizing. ReInit_Startup takes the Windows PE check
 * and the documents folder and sets whether native dialogs are off; MyDocumentsFolder then answers
 * from what was taken. PrepareForm gives each label with a buddy that buddy's tooltip, and
 * FitFlowPanelHeight sizes a frame's client area to its lowest child. ReInit state is reset after
 * each test and before each start-up case, so no case sees another's facts.
 */
#include "shell/ReInit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <stdexcept>

namespace rq {
namespace {

class ReInitUnit : public ::testing::Test {
 protected:
  // Clears what ReInit_Startup recorded so the next test starts with nothing taken.
  void TearDown() override { ReInit_Reset(); }
};

TEST_F(ReInitUnit, StartUpFactsAreTakenOnce) {
  struct Case {
    const char* Name;
    std::function<bool()> WinPE;
    std::function<std::string()> Docs;
    bool Classic;
    std::string Folder;
  };
  const Case cases[] = {
      {"desktop", [] { return false; }, [] { return std::string("/home/u/Documents"); }, false, "/home/u/Documents"},
      {"windows pe", [] { return true; }, [] { return std::string("/root/Documents"); }, true, "/root/Documents"},
      {"no documents folder", [] { return false; },
       []() -> std::string { throw std::runtime_error("Could not find MyDocuments folder location."); }, false, ""},
      {"pe query fails", []() -> bool { throw std::runtime_error("x"); }, [] { return std::string("/d"); }, false, ""},
  };
  for (const Case& c : cases) {
    ReInit_Reset();
    int docCalls = 0;
    // docCalls counts folder queries, so the two reads below prove the answer is kept and not
    // fetched again. A throwing query leaves the folder empty, and a throwing PE check also leaves
    // classic dialogs off.
    ReInit_Startup(c.WinPE, [&] { ++docCalls; return c.Docs(); });
    EXPECT_EQ(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs), c.Classic) << c.Name;
    EXPECT_EQ(MyDocumentsFolder(), c.Folder) << c.Name;
    EXPECT_EQ(MyDocumentsFolder(), c.Folder) << c.Name;
    EXPECT_LE(docCalls, 1) << c.Name << ": found once, at start-up";
  }
}

TEST_F(ReInitUnit, LabelsTakeTheirBuddysHint) {
  QWidget form;
  auto* panel = new QFrame(&form);
  auto* edit = new QLineEdit(panel);
  edit->setToolTip("Block size in sectors");
  auto* withBuddy = new QLabel("Block size:", panel);
  withBuddy->setBuddy(edit);
  withBuddy->setToolTip("old");
  auto* silentEdit = new QLineEdit(&form);
  auto* withSilentBuddy = new QLabel("Start:", &form);
  withSilentBuddy->setToolTip("old");
  withSilentBuddy->setBuddy(silentEdit);
  auto* alone = new QLabel("Note", &form);
  alone->setToolTip("own hint");
  PrepareForm(&form);
  EXPECT_EQ(withBuddy->toolTip(), "Block size in sectors");  // also inside a nested panel
  // A buddy without a tooltip empties the label's old hint instead of leaving it.
  EXPECT_EQ(withSilentBuddy->toolTip(), "");
  EXPECT_EQ(alone->toolTip(), "own hint");
}

TEST_F(ReInitUnit, FlowPanelHeightFollowsItsLowestChild) {
  struct Case {
    const char* Name;
    std::vector<QRect> Children;
    int Extra;
    int Client;
  };
  // Expected client height is the lowest child bottom plus Extra: one child gives 10+20+4=34,
  // "lowest is not last" gives 40+30+0=70, and no children give 0+8.
  const Case cases[] = {
      {"no children", {}, 8, 8},
      {"one child", {QRect(0, 10, 50, 20)}, 4, 34},
      {"lowest is not last", {QRect(0, 40, 50, 30), QRect(60, 0, 50, 20)}, 0, 70},
  };
  for (const Case& c : cases) {
    QFrame panel;
    panel.setFrameStyle(QFrame::Box | QFrame::Plain);
    panel.setLineWidth(2);
    panel.resize(200, 300);
    // Children are placed from the contents top, so the 2-pixel frame line stays out of the
    // expected heights.
    const int top = panel.contentsRect().top();
    for (const QRect& r : c.Children) (new QWidget(&panel))->setGeometry(r.translated(0, top));
    new QWidget(&panel, Qt::Window);  // a window owned by the panel is no child control
    FitFlowPanelHeight(&panel, c.Extra);
    EXPECT_EQ(panel.contentsRect().height(), c.Client) << c.Name;
  }
}

}  // namespace
}  // namespace rq
