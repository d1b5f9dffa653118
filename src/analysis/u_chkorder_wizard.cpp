// The parameter wizard's logic: pre-tests, their consensus and the recommendation.
#include "analysis/u_chkorder_wizard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "analysis/process_entdiff.h"
#include "analysis/process_entropy.h"
#include "analysis/u_chkorder_evidence.h"
#include "analysis/u_drivesurvey.h"
#include "drives/bootsect.h"
#include "drives/lldrive.h"
#include "foundation/Subs.h"
#include "foundation/format.h"
#include "platform/uiservice.h"

namespace rq {

namespace {

// How far past the pre-test's first sector the data start is looked for: RAID software puts
// its data up to 128 MiB into a member.
constexpr int64_t kDataStartScan = 262144 + 8192;
// A candidate is within the noise of the best unless the best scores below this share of it.
constexpr double kNoise = 0.8;
// A candidate whose consistency exceeds every other's by this much wins on it alone.
constexpr int32_t kClearLevel = 2;

int64_t Number(const std::string& s) { return Str_To_Int64_Def0(Trim_Blanks(s)); }


std::string Join(const std::vector<int64_t>& v) {
  std::string out;
  for (int64_t x : v) out += (out.empty() ? "" : ",") + std::to_string(x);
  return out;
}

// A counter that answers the value counted most often, the first yielded of equal counts.
template <class K>
struct Tally {
  std::vector<std::pair<K, int>> counts;
  void Add(const K& k) {
    for (auto& c : counts)
      if (c.first == k) {
        ++c.second;
        return;
      }
    counts.emplace_back(k, 1);
  }
  K Most() const {
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
      if (it->second > best->second) best = it;
    return best->first;
  }
};

bool Present(int Pos) { return CurDrives[Pos] != nullptr; }

// A RAID-5 with one member missing: its sectors are rebuilt from the others.
bool Missing_Member_Rebuilt() {
  int present = 0;
  for (int i = 1; i <= CurNoDrives; ++i) present += Present(i) ? 1 : 0;
  return CurRaidType == kRaidType5 && present == CurNoDrives - 1;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The absolute sector s of member Pos, copied into Out; False when it yields no data.
bool Member_Sector(int Pos, int64_t s, uint8_t* Out) {
  TLowLevelDrive* d = CurDrives[Pos];
  if (!d || s < 0 || s >= d->Total_Sectors()) return false;
  uint16_t err = 0;
  const uint8_t* p = d->Get_Read_Ptr(s, err);
  if (!p) return false;
  std::memcpy(Out, p, kRaidSectorSize);
  return true;
}

// Sector s of the one missing member of a RAID-5, rebuilt from the others.
bool Rebuilt_Sector(int64_t s, uint8_t* Out) {
  std::memset(Out, 0, kRaidSectorSize);
  uint8_t a[kRaidSectorSize];
  for (int i = 1; i <= CurNoDrives; ++i) {
    if (!Present(i)) continue;
    if (!Member_Sector(i, s, a)) return false;
    for (int k = 0; k < kRaidSectorSize; ++k) Out[k] ^= a[k];
  }
  return true;
}

// The sectors s and s + 2 of the one missing member of a RAID-5, rebuilt from the others.
bool Rebuilt_Sectors(int64_t s, uint8_t* At0, uint8_t* At2) {
  return Rebuilt_Sector(s, At0) && Rebuilt_Sector(s + 2, At2);
}

bool Opens_File_System(const uint8_t* At0, const uint8_t* At2) {
  return Is_Boot_Sector(At0) || Is_Ext_Primary_Superblock(At2);
}

// What a hit of the data-start scan opens (its sector and the one two on): 1 a partition table,
// 2 a file system's boot sector, 3 ext's primary superblock.
int Hit_Kind(const std::vector<uint8_t>& Hit) {
  const uint8_t* s = Hit.data();
  if (std::memcmp(s, "XFSB", 4) == 0 || std::memcmp(s + 3, "NTFS    ", 8) == 0 ||
      std::memcmp(s + 82, "FAT32   ", 8) == 0 || std::memcmp(s + 54, "FAT1", 4) == 0)
    return 2;
  return Is_Boot_Sector(s) ? 1 : 3;
}

// Why nothing fits, when the file systems say so: every candidate array that opens a file system
// shows some of its structures out of place. Empty when a candidate holds its file system
// without contradiction, or when no candidate's file system was checked.
std::string Contradiction_Note(const TOrderResultList& List) {
  int contradicted = 0;
  for (int i = 0; i < List.Count(); ++i) {
    const TOrderResultItem& it = *List.GetItem(i);
    if (it.FsFailed == 0 && it.FsLevel > 0) return "";
    contradicted += it.FsFailed > 0 ? 1 : 0;
  }
  if (contradicted == 0) return "";
  return Format("<font color=\"clRed\">On the array of every candidate that opens a file system (%d), some of its "
                "structures are not where the file system says: none of these parameters rebuilds the array. Its "
                "layout may be one the search does not try (such as parity kept on one member, or a rotation other "
                "than the three offered).</font>",
                contradicted);
}

}  // namespace

std::string TPretestAnswer::Text() const {
  if (!Found) return "";
  if (!Fft) return Format("%d,%d", BlockSize, Start);
  return Format("%d,%d,%d,%d,%d,%d", Period, BlockSize, MinIdx, MaxIdx, Jump, Drop);
}

std::string Block_Size_Item(int64_t b) { return Format("%d sectors (%d KB)", b, b / 2); }

const std::vector<int32_t>& Wizard_Block_Sizes() {
  static const std::vector<int32_t> sizes = {16, 32, 64, 128, 256, 512, 1024, 2048};
  return sizes;
}

// ---- Free functions ---------------------------------------------------------------------------

int64_t Pretest_Window_Length(int32_t NoDrives, int64_t Count) {
  int64_t l = static_cast<int64_t>(std::max(NoDrives, 1)) * 2048;
  for (;;) {
    const int64_t f = l % 3 != 0 ? 3 : l % 5 != 0 ? 5 : l % 7 != 0 ? 7 : 2;
    if (l > INT64_MAX / f || l * f >= Count) return l;
    l *= f;
  }
}

std::string Html_Colors(const std::string& Html) {
  std::string out = Html;
  for (const auto& [from, to] : {std::pair<const char*, const char*>{"\"clGreen\"", "\"#008000\""},
                                 {"\"clRed\"", "\"#FF0000\""}}) {
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + std::strlen(to)))
      out.replace(at, std::strlen(from), to);
  }
  return out;
}

