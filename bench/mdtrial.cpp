// The wizard's Analyze step on an array made by real RAID software (a case folder of the md-array
// maker: member<k>.img, array.img, truth.json), as a technician runs it: the members typed in a
// shuffled order (a missing member's row left empty), the start sector 0, the wizard's defaults,
// Next, Next, Finish. Prints one line: the verdict, what the wizard applied and the truth.
//   right  - a recommendation whose parameters rebuild array.img byte for byte
//   honest - "not significant": nothing recommended, nothing applied
//   wrong  - a recommendation that does not rebuild the array
// Usage: rq_mdtrial CASE_FOLDER SHUFFLE_SEED [LOG_FILE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "analysis/process_entropy.h"
#include "analysis/u_chkorder_wizard.h"
#include "drives/filedriv.h"
#include "foundation/format.h"
#include "md_truth.h"
#include "plain_controls.h"

namespace fs = std::filesystem;
using namespace rq;

namespace {

// The first sector where the array the model now describes differs from array.img, or -1.
int64_t First_Difference(const fs::path& array, int64_t sectors) {
  std::ifstream f(array, std::ios::binary);
  std::vector<char> want(512);
  for (int64_t s = 0; s < sectors; ++s) {
    if (!f.read(want.data(), 512)) return s;
    const uint8_t* got = ReadRaidSector(s, false);
    if (!got || std::memcmp(got, want.data(), 512) != 0) return s;
  }
  return -1;
}

std::string Strip_Html(const std::string& h) {
  std::string out;
  bool tag = false;
  for (char c : h) {
    if (c == '<') tag = true;
    else if (c == '>') tag = false;
    else if (!tag) out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: rq_mdtrial CASE_FOLDER SHUFFLE_SEED [LOG_FILE]\n");
    return 2;
  }
  Format_Settings() = TFormatSettings{',', '.'};
  const fs::path dir = fs::absolute(argv[1]);
  const unsigned seed = static_cast<unsigned>(std::stoul(argv[2]));
  bench::MdTruth t;
  if (!bench::Read_Md_Truth(dir, t) || static_cast<int>(t.order.size()) != t.members) {
    std::fprintf(stderr, "%s: no usable truth.json\n", dir.c_str());
    return 2;
  }
  // The member files in a shuffled order; the missing one's row stays empty.
  std::vector<std::string> rows;
  for (int i = 0; i < t.members; ++i) {
    const std::string name = "member" + std::to_string(i) + ".img";
    rows.push_back(name == t.missing ? "" : (dir / name).string());
  }
  std::mt19937 rng(seed);
  std::shuffle(rows.begin(), rows.end(), rng);

  bench::PlainControls c;
  Register_Image_Drive_Kind();
  c.text["Edit_RaidStart"] = "0";
  c.text["Edit_StartSectors"] = "0";
  c.Open_With_Wizard_Defaults(t.level == 5 ? kRaidType5 : kRaidType0, rows);

  TChkorderWizard w(c);
  const auto t0 = std::chrono::steady_clock::now();
  if (t.level == 5)
    w.Fft_Pretest(0, 3000000);
  else
    w.Legacy_Pretest(100000, 2.0);
  // MDTRIAL_BLOCKS="128 256" ticks only those block sizes (in sectors) after the pre-test, as a
  // pre-test that answered them would: how the verdict holds where the search tries few sizes.
  if (const char* only = std::getenv("MDTRIAL_BLOCKS"); only && *only) {
    std::vector<int64_t> want;
    for (std::istringstream in(only); in;) {
      int64_t b = 0;
      if (in >> b) want.push_back(b);
    }
    for (auto& [b, on] : c.sizes) on = std::find(want.begin(), want.end(), b) != want.end();
  }
  const auto t1 = std::chrono::steady_clock::now();
  w.Run_Search();
  const bool applied = w.Last.Significant && w.Finish();
  const auto t2 = std::chrono::steady_clock::now();

  std::string verdict = "honest", got = "-";
  if (applied) {
    const int64_t diff = First_Difference(dir / "array.img", t.sectors);
    verdict = diff < 0 ? "right" : "wrong";
    got = Format("b=%d start=%d rot=%d", {CurBlockSize, CurRaidStart, static_cast<int32_t>(CurRotation)});
    if (diff >= 0) got += Format(" (differs at %d)", {diff});
  } else if (w.Last.Index >= 0) {
    const TOrderResultItem& best = *w.Search().OrderResultList->GetItem(w.Last.Index);
    got = Format("best b=%d start=%d rot=%d", {best.BlockSize, best.StartSector, static_cast<int32_t>(best.ParityRotation)});
  }
  const double pre = std::chrono::duration<double>(t1 - t0).count();
  const double all = std::chrono::duration<double>(t2 - t0).count();
  std::printf("%-30s %u  %-6s  %-44s  truth b=%d start=%lld %s  %.1f s (pre-test %.1f s)\n",
              dir.filename().c_str(), seed, verdict.c_str(), got.c_str(), t.chunk,
              static_cast<long long>(t.offset), t.layout.c_str(), all, pre);
  if (argc > 3) {
    std::ofstream log(argv[3]);
    for (const auto& l : w.Log) log << Strip_Html(l) << "\n";
    const TOrderResultList& list = *w.Search().OrderResultList;
    for (int i = 0; i < list.Count(); ++i) {
      const TOrderResultItem& it = *list.GetItem(i);
      log << Format("#%d b=%d start=%d rot=%d score=%6.4f OS=%d FS=%d of %d failed=%d",
                    {i + 1, it.BlockSize, it.StartSector, static_cast<int32_t>(it.ParityRotation), it.Get_Entropy(),
                     it.CLevel, it.FsLevel, it.FsExpected, it.FsFailed});
      for (const auto& n : it.SL) log << " " << fs::path(n).filename().string();
      log << "\n";
    }
  }
  CloseRaidMembers();
  Set_Raid_Controls(nullptr);
  return verdict == "wrong" ? 1 : 0;
}
