// Feeds arbitrary text to the virtual-image reader as a description held in memory, opens it and
// reads a few sectors. The headless UI service answers every question with Cancel.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drives/vimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto d = rq::TScheduledDrive::Create_From_String("fuzz.vim", std::string(reinterpret_cast<const char*>(data), size), nullptr);
    const int64_t n = d->Total_Sectors();
    std::vector<uint8_t> buf(512 * 4);
    uint16_t err;
    for (int64_t s : {int64_t{0}, n / 2, n - 4})
      if (s >= 0 && s < n) d->Read(s, static_cast<int32_t>(std::min<int64_t>(4, n - s)), buf.data(), err);
  } catch (const std::exception&) {
  }
  rq::Reset_Vim_Source_Drives();
  return 0;
}