bool Is_Boot_Sector(const uint8_t* s) {
  const bool sig = s[510] == 0x55 && s[511] == 0xAA;
  if (std::memcmp(s, "XFSB", 4) == 0) return true;
  if (!sig) return false;
  if (std::memcmp(s + 3, "NTFS    ", 8) == 0) return true;
  if (std::memcmp(s + 82, "FAT32   ", 8) == 0 || std::memcmp(s + 54, "FAT1", 4) == 0) return true;
  uint8_t copy[kRaidSectorSize];
  std::memcpy(copy, s, sizeof copy);
  TMBRSector mbr(copy);
  return mbr.Is_Valid() && !mbr.Is_Empty();
}

bool Is_Ext_Primary_Superblock(const uint8_t* s) {
  // The superblock begins 1024 bytes into the file system: the magic at 56, the block group
  // number at 90 (0 for the primary, which the backups further on do not have).
  return Le16(s + 56) == 0xEF53 && Le16(s + 90) == 0 && Le16(s + 58) >= 1 && Le16(s + 58) <= 4;
}

int32_t Parity_Position(int32_t NoDrives, int32_t BlockSize, TRotation Rotation, int64_t Row) {
  if (NoDrives < 3 || BlockSize < 1 || Row < 0) return -1;
  std::vector<bool> data(static_cast<size_t>(NoDrives), false);
  for (int32_t k = 0; k < NoDrives - 1; ++k) {
    int32_t member = 0;
    int64_t sector = 0;
    const int64_t s = (Row * (NoDrives - 1) + k) * BlockSize;
    if (!MapRaidAddress(kRaidType5, NoDrives, s, BlockSize, Rotation, member, sector) || member < 1 || member > NoDrives)
      return -1;
    data[static_cast<size_t>(member - 1)] = true;
  }
  const auto it = std::find(data.begin(), data.end(), false);
  return it == data.end() ? -1 : static_cast<int32_t>(it - data.begin());
}

namespace {

// The candidates in the order the placement evidence ranks them: those that hold their file
// system first, then those with nothing out of place; then the most consistent, then the score.
std::vector<int> Placement_Ranking(const TOrderResultList& List, const std::vector<TPlacementEvidence>& Ev,
                                   const std::function<int32_t(const TOrderResultItem&)>& Extra) {
  auto level = [&](int i) {
    const TOrderResultItem& it = *List.GetItem(i);
    return it.CLevel + it.FsLevel + (Extra ? Extra(it) : 0);
  };
  std::vector<int> order(static_cast<size_t>(List.Count()));
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const TPlacementEvidence &x = Ev[static_cast<size_t>(a)], &y = Ev[static_cast<size_t>(b)];
    if (x.Holds != y.Holds) return x.Holds;
    if ((x.Failed == 0) != (y.Failed == 0)) return x.Failed == 0;
    if (level(a) != level(b)) return level(a) > level(b);
    return List.GetItem(a)->Get_Entropy() < List.GetItem(b)->Get_Entropy();
  });
  return order;
}

// The recommendation when some candidate's array opens a file system (see Recommend).
TRecommendation Recommend_By_Placement(TOrderResultList& List,
                                       const std::function<int32_t(const TOrderResultItem&)>& Extra) {
  TRecommendation r;
  r.ByPlacement = true;
  std::vector<TPlacementEvidence> ev;
  for (int i = 0; i < List.Count(); ++i) ev.push_back(Placement_Evidence(*List.GetItem(i)));
  auto score = [&](int i) { return List.GetItem(i)->Get_Entropy(); };
  const std::vector<int> order = Placement_Ranking(List, ev, Extra);
  r.Index = order.front();
  const bool held = ev[static_cast<size_t>(r.Index)].Holds;
  if (!held) {
    // No array holds its file system: the best score among those whose structures agree with
    // their layout, which it must then beat clearly.
    int b = -1;
    for (int i = 0; i < List.Count(); ++i)
      if (ev[static_cast<size_t>(i)].Consistent && (b < 0 || score(i) < score(b))) b = i;
    if (b < 0) {
      for (size_t k = 1; k < order.size() && r.Rivals.size() < 5; ++k)
        if (List.GetItem(order[k])->FsExpected > 0) r.Rivals.push_back(order[k]);
      return r;
    }
    r.Index = b;
  }
  // A rival finds structures in place too, none out of place, and the best does not score clearly
  // better. A best that holds its file system stands out from it by structures that rival reads
  // from elsewhere (the ones they both read from the same place both find).
  auto rivals_of = [&](int b) {
    std::vector<int> rivals;
    const TOrderResultItem& best = *List.GetItem(b);
    for (int i = 0; i < List.Count(); ++i) {
      const TOrderResultItem& it = *List.GetItem(i);
      if (i == b || it.FsFailed > 0 || it.FsLevel == 0 || score(b) < kNoise * score(i)) continue;
      if (!held || Read_Elsewhere(best, it) - Read_Elsewhere(it, best) < kTellApart) rivals.push_back(i);
    }
    return rivals;
  };
  r.Rivals = rivals_of(r.Index);
  if (held && !r.Rivals.empty()) {
    // Several hold their file system and the structures do not tell them apart (a file system
    // caught mid-write keeps little beyond its headers on the disk): the candidate whose
    // structures agree with its layout and that scores best is the answer when it scores clearly
    // better than every rival whose structures agree too.
    int b = -1;
    for (int i = 0; i < List.Count(); ++i)
      if (ev[static_cast<size_t>(i)].Consistent && (b < 0 || score(i) < score(b))) b = i;
    if (std::vector<int> rivals = rivals_of(b); rivals.empty()) r.Index = b, r.Rivals.clear();
  }
  r.Significant = r.Rivals.empty();
  if (r.Significant) List.GetItem(r.Index)->Selected = true, List.GetItem(r.Index)->Rank = 1;
  return r;
}

}  // namespace

