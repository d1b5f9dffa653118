// One whole "Managed Auto (2020)" analysis (FFT pre-test on every member, then the search with
// the recommendation and Finish) on a 4-member RAID-5 cut from a real file-system image with
// metadata before data start 2048, beside reading the member files once in the same run; and one FFT of the
// pre-test's window length (1,720,320 points for 4 members and 3,000,000 sectors).
// Member sizes: RQ_BENCH_WIZARD_MIB, MiB per member, one size or several separated by commas
// (default 64,256,1024). Goals: the whole analysis takes at most 10 times the one read of the
// members, and its time stays flat once the pre-test's window is full: at most 3 s at 1 GiB per
// member. A table of the sizes against both goals is printed at the end. Then the same step on
// arrays of other shapes at RQ_BENCH_WIZARD_SHAPE_MIB per member (default 128): 1024- and
// 2048-sector blocks, six members, a 128 MiB data offset; "right" says whether Finish applied
// the shape's block size and start.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/process_bindings.h"
#include "analysis/process_entropy.h"
#include "analysis/raidcontrols.h"
#include "analysis/u_chkorder_wizard.h"
#include "analysis/u_drivesurvey.h"
#include "bench_support.h"
#include "plain_controls.h"
#include "drives/filedriv.h"

namespace {

using namespace rq;

// How the array is cut: the default is a 4-member RAID-5 of 128-sector blocks, metadata before
// data start 2048; the other shapes are md's default chunk and larger, six members, and the data
// offset mdadm gives large disks (128 MiB).
struct Shape {
  int members = 4, block = 128;
  int64_t start = 2048;
  const char* rotation = "backward";
  std::string Name() const {
    return std::to_string(members) + "m-b" + std::to_string(block) + "-s" + std::to_string(start);
  }
  bool operator==(const Shape& o) const { return members == o.members && block == o.block && start == o.start; }
};
const Shape kDefaultShape{};
const Shape kShapes[] = {{4, 1024, 2048, "dynamic"}, {4, 2048, 2048, "forward"}, {6, 128, 2048, "backward"},
                         {4, 1024, 262144, "dynamic"}};

using Controls = bench::PlainControls;

constexpr double kGoalTimesRead = 10;     // the analysis against one read of the members
constexpr double kGoalSecondsAt1Gib = 3;  // the analysis at 1 GiB per member

// The member sizes to run, in MiB.
std::vector<size_t> Member_Sizes() {
  std::vector<size_t> sizes;
  const char* env = std::getenv("RQ_BENCH_WIZARD_MIB");
  std::string list = env && *env ? env : "64,256,1024";
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    if (const long v = std::atol(list.substr(at, end - at).c_str()); v > 0) sizes.push_back(static_cast<size_t>(v));
    at = end + 1;
  }
  return sizes;
}

struct Fixture {
  std::vector<std::string> files;
  bool ok = false;
  Fixture(size_t member_mib, const Shape& shape) {
    const auto image =
        bench::Make_Image(member_mib * static_cast<size_t>(shape.members - 1), bench::TDataSet::Filled);
    const auto img = bench::Work_Dir() / "wizard.img";
    bench::Put_File(img, image);
    const std::string prefix =
        (bench::Work_Dir() / ("w" + std::to_string(member_mib) + "-" + shape.Name() + "-")).string();
    const std::string cmd = "python3 '" + std::string(RQ_SOURCE_DIR) + "/tests/fixtures/stripe.py' --image '" +
                            img.string() + "' --members " + std::to_string(shape.members) + " --level 5 --block " +
                            std::to_string(shape.block) + " --start " + std::to_string(shape.start) +
                            " --rotation " + shape.rotation + " --metadata --out-prefix '" + prefix +
                            "' >/dev/null 2>&1";
    ok = std::system(cmd.c_str()) == 0;
    std::filesystem::remove(img);
    ::sync();  // the members' write-back would otherwise fall into the timed runs
    // Given in a shuffled order, as a technician would type them.
    std::vector<int> order;
    for (int m = 1; m <= shape.members; ++m) order.push_back(m);
    std::rotate(order.begin(), order.begin() + 2, order.end());
    std::swap(order[0], order[1]);
    for (int m : order) files.push_back(prefix + std::to_string(m) + ".img");
  }
  ~Fixture() {
    std::error_code ec;
    for (const auto& file : files) std::filesystem::remove(file, ec);
  }
  int64_t Read_All() const { return bench::Read_Files(files); }
};

// The members of one size and shape at a time: the next one's fixture replaces them on the disk.
Fixture& The_Fixture(size_t member_mib, const Shape& shape = kDefaultShape) {
  static std::unique_ptr<Fixture> f;
  static size_t made = 0;
  static Shape made_shape;
  if (!f || made != member_mib || !(made_shape == shape)) {
    f.reset();
    f = std::make_unique<Fixture>(member_mib, shape);
    made = member_mib;
    made_shape = shape;
  }
  return *f;
}

