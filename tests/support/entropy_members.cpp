/*
 * Builds in-memory member drives for the entropy tests and installs them as the current array by
 * setting the global raid type, member count, member slots and open count. The fixture calls
 * Reset_Time_Stamps before and after each test.
 */
#include "support/entropy_members.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "analysis/process.h"
#include "analysis/process_entropy.h"
#include "foundation/Subs.h"

namespace rq::test {

std::unique_ptr<MemDrive> Periodic_Entropy_Member(int64_t sectors, int p, int block, int phase, unsigned seed) {
  auto d = std::make_unique<MemDrive>(sectors);
  std::mt19937 rng(seed);
  for (int64_t s = 0; s < sectors; ++s) {
    // r is s's place in its period counted from phase, kept non-negative: p = 8, phase = 3, s = 1
    // gives ((−2 % 8) + 8) % 8 = 6.
    const int64_t r = ((s - phase) % p + p) % p;
    // Every byte draws from the one generator, so a seed always yields the same member.
    for (int k = 0; k < 512; ++k) d->Raw(s)[k] = static_cast<uint8_t>(r < block ? rng() : rng() % 4);
  }
  d->Replace_IoErrorHandler(nullptr);
  return d;
}

std::unique_ptr<MemDrive> Member_From_File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() % 512) return nullptr;
  auto d = std::make_unique<MemDrive>(static_cast<int64_t>(bytes.size() / 512));
  // One copy fills all sectors from Raw(0), so the drive's sectors must lie back to back.
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(d->Raw(0)));
  d->Set_Name(path);
  d->Replace_IoErrorHandler(nullptr);
  return d;
}

MemDrive& Put_Only_Member(std::unique_ptr<MemDrive> d, uint8_t type, int32_t drives) {
  CurRaidType = type;
  CurNoDrives = drives;
  // Taken before the move, because d is empty once CurDrives owns the drive.
  MemDrive& ref = *d;
  CurDrives.Set(1, std::move(d));
  CurOpenCount = 1;
  return ref;
}

bool Put_Member_Files(const std::string& prefix, int32_t n, uint8_t type) {
  CurRaidType = type;
  CurNoDrives = n;
  for (int32_t m = 1; m <= n; ++m) {
    auto drv = Member_From_File(prefix + std::to_string(m) + ".img");
    if (!drv) return false;
    CurDrives.Set(m, std::move(drv));
  }
  CurOpenCount = n;
  return true;
}

void EntropyMembersTest::SetUp() {
  RecoveryTest::SetUp();
  Reset_Time_Stamps();
}

void EntropyMembersTest::TearDown() {
  RecoveryTest::TearDown();
  Reset_Time_Stamps();
}

LogMsgProc EntropyMembersTest::Logger() {
  // Captures this, so the procedure must not outlive the fixture.
  return [this](const std::string& t) { log.push_back(t); };
}

}  // namespace rq::test