TRecommendation Recommend(TOrderResultList& List, const std::function<int32_t(const TOrderResultItem&)>& Extra) {
  TRecommendation r;
  const int n = List.Count();
  for (int i = 0; i < n; ++i) List.GetItem(i)->Selected = false, List.GetItem(i)->Rank = 0;
  if (n == 0) return r;
  for (int i = 0; i < n; ++i)
    if (List.GetItem(i)->FsExpected > 0) return Recommend_By_Placement(List, Extra);
  auto score = [&](int i) { return List.GetItem(i)->Get_Entropy(); };
  auto level = [&](int i) {
    const TOrderResultItem& it = *List.GetItem(i);
    // A file system that contradicts itself on this layout earns it nothing.
    return it.CLevel + (it.FsFailed ? 0 : it.FsLevel) + (Extra ? Extra(it) : 0);
  };
  auto within = [&](int best, int other) { return !(score(best) < kNoise * score(other)); };
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (score(i) < score(best)) best = i;
  // Structures found in place are direct evidence, the entropy score only indirect: a candidate
  // whose array holds clearly more of them than any other is the answer, however it scores.
  int top = 0;
  for (int i = 1; i < n; ++i)
    if (level(i) > level(top)) top = i;
  bool clear = level(top) >= kClearLevel;
  for (int i = 0; i < n && clear; ++i) clear = i == top || level(i) + kClearLevel <= level(top);
  if (clear) {
    r.Index = top;
    r.Significant = true;
    List.GetItem(top)->Selected = true;
    List.GetItem(top)->Rank = 1;
    return r;
  }
  // The partition check decides between candidates the entropy cannot tell apart.
  int by_level = best;
  for (int i = 0; i < n; ++i)
    if (within(best, i) && (level(i) > level(by_level) || (level(i) == level(by_level) && score(i) < score(by_level))))
      by_level = i;
  best = by_level;
  r.Index = best;
  for (int i = 0; i < n; ++i)
    if (i != best && level(i) >= level(best) && within(best, i)) r.Rivals.push_back(i);
  r.Significant = r.Rivals.empty();
  if (r.Significant) {
    List.GetItem(best)->Selected = true;
    List.GetItem(best)->Rank = 1;
  }
  return r;
}

// ---- The parameter page -----------------------------------------------------------------------

void TChkorderWizard::Take_Page_Edits() {
  std::vector<std::string> refused;
  TSearchPlan page = search_.Page_Plan(&refused);
  // The start sectors the wizard showed stay its own values; only a text the user changed is
  // read, and a field of it that is no number is said to be tried as 0.
  if (ui_.Get_Text("Edit_StartSectors") == shown_starts_) {
    page.Starts = Plan.Starts;
  } else {
    for (const std::string& f : refused)
      Log_Html_Line(Format("<font color=\"clRed\">Start sector \"%s\" is no number: it is tried as 0.</font>", f));
  }
  Plan = page;
}

void TChkorderWizard::Show_Plan() {
  std::vector<int32_t> listed;
  for (int i = 0; i < ui_.Item_Count("CLB_Sectors"); ++i) {
    const int64_t b = ui_.Item_Value("CLB_Sectors", i);
    listed.push_back(static_cast<int32_t>(b));
    ui_.Set_Item_Checked("CLB_Sectors", i,
                         std::find(Plan.BlockSizes.begin(), Plan.BlockSizes.end(), b) != Plan.BlockSizes.end());
  }
  for (int32_t b : Plan.BlockSizes)
    if (std::find(listed.begin(), listed.end(), b) == listed.end()) {
      ui_.Add_Item("CLB_Sectors", b, true);
      listed.push_back(b);
    }
  shown_starts_ = Start_Sectors_Text(Plan.Starts);
  ui_.Set_Text("Edit_StartSectors", shown_starts_);
  ui_.Set_Checked("CB_Fliptest", Plan.KnownOrder);
}

void TChkorderWizard::Add_Block_Size(const std::string& Text) {
  const int64_t b = Number(Text);
  if (b <= 0 || b > INT32_MAX) return;
  Take_Page_Edits();
  if (std::find(Plan.BlockSizes.begin(), Plan.BlockSizes.end(), b) == Plan.BlockSizes.end())
    Plan.BlockSizes.push_back(static_cast<int32_t>(b));
  Show_Plan();
}

bool TChkorderWizard::Add_Custom_Block_Size(const std::string& Text) {
  const int64_t b = Number(Text);
  if (b <= 0 || b > (1 << 20) || !Is_Power_Of_2(b)) {
    Ui().Beep();
    return false;
  }
  Add_Block_Size(std::to_string(b));
  return true;
}

void TChkorderWizard::Tick_All_Block_Sizes(bool Checked) {
  Take_Page_Edits();
  Plan.BlockSizes.clear();
  for (int i = 0; Checked && i < ui_.Item_Count("CLB_Sectors"); ++i)
    Plan.BlockSizes.push_back(static_cast<int32_t>(ui_.Item_Value("CLB_Sectors", i)));
  Show_Plan();
}

bool TChkorderWizard::Can_Search() const {
  const TSearchPlan page = search_.Page_Plan();
  const bool rotation = CurRaidType != kRaidType5 || page.Rotations[0] || page.Rotations[1] || page.Rotations[2];
  return !page.BlockSizes.empty() && rotation;
}

// ---- The log ----------------------------------------------------------------------------------

void TChkorderWizard::Log_Html_Line(const std::string& Text) {
  std::string blanks;
  for (int i = 0; i < Indent; ++i) blanks += "&nbsp;";
  Log.push_back(blanks + Text);
  if (OnLog) OnLog();
}

std::string TChkorderWizard::Log_Html() const {
  std::string out;
  for (const std::string& l : Log) out += l + "<br>";
  return Html_Colors(out);
}

bool TChkorderWizard::Progress(const std::string& Text) {
  if (OnProgress && OnProgress(Text)) StopRequested = true;
  return StopRequested;
}

std::string TChkorderWizard::Short_Name(int Pos) const {
  TLowLevelDrive* d = CurDrives[Pos];
  return d ? d->Info_Drive_Letter_Shortened() : "(missing)";
}

std::vector<std::string> TChkorderWizard::Main_Names() const {
  std::vector<std::string> names;
  for (int i = 1; i <= CurNoDrives; ++i) names.push_back(Raid_Params().Name(i));
  return names;
}

// ---- FFT pre-test -----------------------------------------------------------------------------

void TChkorderWizard::Forget_Known_Order() {
  Plan.KnownOrder = false;
  ui_.Set_Checked("CB_Fliptest", false);
}

