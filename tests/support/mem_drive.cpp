/*
 * MemDrive keeps its sectors in a byte vector and its per-sector read and write fault codes in two
 * maps, all held through shared pointers so that a duplicate reads and writes the same bytes and
 * sees the same faults. Every transfer is bounds-checked against Stored(), then First_Fault finds
 * the lowest faulty sector in the range. Only the sectors before that sector are copied, and a
 * failed read fills the rest of the caller's buffer with kGarbage. FailingDrive passes transfers
 * to the drive it wraps unless one of its own bad sectors falls inside the range.
 */
#include "support/mem_drive.h"

#include <cstring>
#include <stdexcept>

namespace rq::test {

namespace {
constexpr uint8_t kGarbage = 0xEE;  // what a failed device read leaves in the caller's buffer
}

MemDrive::MemDrive(int64_t sectors, LogMsgProc log)
    : TLowLevelDrive(sectors, std::move(log)),
      store_(std::make_shared<std::vector<uint8_t>>()),
      read_errors_(std::make_shared<std::map<int64_t, uint16_t>>()),
      write_errors_(std::make_shared<std::map<int64_t, uint16_t>>()) {
  No = 0;
  // Stored() is 0 here, so every sector gets Pattern_Byte.
  Set_Size(sectors);
}

// An id that is not an integer gives a drive of zero sectors.
MemDrive::MemDrive(const TDriveId& id, LogMsgProc log)
    : MemDrive(std::holds_alternative<int64_t>(id) ? std::get<int64_t>(id) : 0, std::move(log)) {}

MemDrive::MemDrive(std::shared_ptr<std::vector<uint8_t>> store, std::shared_ptr<std::map<int64_t, uint16_t>> readErr,
                   std::shared_ptr<std::map<int64_t, uint16_t>> writeErr)
    : TLowLevelDrive(int64_t{0}, nullptr), store_(std::move(store)), read_errors_(std::move(readErr)),
      write_errors_(std::move(writeErr)) {
  // Set_Size is not called, so the shared store is left exactly as it is.
  No = 0;
}

std::unique_ptr<TLowLevelDrive> MemDrive::Duplicate_Instance() const {
  // The constructor is private, so make_unique cannot reach it.
  auto d = std::unique_ptr<MemDrive>(new MemDrive(store_, read_errors_, write_errors_));
  d->name_ = name_;
  d->kind_ = kind_;
  d->PhysicalBytesPerSector = PhysicalBytesPerSector;
  return d;
}

void MemDrive::Set_Size(int64_t sectors) {
  // Only sectors past the old size get the pattern: growing from 3 to 5 sectors fills sectors 3
  // and 4 and keeps 0..2, and shrinking keeps the leading bytes.
  const int64_t old = Stored();
  store_->resize(static_cast<size_t>(sectors) * 512);
  for (int64_t s = old; s < sectors; ++s)
    for (int k = 0; k < 512; ++k) (*store_)[static_cast<size_t>(s * 512 + k)] = Pattern_Byte(s, k);
}

void MemDrive::Set_Read_Error(int64_t sector, uint16_t code) {
  if (code) (*read_errors_)[sector] = code; else read_errors_->erase(sector);
}

void MemDrive::Set_Write_Error(int64_t sector, uint16_t code) {
  if (code) (*write_errors_)[sector] = code; else write_errors_->erase(sector);
}

uint16_t MemDrive::First_Fault(const std::map<int64_t, uint16_t>& errs, int64_t LBA, int32_t Count, int64_t& at) {
  // With faults at sectors 10 and 20, a read of 8..11 gets sector 10's code, while a read of
  // 11..14 finds 20, which lies outside the range, and so reports no fault.
  auto it = errs.lower_bound(LBA);
  if (it == errs.end() || it->first >= LBA + Count) return 0;
  at = it->first;
  return it->second;
}

bool MemDrive::_Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) {
  ++ReadCalls;
  Reads.push_back({LBA, Count});
  // The range check comes before the fault check, so a transfer out of range answers 87 even when
  // it covers a faulty sector.
  if (LBA < 0 || Count < 0 || LBA + Count > Stored()) {
    ErrCode = 87;
    return false;
  }
  int64_t at = 0;
  const uint16_t fault = First_Fault(*read_errors_, LBA, Count, at);
  // For LBA 8, Count 4 and a fault at 10, good is 2: sectors 8 and 9 are copied and 10 and 11
  // become garbage.
  const int64_t good = fault ? at - LBA : Count;
  std::memcpy(Buf, Raw(LBA), static_cast<size_t>(good) * 512);
  if (!fault) {
    ErrCode = 0;
    return true;
  }
  std::memset(static_cast<uint8_t*>(Buf) + good * 512, kGarbage, static_cast<size_t>(Count - good) * 512);
  ErrCode = fault;
  return false;
}

bool MemDrive::_Write(int64_t LBA, int32_t Count, const void* Buf, uint16_t& ErrCode) {
  ++WriteCalls;
  Writes.push_back({LBA, Count});
  if (LBA < 0 || Count < 0 || LBA + Count > Stored()) {
    ErrCode = 87;
    return false;
  }
  int64_t at = 0;
  const uint16_t fault = First_Fault(*write_errors_, LBA, Count, at);
  const int64_t good = fault ? at - LBA : Count;
  // A failing write still stores the sectors before the fault and leaves the rest of the device
  // untouched.
  std::memcpy(Raw(LBA), Buf, static_cast<size_t>(good) * 512);
  ErrCode = fault;
  return fault == 0;
}

bool MemDrive::_Lock() {
  ++LockCalls;
  // The call is counted even when it throws.
  if (lock_mode_ == LockMode::Throws) throw std::runtime_error("device busy");
  return lock_mode_ == LockMode::Ok;
}

bool MemDrive::_Unlock() {
  ++UnlockCalls;
  if (lock_mode_ == LockMode::Throws) throw std::runtime_error("device busy");
  return lock_mode_ == LockMode::Ok;
}

// ---- failing wrapper ----

FailingDrive::FailingDrive(TLowLevelDrive& inner, LogMsgProc log)
    : TLowLevelDrive(int64_t{0}, std::move(log)), inner_(inner) {
  No = inner.No;
}

std::unique_ptr<TLowLevelDrive> FailingDrive::Duplicate_Instance() const {
  // The copy refers to the same inner drive but gets its own copy of bad_, so a later Fail on one
  // does not affect the other.
  auto d = std::make_unique<FailingDrive>(inner_, LogProc);
  d->bad_ = bad_;
  return d;
}

bool FailingDrive::_Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) {
  auto it = bad_.lower_bound(LBA);
  if (it == bad_.end() || it->first >= LBA + Count) return inner_.Read(LBA, Count, Buf, ErrCode);
  const auto good = static_cast<int32_t>(it->first - LBA);
  // If the good prefix cannot be read, the inner drive's code is kept and no garbage is written.
  if (good > 0 && !inner_.Read(LBA, good, Buf, ErrCode)) return false;
  std::memset(static_cast<uint8_t*>(Buf) + int64_t{good} * 512, kGarbage, static_cast<size_t>(Count - good) * 512);
  ErrCode = it->second;
  return false;
}

bool FailingDrive::_Write(int64_t LBA, int32_t Count, const void* Buf, uint16_t& ErrCode) {
  auto it = bad_.lower_bound(LBA);
  // Unlike MemDrive, a write covering a bad sector stores nothing at all.
  if (it == bad_.end() || it->first >= LBA + Count) return inner_.Write(LBA, Count, Buf, ErrCode);
  ErrCode = it->second;
  return false;
}

}  // namespace rq::test
