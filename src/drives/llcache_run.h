#pragma once
// A sequential reader's memory of the cache run it is walking. After Get_Read_Ptr answered a
// sector, the following sectors of the same run can be answered by pointer arithmetic, as long as
// doing so leaves the cache exactly as Get_Read_Ptr would have left it: the run's buffer is still
// the most recently used of its cache (so refreshing its recency changes no order), the sector is
// loaded and carries no error (so no load and no error judgement would happen).
#include <cstdint>

#include "drives/llcache.h"
#include "drives/lldrive.h"

namespace rq {

struct TCachedRun {
  const TCache* Cache = nullptr;          // the drive's cache when remembered (compared, never freed)
  const TCacheBuffer* Buffer = nullptr;   // the buffer that answered; dereferenced only when found in Cache
  uint64_t Stamp = 0;                     // its recency tick then; 0: nothing remembered
};

// Remembers the buffer of D's cache that holds LBA, right after D.Get_Read_Ptr(LBA) answered data
// from it; forgets when no buffer holds LBA (a bitmapped drive's zero sector).
inline void Remember_Run(const TLowLevelDrive& D, int64_t LBA, TCachedRun& R) {
  R = {};
  const TCache* cache = D.Existing_Cache();
  if (!cache) return;
  for (const auto& b : cache->List)
    if (b->Includes(LBA)) R = {cache, b.get(), b->TimeStamp};
}

// The pointer D.Get_Read_Ptr(LBA) would answer, when the remembered run still holds LBA ready and
// answering it needs no change to the cache; nullptr otherwise (the caller then goes through
// Get_Read_Ptr and remembers anew). Never raises.
inline const uint8_t* Peek_Run(const TLowLevelDrive& D, const TCachedRun& R, int64_t LBA) {
  if (R.Stamp == 0 || D.Existing_Cache() != R.Cache) return nullptr;
  // Ticks are unique and only grow: an unchanged stamp means no access to that buffer since,
  // a newer one on another buffer means the order Get_Read_Ptr keeps would change.
  bool found = false;
  for (const auto& b : R.Cache->List) {
    if (b.get() == R.Buffer)
      found = b->TimeStamp == R.Stamp;
    else if (b->TimeStamp >= R.Stamp)
      return nullptr;
  }
  if (!found || !R.Buffer->Includes(LBA) || LBA >= D.Total_Sectors() || D.Is_Bitmapped()) return nullptr;
  const int64_t i = LBA - R.Buffer->FirstSector;
  const RSectorStatus& st = R.Buffer->Status[static_cast<size_t>(i)];
  if (st.Dirty == sd_RDirty || st.ErrorNumber != 0) return nullptr;
  return R.Buffer->Data.data() + i * 512;
}

}  // namespace rq