bool TChkorderWizard::Fft_Pretest(int64_t Start, int64_t Count) {
  Forget_Known_Order();
  ProjectionResults.assign(static_cast<size_t>(std::max(CurNoDrives, 0)), TPretestAnswer{});
  ParityRows.clear();
  Warnings = 0;
  StopRequested = false;
  bool stopped = false;
  for (int i = 1; i <= CurNoDrives && !stopped; ++i) {
    TLowLevelDrive* d = CurDrives[i];
    if (!d) continue;
    Reset_Entropy_Caches();
    if (OnDrive) OnDrive(d->Info_Drive_Letter());
    // The range counts from the start sector once; the count stops at the member's end.
    const int64_t count = std::min(Count, d->Total_Sectors() - Start);
    const int64_t len = Pretest_Window_Length(CurNoDrives, count);
    Log_Html_Line(Format("Drive %d: %s", i, Short_Name(i)));
    Indent += 2;
    TFftAnswer a;
    const bool found = count > len && len <= INT32_MAX &&
                       Run_FFT_Analysis(d, Start, Start + count - 1, -1, -1, -1, static_cast<int32_t>(len),
                                        [this](const std::string& t) { Log_Html_Line(t); },
                                        [this](const std::string& t) { return Progress(t); },
                                        [this](const std::string& t) { return Progress(t); }, a);
    if (found) {
      Log_Html_Line(Format("<font color=\"clGreen\">RAID5 structure: Period=%d, BlockSize=%d, #Drives=%d, Jump=%d</font>",
                           a.Period, a.BlockSize, a.BlockSize ? a.Period / a.BlockSize : 0, a.Jump));
      ProjectionResults[static_cast<size_t>(i - 1)] = {true, true, a.Period, a.BlockSize, a.MinIdx, a.MaxIdx,
                                                       a.Jump, a.Drop, 0};
    } else if (!StopRequested) {
      Log_Html_Line(Format("<font color=\"clRed\">WARNING: no RAID5 structure found on Drive%d: %s</font>", i,
                           Short_Name(i)));
      ++Warnings;
    }
    if (StopRequested) {
      StopRequested = false;
      stopped = true;
      Log_Html_Line("<font color=\"clRed\">***User canceled***</font>");
    }
    Indent -= 2;
  }
  if (stopped) return false;
  Apply_FFT_Answers(Start, Count);
  if (Warnings)
    Log_Html_Line(Format("<font color=\"clRed\">%d warning%s</font>", Warnings, Warnings == 1 ? "" : "s"));
  else
    Log_Html_Line("<font color=\"clGreen\">No warnings.</font>");
  return true;
}

void TChkorderWizard::Apply_FFT_Answers(int64_t Start, int64_t Count) {
  Take_Page_Edits();
  int32_t p = 0, b = 0, r = 0;
  bool applied = false;
  const bool answered =
      std::any_of(ProjectionResults.begin(), ProjectionResults.end(), [](const auto& e) { return e.Found; });
  if (answered) {
    Log_Html_Line("Processing FFT results");
    if (Check_FFT_Results(p, b, r)) {
      if (p / b != CurNoDrives) {
        ++Warnings;
        Log_Html_Line(Format("WARNING: selected number of drives (%d) does not match found number (%d)", CurNoDrives,
                             p / b));
        Log_Html_Line(Format("<font color=\"clRed\">Period=%d, BlockSize=%d is not applied: it is not the rhythm of %d "
                             "members (a file system's own structures can have such a rhythm).</font>",
                             p, b, CurNoDrives));
      } else if (!Fft_Answer_Is_Strong(p, b)) {
        Log_Html_Line(Format("<font color=\"clRed\">Period=%d, BlockSize=%d is not applied: too few members agree on "
                             "it to drop the other block sizes.</font>",
                             p, b));
      } else {
        Apply_FFT_Result(p, b, r, Start, Count);
        applied = true;
      }
    }
  }
  if (!applied) {
    Log_Html_Line(answered ? "Every block size stays ticked."
                           : "<font color=\"clRed\">No member shows a RAID-5 structure: every block size stays ticked.</font>");
    // The data start can still be found where the file system or partition table opens.
    const int64_t found = Find_Data_Start(Start, 8, Start + std::min(std::max<int64_t>(Count, 0), kDataStartScan));
    if (found >= 0) {
      Log_Html_Line(Format("<font color=\"clGreen\">The data begins at sector %d (a file system or partition table opens there)</font>",
                           found));
      Plan.Starts = {found};
      Show_Plan();
    }
  }
}

bool TChkorderWizard::Fft_Answer_Is_Strong(int32_t Period, int32_t BlockSize) const {
  int answered = 0, agree = 0;
  for (int i = 1; i <= CurNoDrives && static_cast<size_t>(i) <= ProjectionResults.size(); ++i) {
    const TPretestAnswer& e = ProjectionResults[static_cast<size_t>(i - 1)];
    if (!Present(i) || !e.Found) continue;
    ++answered;
    if (e.Period == Period && e.BlockSize == BlockSize) ++agree;
  }
  int present = 0;
  for (int i = 1; i <= CurNoDrives; ++i) present += Present(i) ? 1 : 0;
  return BlockSize >= kMinFftBlockSize && agree >= 2 && 2 * agree > answered && 2 * agree >= present;
}

