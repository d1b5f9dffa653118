/*
 * Sets the array model globals, puts fresh MemDrives into member slots 1..n, and fills their bytes
 * from one seeded generator.
 */
#include "support/random_members.h"

#include <random>

namespace rq::test {

void Put_Random_Members(uint8_t type, int32_t n, int64_t sectors, int32_t b, TRotation rot, unsigned seed) {
  CurRaidType = type;
  CurNoDrives = n;
  CurBlockSize = b;
  CurRotation = rot;
  std::vector<MemDrive*> ds;
  for (int32_t m = 1; m <= n; ++m) {
    auto d = std::make_unique<MemDrive>(sectors);
    ds.push_back(d.get());
    CurDrives.Set(m, std::move(d));
  }
  std::mt19937 rng(seed);
  for (int64_t s = 0; s < sectors; ++s)
    for (int k = 0; k < 512; ++k) {
      uint8_t x = 0;
      for (int32_t m = 0; m < n; ++m) {
        uint8_t v = static_cast<uint8_t>(rng());
        // The generator is still drawn for the parity member, so the other members get the same
        // bytes with any RAID type: with n = 3 and draws a and b, member 3 holds a ^ b.
        if (type == kRaidType5 && m == n - 1) v = x;
        ds[static_cast<size_t>(m)]->Raw(s)[k] = v;
        x ^= v;
      }
    }
  CurOpenCount = n;
}

void RaidReadTest::SetUp() {
  RecoveryTest::SetUp();
  Set_Raid_Log_Writer([this](const std::string& t) { log.push_back(t); });
}

// Valid only for members placed by Put_Random_Members.
MemDrive& RaidReadTest::Member(int m) { return static_cast<MemDrive&>(*CurDrives[m]); }

}  // namespace rq::test
