// Feeds arbitrary bytes as two members of a RAID to the probe's sampling: classification of every
// sector (boot sectors, MBRs, MFT and INDX records, ext and XFS structures, file starts), the
// values read from them (the "$MFT" size, superblock sizes), the marks and the ".mft"/".tcl"
// pass. Nothing may read beyond a sector copy, and nothing but a file error may raise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/process.h"
#include "analysis/u_probe.h"
#include "drives/lldrive.h"
#include "platform/winerror.h"
#include "quiet_ui.h"

namespace {

// A read-only disk over a byte vector.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rq::fuzz::Install_Quiet_Ui();
  if (size < 2) return 0;
  // The first byte picks the probe type and the member count; the rest is split between two
  // members, each rounded up to whole sectors (at most 64 sectors each).
  const uint8_t mode = data[0];
  const size_t half = (size - 1) / 2;
  std::vector<uint8_t> a(data + 1, data + 1 + half), b(data + 1 + half, data + size);
  for (auto* v : {&a, &b}) v->resize(std::min<size_t>(std::max<size_t>(512, (v->size() + 511) / 512 * 512), 64 * 512));
  BytesDrive d1(std::move(a)), d2(std::move(b));
  const auto& folder = rq::fuzz::Scratch_Folder("fuzz_probe");
  rq::TProbeSettings s;
  s.Folder = folder.string();
  s.Depth = 100;
  s.RangesText = (mode & 2) ? "0-500000" : "3-9,\"12-12\"";
  s.Type = (mode & 1) ? rq::pt_Linux : rq::pt_Windows;
  s.NoDrives = 2 + (mode >> 4) % 3;
  s.DataDrives = (mode & 4) ? 0 : s.NoDrives - 1;
  rq::TProbeRun run(s, {{1, &d1}, {2, &d2}});
  try {
    run.Execute(nullptr, nullptr);
  } catch (const std::exception&) {
    std::abort();  // the folder is ours: writing cannot fail
  }
  rq::fuzz::Clear_Folder(folder);
  return 0;
}
