// Writing and reading an LZ4 segmented image (".imz", segments of the size the copy writes)
// beside the lz4 program on the same bytes in the same run: `lz4 -1` compressing the image file,
// `lz4 -d` decompressing it to /dev/null. The bytes are a real file-system image
// (tests/fixtures/mkfs-image.sh) repeated to RQ_BENCH_IMZ_MIB MiB (64 by default; 512 for the
// full figure), in two data sets reported one after the other: the file system as made (about
// 98 % zeros) and filled with real text, binaries and compressed files (about a third zeros). Goal: the stream reaches 0.8 of lz4's throughput both ways; the ratios are
// printed at the end. Counters: bytes_per_second and "ratio" (stored bytes / image bytes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "foundation/stlz4.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kPiece = 65536;  // bytes per Write / Read call, as a copy moves them

// The image of the current data set (one data set is held at a time).
const std::vector<uint8_t>& Image() {
  static bench::TDataSet made = bench::TDataSet::Sparse;
  static std::vector<uint8_t> image;
  if (image.empty() || made != bench::Current_Data_Set()) {
    image.clear();
    image = bench::Make_Image(bench::Mib_From_Env("RQ_BENCH_IMZ_MIB", 64));
    made = bench::Current_Data_Set();
  }
  return image;
}

std::string Imz_Name() { return (bench::Work_Dir() / "b.imz").string(); }
std::string Raw_Name() { return (bench::Work_Dir() / "b.img").string(); }
std::string Lz4_Name() { return (bench::Work_Dir() / "b.img.lz4").string(); }

void Remove_Imz() {
  for (const auto& e : fs::directory_iterator(bench::Work_Dir()))
    if (e.path().stem() == "b" && e.path() != Raw_Name() && e.path() != Lz4_Name()) fs::remove(e.path());
}

int64_t Imz_Bytes() {
  int64_t n = 0;
  for (const auto& e : fs::directory_iterator(bench::Work_Dir()))
    if (e.path().stem() == "b" && e.path() != Raw_Name() && e.path() != Lz4_Name())
      n += static_cast<int64_t>(e.file_size());
  return n;
}

void Record(const char* name, double seconds) {
  auto [it, fresh] = bench::Seconds().emplace(name, seconds);
  if (!fresh) it->second = std::min(it->second, seconds);
}

void Finish(benchmark::State& st, int64_t stored) {
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(Image().size()));
  if (stored > 0) st.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(Image().size());
}

void Write_Imz() {
  const auto& img = Image();
  Remove_Imz();
  rq::TLZ4Stream s(Imz_Name(), rq::fmCreate, rq::kLZ4ImageSegmentSize, static_cast<int64_t>(img.size()));
  for (size_t at = 0; at < img.size(); at += kPiece)
    s.WriteBuffer(img.data() + at, std::min<int64_t>(kPiece, static_cast<int64_t>(img.size() - at)));
  s.Close();
}

void BM_Imz_Write(benchmark::State& st) {
  Image();  // made before the clock runs
  for (auto _ : st) {
    bench::Stopwatch w;
    Write_Imz();
    Record("imz write", w.Seconds());
  }
  Finish(st, Imz_Bytes());
}

void BM_Imz_Read(benchmark::State& st) {
  if (Imz_Bytes() == 0) Write_Imz();
  std::vector<uint8_t> buf(kPiece);
  for (auto _ : st) {
    bench::Stopwatch w;
    rq::TLZ4Stream s(Imz_Name(), rq::fmOpenRead, rq::kLZ4ImageSegmentSize, 0);
    for (size_t at = 0; at < Image().size(); at += kPiece) {
      s.ReadBuffer(buf.data(), std::min<int64_t>(kPiece, static_cast<int64_t>(Image().size() - at)));
      benchmark::DoNotOptimize(buf.data());
    }
    s.Close();
    Record("imz read", w.Seconds());
  }
  Finish(st, 0);
}

// The lz4 program on the same bytes: the image file compressed to a file, and that decompressed
// to /dev/null (the stream's read also ends in memory).
void BM_Lz4_Program_Compress(benchmark::State& st) {
  if (!bench::Have_Tool("lz4")) {
    st.SkipWithError("the lz4 program is missing (Debian package lz4)");
    return;
  }
  if (!fs::exists(Raw_Name())) bench::Put_File(Raw_Name(), Image());
  for (auto _ : st) {
    bench::Stopwatch w;
    if (!bench::Run_Tool("lz4", {"-1", "-q", "-c", Raw_Name()}, Lz4_Name())) st.SkipWithError("lz4 -1 failed");
    Record("lz4 -1", w.Seconds());
  }
  Finish(st, static_cast<int64_t>(fs::file_size(Lz4_Name())));
}

void BM_Lz4_Program_Decompress(benchmark::State& st) {
  if (!fs::exists(Lz4_Name())) {
    st.SkipWithError("no lz4 file to decompress");
    return;
  }
  for (auto _ : st) {
    bench::Stopwatch w;
    if (!bench::Run_Tool("lz4", {"-d", "-q", "-c", Lz4_Name()}, "/dev/null")) st.SkipWithError("lz4 -d failed");
    Record("lz4 -d", w.Seconds());
  }
  Finish(st, 0);
}

BENCHMARK(BM_Imz_Write)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Imz_Read)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Lz4_Program_Compress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Lz4_Program_Decompress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Both data sets, each with its own reference runs: the ratios on the sparse set say little
  // about real disks, so the filled set is reported beside them.
  for (bench::TDataSet set : {bench::TDataSet::Sparse, bench::TDataSet::Filled}) {
    const bool ran = bench::Run_In_Child([set] {
      bench::Current_Data_Set() = set;
      bench::Seconds().clear();
      bench::Clear_Work_Dir();
      std::printf("\n== Data set: %s\n", bench::Data_Set_Name(set));
      Image();  // made before any clock runs
      benchmark::RunSpecifiedBenchmarks();
      std::printf("\nData set: %s, %.0f %% zeros\n", bench::Data_Set_Name(set), 100 * bench::Zero_Share(Image()));
      std::printf("\nImage: %zu MiB\n", Image().size() >> 20);
      bench::Print_Ratios({{"imz write", "lz4 -1"}, {"imz read", "lz4 -d"}}, 0.8);
    });
    if (!ran) std::fprintf(stderr, "the benchmarks of data set %s did not end normally\n", bench::Data_Set_Name(set));
  }
  benchmark::Shutdown();
  return 0;
}
