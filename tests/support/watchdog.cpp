/*
 * Gives every test a thread that waits on a condition variable for the test to end. The listener
 * creates a Watchdog when each test starts and destroys it when the test ends. Destruction sets
 * done_ under the mutex, wakes the thread and joins it. If the limit passes first, Run prints a
 * message, queues Reject_Modal_Windows onto Qt's event loop and waits once more for the grace
 * period. If the test is still running after that, it ends the process with code 3.
 */
#include "support/watchdog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMetaObject>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace rq::test {

namespace {

std::string Current_Test_Name() {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  return t ? std::string(t->test_suite_name()) + "." + t->name() : std::string("(no test)");
}

// On the UI thread: fails the test and closes what waits for a click. Runs inside the modal
// window's own event loop, which is the loop that keeps the test from ending.
void Reject_Modal_Windows(const std::string& test, long long limit) {
  std::string titles;
  // The 16-step bound stops the loop if rejecting or closing a window leaves it active.
  for (int guard = 0; guard < 16; ++guard) {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) break;
    titles += (titles.empty() ? "\"" : ", \"") + w->windowTitle().toStdString() + "\"";
    if (auto* d = qobject_cast<QDialog*>(w))
      d->reject();
    else
      w->close();
  }
  ADD_FAILURE() << "watchdog: " << test << " ran longer than " << limit << " s"
                << (titles.empty() ? std::string(" (no modal window was open)")
                                   : "; the modal window(s) " + titles + " waited for a click and were closed");
}

}  // namespace

Watchdog::Watchdog(std::chrono::seconds limit, std::chrono::seconds grace)
    : limit_(limit), grace_(grace), test_(Current_Test_Name()), thread_([this] { Run(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  done_cv_.notify_all();
  thread_.join();
}

void Watchdog::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // With the predicate, this returns true once done_ is set, even if that happened before the wait
  // began or after a spurious wakeup.
  if (done_cv_.wait_for(lock, limit_, [this] { return done_; })) return;
  const long long limit = static_cast<long long>(limit_.count());
  std::fprintf(stderr, "watchdog: %s ran longer than %lld s\n", test_.c_str(), limit);
  std::fflush(stderr);
  if (qApp) {
    const std::string test = test_;
    // The queued call runs on the UI thread. It captures copies because this Watchdog may be
    // destroyed before the call runs.
    QMetaObject::invokeMethod(qApp, [test, limit] { Reject_Modal_Windows(test, limit); }, Qt::QueuedConnection);
  }
  if (done_cv_.wait_for(lock, grace_, [this] { return done_; })) return;
  std::fprintf(stderr, "watchdog: %s still runs %lld s after that: ending the test program\n", test_.c_str(),
               static_cast<long long>(grace_.count()));
  std::fflush(stderr);
  // _Exit skips destructors and atexit handlers, so a stuck test thread cannot block the exit.
  std::_Exit(3);
}

std::chrono::seconds Watchdog_Limit() {
  const char* v = std::getenv("RQ_TEST_WATCHDOG_SECONDS");
  const long s = v ? std::strtol(v, nullptr, 10) : 0;
  // An unset, non-numeric, zero or negative value gives 100 s.
  return std::chrono::seconds(s > 0 ? s : 100);
}

namespace {

class WatchdogListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { dog_ = std::make_unique<Watchdog>(Watchdog_Limit()); }
  void OnTestEnd(const ::testing::TestInfo&) override { dog_.reset(); }
  std::unique_ptr<Watchdog> dog_;
};

}  // namespace

void Install_Test_Watchdog() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener);
}

}  // namespace rq::test
