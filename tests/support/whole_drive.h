#pragma once
// Every byte a drive reads, for tests that compare a drive with what it should be.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "drives/lldrive.h"

namespace rq::test {

// The drive's sectors from the first to the last, read 64 at a time; nothing when a read fails.
inline std::optional<std::vector<uint8_t>> Whole_Drive(TLowLevelDrive& d) {
  const int64_t sectors = d.Total_Sectors();
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(sectors, 0)) * 512);
  for (int64_t s = 0; s < sectors; s += 64) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(64, sectors - s));
    uint16_t err = 0;
    if (!d.Read(s, n, bytes.data() + s * 512, err)) return std::nullopt;
  }
  return bytes;
}

}  // namespace rq::test
