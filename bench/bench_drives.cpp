// Sequential sector reads through the cache beside a plain memcpy of the same bytes.
// Goal: the cache paths reach at least 0.3 of memcpy's rate ("ratio_*" counters).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "drives/lldrive.h"

namespace {

// Times three ways of reading every sector of a 1 GiB RAM drive one sector at a time into one
// 512-byte buffer: a plain memcpy from the drive's bytes, Read_Buffered, and a memcpy from the
// pointer Get_Read_Ptr returns. Each iteration runs all three back to back over the same
// function-local static drive. The counters give sectors per second and memcpy's time over each
// path's, so 1 means as fast as memcpy.
constexpr int64_t kSectors = (int64_t{1} << 30) / 512;  // 1 GiB

// A RAM-backed drive of its own, so the benchmark needs nothing from the test tree.
class RamDrive : public rq::TLowLevelDrive {
 public:
  RamDrive() : TLowLevelDrive(int64_t{0}, nullptr), data_(static_cast<size_t>(kSectors) * 512, 0x5A) { No = 0; }
  ~RamDrive() override { Close_Quietly(); }
  std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override { return nullptr; }
  int64_t Total_Sectors() const override { return kSectors; }
  const uint8_t* Data() const { return data_.data(); }

 protected:
  // Copies straight from data_ with no bounds check, so callers must keep LBA plus Count within
  // kSectors.
  bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) override {
    std::memcpy(Buf, data_.data() + LBA * 512, static_cast<size_t>(Count) * 512);
    ErrCode = 0;
    return true;
  }
  // Every write fails with error code 5, so the drive can only be read.
  bool _Write(int64_t, int32_t, const void*, uint16_t& ErrCode) override {
    ErrCode = 5;
    return false;
  }

 private:
  std::vector<uint8_t> data_;
};

RamDrive& Drive() {
  static RamDrive d;
  return d;
}

// Times one call of f; the stack buffer is the only destination, so all three paths write the same
// hot 512 bytes.
double Seconds(void (*f)(uint8_t*)) {
  uint8_t out[512];
  const auto t0 = std::chrono::steady_clock::now();
  f(out);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Copy_Memcpy(uint8_t* out) {
  const uint8_t* src = Drive().Data();
  for (int64_t s = 0; s < kSectors; ++s) {
    std::memcpy(out, src + s * 512, 512);
    // Keeps the compiler from dropping copies whose result is never read.
    benchmark::DoNotOptimize(out);
  }
}

void Copy_Read_Buffered(uint8_t* out) {
  uint16_t err = 0;
  for (int64_t s = 0; s < kSectors; ++s) {
    Drive().Read_Buffered(s, 1, out, err);
    benchmark::DoNotOptimize(out);
  }
}

void Copy_Get_Read_Ptr(uint8_t* out) {
  uint16_t err = 0;
  for (int64_t s = 0; s < kSectors; ++s) {
    std::memcpy(out, Drive().Get_Read_Ptr(s, err), 512);
    benchmark::DoNotOptimize(out);
  }
}

void BM_SequentialSectors(benchmark::State& state) {
  double mem = 0, buffered = 0, ptr = 0;
  for (auto _ : state) {
    mem += Seconds(Copy_Memcpy);
    buffered += Seconds(Copy_Read_Buffered);
    ptr += Seconds(Copy_Get_Read_Ptr);
  }
  // Sectors over all iterations: 2 iterations of 2,097,152 sectors give 4,194,304.
  const double n = double(kSectors) * double(state.iterations());
  state.counters["memcpy_sectors_per_s"] = n / mem;
  state.counters["read_buffered_sectors_per_s"] = n / buffered;
  state.counters["get_read_ptr_sectors_per_s"] = n / ptr;
  // Memcpy's time over the path's: 0.5 s against 1.25 s gives 0.4.
  state.counters["ratio_read_buffered"] = mem / buffered;
  state.counters["ratio_get_read_ptr"] = mem / ptr;
}
BENCHMARK(BM_SequentialSectors)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
