#pragma once
// Members for the entropy analyses (FFT period analysis, topology retrieval, entropy
// difference): a member whose entropy curve repeats with a chosen period, member files cut by the
// striper read into memory, and a test that starts and ends with fresh entropy caches.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/logmsg.h"
#include "support/mem_drive.h"
#include "support/recovery_fixture.h"
#include "support/scripted_ui.h"

namespace rq::test {

// A member of `sectors` sectors whose sector s holds random bytes (entropy near 1) where
// (s - phase) mod p < block, and bytes of four values (entropy near 0.25) elsewhere, drawn from a
// generator seeded with seed. Its I/O error handler is removed, so a fault is never asked about.
std::unique_ptr<MemDrive> Periodic_Entropy_Member(int64_t sectors, int p, int block, int phase, unsigned seed);

// A member drive holding the bytes of a member file; nullptr when the file is empty, unreadable or
// not a whole number of sectors. Named after the file, its I/O error handler removed.
std::unique_ptr<MemDrive> Member_From_File(const std::string& path);

// Puts d in place as member 1 of an array of `type` with `drives` members, the only open one;
// answers it.
MemDrive& Put_Only_Member(std::unique_ptr<MemDrive> d, uint8_t type, int32_t drives);

// Puts the member files Prefix + "1.img" .. Prefix + n + ".img" in place as the n open members of
// an array of `type`. False when a file cannot be read (the members before it are then in place).
bool Put_Member_Files(const std::string& prefix, int32_t n, uint8_t type);

// A test over entropy members: a fresh recovery state with empty entropy caches and fresh
// throttles at its start and end, a strict scripted user interface, and a log to hand to a run.
class EntropyMembersTest : public RecoveryTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A log procedure that appends to `log`.
  LogMsgProc Logger();

  ScriptedUi dlg;
  std::vector<std::string> log;
};

}  // namespace rq::test
