// A watchdog for every test: a modal window nobody closes (or any other wait that never ends)
// fails the test with a message naming the test and the window, instead of running into the
// ctest timeout, which says nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace rq::test {

// Armed for one test. After `limit` it records a failure and rejects every modal window still
// open (which lets the test go on to its end and report); a test still not done `grace` later
// ends the test program with exit code 3 and the same message on stderr.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit, std::chrono::seconds grace = std::chrono::seconds(15));
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Run();
  std::chrono::seconds limit_, grace_;
  std::string test_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// The limit each test runs under: RQ_TEST_WATCHDOG_SECONDS, else 100 s (below ctest's timeout).
std::chrono::seconds Watchdog_Limit();

// Arms a Watchdog around every test of the program (test_main installs it).
void Install_Test_Watchdog();

}  // namespace rq::test
