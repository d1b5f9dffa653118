// Writing and reading an LZ4 segmented image (".imz", segments of the size the copy writes)
// beside the lz4 program on the same bytes in the same run: `lz4 -1` compressing the image file,
// `lz4 -d` decompressing it to /dev/null. The bytes are a real file-system image
// (tests/fixtures/mkfs-image.sh) repeated to RQ_BENCH_IMZ_MIB MiB (64 by default; 512 for the
// full figure), in two data sets reported one after the other: the file system as made (about
// 98 % zeros) and filled with real text, binaries and compressed files (about a third zeros). Goal: the stream reaches 0.9 of lz4's throughput both ways; the ratios are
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
const std::vector<uint8_t>& Image() { return bench::Data_Set_Image("RQ_BENCH_IMZ_MIB", 64); }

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

void Finish(benchmark::State& st, int64_t stored) { bench::Finish(st, Image().size(), stored); }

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
    bench::Record("imz write", w.Seconds());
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
    bench::Record("imz read", w.Seconds());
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
    bench::Record("lz4 -1", w.Seconds());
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
    bench::Record("lz4 -d", w.Seconds());
  }
  Finish(st, 0);
}

BENCHMARK(BM_Imz_Write)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Imz_Read)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Lz4_Program_Compress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Lz4_Program_Decompress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::Main_Over_Data_Sets(argc, argv, Image, {{"imz write", "lz4 -1"}, {"imz read", "lz4 -d"}}, 0.9);
}
