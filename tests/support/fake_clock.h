#pragma once
#include "platform/clock.h"

namespace rq::test {

// A clock that moves only when a test moves it; installs itself while it lives.
class FakeClock : public Clock {
 public:
  explicit FakeClock(int64_t startMs = 1'000'000) : now_(startMs), previous_(Set_Clock(this)) {}
  ~FakeClock() override { Set_Clock(previous_); }
  int64_t Now_Ms() const override { return now_; }
  // A wait moves the clock by its length at once.
  void Wait_Ms(int64_t Ms) const override { now_ += Ms; }
  void Advance(int64_t ms) { now_ += ms; }
  void Set(int64_t ms) { now_ = ms; }

 private:
  mutable int64_t now_;
  const Clock* previous_;
};

}  // namespace rq::test
