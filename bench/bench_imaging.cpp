// Imaging one drive into each image container through CopyToFile, beside `cat` and `lz4 -1` on
// the same image file in the same run. The source is an image-file drive over a real file-system
// image (tests/fixtures/mkfs-image.sh) repeated to RQ_BENCH_IMAGING_MIB MiB (64 by default; 1024
// for the full figure). Goals: raw reaches 0.7 of cat's throughput, ".imc" (engine 3) and ".imz"
// 0.6 of lz4's; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "platform/uiservice.h"

namespace {

namespace fs = std::filesystem;

std::string Source_Name() { return (bench::Work_Dir() / "src.img").string(); }

int64_t Source_Bytes() {
  static const int64_t n = [] {
    const auto img = bench::Make_Image(bench::Mib_From_Env("RQ_BENCH_IMAGING_MIB", 64));
    bench::Put_File(Source_Name(), img);
    return static_cast<int64_t>(img.size());
  }();
  return n;
}

void Remove_Outputs(const std::string& stem) {
  for (const auto& e : fs::directory_iterator(bench::Work_Dir()))
    if (e.path().filename().string().rfind(stem, 0) == 0) fs::remove(e.path());
}

void Image_To(benchmark::State& st, const char* label, const std::string& name, bool compressed) {
  const int64_t bytes = Source_Bytes();
  for (auto _ : st) {
    Remove_Outputs("out");
    rq::TImgFileDrive drive(Source_Name(), nullptr);
    bench::Stopwatch w;
    if (!drive.CopyToFile((bench::Work_Dir() / name).string(), false, compressed, 0, bytes, nullptr, nullptr, 3))
      st.SkipWithError("CopyToFile failed");
    bench::Record(label, w.Seconds());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * bytes);
}

void BM_Image_Raw(benchmark::State& st) { Image_To(st, "CopyToFile raw", "out.img", false); }
void BM_Image_Imc(benchmark::State& st) { Image_To(st, "CopyToFile .imc (engine 3)", "out.imc", true); }
void BM_Image_Imz(benchmark::State& st) { Image_To(st, "CopyToFile .imz", "out.imz", false); }

void Tool(benchmark::State& st, const char* label, const std::string& program, const std::vector<std::string>& args) {
  if (!bench::Have_Tool(program)) {
    st.SkipWithError(("the program " + program + " is missing").c_str());
    return;
  }
  const int64_t bytes = Source_Bytes();
  for (auto _ : st) {
    Remove_Outputs("tool");
    bench::Stopwatch w;
    if (!bench::Run_Tool(program, args, (bench::Work_Dir() / "tool.out").string())) st.SkipWithError("tool failed");
    bench::Record(label, w.Seconds());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * bytes);
}

void BM_Cat(benchmark::State& st) { Tool(st, "cat", "cat", {Source_Name()}); }
void BM_Lz4(benchmark::State& st) { Tool(st, "lz4 -1", "lz4", {"-1", "-q", "-c", Source_Name()}); }

BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Image_Raw)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Lz4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Image_Imc)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Image_Imz)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Imaging is measured on a used disk's content (text, binaries, compressed files, about a third
  // zeros): a nearly empty file system would measure little more than zero runs.
  bench::Current_Data_Set() = bench::TDataSet::Filled;
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nData set: %s\n", bench::Data_Set_Name(bench::Current_Data_Set()));
  std::printf("\nImage: %lld MiB\n", static_cast<long long>(Source_Bytes() >> 20));
  bench::Print_Ratios({{"CopyToFile raw", "cat"}}, 0.7);
  bench::Print_Ratios({{"CopyToFile .imc (engine 3)", "lz4 -1"}, {"CopyToFile .imz", "lz4 -1"}}, 0.6);
  benchmark::Shutdown();
  return 0;
}
