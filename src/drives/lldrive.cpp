/*
 * Implements the drive model's common layer: process-wide write mode and fragment size, the
 * virtual-write overlay, and the checked read, write, lock and cache paths that stand between
 * callers and a kind's raw _Read and _Write. Reads are range-checked, then go to the device in one
 * transfer or, when overlay sectors fall in the range, sector by sector with overlay copies merged
 * in. Writes follow the global write mode, then drop sector memos and refresh clean cache copies
 * so later reads see the new bytes. Buffered reads and writes go through a cache created on first
 * use.
 */
#include "drives/lldrive.h"
#include "drives/biosdrive.h"


#include <algorithm>
#include <cstring>

#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/strutils.h"
#include "platform/evidence.h"

namespace rq {

namespace {

// Process-wide values of the drive model; start values in Reset_Drive_Globals.
struct DriveGlobals {
  // Starts refused, so every Write answers errReadOnly until a mode is set.
  TDriveWriteMode WriteMode = dwm_Refused;
  int64_t FragmentSize = kDefaultImageFragmentSize;
};
// A function-local static exists on first call, whatever the order in which other files' statics
// are initialized.
DriveGlobals& Globals() {
  static DriveGlobals g;
  return g;
}


}  // namespace

void Set_Drive_Write_Mode(TDriveWriteMode mode) { Globals().WriteMode = mode; }
TDriveWriteMode Get_Drive_Write_Mode() { return Globals().WriteMode; }
int64_t Image_Fragment_Size() { return Globals().FragmentSize; }
void Set_Image_Fragment_Size(int64_t bytes) { Globals().FragmentSize = bytes; }
void Reset_Drive_Globals() {
  // Assigning a fresh DriveGlobals restores the member initializers, so the start values are kept
  // in one place.
  Globals() = DriveGlobals{};
  Forget_Confirmed_Disks();
}

std::string IOOperation_Text(TIOOperation op) {
  static const char* const kNames[] = {"ReadLba",        "ReadCHS",        "WriteLBA",        "WriteCHS",
                                       "ReadLogicalLBA", "ReadLogicalCHS", "WriteLogicalLBA", "WriteLogicalCHS"};
  // An operation past the last of the eight names answers an empty string instead of indexing
  // beyond the table.
  return op <= ioop_WriteLogicalCHS ? kNames[op] : "";
}

void RGeometry::LBA_To_CHS(int64_t lba, int64_t& c, int64_t& h, int64_t& s) const {
  c = h = s = 0;
  // Without heads or sectors per track the divisions below would divide by zero.
  if (H <= 0 || S <= 0) return;
  // Example with H=16, S=63, lba=2000: c = 2000/1008 = 1, h = 992/63 = 15, s = 2000%63+1 = 48;
  // CHS_To_LBA(1,15,48) gives 2000 back.
  c = lba / (H * S);
  h = (lba % (H * S)) / S;
  s = lba % S + 1;
}

// ---- overlay ----

TBuf512* TVTree::Find_Sector(int64_t sector) {
  auto it = nodes_.find(sector);
  return it == nodes_.end() ? nullptr : &it->second;
}

TBuf512* TVTree::Add(int64_t sector) {
  // Once kMaxNodes copies are held, no sector is added; the dialog tells the user and the caller
  // sees nullptr.
  if (nodes_.size() >= kMaxNodes) {
    Message_Dlg("You reached the max. amount of cachable sectors (10000)! (VQ#553)", mtError, Btn(mbCancel), 100);
    return nullptr;
  }
  // try_emplace zero-initialises a new copy; for a sector already held it answers nullptr, so
  // callers look up first.
  auto [it, inserted] = nodes_.try_emplace(sector);
  return inserted ? &it->second : nullptr;
}

// ---- construction and closing ----

TLowLevelDrive::TLowLevelDrive(const TDriveId&, LogMsgProc ALogProc)
    : LogProc(std::move(ALogProc)), IOErrHdl(std::make_unique<TIOErrorHandler>(this)) {}

TLowLevelDrive::~TLowLevelDrive() {
  Unregister_Evidence(static_cast<const TLowLevelDrive*>(this));  // the files this drive read are no longer held
  // The kind's _Write is gone by now, so nothing may be written back here.
  try {
    if (Cache && Cache->Any_Dirty())
      LogMessage("Drive " + Info_Drive_Letter() + " was freed with unwritten changed sectors");
  } catch (...) {
  }
}

bool TLowLevelDrive::Close() {
  // Set before flushing, so Close_Quietly does not try again after a Close that failed or raised.
  closed_ = true;
  return Flush();
}

void TLowLevelDrive::Close_Quietly() noexcept {
  try {
    // An owner's own Close already reported its failure: asking again would prompt twice.
    if (!closed_ && !Close())
      LogMessage("Closing " + Info_Drive_Letter() + ": changed sectors could not be written");
  } catch (const std::exception& e) {
    // Building the log text can raise too; a noexcept function must not let it escape.
    try {
      LogMessage("Closing " + Info_Drive_Letter() + ": " + e.what());
    } catch (...) {
    }
  } catch (...) {
  }
}

bool TLowLevelDrive::IsEqualTo(const TDriveId& ANo, TLowLevelDriveClass LLCl) const {
  // Only a numeric id can match No; a text id raises here.
  if (!std::holds_alternative<int64_t>(ANo)) Raise_Notify("Unknown type in TLowLevelDrive.IsEqualTo (VQ#1140)");
  return LLCl && LLCl->Is_Instance(*this) && std::get<int64_t>(ANo) == No;
}

bool TLowLevelDrive::IsSameDrive(const TLowLevelDrive* Drv) const {
  if (!Drv) return false;
  // Identities are compared after lower-casing, so they match regardless of case.
  return Lower(Info_Drive_Letter()) == Lower(Drv->Info_Drive_Letter());
}

std::vector<std::string> TLowLevelDrive::Storage_Paths() const {
  std::vector<std::string> paths;
  // Only evidence files whose Owner is this drive are listed.
  for (const TEvidenceFile& f : Evidence_Files())
    if (f.Owner == static_cast<const void*>(this)) paths.push_back(f.Path);
  return paths;
}

void TLowLevelDrive::Log(const std::string& s) const {
  if (LogProc) LogProc(s);
}

// ---- reads ----

bool TLowLevelDrive::In_Drive(int64_t LBAStart, int64_t Count) const {
  // Written without LBAStart + Count so that no request can overflow.
  return LBAStart >= 0 && Count >= 0 && LBAStart <= Total_Sectors() && Count <= Total_Sectors() - LBAStart;
}

void TLowLevelDrive::Keep_Boot_Sector(bool ok, const void* Buf) {
  // A failed read of sector 0 marks the hash "ERROR" but leaves the previously kept bytes.
  if (!ok) {
    Md5Hash = "ERROR";
    return;
  }
  std::memcpy(OriginalBootSector.data(), Buf, 512);
  Md5Hash = Md5_Of_Sector(OriginalBootSector);
}

bool TLowLevelDrive::Read(int64_t LBAStart, int32_t Count, void* Buf, uint16_t& ErrCode) {
  // Every request is marked in the audit, even one that then raises or falls outside the drive.
  Auditor.Mark(LBAStart, Count);
  if (Count < 0) {
    ErrCode = errBadCount;
    // Raise_Notify raises, so ErrCode is already set for whoever catches it.
    Raise_Notify(Format("Trying to read invalid number of sectors (%d) on drive %d (VQ#1248)", Count, No));
  }
  if (Count == 0) {
    ErrCode = errOk;
    return true;
  }
  bool ok;
  if (!In_Drive(LBAStart, Count)) {
    ErrCode = errOutOfRange;
    ok = false;
  } else {
    ErrCode = errOk;
    ok = Read_With_Overlay(LBAStart, Count, static_cast<uint8_t*>(Buf), ErrCode);
  }
  // Any request starting at sector 0 refreshes the kept boot sector from Buf's first 512 bytes;
  // one outside the drive marks it "ERROR".
  if (LBAStart == 0) Keep_Boot_Sector(ok, Buf);
  return ok;
}

std::unique_ptr<TPositionalReader> TLowLevelDrive::Concurrent_Reader() {
  if (Hot_Enabled() || Is_Bitmapped()) return nullptr;
  return _Concurrent_Reader();
}

bool TLowLevelDrive::Take_Concurrent_Read(int64_t LBAStart, int32_t Count, const void* Buf) {
  if (Count <= 0 || !In_Drive(LBAStart, Count)) return false;
  // The same overlay test as Read_With_Overlay: a range containing a virtually written sector must
  // be answered from the overlay, which the concurrent reader cannot see.
  if (Get_Drive_Write_Mode() == dwm_Virtual && VTree.Count() > 0) {
    auto it = VTree.Nodes().lower_bound(LBAStart);
    if (it != VTree.Nodes().end() && it->first < LBAStart + Count) return false;
  }
  Auditor.Mark(LBAStart, Count);
  // Counted as Read counts a successful device answer; TotalFail is untouched because only
  // successful reads are accepted.
  TotalRead += Count;
  if (LBAStart == 0 && Buf) Keep_Boot_Sector(true, Buf);
  return true;
}

bool TLowLevelDrive::Read_With_Overlay(int64_t LBAStart, int32_t Count, uint8_t* Buf, uint16_t& ErrCode) {
  bool any = false;
  if (Get_Drive_Write_Mode() == dwm_Virtual && VTree.Count() > 0) {
    // lower_bound finds the first overlay sector >= LBAStart; with overlay {10}, LBAStart 8 and
    // Count 4 it finds 10 < 12, so the range needs the per-sector path.
    auto it = VTree.Nodes().lower_bound(LBAStart);
    any = it != VTree.Nodes().end() && it->first < LBAStart + Count;
  }
  if (!any) {
    TotalRead += Count;
    const bool ok = _Read(LBAStart, Count, Buf, ErrCode);
    if (!ok) TotalFail += Count;
    return ok;
  }
  // Each sector not in the overlay is a separate one-sector _Read; the loop stops at the first
  // failure, leaving the earlier sectors already copied into Buf.
  for (int32_t i = 0; i < Count; ++i) {
    uint8_t* dst = Buf + int64_t{i} * 512;
    if (const TBuf512* node = VTree.Find_Sector(LBAStart + i))
      std::memcpy(dst, node->data(), 512);
    else if (!_Read(LBAStart + i, 1, dst, ErrCode))
      return false;
  }
  return true;
}

bool TLowLevelDrive::Read_Buffered(int64_t LBAStart, int32_t Count, void* Buf, uint16_t& ErrCode) {
  if (Count < 0) {
    ErrCode = errBadCount;
    Raise_Notify(Format("Trying to read invalid number of sectors (%d) on drive %d (VQ#1218)", Count, No));
  }
  if (Count == 0) {
    ErrCode = errOk;
    return true;
  }
  if (!In_Drive(LBAStart, Count)) {
    // Outside the drive the caller still gets defined bytes: Count × 512 zeros.
    std::memset(Buf, 0, static_cast<size_t>(Count) * 512);
    ErrCode = errOutOfRange;
    return false;
  }
  return Get_Cache().Read(LBAStart, Count, static_cast<uint8_t*>(Buf), ErrCode);
}

bool TLowLevelDrive::_Read_CHS(int64_t C, int64_t H, int64_t S, int32_t Count, void* Buf, uint16_t& ErrCode) {
  if (Count == 0) {
    ErrCode = errOk;
    return true;
  }
  // With H=16 and S=63, CHS (0,1,1) becomes LBA 63 before the checked Read.
  return Read(Geo.CHS_To_LBA(C, H, S), Count, Buf, ErrCode);
}

uint8_t* TLowLevelDrive::Get_Read_Ptr(int64_t LBA, uint16_t& ErrCode) {
  if (Hot.Enabled()) {
    bool handled = false;
    // The hot plan answers first; when it leaves handled false the ordinary cache path follows.
    uint8_t* p = Hot.Read_Ptr(LBA, ErrCode, handled);
    if (handled) return p;
  }
  if (LBA < 0 || LBA >= Total_Sectors()) {
    ErrCode = errOutOfRange;
    return nullptr;
  }
  if (Is_Bitmapped() && Excluded_By_Bitmap(LBA)) {
    // A single static sector shared by all bitmapped drives, refilled with zeros on every call.
    static TBuf512 zero{};
    zero.fill(0);  // a caller may have scribbled on it
    ErrCode = errOk;
    return zero.data();
  }
  return (Cache ? *Cache : Get_Cache()).Get_Read_Ptr(LBA, ErrCode);
}

// ---- writes ----

bool TLowLevelDrive::Write(int64_t LBAStart, int32_t Count, const void* Buf, uint16_t& ErrCode) {
  // A negative count is a caller's fault on every path, read or write: it raises, never
  // passes for a mere failed transfer.
  if (Count < 0) {
    ErrCode = errBadCount;
    Raise_Notify(Format("Trying to write invalid number of sectors (%d) on drive %d", Count, No));
  }
  if (Count == 0) {
    ErrCode = errOk;
    return true;
  }
  // Refused mode is checked before the range, so it answers errReadOnly even for a request outside
  // the drive.
  if (Get_Drive_Write_Mode() == dwm_Refused) {
    ErrCode = errReadOnly;
    return false;
  }
  if (!In_Drive(LBAStart, Count)) {
    ErrCode = errOutOfRange;
    return false;
  }
  const auto* src = static_cast<const uint8_t*>(Buf);
  const bool ok = Get_Drive_Write_Mode() == dwm_Virtual ? Write_Virtual(LBAStart, Count, src, ErrCode)
                                                       : _Write(LBAStart, Count, src, ErrCode);
  // Even a failed write may have changed some of the sectors.
  Forget_Sectors(LBAStart, Count);
  // Only accepted direct writes are counted; virtual writes only fill the overlay.
  if (ok && Get_Drive_Write_Mode() == dwm_Direct) SectorsWritten += Count;
  // Keep clean cached copies of the written sectors current.
  if (ok && Cache) Cache->Refresh(LBAStart, Count, src);
  return ok;
}

bool TLowLevelDrive::Write_Virtual(int64_t LBAStart, int32_t Count, const uint8_t* Buf, uint16_t& ErrCode) {
  ErrCode = errOk;
  for (int32_t i = 0; i < Count; ++i) {
    // Looked up first because Add answers nullptr for a sector already held.
    TBuf512* node = VTree.Find_Sector(LBAStart + i);
    if (!node) node = VTree.Add(LBAStart + i);
    if (!node) {
      // The sectors before the failing one stay in the overlay.
      ErrCode = errTree;
      return false;
    }
    std::memcpy(node->data(), Buf + int64_t{i} * 512, 512);
  }
  return true;
}

bool TLowLevelDrive::Write_Buffered(int64_t LBAStart, int32_t Count, const void* Buf, uint16_t& ErrCode) {
  if (Count < 0) {  // raises as Write does
    ErrCode = errBadCount;
    Raise_Notify(Format("Trying to write invalid number of sectors (%d) on drive %d", Count, No));
  }
  if (Count == 0) {
    ErrCode = errOk;
    return true;
  }
  closed_ = false;  // there is something to write back again
  return Get_Cache().Write(LBAStart, Count, static_cast<const uint8_t*>(Buf), ErrCode);
}

bool TLowLevelDrive::_Write_CHS(int64_t C, int64_t H, int64_t S, int32_t Count, const void* Buf,
                                uint16_t& ErrCode) {
  if (Count == 0) {
    ErrCode = errOk;
    return true;
  }
  return Write(Geo.CHS_To_LBA(C, H, S), Count, Buf, ErrCode);
}

bool TLowLevelDrive::Scsi_Write(int64_t, int32_t, const void*, uint16_t& ErrCode) {
  // A code the caller set beforehand is kept; only a zero code becomes errNoScsiWrite.
  if (ErrCode == 0) ErrCode = errNoScsiWrite;
  return false;
}

// ---- locks ----

bool TLowLevelDrive::Lock() {
  if (LockLevel < 0) Raise_Notify(Format("LOCK: Invalid lock level: %d (VQ#1536)", LockLevel));
  bool ok = true;
  // Only the outermost lock reaches the device, and never in virtual mode, where nothing is
  // written to the device.
  if (LockLevel == 0 && Get_Drive_Write_Mode() != dwm_Virtual) {
    try {
      ok = _Lock();
    } catch (const std::exception& e) {
      LogMessage(std::string("Lock error: ") + e.what());
      ok = false;
    }
  }
  // The level grows only on success, so a failed Lock needs no matching Unlock.
  if (ok) ++LockLevel;
  return ok;
}

bool TLowLevelDrive::Unlock() {
  if (LockLevel <= 0) Raise_Notify(Format("UNLOCK: Invalid lock level: %d (VQ#1554)", LockLevel));
  bool ok = true;
  // The device is released only when the last level goes, mirroring Lock.
  if (LockLevel == 1 && Get_Drive_Write_Mode() != dwm_Virtual) {
    try {
      ok = _Unlock();
    } catch (const std::exception& e) {
      LogMessage(std::string("Unlock error: ") + e.what());
      ok = false;
    }
  }
  if (ok) --LockLevel;
  return ok;
}

bool TLowLevelDrive::Flush() { return Cache ? Cache->Flush() : true; }

// ---- cache, handler, overlay ----

TCache& TLowLevelDrive::Get_Cache() {
  // Two buffers of 64 sectors each.
  if (!Cache) Cache = std::make_unique<TCache>(2, 64, this);
  return *Cache;
}

void TLowLevelDrive::Reset_Cache() {
  if (Cache) Cache->Flush();
  // The old cache's changed sectors are flushed before it is replaced by an empty one of the same
  // shape.
  Cache = std::make_unique<TCache>(2, 64, this);
}

void TLowLevelDrive::Clear_Cache() {
  // Clear drops unwritten contents first, so Reset_Cache's flush finds nothing to write back.
  if (Cache) Cache->Clear();
  // The read-ahead windows are loaded from the same device data: they go too.
  Memos.Forget_Windows();
  Reset_Cache();
}

void TLowLevelDrive::Set_Cache_Status(int64_t l, TSectorDirty Status) {
  if (Status == sd_WDirty) closed_ = false;
  // Get_Cache answers nullptr for a sector outside the drive; then no status is set.
  if (TCacheBuffer* b = Get_Cache().Get_Cache(l)) b->Status_Of(l).Dirty = Status;
}

void TLowLevelDrive::Reset_IOErrorHandler() {
  if (IOErrHdl) IOErrHdl->Clear_Exception_List();
}

void TLowLevelDrive::Replace_IoErrorHandler(std::unique_ptr<TIOErrorHandler> NewHandler) {
  IOErrHdl = std::move(NewHandler);
}

void TLowLevelDrive::Reset_VTree() {
  // What was read of the overlay's sectors showed the overlay, not the device.
  for (const auto& [sector, data] : VTree.Nodes()) Forget_Sectors(sector, 1);
  // The overlay is emptied only after its sectors were forgotten, and the cache is cleared because
  // its copies may have come from the overlay.
  VTree = TVTree{};
  Clear_Cache();
}

// ---- queries ----

int64_t TLowLevelDrive::Get_Sector_Multiplier() const {
  const int64_t p = PhysicalBytesPerSector;
  // 4096-byte physical sectors give 8; any size other than 1024, 2048 or 4096 gives 1.
  return (p == 1024 || p == 2048 || p == 4096) ? p / 512 : 1;
}

bool TLowLevelDrive::Get_Window(int64_t& AWindowStart, int64_t& AWindowEnd) const {
  AWindowStart = Windowed ? WindowStart : 0;
  AWindowEnd = Windowed ? WindowEnd : Total_Sectors() - 1;
  return Windowed;
}

void TLowLevelDrive::Set_Window(bool Status, int64_t AWindowStart, int64_t AWindowEnd, const std::string& AInfo) {
  Windowed = Status;
  // Switching the window off keeps the old bounds and text for a later Set_Window(True, ...).
  if (!Status) return;
  WindowStart = AWindowStart;
  WindowEnd = AWindowEnd;
  WindowInfo = AInfo;
}

std::string TLowLevelDrive::Get_Window_Info() const {
  if (Windowed) return WindowInfo + Format(", sectors %.0n-%.0n", double(WindowStart), double(WindowEnd));
  return Format("Sectors %.0n-%.0n", 0.0, double(Total_Sectors() - 1));
}

int64_t TLowLevelDrive::Get_Window_Sectors() const {
  // Bounds are inclusive: a window 100..199 holds 100 sectors.
  return Windowed ? WindowEnd - WindowStart + 1 : Total_Sectors();
}

bool TLowLevelDrive::Sectors_In_Bounds(int64_t StartSec, int64_t Cnt) const {
  // Written without StartSec + Cnt, as In_Drive is, so the sum cannot overflow.
  return StartSec >= 0 && StartSec <= Total_Sectors() && Cnt <= Total_Sectors() - StartSec;
}

void TLowLevelDrive::Set_Error_Or_Default(uint16_t& ErrCode, uint32_t code, uint16_t fallback) {
  // Only the low 16 bits count: 0x10005 gives 5, while 0x10000 has zero low bits and gives the
  // fallback.
  ErrCode = (code & 0xFFFF) != 0 ? static_cast<uint16_t>(code) : fallback;
}

}  // namespace rq
