/*
 * Checks that a FakeClock overrides Monotonic_Ms while it lives and moves only when advanced, and
 * that real time returns afterwards.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace rq {
namespace {

TEST(Clock, FakeClockInstallsAndRestores) {
  int64_t real = Monotonic_Ms();
  {
    test::FakeClock fake(5);
    EXPECT_EQ(Monotonic_Ms(), 5);
    fake.Advance(10);
    EXPECT_EQ(Monotonic_Ms(), 15);
  }
  EXPECT_GE(Monotonic_Ms(), real);
}

}  // namespace
}  // namespace rq
