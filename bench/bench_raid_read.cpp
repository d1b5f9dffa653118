// Sequential array reads over a 4-member RAID-5 of image files in the page cache, with all
// members present and with one missing (XOR rebuild), beside plain read() of the member files.
// Array data size: RQ_BENCH_RAID_MIB (default 256; 1024 for the 1 GiB run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/recovery.h"
#include "bench_support.h"
#include "drives/lldrive.h"

namespace {

namespace fs = std::filesystem;
using namespace rq;

constexpr int kMembers = 4;
constexpr int kBlock = 128;

// A read-only drive over a plain file with pread (page-cache speed, no O_DIRECT).
class FileDrive : public TLowLevelDrive {
 public:
  explicit FileDrive(const std::string& path) : TLowLevelDrive(TDriveId{path}, nullptr), path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY);
    No = fd_ >= 0 ? 1 : -1;
    sectors_ = fd_ >= 0 ? ::lseek(fd_, 0, SEEK_END) / 512 : 0;
  }
  ~FileDrive() override {
    Close_Quietly();
    if (fd_ >= 0) ::close(fd_);
  }
  std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override { return std::make_unique<FileDrive>(path_); }
  int64_t Total_Sectors() const override { return sectors_; }

 protected:
  bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) override {
    const size_t want = static_cast<size_t>(Count) * 512;
    const ssize_t got = ::pread(fd_, Buf, want, LBA * 512);
    ErrCode = got == static_cast<ssize_t>(want) ? 0 : 1117;
    return ErrCode == 0;
  }
  bool _Write(int64_t, int32_t, const void*, uint16_t& ErrCode) override {
    ErrCode = 5;
    return false;
  }

 private:
  std::string path_;
  int fd_ = -1;
  int64_t sectors_ = 0;
};

struct Members {
  fs::path dir;
  std::vector<std::string> files;
  int64_t member_bytes = 0;

  Members() {
    const char* env = std::getenv("RQ_BENCH_RAID_MIB");
    const int64_t mib = env && std::atoll(env) > 0 ? std::atoll(env) : 256;
    const int64_t row = int64_t{kBlock} * 512;
    member_bytes = (mib << 20) / (kMembers - 1) / row * row;
    dir = fs::temp_directory_path() / ("rq_bench_raid_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::mt19937_64 rng(7);
    std::vector<uint64_t> chunk(1 << 17);  // 1 MiB
    for (int m = 1; m <= kMembers; ++m) {
      files.push_back((dir / ("m" + std::to_string(m) + ".img")).string());
      std::ofstream f(files.back(), std::ios::binary);
      for (int64_t done = 0; done < member_bytes; done += 1 << 20) {
        for (auto& w : chunk) w = rng();
        f.write(reinterpret_cast<const char*>(chunk.data()), std::min<int64_t>(1 << 20, member_bytes - done));
      }
    }
  }
  ~Members() { fs::remove_all(dir); }
  // Reads every file once so that all runs measure the page cache, not the disk.
  int64_t Read_All() const { return bench::Read_Files(files); }
};

Members& Fixture() {
  static Members m;
  static const int64_t warm = m.Read_All();
  (void)warm;
  return m;
}

void Open_Members(int missing) {
  Reset_Recovery();
  CurRaidType = kRaidType5;
  CurNoDrives = kMembers;
  CurBlockSize = kBlock;
  CurRotation = rot_backdd;
  for (int m = 1; m <= kMembers; ++m) {
    if (m == missing) continue;
    auto d = std::make_unique<FileDrive>(Fixture().files[m - 1]);
    d->Replace_IoErrorHandler(nullptr);
    CurDrives.Set(m, std::move(d));
  }
  CurOpenCount = missing ? kMembers - 1 : kMembers;
}

void Read_Array(benchmark::State& state, int missing) {
  Open_Members(missing);
  const int64_t sectors = Raid_Data_Sectors();
  uint8_t sink[512];
  for (auto _ : state) {
    for (int64_t s = 0; s < sectors; ++s) {
      const uint8_t* p = ReadRaidSector(s, false);
      std::memcpy(sink, p, 512);  // every caller copies the sector at once
      benchmark::DoNotOptimize(sink);
    }
  }
  state.SetBytesProcessed(state.iterations() * sectors * 512);
  state.counters["logged"] = CurLogCount;  // failed reads would show here
  Reset_Recovery();
}

void BM_PlainReadOfMemberFiles(benchmark::State& state) {
  const Members& files = Fixture();  // made (and warmed) before the clock runs
  int64_t bytes = 0;
  for (auto _ : state) bytes += files.Read_All();
  state.SetBytesProcessed(bytes);
}

void BM_RaidRead_AllMembers(benchmark::State& state) { Read_Array(state, 0); }
void BM_RaidRead_OneMissing(benchmark::State& state) { Read_Array(state, 2); }

BENCHMARK(BM_PlainReadOfMemberFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RaidRead_AllMembers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RaidRead_OneMissing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
