// The shared 1024-byte MFT record reader.
#include "analysis/mftread.h"

#include <cstring>

#include "drives/lldrive.h"
#include "drives/ntfs.h"

namespace rq {

namespace {

constexpr int32_t kFastWindow = 64;

}  // namespace

bool Is_Mft_Record_1024_Start(const uint8_t* sector512) {
  // The view is a read-only use: Is_Valid never writes.
  TMftRecord head(const_cast<uint8_t*>(sector512), 512);
  if (!head.Is_Valid(true)) return false;
  return (int64_t{head.Bytes_Allocated()} + 511) / 512 * 512 == kMftRecordBytes;
}

bool Read_Mft_Record_1024(const TSectorFetch& fetch, int64_t total, int64_t k, TMftRecordBuf& rec) {
  try {
    if (k < 0 || total < 2 || k > total - 2) return false;
    if (!fetch(k, rec.data()) || !Is_Mft_Record_1024_Start(rec.data())) return false;
    if (!fetch(k + 1, rec.data() + 512)) return false;
    TMftRecord r(rec.data(), rec.size());
    if (!r.Is_Valid(false)) return false;
    r.Apply_Fixups();
    return true;
  } catch (...) {
    // A fixup array that does not fit, or a failing device: no record here.
    return false;
  }
}

bool Read_Mft_Record_1024(TLowLevelDrive& drv, int64_t k, TMftRecordBuf& rec) {
  auto fetch = [&drv](int64_t sector, uint8_t* buf) {
    uint8_t* p = nullptr;
    uint16_t err = 0;
    if (!drv.Sector_Memos().Read_Fast(kFastWindow, sector, false, p, err) || p == nullptr) return false;
    std::memcpy(buf, p, 512);
    return true;
  };
  return Read_Mft_Record_1024(fetch, drv.Total_Sectors(), k, rec);
}

}  // namespace rq
