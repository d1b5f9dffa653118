#pragma once
// Monotonic milliseconds for throttles, stopwatches and time-outs. A step of the wall clock must
// never freeze a copy or hide Cancel, so nothing that measures intervals reads the calendar.
#include <cstdint>

namespace rq {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t Now_Ms() const = 0;  // milliseconds since an arbitrary fixed start
};

// The installed clock (steady_clock unless a test installed another).
const Clock& Current_Clock();
// Installs c (not owned) and answers the previous one; nullptr restores the steady clock.
const Clock* Set_Clock(const Clock* c);
inline int64_t Monotonic_Ms() { return Current_Clock().Now_Ms(); }

}  // namespace rq
