// Speed of the entropy measures over 512-byte sectors, beside a plain memcpy of the same bytes.
// The sectors come from the file named by RQ_BENCH_IMAGE (its first 64 MiB) when set, otherwise
// from a synthetic image mixing the kinds of sector a file system holds: empty, text, small
// integer tables and compressed (random-looking) data. After the table each measure's speed is
// printed as a ratio to memcpy, and Shannon's against its goal of 2 GB/s on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/Subs_entropy.h"

namespace {

constexpr size_t kSector = 512;
constexpr double kShannonGoalGBps = 2.0;

std::vector<uint8_t> Synthetic_Image(size_t sectors) {
  std::vector<uint8_t> img(sectors * kSector, 0);
  std::mt19937 gen(12345);
  const char* words[] = {"stripe ", "member ", "parity ", "block ", "sector ", "array ", "disk\n"};
  for (size_t s = 0; s < sectors; ++s) {
    uint8_t* p = img.data() + s * kSector;
    switch (gen() % 4) {
      case 0: break;  // empty
      case 1:         // text
        for (size_t i = 0; i < kSector;) {
          const char* w = words[gen() % 7];
          for (size_t j = 0; w[j] && i < kSector; ++j) p[i++] = static_cast<uint8_t>(w[j]);
        }
        break;
      case 2:  // little-endian 32-bit counters
        for (size_t i = 0; i < kSector; i += 4) {
          const uint32_t v = static_cast<uint32_t>(s * 128 + i / 4);
          std::memcpy(p + i, &v, 4);
        }
        break;
      default:  // compressed data
        for (size_t i = 0; i < kSector; ++i) p[i] = static_cast<uint8_t>(gen());
    }
  }
  return img;
}

const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> img = [] {
    if (const char* path = std::getenv("RQ_BENCH_IMAGE")) {
      std::ifstream f(path, std::ios::binary);
      std::vector<uint8_t> data(64u << 20);
      f.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
      data.resize(static_cast<size_t>(f.gcount()) / kSector * kSector);
      if (!data.empty()) return data;
      std::fprintf(stderr, "RQ_BENCH_IMAGE unreadable or shorter than a sector; using the synthetic image\n");
    }
    return Synthetic_Image(16384);
  }();
  return img;
}

void BM_Memcpy(benchmark::State& state) {
  const auto& img = Image();
  const size_t sectors = img.size() / kSector;
  uint8_t out[kSector];
  size_t s = 0;
  for (auto _ : state) {
    std::memcpy(out, img.data() + s * kSector, kSector);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    if (++s == sectors) s = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSector));
}

void BM_Measure(benchmark::State& state, rq::TEntropyMeasure measure) {
  const auto& img = Image();
  const size_t sectors = img.size() / kSector;
  size_t s = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(measure(img.data() + s * kSector, kSector));
    if (++s == sectors) s = 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSector));
}

// The console table, then every measure's speed relative to memcpy.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto base = times_.find("BM_Memcpy");
    if (base == times_.end()) return;
    std::printf("\nSpeed relative to memcpy of the same sectors:\n");
    for (const auto& [name, t] : times_)
      if (name != base->first && t > 0) std::printf("  %-40s %8.4f\n", name.c_str(), base->second / t);
    // Every statistical test rests on one Shannon entropy per sector: it must keep up with a disk.
    if (const auto sh = times_.find("BM_Measure/Shannon"); sh != times_.end() && sh->second > 0)
      std::printf("\nShannon entropy: %.2f GB/s on one core (goal >= %.1f GB/s): %.2f of the goal\n",
                  kSector / sh->second, kShannonGoalGBps, kSector / sh->second / kShannonGoalGBps);
  }

 private:
  std::map<std::string, double> times_;  // CPU time per sector by benchmark name
};

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK_CAPTURE(BM_Measure, Shannon, rq::Shannon_Entropy);
BENCHMARK_CAPTURE(BM_Measure, Collision, rq::Collision_Entropy);
BENCHMARK_CAPTURE(BM_Measure, Serial_Correlation, rq::Serial_Correlation);
BENCHMARK_CAPTURE(BM_Measure, Chi_Square, rq::Chi_Square_Measure);
BENCHMARK_CAPTURE(BM_Measure, LZ4, rq::LZ4_Ratio);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
