// One whole "Managed Auto (2020)" analysis (FFT pre-test on every member, then the search with
// the recommendation) on a 4-member RAID-5 cut from a real file-system image with metadata before
// data start 2048, beside reading the member files once in the same run; and one FFT of the
// pre-test's window length (1,720,320 points for 4 members and 3,000,000 sectors).
// Member size: RQ_BENCH_WIZARD_MIB per member (default 256).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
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

constexpr int kMembers = 4;

using Controls = bench::PlainControls;

struct Fixture {
  std::vector<std::string> files;
  bool ok = false;
  Fixture() {
    const size_t member_mib = bench::Mib_From_Env("RQ_BENCH_WIZARD_MIB", 256);
    const auto image = bench::Make_Image(member_mib * (kMembers - 1), bench::TDataSet::Filled);
    const auto img = bench::Work_Dir() / "wizard.img";
    bench::Put_File(img, image);
    const std::string prefix = (bench::Work_Dir() / "w").string();
    const std::string cmd = "python3 '" + std::string(RQ_SOURCE_DIR) + "/tests/fixtures/stripe.py' --image '" +
                            img.string() + "' --members 4 --level 5 --block 128 --start 2048 --rotation backward" +
                            " --metadata --out-prefix '" + prefix + "' >/dev/null 2>&1";
    ok = std::system(cmd.c_str()) == 0;
    std::filesystem::remove(img);
    // Given in a shuffled order, as a technician would type them.
    for (int m : {3, 1, 4, 2}) files.push_back(prefix + std::to_string(m) + ".img");
  }
  int64_t Read_All() const { return bench::Read_Files(files); }
};

Fixture& The_Fixture() {
  static Fixture f;
  return f;
}

void BM_ReadMembersOnce(benchmark::State& state) {
  const Fixture& f = The_Fixture();
  int64_t bytes = 0;
  for (auto _ : state) bytes += f.Read_All();
  state.SetBytesProcessed(bytes);
}

void BM_ManagedAuto2020(benchmark::State& state) {
  Fixture& f = The_Fixture();
  if (!f.ok) {
    state.SkipWithError("the fixture could not be cut");
    return;
  }
  Register_Image_Drive_Kind();
  for (auto _ : state) {
    Controls c;
    Set_Raid_Controls(&c);
    Reset_Raid_Model();
    Reset_Entropy_Caches();
    CurRaidType = kRaidType5;
    Set_No_Drives(kMembers);
    for (int i = 0; i < kMembers; ++i) c.text["Edit_Drive" + std::to_string(i + 1)] = f.files[static_cast<size_t>(i)];
    c.text["Edit_SectorsToProbe"] = "100000";
    for (const char* cb : {"CB_Forward", "CB_Backward", "CB_Backdd"}) c.checked[cb] = true;
    for (int32_t b : Wizard_Block_Sizes()) c.sizes.emplace_back(Block_Size_Item(b), true);
    OpenRaidMembers();
    TChkorderWizard w(c);
    const auto t0 = std::chrono::steady_clock::now();
    w.Fft_Pretest(0, 3000000);
    const auto t1 = std::chrono::steady_clock::now();
    w.Run_Search();
    const auto t2 = std::chrono::steady_clock::now();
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

BENCHMARK(BM_ReadMembersOnce)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ManagedAuto2020)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadMembersOnce)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FftOfPretestWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
