#pragma once
// Members of random bytes for tests of the array read, and a test that keeps the array's log
// lines: the last member of a RAID-5 is the XOR of the others, so every row is consistent
// whatever the rotation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "support/mem_drive.h"
#include "support/recovery_fixture.h"

namespace rq::test {

// Puts n members of `sectors` sectors in place as the open members (CurOpenCount n) of an array
// of `type` with block size b and rotation rot. Byte k of sector s is drawn from a generator
// seeded with seed for member 1, then member 2, ..., member n, before byte k + 1; for a RAID-5
// the last member's draw is replaced by the XOR of the others. The members keep the drive
// model's I/O error handler, as opened members do.
void Put_Random_Members(uint8_t type, int32_t n, int64_t sectors, int32_t b, TRotation rot, unsigned seed);

// A test of the array read: a fresh recovery state at its start and end, the array's log lines
// kept in `log` meanwhile.
class RaidReadTest : public RecoveryTest {
 protected:
  void SetUp() override;
  // Member m as the memory drive it was put in as.
  static MemDrive& Member(int m);

  std::vector<std::string> log;
};

// Everything a pass over the array leaves behind that both ways of reading it must agree on.
struct ArrayPass {
  std::vector<uint8_t> bytes;  // every array sector; RAID-0 sectors without data as zeros
  std::vector<bool> has;       // per sector: data answered
  std::vector<std::string> log, asked;
  int64_t rebuilt = 0, unrecoverable = 0;
};

// The same bytes, answers, log lines, questions and tally.
inline void Expect_Same_Pass(const ArrayPass& want, const ArrayPass& got) {
  EXPECT_TRUE(want.bytes == got.bytes);
  EXPECT_EQ(want.has, got.has);
  EXPECT_EQ(want.log, got.log);
  EXPECT_EQ(want.asked, got.asked);
  EXPECT_EQ(want.rebuilt, got.rebuilt);
  EXPECT_EQ(want.unrecoverable, got.unrecoverable);
}

}  // namespace rq::test