bool TChkorderWizard::Check_FFT_Results(int32_t& Period, int32_t& BlockSize, int32_t& RelStart) {
  struct Answer {
    int pos;
    int32_t p, b, jump;
  };
  std::vector<Answer> answers;
  Tally<std::pair<int32_t, int32_t>> pairs;
  for (int i = 1; i <= CurNoDrives && static_cast<size_t>(i) <= ProjectionResults.size(); ++i) {
    const TPretestAnswer& e = ProjectionResults[static_cast<size_t>(i - 1)];
    if (!Present(i) || !e.Found) continue;
    answers.push_back({i, e.Period, e.BlockSize, e.Jump});
    pairs.Add({e.Period, e.BlockSize});
  }
  if (answers.empty()) {
    Log_Html_Line("<font color=\"clRed\">WARNING: no RAID5 structure found on any drive</font>");
    ++Warnings;
    return false;
  }
  std::tie(Period, BlockSize) = pairs.Most();
  if (Period <= 0 || BlockSize <= 0) {
    Log_Html_Line("<font color=\"clRed\">WARNING: no RAID5 structure found on any drive</font>");
    ++Warnings;
    return false;
  }
  if (pairs.counts.size() == 1) {
    Log_Html_Line(Format("<font color=\"clGreen\">All drives share Period=%d, BlockSize=%d</font>", Period, BlockSize));
  } else {
    Log_Html_Line(Format("<font color=\"clGreen\">Most often found Period=%d, BlockSize=%d</font>", Period, BlockSize));
    for (const Answer& a : answers) {
      if (a.p == Period && a.b == BlockSize) {
        Log_Html_Line(Format("Consistent Period=%d, BlockSize=%d, Jump=%d found on Drive%d: %s", a.p, a.b, a.jump, a.pos,
                             Short_Name(a.pos)));
      } else {
        ++Warnings;
        Log_Html_Line(Format("<font color=\"clRed\">WARNING: Period=%d, BlockSize=%d, Jump=%d found on Drive%d: %s</font>",
                             a.p, a.b, a.jump, a.pos, Short_Name(a.pos)));
      }
    }
  }
  Tally<int32_t> rel;
  for (const Answer& a : answers)
    if (a.p == Period && a.b == BlockSize) rel.Add(a.jump % BlockSize);
  RelStart = rel.Most();
  if (rel.counts.size() == 1) {
    Log_Html_Line(Format("<font color=\"clGreen\">Relative StartSector is %d for all drives</font>", RelStart));
  } else {
    ++Warnings;
    Log_Html_Line(Format(
        "<font color=\"clRed\">WARNING: Most often relative StartSector is %d but there are different ones </font>",
        RelStart));
    for (const Answer& a : answers)
      Log_Html_Line(Format("Rel StartSector=%d, Period=%d, BlockSize=%d, Jump=%d found on Drive%d: %s",
                           a.b ? a.jump % a.b : 0, a.p, a.b, a.jump, a.pos, Short_Name(a.pos)));
  }
  return true;
}

void TChkorderWizard::Apply_FFT_Result(int32_t Period, int32_t BlockSize, int32_t RelStart, int64_t Start,
                                       int64_t Count) {
  Take_Page_Edits();
  Plan.BlockSizes = {BlockSize};
  // The data start lies on a block border; the first border at which a member opens a file
  // system or a partition table is where the array begins (RAID software keeps its metadata
  // in front of it).
  // The scan steps by 4 KiB from the pre-test's first sector, not by blocks from the jump: a
  // jump a few sectors off would step past the true start, and the start of a candidate a whole
  // rotation cycle away scores the same as the true one.
  const int64_t from = Start + RelStart;
  const int64_t found = Find_Data_Start(Start, 8, Start + std::min(std::max<int64_t>(Count, 0), kDataStartScan));
  const int64_t data_start = found >= 0 ? found : from;
  std::vector<int64_t> starts = {data_start};
  if (data_start == 0 && BlockSize == 128 && Any_Boot_Signature_At(128)) starts.push_back(128);
  Plan.Starts = starts;
  Show_Plan();
  if (found >= 0 && found != from)
    Log_Html_Line(Format("<font color=\"clGreen\">The data begins at sector %d (a file system or partition table opens there)</font>",
                         found));
  Log_Html_Line(Format("<font color=\"clGreen\">Applying Period=%d, BlockSize=%d, StartSector=%s</font>", Period,
                       BlockSize, Join(starts)));
  std::vector<std::string> names = Main_Names();
  const int n = CurNoDrives;
  ParityRows.clear();
  ParityBlockSize = BlockSize;
  if (Period / BlockSize != n) {
    Log_Html_Line("<font color=\"clRed\">Not modifying drive order because the number of drives is inconsistent.</font>");
    return;
  }
  // A member's block position counts from the data start, not from the pre-test's first sector.
  std::vector<int> q(static_cast<size_t>(n), -1);
  int none = 0;
  for (int i = 1; i <= n; ++i) {
    const TPretestAnswer e =
        static_cast<size_t>(i) <= ProjectionResults.size() ? ProjectionResults[static_cast<size_t>(i - 1)] : TPretestAnswer{};
    if (!Present(i) || !e.Found) {
      ++none;
      continue;
    }
    const int64_t jump = e.Jump;
    const int64_t phase = (((jump + Start - data_start) % Period) + Period) % Period;
    q[static_cast<size_t>(i - 1)] = static_cast<int>(phase / BlockSize);
    ParityRows.emplace_back(names[static_cast<size_t>(i - 1)], static_cast<int32_t>(phase / BlockSize));
  }
  if (none > 1) {
    Log_Html_Line(Format(
        "<font color=\"clRed\">Not modifying drive order because position information is missing for %d drives.</font>",
        none));
    return;
  }
  std::vector<bool> taken(static_cast<size_t>(n), false);
  bool ok = true;
  for (int i = 0; i < n && ok; ++i) {
    const int p = q[static_cast<size_t>(i)];
    if (p < 0) continue;
    const std::string& name = names[static_cast<size_t>(i)];
    if (p >= n) {
      Log_Html_Line(Format(
          "<font color=\"clRed\">Not modifying drive order because position (%d) for drive %s exceeds number of drives.</font>",
          p, name));
      ok = false;
    } else if (taken[static_cast<size_t>(p)]) {
      Log_Html_Line(Format(
          "<font color=\"clRed\">Not modifying drive order because duplicate position (%d) for drive %s.</font>", p, name));
      ok = false;
    } else {
      taken[static_cast<size_t>(p)] = true;
    }
  }
  if (!ok) {
    Plan.KnownOrder = false;
    Show_Plan();
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (q[static_cast<size_t>(i)] >= 0) continue;
    const int free_pos = static_cast<int>(std::find(taken.begin(), taken.end(), false) - taken.begin());
    q[static_cast<size_t>(i)] = free_pos;
    taken[static_cast<size_t>(free_pos)] = true;
    Log_Html_Line(Format("<font color=\"clGreen\">Setting position of drive '%s' to %d</font>",
                         names[static_cast<size_t>(i)], free_pos));
  }
  std::vector<std::string> ordered(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int p = q[static_cast<size_t>(i)];
    Log_Html_Line(Format("<font color=\"clGreen\">Assigning Drive%d => %s</font>", p + 1, names[static_cast<size_t>(i)]));
    ordered[static_cast<size_t>(p)] = names[static_cast<size_t>(i)];
  }
  Set_Member_Names(ordered, false);
  Plan.KnownOrder = true;
  Show_Plan();
  Reset_Entropy_Caches();
  OpenRaidMembers(Raid_Params().Rows, false);  // each disk with its name
}

bool TChkorderWizard::Any_Boot_Signature_At(int64_t Sector) {
  uint8_t buf[kRaidSectorSize];
  for (int i = 1; i <= CurNoDrives; ++i) {
    if (!Member_Sector(i, Sector, buf)) continue;
    TMBRSector mbr(buf);
    if (mbr.Is_Valid()) return true;
  }
  return false;
}

