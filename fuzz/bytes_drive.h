#pragma once
// A read-only disk over the fuzz bytes, shared by the targets that hand the input to the drive
// model as a whole disk.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "drives/lldrive.h"

namespace rq::fuzz {

// A read-only disk over a byte vector. A read outside the bytes aborts: the drive model must
// have refused it before the raw transfer.
class BytesDrive final : public rq::TLowLevelDrive {
 public:
  explicit BytesDrive(std::vector<uint8_t> bytes) : TLowLevelDrive(int64_t{0}, nullptr), bytes_(std::move(bytes)) {
    No = 0;
  }
  ~BytesDrive() override { Close_Quietly(); }
  std::unique_ptr<rq::TLowLevelDrive> Duplicate_Instance() const override { return nullptr; }
  int64_t Total_Sectors() const override { return static_cast<int64_t>(bytes_.size() / 512); }

 protected:
  bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) override {
    if (LBA < 0 || Count < 0 || LBA + Count > Total_Sectors()) std::abort();  // the drive model let it through
    std::memcpy(Buf, bytes_.data() + LBA * 512, static_cast<size_t>(Count) * 512);
    ErrCode = 0;
    return true;
  }
  bool _Write(int64_t, int32_t, const void*, uint16_t& ErrCode) override {
    ErrCode = rq::errReadOnly;
    return false;
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace rq::fuzz
