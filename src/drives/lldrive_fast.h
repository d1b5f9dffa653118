#pragma once
// The sector memos a drive keeps for analyses that walk it sector by sector: two read-ahead
// windows, a hash table of sector copies and the memoised sector entropies.
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace rq {

class TLowLevelDrive;

// The two read-ahead windows of Read_Fast: FastCacheSize sectors each (0 before first use); a
// start of -1 marks a window empty, else it holds sectors [start, start + FastCacheSize) (those
// beyond the drive's end as zeros). The error lists hold per window sector 0 or the code of a
// failed read (its bytes are zeros).
struct RReadAheadWindows {
  std::vector<uint8_t> FastCache, RecentFastCache;
  std::vector<uint16_t> FastCacheErrors, RecentFastCacheErrors;
  int32_t FastCacheSize = 0;
  int64_t FastCacheStart = -1, RecentFastCacheStart = -1;
};

// The memos of one drive. They hold copies of the drive's sectors: the drive tells them which
// sectors changed (Forget) and when its device data went (Forget_Windows).
class TSectorMemos {
 public:
  // Drive: the drive that owns the memos and whose sectors they keep.
  explicit TSectorMemos(TLowLevelDrive& Drive) : Drive(Drive) {}
  TSectorMemos(const TSectorMemos&) = delete;
  TSectorMemos& operator=(const TSectorMemos&) = delete;

  // A pointer to sector LBAStart in one of two read-ahead windows of BufSize sectors each (the
  // current and the recent one), loading a window with one Read when the sector is in neither;
  // Backward makes a new window end at the sector. True with ErrCode 0; False with BufPtr null
  // and 0xFF04 outside the drive or 0xFF02 for BufSize < 1; False with the device's code and
  // BufPtr at 512 zero bytes for a sector the device could not read (every later request of that
  // sector answers the same, its readable neighbours True). BufPtr stays valid until the next
  // Read_Fast that loads a window or changes BufSize. Raises nothing of its own.
  bool Read_Fast(int32_t BufSize, int64_t LBAStart, bool Backward, uint8_t*& BufPtr, uint16_t& ErrCode);
  // A copy of the sector kept in the hash table, read through the drive's Get_Read_Ptr on first
  // use. True with the 512 bytes in Buf; False with the code (Buf untouched) when the sector cannot
  // be had, or 0xFF00 when the table cannot be created.
  bool Read_Hashed(int64_t LBAStart, void* Buf, uint16_t& ErrCode);
  // Creates the hash table of Read_Hashed when there is none; raises std::bad_alloc.
  void Create_HashTable();
  // CurEntropyMeasure of sector Sec, memoised (single precision) per sector; the memo keeps only
  // the neighbourhood (within 1000 sectors) of the request once it holds more than 10000 values.
  // An unreadable sector asks the drive's I/O error handler: going on gives the entropy of zeros,
  // giving up (or having no handler) raises ENotifyException (VQ#3600). 0 for a sector outside the
  // drive when the handler lets it pass (not memoised).
  double Get_Fast_Sector_Entropy(int64_t Sec);

  // Drops what the windows, the hash table and the entropy memo keep of sectors
  // [LBA, LBA + Count), whose contents have just changed.
  void Forget(int64_t LBA, int64_t Count);
  // Empties the read-ahead windows (the hash table and the entropies stay).
  void Forget_Windows();

 private:
  friend struct TDriveInternals;
  TLowLevelDrive& Drive;
  RReadAheadWindows ReadAhead;  // Read_Fast's windows
  // Memoised sector entropies, made with the measure current at the time.
  std::unordered_map<int64_t, float> FastCacheEntropy;
  // Read_Hashed's sector copies (null until first use), at most kHashTableMaxEntries of them.
  static constexpr size_t kHashTableBuckets = 400321, kHashTableMaxEntries = 2200000;
  std::unique_ptr<std::unordered_map<int64_t, std::array<uint8_t, 512>>> HashTable;
};

}  // namespace rq
