// Writing and reading a compressed image container with engines 2 (deflate) and 3 (LZ4) beside
// the gzip and lz4 programs on the same bytes, in the same run: `gzip -1` and `lz4 -1` compressing
// the image file, `gzip -d` and `lz4 -d` decompressing it to /dev/null. The bytes are a real
// file-system image (tests/fixtures/mkfs-image.sh) repeated to RQ_BENCH_IMC_MIB MiB (512 by
// default), in two data sets reported one after the other: the file system as made (about 98 %
// zeros) and filled with real text, binaries and compressed files (about a third zeros). Goal: engine 3 reaches 0.6 of lz4's throughput both ways, engine 2 0.6 of gzip -1's;
// the ratios are printed at the end. Counters: bytes_per_second and "ratio" (stored / image bytes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "foundation/stc64.h"

namespace {

namespace fs = std::filesystem;

// The image of the current data set (one data set is held at a time).
const std::vector<uint8_t>& Image() { return bench::Data_Set_Image("RQ_BENCH_IMC_MIB", 512); }

std::string Container(int engine) { return (bench::Work_Dir() / ("b" + std::to_string(engine) + ".imc")).string(); }
std::string Raw_Name() { return (bench::Work_Dir() / "b.img").string(); }

void Finish(benchmark::State& st, int64_t stored) { bench::Finish(st, Image().size(), stored); }

void Write_Container(int engine) {
  const auto& img = Image();
  rq::TSqueezedStream s(Container(engine), rq::fmCreate, rq::kSingleFileSegmentSize, 0, static_cast<uint8_t>(engine));
  for (size_t at = 0; at < img.size(); at += 65536) s.WriteBuffer(img.data() + at, 65536);
  s.Close();
}

void BM_Imc_Write(benchmark::State& st) {
  const int engine = static_cast<int>(st.range(0));
  Image();  // made before the clock runs
  for (auto _ : st) {
    bench::Stopwatch w;
    Write_Container(engine);
    bench::Record("imc engine " + std::to_string(engine) + " write", w.Seconds());
  }
  Finish(st, static_cast<int64_t>(fs::file_size(Container(engine))));
}

void BM_Imc_Read(benchmark::State& st) {
  const int engine = static_cast<int>(st.range(0));
  if (!fs::exists(Container(engine))) Write_Container(engine);
  std::vector<uint8_t> buf(65536);
  for (auto _ : st) {
    bench::Stopwatch w;
    rq::TSqueezedStream s(Container(engine), rq::fmOpenRead, rq::kSingleFileSegmentSize, 0, 3);
    for (size_t at = 0; at < Image().size(); at += buf.size()) s.ReadBuffer(buf.data(), static_cast<int64_t>(buf.size()));
    benchmark::DoNotOptimize(buf.data());
    s.Close();
    bench::Record("imc engine " + std::to_string(engine) + " read", w.Seconds());
  }
  Finish(st, 0);
}

// A reference program on the same bytes: the image file compressed to a file with level 1, and
// that decompressed to /dev/null (the container's read also ends in memory).
void Program_Compress(benchmark::State& st, const std::string& tool, const std::string& ext) {
  if (!bench::Have_Tool(tool)) {
    st.SkipWithError(("the " + tool + " program is missing").c_str());
    return;
  }
  if (!fs::exists(Raw_Name())) bench::Put_File(Raw_Name(), Image());
  const std::string out = Raw_Name() + ext;
  for (auto _ : st) {
    bench::Stopwatch w;
    if (!bench::Run_Tool(tool, {"-1", "-q", "-c", Raw_Name()}, out)) st.SkipWithError((tool + " -1 failed").c_str());
    bench::Record(tool + " -1", w.Seconds());
  }
  Finish(st, static_cast<int64_t>(fs::file_size(out)));
}

void Program_Decompress(benchmark::State& st, const std::string& tool, const std::string& ext) {
  const std::string in = Raw_Name() + ext;
  if (!fs::exists(in)) {
    st.SkipWithError(("no " + ext + " file to decompress").c_str());
    return;
  }
  for (auto _ : st) {
    bench::Stopwatch w;
    if (!bench::Run_Tool(tool, {"-d", "-q", "-c", in}, "/dev/null")) st.SkipWithError((tool + " -d failed").c_str());
    bench::Record(tool + " -d", w.Seconds());
  }
  Finish(st, 0);
}

void BM_Gzip_Program_Compress(benchmark::State& st) { Program_Compress(st, "gzip", ".gz"); }
void BM_Gzip_Program_Decompress(benchmark::State& st) { Program_Decompress(st, "gzip", ".gz"); }
void BM_Lz4_Program_Compress(benchmark::State& st) { Program_Compress(st, "lz4", ".lz4"); }
void BM_Lz4_Program_Decompress(benchmark::State& st) { Program_Decompress(st, "lz4", ".lz4"); }

BENCHMARK(BM_Imc_Write)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Imc_Read)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Gzip_Program_Compress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Gzip_Program_Decompress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Lz4_Program_Compress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Lz4_Program_Decompress)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::Main_Over_Data_Sets(argc, argv, Image,
                                    {{"imc engine 2 write", "gzip -1"}, {"imc engine 2 read", "gzip -d"},
                                     {"imc engine 3 write", "lz4 -1"}, {"imc engine 3 read", "lz4 -d"}},
                                    0.6);
}
