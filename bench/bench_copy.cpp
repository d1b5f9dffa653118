// The copy of a 4-member RAID-5 with one member missing to a raw image, beside `cat` of the
// present members into one file in the same run (the same bytes read and written).
// Goal: the copy reaches at least 0.8 of cat's throughput ("ratio" counter, printed at the end).
// cat may move the bytes inside the kernel (copy_file_range), so the same bytes are also copied
// by a plain read()+write() loop through a user buffer ("ratio_rw": that time over the copy's).
// Member size: RQ_BENCH_MEMBER_MIB (default 256, the size the goal is stated for).
//
// Second row: the same copy with the members on disks (read-only loop devices over the member
// files, named as the machine's disks through RAIDQ_DEVICE_MAP), beside `dd iflag=direct bs=1M`
// of the same devices into /dev/null. Goal: the copy reads at least 0.8 of dd's throughput
// ("ratio": the median over the iterations of dd's time over the copy's). The row is skipped,
// saying why, where no loop device can be made (not root). There the member files sit in memory,
// so the "devices" answer at memory speed and the copy's own write of the image competes with
// them for it. Third row: the same with loop devices that read their files with direct I/O, each
// then as fast as the machine's disk beneath it. Beside both, the floor of the copy's kernel
// work: every device read at once by dd while as many bytes are written to a file beside the
// image ("ratio_floor": the median of that time over the copy's). RQ_BENCH_VERBOSE=1 prints
// each iteration's times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/recovery.h"
#include "bench_support.h"
#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "shell/copyjob.h"
#include "shell/imgfactory.h"

