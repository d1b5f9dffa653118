// The copy of an array made by real RAID software (a case folder of the md-array maker:
// member<k>.img, array.img, truth.json) into a raw image, with the members as the machine's disks
// (named through RAIDQ_DEVICE_MAP in a shuffled order) and the array's true parameters, as a
// technician who knows them copies it. Prints one line: whether the image holds array.img byte
// for byte, and the copy's speed.
//   same       - the image's first sectors are array.img
//   differs    - they are not (the first sector that differs is named)
//   skipped    - a layout the program does not model (right-symmetric, parity first or last)
// Usage: rq_mdcopy CASE_FOLDER OUT_IMAGE DEVICE_0 ... DEVICE_n-1
// DEVICE_k reads the member of role k (truth.json's order): a loop device over its file
// (scripts/mdcopy makes them), or the file itself; "-" for the missing member.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/recovery.h"
#include "drives/biosdrive.h"
#include "shell/copyjob.h"
#include "shell/imgfactory.h"
#include "md_truth.h"

namespace fs = std::filesystem;
using namespace rq;

namespace {

// The program's rotation for an md layout; false for one it does not model.
bool Rotation_Of(const std::string& layout, TRotation& r) {
  if (layout == "left-symmetric") r = rot_backdd;
  else if (layout == "left-asymmetric") r = rot_backward;
  else if (layout == "right-asymmetric") r = rot_forward;
  else return false;
  return true;
}

// The first of Sectors sectors where a and b differ, or -1.
int64_t First_Difference(const fs::path& a, const fs::path& b, int64_t sectors) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  for (int64_t s = 0; s < sectors;) {
    const int64_t n = std::min<int64_t>(2048, sectors - s);
    if (!fa.read(x.data(), n * 512) || !fb.read(y.data(), n * 512)) return s;
    if (std::memcmp(x.data(), y.data(), static_cast<size_t>(n) * 512) != 0) {
      for (int64_t k = 0; k < n; ++k)
        if (std::memcmp(x.data() + k * 512, y.data() + k * 512, 512) != 0) return s + k;
    }
    s += n;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: rq_mdcopy CASE_FOLDER OUT_IMAGE DEVICE_0 ... DEVICE_n-1\n");
    return 2;
  }
  const fs::path dir = fs::absolute(argv[1]);
  const std::string out = argv[2];
  bench::MdTruth t;
  if (!bench::Read_Md_Truth(dir, t) || argc - 3 != t.members) {
    std::fprintf(stderr, "%s: no usable truth.json, or not one device per member\n", dir.c_str());
    return 2;
  }
  TRotation rotation = rot_forward;
  if (t.level == 5 && !Rotation_Of(t.layout, rotation)) {
    std::printf("%-30s skipped  (layout %s)\n", dir.filename().c_str(), t.layout.c_str());
    return 0;
  }
  // The members' devices named as the machine's disks in a shuffled order.
  std::vector<int> disk(static_cast<size_t>(t.members));
  for (int k = 0; k < t.members; ++k) disk[static_cast<size_t>(k)] = k;
  std::mt19937 rng(7);
  std::shuffle(disk.begin(), disk.end(), rng);
  std::string map;
  for (int k = 0; k < t.members; ++k)
    if (std::string(argv[3 + k]) != "-")
      map += "PHYSICALDRIVE" + std::to_string(disk[static_cast<size_t>(k)]) + "=" + argv[3 + k] + ";";
  ::setenv("RAIDQ_DEVICE_MAP", map.c_str(), 1);

  Reset_Recovery();
  CurRaidType = t.level == 5 ? kRaidType5 : kRaidType0;
  CurNoDrives = t.members;
  CurBlockSize = t.chunk;
  CurRaidStart = t.offset;
  CurRotation = rotation;
  int open = 0;
  for (int k = 0; k < t.members; ++k) {
    if (std::string(argv[3 + k]) == "-") continue;
    CurDrives.Set(k + 1, std::make_unique<TBiosDrive>(TDriveId{int64_t{128 + disk[static_cast<size_t>(k)]}}, nullptr));
    ++open;
  }
  CurOpenCount = open;
  const auto t0 = std::chrono::steady_clock::now();
  CreateImageStream(out, false, false, 1);
  TCopyView view;
  bool running = true;
  const TCopyResult r = Run_Copy_Job(out, nullptr, view, running);
  Release_Copy_Destination(r.End == TCopyEnd::Completed);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  Reset_Recovery();
  const int64_t diff = r.End == TCopyEnd::Completed ? First_Difference(dir / "array.img", out, t.sectors) : 0;
  std::printf("%-30s %-8s %s  %lld sectors, %.0f MB/s%s\n", dir.filename().c_str(), diff < 0 ? "same" : "differs",
              Copy_End_Status(r).c_str(), static_cast<long long>(r.Sectors),
              static_cast<double>(r.Sectors) * 512 / s / 1e6,
              diff < 0 ? "" : (" (first difference at sector " + std::to_string(diff) + ")").c_str());
  fs::remove(out);
  return diff < 0 ? 0 : 1;
}