int64_t TChkorderWizard::Find_Data_Start(int64_t From, int64_t Step, int64_t Limit) {
  if (Step < 1 || From < 0) return -1;
  // Of two members, the one left is the missing one's copy: rebuilding it shows nothing new.
  const bool rebuild = Missing_Member_Rebuilt() && CurNoDrives >= 3;
  uint8_t at0[kRaidSectorSize], at2[kRaidSectorSize];
  // The array's first sector lies on one member; on a RAID-5 the parity of a row whose other
  // data is zeros copies it (or the same structure behind another first sector) onto a second
  // member, and a partition that begins one block into the array opens on the next member at
  // the same member sector. The same signature on every member is each disk's own partition
  // table, not the array's.
  const int most = CurRaidType == kRaidType5 ? 3 : 2;
  for (int64_t s = From; s < Limit; s += Step) {
    std::vector<std::vector<uint8_t>> hits;
    int readable = 0;
    auto take = [&hits](const uint8_t* a, const uint8_t* b) {
      if (!Opens_File_System(a, b)) return;
      std::vector<uint8_t> v(a, a + kRaidSectorSize);
      v.insert(v.end(), b, b + kRaidSectorSize);
      hits.push_back(std::move(v));
    };
    for (int i = 1; i <= CurNoDrives; ++i) {
      if (!Member_Sector(i, s, at0)) continue;
      ++readable;
      if (!Member_Sector(i, s + 2, at2)) std::memset(at2, 0, sizeof at2);
      take(at0, at2);
    }
    if (readable == 0) return -1;
    const size_t shown = hits.size();
    const bool rebuilt = rebuild && Rebuilt_Sectors(s, at0, at2);
    if (rebuilt) take(at0, at2);
    // With a member missing, a file system's first sector on every member left can be one data
    // block and its parity (the missing block holds next to nothing there): then the missing
    // member's rebuilt sector does not show it. Each disk's own partition table stays a partition
    // table on every member, the missing one too.
    const bool rebuilt_shows = rebuilt && hits.size() > shown;
    const bool on_every_member =
        readable >= 2 && static_cast<int>(shown) == readable &&
        std::all_of(hits.begin(), hits.end(), [&hits](const auto& h) { return Hit_Kind(h) == Hit_Kind(hits.front()); }) &&
        (!rebuild || rebuilt_shows || Hit_Kind(hits.front()) == 1);
    if (!hits.empty() && static_cast<int>(hits.size()) <= most && !on_every_member) return s;
  }
  return -1;
}

// ---- Legacy pre-test --------------------------------------------------------------------------

bool TChkorderWizard::Legacy_Pretest(int64_t LastSector, double Threshold) {
  Forget_Known_Order();
  ProjectionResults.assign(static_cast<size_t>(std::max(CurNoDrives, 0)), TPretestAnswer{});
  ParityRows.clear();
  StopRequested = false;
  for (int i = 1; i <= CurNoDrives; ++i) {
    TLowLevelDrive* d = CurDrives[i];
    if (!d) continue;
    if (OnDrive) OnDrive(d->Info_Drive_Letter());
    std::string projection, report;
    const int64_t last = std::min(LastSector, d->Total_Sectors() - 1);
    TPretestAnswer a;
    a.Found = last > 0 && EntropyDifferenceAnalysis(i, 16, 1024, 0, last, Threshold,
                                                    [this](const std::string& t) { return Progress(t); }, true,
                                                    projection, report, &a.BlockSize, &a.Start);
    if (a.Found) ProjectionResults[static_cast<size_t>(i - 1)] = a;
    if (StopRequested) {
      StopRequested = false;
      Log_Html_Line("<font color=\"clRed\">***User canceled***</font>");
      return false;
    }
    Log_Html_Line(Format("Drive %d: %s", i, projection.empty() ? std::string("no projection") : projection));
  }
  Merge_Legacy_Results(LastSector);
  return true;
}

void TChkorderWizard::Merge_Legacy_Results(int64_t LastSector) {
  // Without any projection the data start is still where the file system or partition table
  // opens: RAID software keeps its metadata in front of it.
  std::vector<int64_t> starts, sizes;
  bool note128 = false;
  for (const TPretestAnswer& e : ProjectionResults) {
    if (!e.Found) continue;
    const int64_t b = e.BlockSize, s = e.Start;
    if (std::find(sizes.begin(), sizes.end(), b) == sizes.end()) sizes.push_back(b);
    if (std::find(starts.begin(), starts.end(), s) == starts.end()) starts.push_back(s);
    if (s == 0 && b <= 128) note128 = true;
  }
  // The entropy steps it measures lie at the borders of the true block size, but also at those
  // of the file system's own allocation units and of files: its answer can be a multiple or a
  // fraction of the true size, even when every member gives the same one. It never removes a
  // size from the search; a size it names that the list lacks is added.
  Take_Page_Edits();
  for (int64_t b : sizes)
    if (b > 0 && b <= INT32_MAX && std::find(Plan.BlockSizes.begin(), Plan.BlockSizes.end(), b) == Plan.BlockSizes.end())
      Plan.BlockSizes.push_back(static_cast<int32_t>(b));
  if (!sizes.empty())
    Log_Html_Line(Format("The entropy-difference analysis answered block size %s; every block size stays in the search "
                         "(its answer can be a multiple or a fraction of the true size).",
                         Join(sizes)));
  if (note128 && std::find(starts.begin(), starts.end(), 128) == starts.end() && Any_Boot_Signature_At(128))
    starts.push_back(128);
  (void)LastSector;  // RAID software puts its data further in than the analysis looks
  const int64_t found = Find_Data_Start(0, 8, kDataStartScan);
  if (found >= 0) {
    Log_Html_Line(Format("<font color=\"clGreen\">The data begins at sector %d (a file system or partition table opens there)</font>",
                         found));
    starts = {found};
  }
  if (!starts.empty()) {
    Plan.Starts = starts;
    Show_Plan();
  }
}

// ---- The search and its result ----------------------------------------------------------------

