// Feeds arbitrary bytes to the readers of disk identity data: the ATA IDENTIFY words of up to
// eight drives (512 bytes each, through the identify-reader seam) and their strings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "drives/DiskID32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mask = data[0];
  const std::string words(reinterpret_cast<const char*>(data + 1), size - 1);
  auto previous = rq::Set_Identify_Reader([&words](int32_t Index, rq::TIdentifyWords& W) {
    const size_t at = static_cast<size_t>(Index) * sizeof(W);
    if (at >= words.size()) return false;
    W.fill(0);
    std::memcpy(W.data(), words.data() + at, std::min(sizeof(W), words.size() - at));
    return true;
  });
  for (const rq::TDiskInfo& info : rq::Get_IDE_Disk_Infos(mask)) (void)info.ModelNumber.size();
  rq::TIdentifyWords W{};
  std::memcpy(W.data(), words.data(), std::min(sizeof(W), words.size()));
  rq::Ata_String(W, mask % 256, (mask * 7) % 256);
  rq::Ata_String(W, 0, 255);
  rq::Set_Identify_Reader(previous);
  return 0;
}
