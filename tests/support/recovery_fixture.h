#pragma once
// A test that starts and ends with a fresh recovery state: no members, no destination, empty
// entropy caches and search results, every model value at its default.
#include <gtest/gtest.h>

#include "analysis/recovery.h"

namespace rq::test {

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset_Recovery(); }
  void TearDown() override { Reset_Recovery(); }
};

}  // namespace rq::test
