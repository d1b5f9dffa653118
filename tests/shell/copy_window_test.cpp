// The copy window offscreen: the job runs once per show, inside the window's own modal loop;
// the window closes with OK only when the job ran to its end, and what the job raises comes back
// to the caller after the window has closed instead of crossing the event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <stdexcept>

#include "shell/u_copyprogress.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

TEST(CopyWindow, RunsEachPreparedJobOnceInsideItsModalLoop) {
  test::ScriptedUi ui;
  Tf_copyprogress w;
  EXPECT_EQ(w.windowTitle(), "Copying RAID");
  EXPECT_EQ(w.Button1->text(), "&Cancel");
  int first = 0, second = 0;
  bool modal = false;
  w.Prepare_Job([&](QListWidget* lb, QLabel* sector, QLabel* time, QLabel* dest, QProgressBar* gauge, bool& running) {
    ++first;
    modal = QApplication::activeModalWidget() == &w && w.isVisible() && running;
    EXPECT_TRUE(lb && sector && time && dest && gauge);
  });
  EXPECT_EQ(w.Show_Modal(), mrOk);
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(modal);
  EXPECT_FALSE(w.isVisible());
  // The next copy replaces the job; the old one does not run again.
  w.Prepare_Job([&](QListWidget*, QLabel*, QLabel*, QLabel*, QProgressBar*, bool&) { ++second; });
  EXPECT_EQ(w.Show_Modal(), mrOk);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST(CopyWindow, ClosesWithCancelWhenTheJobStopsOrRaises) {
  test::ScriptedUi ui;
  Tf_copyprogress w;
  w.Prepare_Job([](QListWidget*, QLabel*, QLabel*, QLabel*, QProgressBar*, bool& running) { running = false; });
  EXPECT_EQ(w.Show_Modal(), mrCancel);
  EXPECT_EQ(w.Failure(), nullptr);

  w.Prepare_Job([](QListWidget*, QLabel*, QLabel*, QLabel*, QProgressBar*, bool&) {
    throw std::runtime_error("disk gone");
  });
  EXPECT_EQ(w.Show_Modal(), mrCancel);
  EXPECT_FALSE(w.isVisible());
  ASSERT_NE(w.Failure(), nullptr);
  EXPECT_THROW(std::rethrow_exception(w.Failure()), std::runtime_error);

  // A later show starts clean.
  w.Prepare_Job([](QListWidget*, QLabel*, QLabel*, QLabel*, QProgressBar*, bool&) {});
  EXPECT_EQ(w.Show_Modal(), mrOk);
  EXPECT_EQ(w.Failure(), nullptr);
}

TEST(CopyWindow, CancelNeedsAYesAndLeavesTheWindowToTheJob) {
  test::ScriptedUi ui;
  ui.Answer(mrNo).Answer(mrYes);
  Tf_copyprogress w;
  std::vector<bool> seen;
  w.Prepare_Job([&](QListWidget*, QLabel*, QLabel*, QLabel*, QProgressBar*, bool& running) {
    w.BitBtn1Click();  // No: the job goes on
    seen.push_back(running);
    w.BitBtn1Click();  // Yes: the job stops at its next sector
    seen.push_back(running);
    seen.push_back(w.isVisible());
  });
  EXPECT_EQ(w.Show_Modal(), mrCancel);
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[0].Text, "Do you want to cancel?");
}

}  // namespace
}  // namespace rq
