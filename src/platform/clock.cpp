/*
 * Supplies the process-wide clock: the steady_clock one answers unless Set_Clock installed
 * another, which is not owned and is read through g_clock.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace rq {
namespace {

class SteadyClock final : public Clock {
 public:
  int64_t Now_Ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

const SteadyClock kSteady;
const Clock* g_clock = nullptr;

}  // namespace

// A zero or negative wait returns at once, without sleeping.
void Clock::Wait_Ms(int64_t Ms) const {
  if (Ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

const Clock& Current_Clock() { return g_clock ? *g_clock : kSteady; }

const Clock* Set_Clock(const Clock* c) {
  const Clock* old = g_clock;
  g_clock = c;
  return old;
}

}  // namespace rq
