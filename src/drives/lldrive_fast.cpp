// Fast sector access for analyses that walk a drive sector by sector: the drive's sector memos
// (two read-ahead windows, a hash table of sector copies, memoised sector entropies), and the
// drive's multi-sector reads through the cache, sector entropies and CRC-32 registers over sector
// ranges.
#include "drives/lldrive_fast.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "drives/lldrive.h"
#include "foundation/Subs_entropy.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/strutils.h"

namespace rq {

namespace {

constexpr int32_t kEntropyWindow = 64;        // read-ahead window of the entropy walk, in sectors
constexpr size_t kEntropyMemoLimit = 10000;   // more memoised values than this get pruned ...
constexpr int64_t kEntropyMemoReach = 1000;   // ... to those closer than this to the request
constexpr int32_t kEntropyPiece = 64;         // sectors per read of the entropy array

// A start of -1 marks an empty window: it holds nothing, not sectors -1 .. size - 2.
bool In_Window(int64_t start, int32_t size, int64_t lba) { return start >= 0 && lba >= start && lba - start < size; }

// Both windows sized for `size` sectors and empty.
void Resize_Windows(RReadAheadWindows& d, int32_t size) {
  d.FastCache.assign(static_cast<size_t>(size) * 512, 0);
  d.RecentFastCache.assign(static_cast<size_t>(size) * 512, 0);
  d.FastCacheErrors.assign(static_cast<size_t>(size), 0);
  d.RecentFastCacheErrors.assign(static_cast<size_t>(size), 0);
  d.FastCacheSize = size;
  d.FastCacheStart = d.RecentFastCacheStart = -1;
}

// The first sector of a new window holding lba. Next to the recent window r the new one ends
// where r begins, or begins where r ends, so that walking a drive reads no sector twice.
int64_t New_Window_Start(int64_t lba, bool backward, int64_t size, int64_t r) {
  int64_t s = backward ? std::max<int64_t>(0, lba - size + 1) : lba;
  if (r >= 0) {
    if (s < r && r - s < size)
      s = std::max<int64_t>(0, r - size);
    else if (r + size < s && s - r < 2 * size)
      s = r + size;
  }
  return s;
}

// Loads the current window from sector s with one Read; an unreadable sector becomes zeros
// marked with its code, its readable neighbours keep their data.
void Load_Window(TLowLevelDrive& drive, RReadAheadWindows& d, int64_t s) {
  const auto n = static_cast<int32_t>(std::min<int64_t>(d.FastCacheSize, drive.Total_Sectors() - s));
  std::fill(d.FastCacheErrors.begin(), d.FastCacheErrors.end(), 0);
  std::fill(d.FastCache.begin() + static_cast<ptrdiff_t>(n) * 512, d.FastCache.end(), 0);
  d.FastCacheStart = s;
  Read_Marking_Bad(drive, s, n, d.FastCache.data(),
                   [&d](int32_t i, uint16_t code) { d.FastCacheErrors[static_cast<size_t>(i)] = code; });
}

// Points BufPtr at lba in the current or the recent window. Answers True with ErrCode 0, False
// with the sector's code (BufPtr at its zeros) when it was unreadable, or False with 0xFF02 and no
// pointer when neither window holds it.
bool Window_Sector(RReadAheadWindows& d, int64_t lba, uint8_t*& BufPtr, uint16_t& ErrCode) {
  std::vector<uint8_t>* data = &d.FastCache;
  std::vector<uint16_t>* errors = &d.FastCacheErrors;
  int64_t start = d.FastCacheStart;
  if (!In_Window(start, d.FastCacheSize, lba)) {
    data = &d.RecentFastCache;
    errors = &d.RecentFastCacheErrors;
    start = d.RecentFastCacheStart;
    if (!In_Window(start, d.FastCacheSize, lba)) {
      ErrCode = errNotOwned;
      return false;
    }
  }
  const auto i = static_cast<size_t>(lba - start);
  BufPtr = data->data() + i * 512;
  ErrCode = (*errors)[i];
  return ErrCode == errOk;
}

}  // namespace

bool TSectorMemos::Read_Fast(int32_t BufSize, int64_t LBAStart, bool Backward, uint8_t*& BufPtr,
                             uint16_t& ErrCode) {
  BufPtr = nullptr;
  if (LBAStart < 0 || LBAStart >= Drive.Total_Sectors()) {
    ErrCode = errOutOfRange;
    return false;
  }
  if (BufSize < 1) {  // a window without sectors holds nothing
    ErrCode = errNotOwned;
    return false;
  }
  RReadAheadWindows& w = ReadAhead;
  if (BufSize != w.FastCacheSize) Resize_Windows(w, BufSize);
  if (!In_Window(w.FastCacheStart, w.FastCacheSize, LBAStart) &&
      !In_Window(w.RecentFastCacheStart, w.FastCacheSize, LBAStart)) {
    if (w.FastCacheStart >= 0) {  // the current window becomes the recent one
      w.FastCache.swap(w.RecentFastCache);
      w.FastCacheErrors.swap(w.RecentFastCacheErrors);
      w.RecentFastCacheStart = w.FastCacheStart;
    }
    Load_Window(Drive, w, New_Window_Start(LBAStart, Backward, w.FastCacheSize, w.RecentFastCacheStart));
  }
  return Window_Sector(w, LBAStart, BufPtr, ErrCode);
}

void TSectorMemos::Forget(int64_t LBA, int64_t Count) {
  if (Count <= 0) return;
  const int64_t end = LBA + Count;  // callers pass ranges inside the drive
  RReadAheadWindows& w = ReadAhead;
  auto holds_some = [&](int64_t start) { return start >= 0 && start < end && LBA - start < w.FastCacheSize; };
  if (holds_some(w.FastCacheStart)) w.FastCacheStart = -1;
  if (holds_some(w.RecentFastCacheStart)) w.RecentFastCacheStart = -1;
  auto forget = [&](auto& store) {
    if (static_cast<uint64_t>(Count) <= store.size())
      for (int64_t s = LBA; s < end; ++s) store.erase(s);
    else
      std::erase_if(store, [&](const auto& kv) { return kv.first >= LBA && kv.first < end; });
  };
  forget(FastCacheEntropy);
  if (HashTable) forget(*HashTable);
}

void TSectorMemos::Forget_Windows() { ReadAhead.FastCacheStart = ReadAhead.RecentFastCacheStart = -1; }

void TSectorMemos::Create_HashTable() {
  if (HashTable) return;
  HashTable = std::make_unique<std::unordered_map<int64_t, TBuf512>>();
  HashTable->rehash(kHashTableBuckets);
}

bool TSectorMemos::Read_Hashed(int64_t LBAStart, void* Buf, uint16_t& ErrCode) {
  ErrCode = errUninitializedCache;
  try {
    Create_HashTable();
  } catch (const std::bad_alloc&) {
    return false;
  }
  ErrCode = errOk;
  if (const auto it = HashTable->find(LBAStart); it != HashTable->end()) {
    std::memcpy(Buf, it->second.data(), 512);
    return true;
  }
  const uint8_t* p = Drive.Get_Read_Ptr(LBAStart, ErrCode);
  if (!p) return false;
  if (HashTable->size() < kHashTableMaxEntries) {  // a full table keeps what it has
    TBuf512& copy = (*HashTable)[LBAStart];
    std::memcpy(copy.data(), p, 512);
  }
  std::memcpy(Buf, p, 512);
  return true;
}

bool TLowLevelDrive::Read_Via_Get_Read_Ptr(int64_t LBAStart, int32_t Count, void* Buf, uint16_t& ErrCode) {
  ErrCode = errOk;
  auto* out = static_cast<uint8_t*>(Buf);
  for (int32_t i = 0; i < Count; ++i) {
    // A start beyond the drive fails at i = 0, so LBAStart + i cannot overflow.
    const uint8_t* p = Get_Read_Ptr(LBAStart + i, ErrCode);
    if (!p) {
      std::memset(out + static_cast<size_t>(i) * 512, 0, static_cast<size_t>(Count - i) * 512);
      return false;
    }
    std::memcpy(out + static_cast<size_t>(i) * 512, p, 512);
  }
  return true;
}

double TLowLevelDrive::Get_Sector_Entropy() {
  const uint8_t* p = Get_Sector();
  return p ? CurEntropyMeasure(p, 512) : 0.0;
}

double TSectorMemos::Get_Fast_Sector_Entropy(int64_t Sec) {
  if (const auto it = FastCacheEntropy.find(Sec); it != FastCacheEntropy.end()) return it->second;
  uint8_t* p = nullptr;
  uint16_t err = 0;
  if (!Read_Fast(kEntropyWindow, Sec, false, p, err)) {
    TIOErrorHandler* h = Drive.Get_IoErrorHandler();  // none (array members) means giving up
    if (!h || !h->Check(ce_ReadError, err, Sec))
      Raise_Notify(Format("Error '%s' while reading sector %d on drive %s (VQ#3600)", Drive.Info_Error_Code(err), Sec,
                          Drive.Info_Drive_Letter()));
  }
  if (!p) return 0.0;  // outside the drive: nothing to remember
  const auto value = static_cast<float>(CurEntropyMeasure(p, 512));
  if (FastCacheEntropy.size() > kEntropyMemoLimit)
    std::erase_if(FastCacheEntropy, [Sec](const auto& kv) {
      return kv.first - Sec >= kEntropyMemoReach || Sec - kv.first >= kEntropyMemoReach;
    });
  FastCacheEntropy[Sec] = value;
  return value;  // the memoised precision, so that every call for Sec answers the same
}

std::vector<double> TLowLevelDrive::Get_Sector_Entropy(int64_t Sec, int32_t Cnt, bool IsRAID5, int32_t NoDrives,
                                                       int32_t DriveNo, int32_t BlockSize, int32_t Rotation) {
  std::vector<double> out(static_cast<size_t>(std::max(Cnt, 0)), 0.0);
  std::vector<uint8_t> buf(static_cast<size_t>(kEntropyPiece) * 512);
  for (int32_t done = 0; done < Cnt;) {
    const int32_t n = std::min(Cnt - done, kEntropyPiece);
    uint16_t err = 0;
    if (!Read_RAID_Member(Sec + done, n, buf.data(), err, IsRAID5, NoDrives, DriveNo, BlockSize, Rotation)) break;
    for (int32_t i = 0; i < n; ++i)
      out[static_cast<size_t>(done + i)] = CurEntropyMeasure(buf.data() + static_cast<size_t>(i) * 512, 512);
    done += n;
  }
  return out;
}

uint32_t TLowLevelDrive::Get_CRC32(int64_t FromSec, int64_t ToSec) {
  uint32_t crc = 0xFFFFFFFFu;
  // Sectors outside the drive cannot be had and are skipped anyway; clamping the range keeps a
  // huge or open-ended range from walking them.
  const int64_t first = std::max<int64_t>(FromSec, 0);
  const int64_t last = std::min(ToSec == -1 ? FromSec : ToSec, Total_Sectors() - 1);
  for (int64_t s = first; s <= last; ++s) {
    uint16_t err = 0;
    if (const uint8_t* p = Get_Read_Ptr(s, err)) crc = Crc32_Update(crc, p, 512);
  }
  return crc;
}

}  // namespace rq