// Seconds per size: the read of the members (the faster of the runs) and the analysis.
std::map<size_t, std::pair<double, double>>& Seconds_By_Size() {
  static std::map<size_t, std::pair<double, double>> s;
  return s;
}

void BM_ReadMembersOnce(benchmark::State& state, size_t mib) {
  const Fixture& f = The_Fixture(mib);
  int64_t bytes = 0;
  for (auto _ : state) {
    bench::Stopwatch w;
    bytes += f.Read_All();
    double& best = Seconds_By_Size()[mib].first;
    best = best > 0 ? std::min(best, w.Seconds()) : w.Seconds();
  }
  state.SetBytesProcessed(bytes);
}

void BM_ManagedAuto2020(benchmark::State& state, size_t mib, Shape shape) {
  Fixture& f = The_Fixture(mib, shape);
  if (!f.ok) {
    state.SkipWithError("the fixture could not be cut");
    return;
  }
  Register_Image_Drive_Kind();
  for (auto _ : state) {
    Controls c;
    c.Open_With_Wizard_Defaults(kRaidType5, f.files);
    TChkorderWizard w(c);
    const auto t0 = std::chrono::steady_clock::now();
    w.Fft_Pretest(0, 3000000);
    const auto t1 = std::chrono::steady_clock::now();
    w.Run_Search();
    const bool applied = w.Last.Significant && w.Finish();
    const auto t2 = std::chrono::steady_clock::now();
    if (shape == kDefaultShape) Seconds_By_Size()[mib].second = std::chrono::duration<double>(t2 - t0).count();
    state.counters["step_s"] = std::chrono::duration<double>(t2 - t0).count();
    // Right: Finish put the shape's block size and data start into the model.
    state.counters["right"] = applied && CurBlockSize == shape.block && CurRaidStart == shape.start;
    state.counters["pretest_s"] = std::chrono::duration<double>(t1 - t0).count();
    state.counters["search_s"] = std::chrono::duration<double>(t2 - t1).count();
    state.counters["significant"] = w.Last.Significant;
    const TOrderResultItem* best =
        w.Last.Index >= 0 ? w.Search().OrderResultList->GetItem(w.Last.Index) : nullptr;
    state.counters["block"] = best ? best->BlockSize : 0;
    state.counters["start"] = best ? static_cast<double>(best->StartSector) : -1;
    state.counters["candidates"] = w.Search().OrderResultList->Count();
    CloseRaidMembers();
    Set_Raid_Controls(nullptr);
  }
}

void BM_FftOfPretestWindow(benchmark::State& state) {
  const int64_t n = Pretest_Window_Length(4, 3000000);
  std::vector<double> x(static_cast<size_t>(n));
  std::mt19937 rng(5);
  for (int64_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = (i % 512 < 128 ? 0.9 : 0.4) + (rng() % 100) / 1000.0;
  for (auto _ : state) {
    double conf = 0, amp = 0;
    int32_t p = 0, mn = 0, mx = 0;
    std::vector<double> v;
    benchmark::DoNotOptimize(Analyse_Vector_Fft(x, conf, amp, p, mn, mx, v));
  }
  state.counters["points"] = static_cast<double>(n);
}

BENCHMARK(BM_FftOfPretestWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::Work_Dir();
  // The read once before and once after the analysis: the page cache is warm for the second.
  for (size_t mib : Member_Sizes()) {
    const std::string at = "/" + std::to_string(mib) + "MiB";
    benchmark::RegisterBenchmark(("BM_ReadMembersOnce" + at).c_str(), BM_ReadMembersOnce, mib)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(("BM_ManagedAuto2020" + at).c_str(), BM_ManagedAuto2020, mib, kDefaultShape)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(("BM_ReadMembersOnce" + at).c_str(), BM_ReadMembersOnce, mib)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  // The whole Analyze step for other shapes (goal: within 10 s on one core, up to six members).
  const size_t shape_mib = bench::Mib_From_Env("RQ_BENCH_WIZARD_SHAPE_MIB", 128);
  for (const Shape& shape : kShapes)
    benchmark::RegisterBenchmark(("BM_ManagedAuto2020/" + std::to_string(shape_mib) + "MiB/" + shape.Name()).c_str(),
                                 BM_ManagedAuto2020, shape_mib, shape)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nManaged Auto (2020) against one read of the members (goal <= %.0fx; <= %.0f s at 1 GiB):\n",
              kGoalTimesRead, kGoalSecondsAt1Gib);
  for (const auto& [mib, s] : Seconds_By_Size()) {
    if (s.first <= 0 || s.second <= 0) continue;
    std::printf("  %5zu MiB per member: %7.2f s, %6.1fx the read (%.2f of the goal)%s\n", mib, s.second,
                s.second / s.first, kGoalTimesRead / (s.second / s.first),
                mib == 1024 ? (s.second <= kGoalSecondsAt1Gib ? ", within 3 s" : ", above 3 s") : "");
  }
  benchmark::Shutdown();
  return 0;
}
