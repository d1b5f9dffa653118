#pragma once
// Small member sets for the tool windows' tests: in-memory drives of zero sectors, opened without
// I/O error prompts as the RAID model opens them.
#include <cstring>
#include <memory>
#include <string>

#include "analysis/process.h"
#include "analysis/process_entropy.h"
#include "analysis/recovery.h"
#include "support/mem_drive.h"

namespace rq::test {

inline void Make_Tool_Members(int n, int64_t sectors, int missing = 0) {
  Reset_Recovery();
  CurNoDrives = n;
  for (int m = 1; m <= n; ++m) {
    if (m == missing) continue;
    auto d = std::make_unique<MemDrive>(sectors);
    d->Set_Name("/x/disk" + std::to_string(m) + ".img");
    std::memset(d->Raw(0), 0, static_cast<size_t>(sectors) * 512);
    d->Replace_IoErrorHandler(nullptr);
    CurDrives.Set(m, std::move(d));
  }
  CurOpenCount = n - (missing ? 1 : 0);
}

inline MemDrive& Tool_Member(int m) { return static_cast<MemDrive&>(*CurDrives[m]); }

// Member m's sector s filled with byte v.
inline void Fill_Sector(int m, int64_t s, uint8_t v) { std::memset(Tool_Member(m).Raw(s), v, 512); }

// Member m's sector s filled with noise (entropy near 1).
inline void Noise_Sector(int m, int64_t s, uint32_t seed) {
  uint8_t* p = Tool_Member(m).Raw(s);
  for (int k = 0; k < 512; ++k) p[k] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
}

}  // namespace rq::test