namespace {

namespace fs = std::filesystem;

constexpr double kGoal = 0.8;  // of cat's throughput

int64_t Member_Bytes() {
  const char* e = std::getenv("RQ_BENCH_MEMBER_MIB");
  const int64_t mib = e ? std::max(1L, std::atol(e)) : 256;
  return mib << 20;
}

// Four member files of random bytes (parity is not needed for the speed); member 2 missing.
struct Members {
  fs::path dir = bench::Work_Dir() / "copy";  // removed on every way out with the scratch folder
  std::vector<std::string> present;
  Members() {
    fs::create_directories(dir);
    std::mt19937_64 rng(7);
    std::vector<uint64_t> chunk(1 << 17);
    for (int m : {1, 3, 4}) {
      const std::string p = (dir / ("m" + std::to_string(m) + ".img")).string();
      std::ofstream out(p, std::ios::binary);
      for (int64_t done = 0; done < Member_Bytes(); done += chunk.size() * 8) {
        for (auto& v : chunk) v = rng();
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
      }
      present.push_back(p);
    }
    ::sync();  // the members' write-back would otherwise fall into the timed copies
  }
  ~Members() { fs::remove_all(dir); }
};

// The time of the copy of the RAID-5 whose members 1, 3 and 4 Open_Member makes (0, 1, 2).
double Copy_Seconds(const Members& m, const std::function<std::unique_ptr<rq::TLowLevelDrive>(int)>& Open_Member) {
  rq::Reset_Recovery();
  rq::CurRaidType = rq::kRaidType5;
  rq::CurNoDrives = 4;
  rq::CurBlockSize = 128;
  rq::CurDrives.Set(1, Open_Member(0));
  rq::CurDrives.Set(3, Open_Member(1));
  rq::CurDrives.Set(4, Open_Member(2));
  rq::CurOpenCount = 3;
  const std::string out = (m.dir / "copy.img").string();
  const auto t0 = std::chrono::steady_clock::now();
  rq::CreateImageStream(out, false, false, 1);
  rq::TCopyView view;
  bool running = true;
  const bool complete = rq::Run_Copy_Job(out, nullptr, view, running).End == rq::TCopyEnd::Completed;
  rq::Release_Copy_Destination(complete);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rq::Reset_Recovery();
  fs::remove(out);
  return s;
}

double Cat_Seconds(const Members& m) {
  const std::string out = (m.dir / "cat.img").string();
  std::string cmd = "cat";
  for (const auto& p : m.present) cmd += " '" + p + "'";
  cmd += " > '" + out + "'";
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return 0;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  fs::remove(out);
  return s;
}

// The present members copied into one file by read() and write() through a 128 KiB buffer.
double Read_Write_Seconds(const Members& m) {
  const std::string out = (m.dir / "rw.img").string();
  std::vector<char> buf(128 << 10);
  const auto t0 = std::chrono::steady_clock::now();
  const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (o < 0) return 0;
  bool ok = true;
  for (const auto& p : m.present) {
    const int in = ::open(p.c_str(), O_RDONLY);
    ssize_t n = 0;
    while (ok && in >= 0 && (n = ::read(in, buf.data(), buf.size())) > 0) ok = ::write(o, buf.data(), n) == n;
    ok = ok && in >= 0 && n == 0;
    if (in >= 0) ::close(in);
  }
  ok = ::close(o) == 0 && ok;
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  fs::remove(out);
  return ok ? s : 0;
}

void BM_CopyRaid5MissingMemberVsCat(benchmark::State& state) {
  Members m;
  Cat_Seconds(m);  // warm the page cache
  double copy = 0, cat = 0, rw = 0;
  for (auto _ : state) {
    // The members as the program opens image files.
    const double c = Copy_Seconds(m, [&](int k) { return std::make_unique<rq::TImgFileDrive>(m.present[k], nullptr); });
    const double k = Cat_Seconds(m);
    const double w = Read_Write_Seconds(m);
    state.SetIterationTime(c);
    copy += c;
    cat += k;
    rw += w;
  }
  const double bytes = 3.0 * static_cast<double>(Member_Bytes()) * static_cast<double>(state.iterations());
  state.counters["copy_MBps"] = bytes / copy / 1e6;
  state.counters["cat_MBps"] = bytes / cat / 1e6;
  state.counters["rw_MBps"] = bytes / rw / 1e6;
  state.counters["ratio"] = cat / copy;
  state.counters["ratio_rw"] = rw / copy;
  std::printf("\nCopy / cat throughput: %.2f (goal >= %.2f); copy / read+write: %.2f\n", cat / copy, kGoal, rw / copy);
}
BENCHMARK(BM_CopyRaid5MissingMemberVsCat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Read-only loop devices over the member files, detached again when done; none where losetup
// fails (Why tells).
struct LoopDevices {
  std::vector<std::string> paths;
  std::string Why;
  LoopDevices(const std::vector<std::string>& files, bool direct) {
    for (const std::string& f : files) {
      const std::string opts = direct ? "--direct-io=on " : "";
      FILE* p = ::popen(("losetup --find --show --read-only " + opts + "'" + f + "' 2>&1").c_str(), "r");
      char line[256] = {};
      const bool got = p && std::fgets(line, sizeof line, p);
      const int status = p ? ::pclose(p) : -1;
      std::string dev = got ? line : "";
      if (!dev.empty() && dev.back() == '\n') dev.pop_back();
      if (status != 0 || dev.rfind("/dev/loop", 0) != 0) {
        Why = "no loop device could be made (losetup: " + (dev.empty() ? std::string("not run") : dev) + ")";
        return;
      }
      paths.push_back(dev);
    }
  }
  ~LoopDevices() {
    for (const std::string& d : paths) std::system(("losetup -d '" + d + "'").c_str());
  }
};

// dd of every device into /dev/null, direct and 1 MiB a transfer; 0 when dd failed.
double Dd_Seconds(const std::vector<std::string>& devices) {
  const auto t0 = std::chrono::steady_clock::now();
  for (const std::string& d : devices)
    if (std::system(("dd if='" + d + "' of=/dev/null iflag=direct bs=1M status=none").c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The least the copy's kernel work takes: dd of every device at once, direct and 1 MiB a
// transfer, while the same number of bytes is written into a new file of the image's folder
// through the page cache, 256 KiB a write; 0 when a dd failed.
double Floor_Seconds(const std::vector<std::string>& devices, const fs::path& dir, int64_t bytes) {
  const std::string out = (dir / "floor.img").string();
  std::string cmd = "s=0; ";
  for (const std::string& d : devices) cmd += "dd if='" + d + "' of=/dev/null iflag=direct bs=1M status=none & ";
  cmd += "dd if=/dev/zero of='" + out + "' bs=256K count=" + std::to_string(bytes >> 18) + " status=none || s=1; ";
  cmd += "for j in $(jobs -p); do wait $j || s=1; done; exit $s";
  const auto t0 = std::chrono::steady_clock::now();
  const int status = std::system(("bash -c \"" + cmd + "\"").c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  fs::remove(out);
  return status == 0 ? s : 0;
}

void Disk_Members_Vs_Dd(benchmark::State& state, bool direct) {
  Members m;
  LoopDevices loops(m.present, direct);
  if (!loops.Why.empty()) {
    std::printf("\nDisk-member copy skipped: %s\n", loops.Why.c_str());
    state.SkipWithError(loops.Why.c_str());
    return;
  }
  std::string map;
  for (size_t k = 0; k < loops.paths.size(); ++k) map += "PHYSICALDRIVE" + std::to_string(k) + "=" + loops.paths[k] + ";";
  ::setenv("RAIDQ_DEVICE_MAP", map.c_str(), 1);
  Dd_Seconds(loops.paths);  // the loop devices' files into the page cache, for both alike
  const auto open = [](int k) { return std::make_unique<rq::TBiosDrive>(rq::TDriveId{int64_t{128 + k}}, nullptr); };
  // One copy untimed: the first pages ever written for an image cost the machine a first touch
  // of that memory (a virtual machine's host backs it then) that no later copy pays, nor dd,
  // which writes nothing. Measured: the first of five copies four to seven times the others.
  Copy_Seconds(m, open);
  double copy = 0, dd = 0, floor = 0;
  std::vector<double> ratios, floor_ratios;  // per iteration: a copy beside its own dd and floor
  for (auto _ : state) {
    // Each after a sync: no write-back of what came before falls into its time.
    ::sync();
    const double c = Copy_Seconds(m, open);
    ::sync();
    const double d = Dd_Seconds(loops.paths);
    ::sync();
    const double f = Floor_Seconds(loops.paths, m.dir, 3 * Member_Bytes());
    state.SetIterationTime(c);
    copy += c;
    dd += d;
    floor += f;
    ratios.push_back(d / c);
    if (std::getenv("RQ_BENCH_VERBOSE")) std::printf("copy %.3f s, dd %.3f s, floor %.3f s\n", c, d, f);
    floor_ratios.push_back(f / c);
  }
  ::unsetenv("RAIDQ_DEVICE_MAP");
  const double bytes = 3.0 * static_cast<double>(Member_Bytes()) * static_cast<double>(state.iterations());
  state.counters["copy_MBps"] = bytes / copy / 1e6;
  state.counters["dd_MBps"] = bytes / dd / 1e6;
  state.counters["floor_MBps"] = bytes / floor / 1e6;
  // The median of the iterations' ratios: a machine whose speed drifts moves a copy and the dd
  // right beside it alike, where it moves the sums of all.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_floor"] = median(floor_ratios);
  std::printf("\nDisk-member copy (%s) / dd iflag=direct bs=1M throughput: %.2f (goal >= %.2f); "
              "copy / (all devices read at once while as much is written): %.2f (medians)\n",
              direct ? "loop devices reading their files direct" : "loop devices over files in memory", median(ratios),
              kGoal, median(floor_ratios));
}

void BM_CopyRaid5DiskMembersVsDd(benchmark::State& state) { Disk_Members_Vs_Dd(state, false); }
BENCHMARK(BM_CopyRaid5DiskMembersVsDd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CopyRaid5DirectDiskMembersVsDd(benchmark::State& state) { Disk_Members_Vs_Dd(state, true); }
BENCHMARK(BM_CopyRaid5DirectDiskMembersVsDd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
