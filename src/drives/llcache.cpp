/*
 * Caches 512-byte sectors of one low-level drive in a fixed number of buffers. Each buffer holds a
 * run of up to MaxSize consecutive sectors with a status per sector: sd_RDirty means not loaded,
 * sd_WDirty means changed but not written, plus an error type and number. TCache routes each
 * sector through Get_Cache, which returns the buffer owning it or recycles the least recently
 * stamped one (flush, move the run, mark everything unloaded). Writes only mark sectors; Flush
 * writes them back while the drive is locked. Sector errors go to the drive's TIOErrorHandler,
 * which asks the user and remembers the answers.
 */
#include "drives/llcache.h"

#include <algorithm>
#include <cstring>

#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "platform/clock.h"

namespace rq {

namespace {

// Recency ticks: strictly increasing, so only fresh buffers (0) ever tie.
uint64_t Next_Tick() {
  // One counter shared by every buffer of every cache, so stamps from different buffers compare by
  // recency.
  static uint64_t tick = 0;
  return ++tick;
}

// A failed transfer that brought no code of its own still must not read as success.
uint16_t Failure_Code(uint16_t err) { return err != 0 ? err : static_cast<uint16_t>(errBadCount); }

}  // namespace

// ---- one run ----

TCacheBuffer::TCacheBuffer(int32_t AMaxSize, TLowLevelDrive* ADrive)
    : MaxSize(AMaxSize),
      Status(static_cast<size_t>(std::max(AMaxSize, 0))),
      Data(static_cast<size_t>(std::max(AMaxSize, 0)) * 512),
      Drive(ADrive) {}

// Covers only the current run's Size entries; entries past it up to MaxSize keep their old values.
void TCacheBuffer::Set_Status(TSectorDirty DirtyFlag, TCacheError AnErrorType, uint16_t AnErrorNumber) {
  for (int32_t i = 0; i < Size; ++i) Status[static_cast<size_t>(i)] = {DirtyFlag, AnErrorType, AnErrorNumber};
}

// Only sd_WDirty counts. An sd_RDirty sector has nothing to write, only nothing loaded.
bool TCacheBuffer::Any_Dirty() const {
  for (int32_t i = 0; i < Size; ++i)
    if (Status[static_cast<size_t>(i)].Dirty == sd_WDirty) return true;
  return false;
}

// The buffer is stamped even when the call fails. An unloaded sector loads the whole run, which
// first flushes it. The pointer goes into Data and stays meaningful only until the run is reloaded
// or moved.
uint8_t* TCacheBuffer::Get_Read_Ptr(int64_t LBA, uint16_t& ErrCode) {
  TimeStamp = Next_Tick();
  if (!Includes(LBA)) {
    ErrCode = errNotOwned;
    return nullptr;
  }
  // Read_Cache fails only when its Flush fails, and that failure is reported as errUserBreak.
  if (Status_Of(LBA).Dirty == sd_RDirty && !Read_Cache()) {
    ErrCode = errUserBreak;
    return nullptr;
  }
  return Judge_Read(LBA, ErrCode) ? Sector_Ptr(LBA) : nullptr;
}

// Copies the sector before judging it, so a sector that failed to load hands over the zeros
// Read_Marking_Bad put there.
bool TCacheBuffer::Read(int64_t LBA, uint8_t* Buf, uint16_t& ErrCode) {
  TimeStamp = Next_Tick();
  if (!Includes(LBA)) {
    ErrCode = errNotOwned;
    return false;
  }
  if (Status_Of(LBA).Dirty == sd_RDirty && !Read_Cache()) {
    ErrCode = errUserBreak;
    return false;
  }
  std::memcpy(Buf, Sector_Ptr(LBA), 512);
  return Judge_Read(LBA, ErrCode);
}

// ErrCode keeps the stored error number even when the handler lets it pass and true is returned.
// Without a handler, any error fails.
bool TCacheBuffer::Judge_Read(int64_t LBA, uint16_t& ErrCode) {
  ErrCode = Status_Of(LBA).ErrorNumber;
  if (ErrCode == 0) return true;
  TIOErrorHandler* h = Drive->Get_IoErrorHandler();
  return h ? h->Check(ce_ReadError, ErrCode, LBA) : false;
}

// memmove allows Buf to point into this cache's own data. The rest of the run is not loaded, and
// an earlier error on this sector is cleared.
bool TCacheBuffer::Write(int64_t LBA, const uint8_t* Buf, uint16_t& ErrCode) {
  TimeStamp = Next_Tick();
  if (!Includes(LBA)) {
    ErrCode = errNotOwned;
    return false;
  }
  std::memmove(Sector_Ptr(LBA), Buf, 512);
  Status_Of(LBA) = {sd_WDirty, ce_Ok, 0};
  ErrCode = errOk;
  return true;
}

// Flushing first keeps the reload from overwriting unwritten changes. Returns true even when
// sectors are bad, since their errors now live in Status.
bool TCacheBuffer::Read_Cache() {
  if (!Flush()) return false;
  Set_Status(sd_Ok, ce_Ok, 0);
  Read_Marking_Bad(*Drive, FirstSector, Size, Data.data(), [this](int32_t i, uint16_t code) {
    Status[static_cast<size_t>(i)] = {sd_Ok, ce_ReadError, code};
  });
  return true;
}

// Example: Size 4 with sectors 0 and 2 changed gives any true and all false, so sectors 0 and 2
// are written one by one. An empty run has nothing to write and never takes the single-transfer
// path.
bool TCacheBuffer::Flush() {
  bool any = false, all = Size > 0;
  for (int32_t i = 0; i < Size; ++i) {
    const RSectorStatus& st = Status[static_cast<size_t>(i)];
    any = any || st.Dirty == sd_WDirty;
    all = all && st.Dirty == sd_WDirty && st.ErrorType != ce_ReadError;
  }
  if (!any) return true;
  // On failure, nothing is written and every status stays as it was.
  if (!Drive->Lock()) {
    Message_Dlg(Format("Could not lock %s (VQ#871)", Drive->Info_Drive_Letter_Ex()), mtError, Btn(mbCancel), 310);
    return false;
  }
  // Unlock runs on both the normal and the exception path, and the exception is then rethrown.
  auto unlock = [this] {
    if (!Drive->Unlock()) Raise_Notify(Format("Flush %s UNLOCK failed (VQ#868)", Drive->Info_Drive_Letter_Ex()));
  };
  bool ok;
  try {
    ok = Write_Back_Run(all);
  } catch (...) {
    unlock();
    throw;
  }
  unlock();
  return ok;
}

// Writes the run in one transfer when all of it changed, else each changed sector alone.
// False when some sector could not be written, also when the user let that pass.
bool TCacheBuffer::Write_Back_Run(bool AllDirty) {
  // When the single transfer fails, the statuses are still sd_WDirty, so the loop below retries
  // each sector alone.
  if (AllDirty) {
    uint16_t err = 0;
    if (Drive->Write(FirstSector, Size, Data.data(), err)) {
      Set_Status(sd_Ok, ce_Ok, 0);
      return true;
    }
  }
  bool failed = false;
  // Stops as soon as the handler says not to go on. Sectors not yet reached stay changed for a
  // later Flush.
  for (int64_t i = 0; i < Size; ++i)
    if (Status[static_cast<size_t>(i)].Dirty == sd_WDirty && !Write_Back_One(i, failed)) break;
  return !failed;
}

// Writes sector FirstSector + i; answers whether to go on with the next one.
bool TCacheBuffer::Write_Back_One(int64_t i, bool& Failed) {
  const int64_t l = FirstSector + i;
  uint16_t err = 0;
  if (Drive->Write(l, 1, Sector_Ptr(l), err)) {
    Status_Of(l) = {sd_Ok, ce_Ok, 0};
    return true;
  }
  err = Failure_Code(err);
  // The failed sector is marked unloaded, so its change is not retried by Flush. Its next access
  // reloads the run from the drive.
  Status_Of(l) = {sd_RDirty, ce_WriteError, err};
  Failed = true;
  TIOErrorHandler* h = Drive->Get_IoErrorHandler();
  return h ? h->Check(ce_WriteError, err, l) : false;
}

// Tries one transfer first. If that fails, it reads sector by sector, zeroes each failing sector
// and reports it through Mark. Example: Count 8 with sector 3 bad gives seven sectors read, sector
// 3 zeroed and Mark(3, code). Returns false whenever the first transfer failed, even if every
// single read then succeeded.
bool Read_Marking_Bad(TLowLevelDrive& Drive, int64_t LBA, int32_t Count, uint8_t* Buf,
                      const std::function<void(int32_t, uint16_t)>& Mark) {
  uint16_t err = 0;
  if (Drive.Read(LBA, Count, Buf, err)) return true;
  for (int32_t i = 0; i < Count; ++i) {
    uint8_t* p = Buf + static_cast<size_t>(i) * 512;
    if (Drive.Read(LBA + i, 1, p, err)) continue;
    std::memset(p, 0, 512);
    Mark(i, Failure_Code(err));
  }
  return false;
}

// ---- the cache ----

TCache::TCache(int ADims, int32_t ASize, TLowLevelDrive* ADrive) : Size(ASize), Drive(ADrive) {
  for (int i = 0; i < ADims; ++i) List.push_back(std::make_unique<TCacheBuffer>(ASize, ADrive));
}

// Null when List is empty, when flushing the chosen buffer fails, or when l lies outside the
// drive.
TCacheBuffer* TCache::Get_Cache(int64_t l) {
  for (auto& b : List)
    if (b->Includes(l)) return b.get();
  TCacheBuffer* lru = nullptr;
  for (auto& b : List)  // "<=": among equal stamps the later buffer is used
    if (!lru || b->TimeStamp <= lru->TimeStamp) lru = b.get();
  return lru && Recycle(*lru, l) ? lru : nullptr;
}

// Flushing before moving sends pending writes to the old region. If placing fails afterwards, the
// buffer keeps its old, now flushed run.
bool TCache::Recycle(TCacheBuffer& Ch, int64_t l) {
  if (!Ch.Flush()) return false;
  if (!Set_Cache_Region(Ch, l)) return false;
  Ch.Set_Status(sd_RDirty, ce_Ok, 0);
  return true;
}

// Lays out a run of MaxSize sectors starting at l. It moves the end back while the run overlaps
// another buffer, and if the run is then short it is extended backwards instead.
bool TCache::Set_Cache_Region(TCacheBuffer& Ch, int64_t l) {
  const int64_t total = Drive->Total_Sectors();
  if (l < 0 || l >= total || Ch.MaxSize <= 0) return false;
  auto overlaps = [&](int64_t s, int64_t e) {
    for (auto& b : List)
      if (b.get() != &Ch && b->Size > 0 && s <= b->FirstSector + b->Size - 1 && b->FirstSector <= e) return true;
    return false;
  };
  // Example: MaxSize 8, 100 sectors, l 96. e = min(103, 99) = 99, which is only 4 sectors, so s =
  // 92 and the run is 92..99, still covering l.
  int64_t e = std::min(l + Ch.MaxSize - 1, total - 1);
  while (overlaps(l, e) && l < e) --e;
  int64_t s = l;
  if (e - l + 1 < Ch.MaxSize) {
    s = std::max<int64_t>(0, e - Ch.MaxSize + 1);
    while (overlaps(s, e) && s < e) ++s;
  }
  Ch.FirstSector = s;
  Ch.Size = static_cast<int32_t>(e - s + 1);
  return true;
}

// Handles one sector at a time, so a range may span buffers. On the first failure, earlier sectors
// are already copied into Buf.
bool TCache::Read(int64_t LBA, int32_t Count, uint8_t* Buf, uint16_t& ErrCode) {
  for (int32_t i = 0; i < Count; ++i) {
    TCacheBuffer* b = Get_Cache(LBA + i);
    if (!b) {
      ErrCode = errGetCache;
      return false;
    }
    if (!b->Read(LBA + i, Buf + int64_t{i} * 512, ErrCode)) return false;
  }
  return true;
}

bool TCache::Write(int64_t LBA, int32_t Count, const uint8_t* Buf, uint16_t& ErrCode) {
  for (int32_t i = 0; i < Count; ++i) {
    TCacheBuffer* b = Get_Cache(LBA + i);
    if (!b) {
      ErrCode = errGetCache;
      return false;
    }
    if (!b->Write(LBA + i, Buf + int64_t{i} * 512, ErrCode)) return false;
  }
  return true;
}

uint8_t* TCache::Get_Read_Ptr(int64_t LBA, uint16_t& ErrCode) {
  // The hit of a loaded, error-free sector, as the buffer's own Get_Read_Ptr would answer it;
  // sector-by-sector readers come here for every sector of a run.
  for (auto& b : List) {
    if (!b->Includes(LBA)) continue;
    const RSectorStatus& st = b->Status_Of(LBA);
    // Unloaded or erroneous sectors fall through to the full path, which loads or judges them.
    if (st.Dirty == sd_RDirty || st.ErrorNumber != 0) break;
    b->TimeStamp = Next_Tick();
    ErrCode = errOk;
    return b->Data.data() + (LBA - b->FirstSector) * 512;
  }
  TCacheBuffer* b = Get_Cache(LBA);
  if (!b) {
    ErrCode = errGetCache;
    return nullptr;
  }
  return b->Get_Read_Ptr(LBA, ErrCode);
}

// Stops at the first buffer that cannot be flushed, and later buffers keep their changes.
bool TCache::Flush() {
  for (auto& b : List)
    if (!b->Flush()) return false;
  return true;
}

// Drops pending changes without writing them; every sector loads anew on its next access.
void TCache::Clear() {
  for (auto& b : List) b->Set_Status(sd_RDirty, ce_Ok, 0);
}

bool TCache::Any_Dirty() const {
  return std::any_of(List.begin(), List.end(), [](const auto& b) { return b->Any_Dirty(); });
}

// Brings loaded copies in line with Count sectors written elsewhere from Buf. Example: LBA 10,
// Count 4 and a run 12..19 give s 12 and e 14, so sectors 12 and 13 are updated.
void TCache::Refresh(int64_t LBA, int32_t Count, const uint8_t* Buf) {
  for (auto& b : List) {
    if (b->Size <= 0) continue;
    const int64_t s = std::max(LBA, b->FirstSector);
    const int64_t e = std::min(LBA + Count, b->FirstSector + b->Size);
    for (int64_t l = s; l < e; ++l) {
      RSectorStatus& st = b->Status_Of(l);
      if (st.Dirty != sd_Ok) continue;  // a pending change wins; an unloaded sector loads anew
      std::memmove(b->Data.data() + (l - b->FirstSector) * 512, Buf + (l - LBA) * 512, 512);
      st = {sd_Ok, ce_Ok, 0};
    }
  }
}

// ---- the error prompt ----

TIOErrorHandler::TIOErrorHandler(TLowLevelDrive* ADrive) : Drive(ADrive), LastChange(Monotonic_Ms()) {}

namespace {
// Packs the type above the 16-bit number so that one sorted int vector holds both fields.
int32_t Key(TCacheError t, uint16_t n) { return (int32_t{t} << 16) | n; }
}  // namespace

bool TIOErrorHandler::Is_Ignored(TCacheError ErrorType, uint16_t ErrorNumber) const {
  return std::binary_search(IgnoreList.begin(), IgnoreList.end(), Key(ErrorType, ErrorNumber));
}

// Duplicates may be added. Sorting after each push keeps binary_search in Is_Ignored valid.
void TIOErrorHandler::Add_Ignored(TCacheError ErrorType, uint16_t ErrorNumber) {
  IgnoreList.push_back(Key(ErrorType, ErrorNumber));
  std::sort(IgnoreList.begin(), IgnoreList.end());
  LastChange = Monotonic_Ms();
}

void TIOErrorHandler::Clear_Exception_List() {
  IgnoreList.clear();
  Cancel = false;
}

// After a cancel, every later error fails without asking until Clear_Exception_List resets the
// flag.
bool TIOErrorHandler::Check(TCacheError ErrorType, uint16_t ErrorNumber, int64_t Sector) {
  if (ErrorType == ce_Ok) return true;
  if (Cancel) return false;
  // The mapping happens before the ignore lookup, so ignoring one of these codes covers the
  // others.
  if (ErrorNumber == 55 || ErrorNumber == 1117) ErrorNumber = 23;  // both mean a CRC error
  if (Is_Ignored(ErrorType, ErrorNumber)) return true;
  auto log = [this](const std::string& s) {
    if (Drive && Drive->LogProc) Drive->LogProc(s);
  };
  const std::string text =
      Format("I/O Error '%s' %s sector %d on %s", Drive->Info_Error_Code(ErrorNumber),
             ErrorType == ce_ReadError ? "reading" : "writing", Sector, "\r\n" + Drive->Info_Drive_Letter_Ex());
  log("***" + text);
  // Ignore passes this error only, Ignore All adds it to the list, and any other answer sets
  // Cancel.
  const int answer = Message_Dlg(text + " (VQ#633)", mtWarning, Btns(mbIgnore, mbAll, mbCancel), 330, mbIgnore,
                                 "Ignore &All");
  if (answer == mrIgnore) {
    log("...ignoring...");
    return true;
  }
  if (answer == mrAll) {
    Add_Ignored(ErrorType, ErrorNumber);
    log("...ignoring future errors...");
    return true;
  }
  Cancel = true;
  log("...cancel...");
  return false;
}

}  // namespace rq
