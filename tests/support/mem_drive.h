#pragma once
// Drive doubles: a RAM-backed drive with injectable faults and call counters, and a wrapper that
// fails chosen sectors of another drive. Both are real drive kinds and run the full drive path.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drives/lldrive.h"

namespace rq::test {

// Sector i of a contract fixture holds Pattern_Byte(i, k) at offset k.
inline uint8_t Pattern_Byte(int64_t sector, int k) { return static_cast<uint8_t>(sector * 7 + k * 13 + 1); }

class MemDrive : public TLowLevelDrive {
 public:
  enum class LockMode { Ok, Fails, Throws };
  struct Transfer {
    int64_t LBA;
    int32_t Count;
  };

  // A drive of `sectors` sectors filled with Pattern_Byte; open (No = 0).
  explicit MemDrive(int64_t sectors, LogMsgProc log = nullptr);
  // The registry's shape: an integer id is the sector count.
  MemDrive(const TDriveId& id, LogMsgProc log);
  ~MemDrive() override { Close_Quietly(); }

  std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override;
  const char* ClassName() const override { return "MemDrive"; }
  int64_t Total_Sectors() const override { return Stored(); }
  // Sectors actually held (a subclass may report a larger size; transfers stay inside these).
  int64_t Stored() const { return static_cast<int64_t>(store_->size() / 512); }
  int32_t DriveKind() const override { return kind_; }
  std::string Info_Drive_Letter_Virtual() const override { return name_; }

  void Set_Size(int64_t sectors);
  void Set_Name(std::string name) { name_ = std::move(name); }
  void Set_Kind(int32_t kind) { kind_ = kind; }
  // A read (write) touching the sector fails with code; 0 removes the fault.
  void Set_Read_Error(int64_t sector, uint16_t code);
  void Set_Write_Error(int64_t sector, uint16_t code);
  // How the device's lock and unlock answer: succeed, fail, or throw "device busy".
  void Set_Lock_Mode(LockMode m) { lock_mode_ = m; }
  // The device's own bytes, bypassing every cache and overlay.
  uint8_t* Raw(int64_t sector) { return store_->data() + sector * 512; }

  int ReadCalls = 0, WriteCalls = 0, LockCalls = 0, UnlockCalls = 0;
  std::vector<Transfer> Reads, Writes;

 protected:
  bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) override;
  bool _Write(int64_t LBA, int32_t Count, const void* Buf, uint16_t& ErrCode) override;
  bool _Lock() override;
  bool _Unlock() override;

 private:
  MemDrive(std::shared_ptr<std::vector<uint8_t>> store, std::shared_ptr<std::map<int64_t, uint16_t>> readErr,
           std::shared_ptr<std::map<int64_t, uint16_t>> writeErr);
  // The code of the first faulty sector of [LBA, LBA + Count) in errs, or 0.
  static uint16_t First_Fault(const std::map<int64_t, uint16_t>& errs, int64_t LBA, int32_t Count, int64_t& at);

  // Shared with duplicates: they are the same device.
  std::shared_ptr<std::vector<uint8_t>> store_;
  std::shared_ptr<std::map<int64_t, uint16_t>> read_errors_, write_errors_;
  std::string name_ = "MEM:";
  int32_t kind_ = -1;
  LockMode lock_mode_ = LockMode::Ok;
};

// Fails chosen sectors of another drive (not owned), which answers everything else.
class FailingDrive : public TLowLevelDrive {
 public:
  explicit FailingDrive(TLowLevelDrive& inner, LogMsgProc log = nullptr);
  ~FailingDrive() override { Close_Quietly(); }

  std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override;
  const char* ClassName() const override { return "FailingDrive"; }
  int64_t Total_Sectors() const override { return inner_.Total_Sectors(); }
  std::string Info_Drive_Letter_Virtual() const override { return "FAIL:" + inner_.Info_Drive_Letter(); }
  void Fail(int64_t sector, uint16_t code = 23) { bad_[sector] = code; }

 protected:
  bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) override;
  bool _Write(int64_t LBA, int32_t Count, const void* Buf, uint16_t& ErrCode) override;

 private:
  TLowLevelDrive& inner_;
  std::map<int64_t, uint16_t> bad_;
};

}  // namespace rq::test
