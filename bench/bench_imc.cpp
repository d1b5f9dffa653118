// Writing and reading a compressed image container with engines 2 (deflate) and 3 (LZ4) beside
// whole-buffer zlib level 1 (gzip -1) and LZ4 (lz4 -1) on the same bytes, in the same run.
// The bytes are a real file-system image (tests/fixtures/mkfs-image.sh) repeated to
// RQ_BENCH_IMC_MIB MiB (512 by default). Goal: engine 3 reaches 0.6 of LZ4's rate both ways,
// engine 2 0.6 of zlib level 1's. Counters: bytes_per_second and "ratio" (stored / image bytes).
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/stc64.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Work_Dir() {
  static const fs::path dir = [] {
    char tmpl[] = "/tmp/rq-bench-imc-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) std::abort();
    return fs::path(made);
  }();
  return dir;
}

// The image bytes: the fixture image repeated, or, without the fixture tools, text-like data
// with a random quarter.
const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> image = [] {
    const char* env = std::getenv("RQ_BENCH_IMC_MIB");
    const size_t total = static_cast<size_t>(env ? std::atoi(env) : 512) << 20;
    const fs::path script = fs::path(__FILE__).parent_path().parent_path() / "tests/fixtures/mkfs-image.sh";
    const fs::path img = Work_Dir() / "fixture.img";
    std::vector<uint8_t> one;
    if (std::system(("bash '" + script.string() + "' '" + img.string() + "' 32 ext4 >/dev/null 2>&1").c_str()) == 0) {
      std::ifstream in(img, std::ios::binary);
      one.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (one.empty()) {
      one.resize(32u << 20);
      uint32_t x = 1;
      for (size_t i = 0; i < one.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        one[i] = (i / 4096) % 4 == 0 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>("raid sector "[i % 12]);
      }
    }
    std::vector<uint8_t> v(total);
    for (size_t at = 0; at < total; at += one.size()) std::copy_n(one.begin(), std::min(one.size(), total - at), v.begin() + at);
    return v;
  }();
  return image;
}

std::string Container(int engine) { return (Work_Dir() / ("b" + std::to_string(engine) + ".imc")).string(); }

void Write_Container(int engine) {
  const auto& img = Image();
  rq::TSqueezedStream s(Container(engine), rq::fmCreate, rq::kSingleFileSegmentSize, 0, static_cast<uint8_t>(engine));
  for (size_t at = 0; at < img.size(); at += 65536) s.WriteBuffer(img.data() + at, 65536);
  s.Close();
}

void BM_Imc_Write(benchmark::State& st) {
  const int engine = static_cast<int>(st.range(0));
  Image();  // made before the clock runs
  for (auto _ : st) Write_Container(engine);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * Image().size()));
  st.counters["ratio"] = static_cast<double>(fs::file_size(Container(engine))) / static_cast<double>(Image().size());
}

void BM_Imc_Read(benchmark::State& st) {
  const int engine = static_cast<int>(st.range(0));
  if (!fs::exists(Container(engine))) Write_Container(engine);
  std::vector<uint8_t> buf(65536);
  for (auto _ : st) {
    rq::TSqueezedStream s(Container(engine), rq::fmOpenRead, rq::kSingleFileSegmentSize, 0, 3);
    for (size_t at = 0; at < Image().size(); at += buf.size()) s.ReadBuffer(buf.data(), static_cast<int64_t>(buf.size()));
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * Image().size()));
}

// Whole-buffer references on the same bytes.
std::vector<uint8_t> g_zlib, g_lz4;

void BM_Zlib1_Compress(benchmark::State& st) {
  const auto& img = Image();
  for (auto _ : st) {
    uLongf n = compressBound(static_cast<uLong>(img.size()));
    g_zlib.resize(n);
    compress2(g_zlib.data(), &n, img.data(), static_cast<uLong>(img.size()), 1);
    g_zlib.resize(n);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * img.size()));
  st.counters["ratio"] = static_cast<double>(g_zlib.size()) / static_cast<double>(img.size());
}

void BM_Zlib1_Decompress(benchmark::State& st) {
  const auto& img = Image();
  std::vector<uint8_t> out(img.size());
  for (auto _ : st) {
    uLongf n = static_cast<uLongf>(out.size());
    uncompress(out.data(), &n, g_zlib.data(), static_cast<uLong>(g_zlib.size()));
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * img.size()));
}

void BM_Lz4_Compress(benchmark::State& st) {
  const auto& img = Image();
  for (auto _ : st) {
    g_lz4.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(img.size()))));
    int n = LZ4_compress_default(reinterpret_cast<const char*>(img.data()), reinterpret_cast<char*>(g_lz4.data()),
                                 static_cast<int>(img.size()), static_cast<int>(g_lz4.size()));
    g_lz4.resize(static_cast<size_t>(n));
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * img.size()));
  st.counters["ratio"] = static_cast<double>(g_lz4.size()) / static_cast<double>(img.size());
}

void BM_Lz4_Decompress(benchmark::State& st) {
  const auto& img = Image();
  std::vector<uint8_t> out(img.size());
  for (auto _ : st)
    LZ4_decompress_safe(reinterpret_cast<const char*>(g_lz4.data()), reinterpret_cast<char*>(out.data()),
                        static_cast<int>(g_lz4.size()), static_cast<int>(out.size()));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * img.size()));
}

BENCHMARK(BM_Imc_Write)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Imc_Read)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Zlib1_Compress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Zlib1_Decompress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Lz4_Compress)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Lz4_Decompress)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
