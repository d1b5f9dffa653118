// Feeds arbitrary bytes as a small drive to the shared 1024-byte MFT record reader and to the
// file-system report's sector classes: every sector position is tried, including the last one,
// so that nothing reads beyond the drive or the local buffers. Nothing may raise.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analysis/fsreport.h"
#include "analysis/mftread.h"
#include "analysis/mftrep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that the sanitizer sees any read past the drive's bytes.
  std::vector<uint8_t> disk(data, data + size);
  const int64_t total = static_cast<int64_t>(disk.size() / 512);
  auto fetch = [&disk, total](int64_t k, uint8_t* buf) {
    if (k < 0 || k >= total) __builtin_trap();  // the reader asked past the drive's end
    std::memcpy(buf, disk.data() + k * 512, 512);
    return true;
  };
  rq::TFsCaptures all;
  all.fill(true);
  for (int64_t k = 0; k < total; ++k) {
    rq::TMftRecordBuf rec;
    if (rq::Read_Mft_Record_1024(fetch, total, k, rec)) {
      rq::Mft_Cell_Text(rec, {true, true, true});
      rq::Fs_Mft_Line(rec, k);
    }
    rq::Fs_Sector_Line(disk.data() + k * 512, k, all, fetch, total);
  }
  return 0;
}
