// The test watchdog: a modal window nobody closes fails the test with a message that names it,
// and the test goes on to its end instead of waiting for ctest's timeout.
#include "support/watchdog.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

namespace rq {
namespace {

using namespace std::chrono_literals;

TEST(TestWatchdog, AModalWindowNobodyClosesFailsTheTestWithItsTitle) {
  bool returned = false;
  EXPECT_NONFATAL_FAILURE(
      {
        test::Watchdog dog(1s, 60s);
        QDialog d;
        d.setWindowTitle("Waits forever");
        d.exec();
        returned = true;
      },
      "the modal window(s) \"Waits forever\" waited for a click and were closed");
  EXPECT_TRUE(returned);
}

TEST(TestWatchdog, NestedModalWindowsAreAllClosed) {
  int closed = 0;
  EXPECT_NONFATAL_FAILURE(
      {
        test::Watchdog dog(1s, 60s);
        QDialog outer;
        outer.setWindowTitle("Outer");
        QTimer::singleShot(0, [&] {
          QMessageBox inner;
          inner.setWindowTitle("Inner");
          inner.exec();
          ++closed;
        });
        outer.exec();
        ++closed;
      },
      "\"Inner\", \"Outer\"");
  EXPECT_EQ(closed, 2);
}

TEST(TestWatchdog, ATestThatEndsInTimeIsLeftAlone) {
  test::Watchdog dog(30s);
  QDialog d;
  QTimer::singleShot(0, &d, &QDialog::accept);
  EXPECT_EQ(d.exec(), QDialog::Accepted);
}

}  // namespace
}  // namespace rq
