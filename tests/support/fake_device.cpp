/*
 * Serves FakeDisk bytes through the device layer: FakeDevices replaces the device opener while it
 * lives and gives each open a new FakeDevice over the shared disk. Every transfer goes through
 * Move, which applies strictness, bad sectors and partial failures, logs and copies.
 */
#include "support/fake_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/devcatalog.h"
#include "platform/winerror.h"

namespace rq::test {

namespace {

class FakeDevice : public TBlockDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeDisk> disk) : disk_(std::move(disk)) {}

  int64_t Read_At(void* buf, int64_t count, int64_t offset, uint32_t& err) override {
    return Move(buf, count, offset, false, err);
  }
  int64_t Write_At(const void* buf, int64_t count, int64_t offset, uint32_t& err) override {
    if (!writable_) {
      err = ERROR_ACCESS_DENIED;
      return -1;
    }
    return Move(const_cast<void*>(buf), count, offset, true, err);
  }
  bool Make_Writable(uint32_t& err) override {
    // Only the first upgrade checks ExclusiveError; a writable device never checks it again.
    if (!writable_ && disk_->ExclusiveError) {
      err = disk_->ExclusiveError;
      return false;
    }
    writable_ = true;
    return true;
  }
  bool Writable() const override { return writable_; }
  std::unique_ptr<TPositionalReader> Positional_Reader() override;
  int64_t Length(uint32_t& err) override {
    if (disk_->LengthFails) {
      err = ERROR_INVALID_FUNCTION;
      return -1;
    }
    return Claimed_Length();
  }
  bool Geometry(TDeviceGeometry& geo, uint32_t&) override {
    const int64_t secs = Claimed_Length() / disk_->SectorSize;
    // 255 heads by 63 sectors: 2048 sectors of 512 bytes gives 2048 / 16065 = 0 cylinders.
    geo = {secs / (255 * 63), 255, 63, disk_->SectorSize};
    return true;
  }

 private:
  int64_t Claimed_Length() const {
    return disk_->ReportedLength >= 0 ? disk_->ReportedLength : static_cast<int64_t>(disk_->Data.size());
  }
  int64_t Move(void* buf, int64_t count, int64_t offset, bool write, uint32_t& err) {
    // A reader of the device may move bytes on another thread meanwhile (the copy's readers).
    static std::mutex moving;
    // One static mutex serializes transfers on all fake disks, not per disk.
    std::lock_guard lk(moving);
    const int64_t d = disk_->SectorSize;
    const bool misaligned = offset % d || count % d || reinterpret_cast<uintptr_t>(buf) % d;
    if (disk_->Strict && misaligned) {
      ++disk_->Refused;
      err = ERROR_INVALID_PARAMETER;
      return -1;
    }
    const int64_t size = static_cast<int64_t>(disk_->Data.size());
    // The bytes present at offset, at most count, never negative: a 4096-byte disk read at 3584
    // for 1024 gives 512.
    int64_t n = std::clamp<int64_t>(size - offset, 0, count);
    // Walks 512-byte sectors whatever SectorSize is.
    for (int64_t s = offset / 512; s * 512 < offset + n; ++s)
      if (disk_->BadSectors.count(s)) {
        err = ERROR_IO_DEVICE;
        // Otherwise the transfer stops at the bad sector: offset 1024 with bad sector 4 gives n =
        // 1024, err still set.
        if (!disk_->PartialFailures || s * 512 <= offset) return -1;
        n = s * 512 - offset;
        break;
      }
    // Logs the requested count, and only for transfers not refused or wholly failed.
    disk_->Log.push_back({write, offset, count});
    if (n > 0) {
      uint8_t* disk = disk_->Data.data() + offset;
      write ? std::memcpy(disk, buf, n) : std::memcpy(buf, disk, n);
    }
    return n;
  }

  std::shared_ptr<FakeDisk> disk_;
  bool writable_ = false;
};

// The disk's bytes by offset through a device of its own (read-only), as a device node's
// duplicate descriptor reads them: a refused transfer leaves errno EINVAL, a failed one EIO.
class FakeReader : public TPositionalReader {
 public:
  explicit FakeReader(std::shared_ptr<FakeDisk> disk) : device_(std::move(disk)) {}
  bool Read_At(void* buffer, int64_t count, int64_t offset) override {
    uint32_t err = 0;
    const int64_t n = device_.Read_At(buffer, count, offset, err);
    // A short read with n >= 0 leaves errno alone yet still fails.
    if (n < 0) errno = err == ERROR_INVALID_PARAMETER ? EINVAL : EIO;
    return n == count;
  }

 private:
  FakeDevice device_;
};

std::unique_ptr<TPositionalReader> FakeDevice::Positional_Reader() { return std::make_unique<FakeReader>(disk_); }

}  // namespace

std::shared_ptr<FakeDisk> FakeDisk::Patterned(int64_t sectors, int32_t sectorSize, bool strict) {
  auto disk = std::make_shared<FakeDisk>();
  // Data and the pattern always use 512-byte sectors; sectorSize changes only what is reported and
  // checked.
  disk->Data.resize(sectors * 512);
  for (int64_t i = 0; i < sectors; ++i)
    for (int k = 0; k < 512; ++k) disk->Data[i * 512 + k] = Pattern(i, k);
  disk->SectorSize = sectorSize;
  disk->Strict = strict;
  return disk;
}

FakeDevices::FakeDevices() {
  previous_ = Set_Device_Opener([this](const std::string& winName, uint32_t& err) -> std::unique_ptr<TBlockDevice> {
    auto it = disks_.find(Device_Key(winName));
    if (it == disks_.end()) {
      err = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    ++it->second->Opens;
    return std::make_unique<FakeDevice>(it->second);
  });
}

FakeDevices::~FakeDevices() { Set_Device_Opener(std::move(previous_)); }

void FakeDevices::Add(const std::string& winName, std::shared_ptr<FakeDisk> disk) {
  // Re-adding a name replaces its disk; devices already open keep the old one.
  disks_[Device_Key(winName)] = std::move(disk);
}

}  // namespace rq::test
