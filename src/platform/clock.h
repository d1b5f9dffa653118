#pragma once
// Monotonic milliseconds for throttles, stopwatches and time-outs. A step of the wall clock must
// never freeze a copy or hide Cancel, so nothing that measures intervals reads the calendar.
#include <cstdint>

namespace rq {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t Now_Ms() const = 0;  // milliseconds since an arbitrary fixed start
  // Waits Ms milliseconds: the steady clock sleeps; a test's clock moves itself instead.
  virtual void Wait_Ms(int64_t Ms) const;
};

// The installed clock (steady_clock unless a test installed another).
const Clock& Current_Clock();
// Installs c (not owned) and answers the previous one; nullptr restores the steady clock.
const Clock* Set_Clock(const Clock* c);
inline int64_t Monotonic_Ms() { return Current_Clock().Now_Ms(); }
inline void Wait_Ms(int64_t Ms) { Current_Clock().Wait_Ms(Ms); }

}  // namespace rq