bool TChkorderWizard::Run_Search() {
  UserPicked = false;
  Last = {};
  Verdict.clear();
  Take_Page_Edits();
  const bool completed = search_.Run_Order(Main_Names(), Plan);
  if (search_.OrderResultList)
    Last = Recommend(*search_.OrderResultList, [this](const TOrderResultItem& it) { return Evidence(it); });
  bool unbuilt = false;
  if (Last.Significant) {
    Check_Start_Evidence();
    // A stopped run recommends nothing (below) and says why; the layouts it does not rebuild are
    // read only for a recommendation that would stand.
    if (completed && Last.Significant && Last.ByPlacement) unbuilt = Check_Unbuilt_Layouts();
  } else if (search_.OrderResultList && !Contradiction_Note(*search_.OrderResultList).empty()) {
    Log_Html_Line(Contradiction_Note(*search_.OrderResultList));
  }
  if (!Last.Significant && Last.ByPlacement && !unbuilt) Explain_Placement();
  if (!completed && Last.Significant) {
    // Candidates not tried may score better: a stopped run recommends nothing.
    Last.Significant = false;
    for (int i = 0; i < search_.OrderResultList->Count(); ++i)
      search_.OrderResultList->GetItem(i)->Selected = false, search_.OrderResultList->GetItem(i)->Rank = 0;
    Verdict_Line("<font color=\"clRed\">The search was stopped before every candidate was tried.</font>");
  }
  Show_Recommendation();
  return completed;
}

void TChkorderWizard::Take_Back_Recommendation() {
  TOrderResultList& l = *search_.OrderResultList;
  Last.Significant = false;
  Last.Rivals.clear();
  for (int i = 0; i < l.Count(); ++i) l.GetItem(i)->Selected = false, l.GetItem(i)->Rank = 0;
}

void TChkorderWizard::Check_Start_Evidence() {
  TOrderResultList& l = *search_.OrderResultList;
  auto level = [](const TOrderResultItem& it) { return it.CLevel + it.FsLevel; };
  const TOrderResultItem& best = *l.GetItem(Last.Index);
  if (best.FsFailed > 0) {
    // Its own file system names places where this layout does not put its structures: the
    // layout is not the array's (or the array's layout is one the search does not have).
    Take_Back_Recommendation();
    Verdict_Line(Format("<font color=\"clRed\">Entry #%d scores best, but on the array it gives, %d structure%s of its "
                         "file system %s not where the file system says: these parameters do not rebuild the array. Its "
                         "layout may be one the search does not try (such as parity kept on one member, or a "
                         "rotation other than the three offered).</font>",
                         Last.Index + 1, best.FsFailed, best.FsFailed == 1 ? "" : "s", best.FsFailed == 1 ? "is" : "are"));
    return;
  }
  if (level(best) > 0) return;
  bool any = false;
  for (int i = 0; i < l.Count() && !any; ++i) any = level(*l.GetItem(i)) > 0;
  if (!any) {
    // The candidates kept are those that score best; others whose arrays open the file system
    // may have been dropped. The array begins with what a member holds at its start sector: a
    // best whose array does not is no answer, however it scores.
    const int opener = Member_Opening_At(best.StartSector);
    if (opener > 0 && Opens_At_Array_Start(best) == false) {
      Take_Back_Recommendation();
      Verdict_Line(Format("<font color=\"clRed\">Entry #%d scores best, but the array it gives opens no file system or "
                          "partition table at its first sector, while member %s opens one at sector %d: no candidate "
                          "kept begins with it. Its layout may be one the search does not try (such as parity kept on "
                          "one member, or a rotation other than the three offered).</font>",
                          Last.Index + 1, Short_Name(opener), best.StartSector));
      return;
    }
    Verdict_Line("No candidate's array opens a file system or partition table where it begins: the recommendation "
                  "rests on its score alone, and a start sector a whole rotation cycle away would score the same.");
    return;
  }
  // Starts a whole rotation cycle apart score alike; only the structures at the array's first
  // sector tell them apart, and here they are somewhere else.
  Take_Back_Recommendation();
  Verdict_Line(Format("<font color=\"clRed\">Entry #%d scores best, but the array it gives opens no file system or "
                       "partition table at its first sector while other candidates' arrays do: its start sector %d is "
                       "not confirmed.</font>",
                       Last.Index + 1, best.StartSector));
}

std::optional<bool> TChkorderWizard::Opens_At_Array_Start(const TOrderResultItem& It) const {
  const TLaidOutArray a = Laid_Out(It);
  const std::vector<std::string> names = Main_Names();
  const bool rebuild = Missing_Member_Rebuilt();
  // Array sector x, read where It's layout puts it.
  auto read = [&](int64_t x, uint8_t* Out) {
    TRaidPlace p;
    if (!a.Geometry.Locate(x, p) || p.Member < 0 || p.Member >= static_cast<int32_t>(a.Order.size())) return false;
    const auto at = std::find(names.begin(), names.end(), a.Order[static_cast<size_t>(p.Member)]);
    int64_t s = 0;
    if (at == names.end() || __builtin_add_overflow(p.MemberSector, It.StartSector, &s)) return false;
    const int pos = static_cast<int>(at - names.begin()) + 1;
    return Present(pos) ? Member_Sector(pos, s, Out) : rebuild && Rebuilt_Sector(s, Out);
  };
  uint8_t at0[kRaidSectorSize], at2[kRaidSectorSize];
  if (!read(0, at0) || !read(2, at2)) return std::nullopt;
  return Opens_File_System(at0, at2);
}

int TChkorderWizard::Member_Opening_At(int64_t Sector) {
  uint8_t at0[kRaidSectorSize], at2[kRaidSectorSize];
  if (Sector < 0 || Sector > INT64_MAX - 2) return 0;
  for (int i = 1; i <= CurNoDrives; ++i)
    if (Member_Sector(i, Sector, at0) && Member_Sector(i, Sector + 2, at2) && Opens_File_System(at0, at2)) return i;
  return 0;
}

bool TChkorderWizard::Check_Unbuilt_Layouts() {
  const TOrderResultItem& best = *search_.OrderResultList->GetItem(Last.Index);
  const std::optional<TUnbuiltRival> r = Unbuilt_Rival(
      best, Plan.BlockSizes, [this](const TLaidOutArray& A) { return search_.Placement_Of(A); }, Wizard_Block_Sizes());
  if (!r) return false;
  Take_Back_Recommendation();
  std::string order;
  for (const std::string& name : r->Array.Order) order += (order.empty() ? "" : ", ") + name;
  Verdict_Line(Format("<font color=\"clRed\">Entry #%d finds its file system's structures in place, but the evidence fits a "
                      "%s layout %s; this program does not rebuild that layout. With %s, start sector %d and the "
                      "members in the order %s, it finds %d of %d structures in place, none out of place; where the "
                      "two layouts read a structure from different places, entry #%d finds %d in place and that "
                      "layout %d.</font>",
                      Last.Index + 1, Layout_Name(r->Array.Geometry.Layout),
                      r->RivalOnly > r->BestOnly ? "better" : "equally", Block_Size_Item(r->Array.Geometry.BlockSize),
                      r->Array.Geometry.Start, order, r->Placement.Found, r->Placement.Expected, Last.Index + 1,
                      r->BestOnly, r->RivalOnly));
  return true;
}

void TChkorderWizard::Explain_Placement() {
  const TOrderResultItem& best = *search_.OrderResultList->GetItem(Last.Index);
  const TPlacementEvidence e = Placement_Evidence(best);
  if (!e.Consistent) {
    Verdict_Line("<font color=\"clRed\">No candidate's array holds its file system: on none of them are most of the "
                 "structures the file system names in place, beyond the array's first row and on every member, with none "
                 "out of place. Its layout may be one the search does not try (such as parity kept on one member, or a "
                 "rotation other than the three offered).</font>");
    return;
  }
  std::string list;
  for (size_t k = 0; k < Last.Rivals.size() && k < 5; ++k) list += (k ? ", #" : "#") + std::to_string(Last.Rivals[k] + 1);
  if (Last.Rivals.size() > 5) list += ", ...";
  if (!e.Holds) {
    Verdict_Line(Format("<font color=\"clRed\">Entry #%d scores best of the candidates whose file system's structures "
                        "agree with their layout, but entries %s score within the noise of it, and the structures found "
                        "in place do not tell them apart.</font>",
                        Last.Index + 1, list));
    return;
  }
  Verdict_Line(Format("<font color=\"clRed\">Entry #%d holds its file system, but its structures found in place do not "
                      "tell it from entries %s: too few of them lie where those read another member or offset. The "
                      "array's layout may also be one the search does not try (such as parity kept on one member, or "
                      "a rotation other than the three offered).</font>",
                      Last.Index + 1, list));
}

void TChkorderWizard::Show_Recommendation() {
  const int rows_per = std::max(CurNoDrives, 0) + 1;
  if (Last.Significant) {
    ui_.Set_Status_Alert(false, "");
    ui_.Set_Active_Row(rows_per * Last.Index);
    ui_.Set_Top_Row(rows_per * Last.Index);
    ui_.Set_Text("Label7", "RECOMMENDATION: Choose entry #" + std::to_string(Last.Index + 1));
    ui_.Redraw("Label7");
    return;
  }
  std::string hint = "Click for more information";
  std::vector<int> named;
  if (Last.Index >= 0) named.push_back(Last.Index);
  if (Last.Index >= 0 && Last.ByPlacement) {
    named.insert(named.end(), Last.Rivals.begin(), Last.Rivals.begin() + std::min<size_t>(Last.Rivals.size(), 5));
  } else if (Last.Index >= 0 && !Last.Rivals.empty()) {
    std::string list = "#" + std::to_string(Last.Index + 1);
    for (size_t k = 0; k < Last.Rivals.size() && k < 5; ++k) list += ", #" + std::to_string(Last.Rivals[k] + 1);
    if (Last.Rivals.size() > 5) list += ", ...";
    hint = "Entries " + list + " score within the noise of each other";
    Verdict_Line("<font color=\"clRed\">No candidate stands out: entries " + list +
                 " score within the noise of each other.</font>");
    named.insert(named.end(), Last.Rivals.begin(), Last.Rivals.begin() + std::min<size_t>(Last.Rivals.size(), 5));
  } else if (Last.Index < 0) {
    Verdict_Line("<font color=\"clRed\">No candidate was scored.</font>");
  }
  // The table opens on the first of the candidates the verdict names, not where the search's
  // last kept candidate left it.
  if (!named.empty()) ui_.Set_Top_Row(rows_per * *std::min_element(named.begin(), named.end()));
  const TOrderResultList* l = search_.OrderResultList.get();
  for (int i : named) {
    if (!l || i >= l->Count()) continue;
    const TOrderResultItem& it = *l->GetItem(i);
    std::string order;
    for (const auto& s : it.SL) order += (order.empty() ? "" : ", ") + s;
    Verdict_Line(Format("#%d: %s, %s, %s, score %5.2f, OS: %d, FS: %d of %d in place, %d out of place, %s", i + 1,
                        it.Info_BlockSize(), it.Info_StartSector(), it.Info_Rotation(), it.Get_Entropy(), it.CLevel,
                        it.FsLevel, it.FsExpected, it.FsFailed, order));
  }
  ui_.Set_Status_Alert(true, hint);
  ui_.Set_Text("Label7", "***THIS RESULT IS NOT SIGNIFICANT!*** (Click for more...)");
  ui_.Redraw("Label7");
}

void TChkorderWizard::Verdict_Line(const std::string& Text) {
  Log_Html_Line(Text);
  Verdict.push_back(Text);
}

std::string TChkorderWizard::Verdict_Html() const {
  std::string out;
  for (const std::string& l : Verdict) out += l + "<br>";
  return Html_Colors(out);
}

int32_t TChkorderWizard::Evidence(const TOrderResultItem& Item) const {
  // A candidate that puts a member's parity where the member's own entropy curve shows it is
  // consistent with the pre-test; one that does not contradicts it.
  if (CurRaidType != kRaidType5 || ParityRows.empty() || Item.BlockSize != ParityBlockSize) return 0;
  const int32_t n = static_cast<int32_t>(Item.SL.size());
  for (const auto& [name, row] : ParityRows) {
    const auto at = std::find(Item.SL.begin(), Item.SL.end(), name);
    if (name.empty() || at == Item.SL.end()) continue;
    if (Parity_Position(n, Item.BlockSize, Item.ParityRotation, row) != static_cast<int32_t>(at - Item.SL.begin()))
      return 0;
  }
  return 1;
}

void TChkorderWizard::Select(int Index) {
  TOrderResultList* l = search_.OrderResultList.get();
  if (!l || Index < 0 || Index >= l->Count()) return;
  for (int i = 0; i < l->Count(); ++i) l->GetItem(i)->Selected = i == Index;
  UserPicked = true;
}

bool TChkorderWizard::Finish() { return search_.Finish_Selected(); }

}  // namespace rq
