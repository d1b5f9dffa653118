// The parameter wizard's logic: the pre-tests' consensus and merge, the parameter page, the
// recommendation across every start sector, and whole runs on arrays cut from a real file system
// with RAID metadata in front of the data and the members given in a shuffled order.
#include "analysis/u_chkorder_wizard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/process_bindings.h"
#include "analysis/process_entropy.h"
#include "analysis/u_chkorder_evidence.h"
#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "foundation/format.h"
#include "support/fake_chkorder_controls.h"
#include "support/fake_clock.h"
#include "support/fake_raid_controls.h"
#include "support/fake_sysfs.h"
#include "support/members_on_files.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"

namespace rq {
namespace {

namespace fs = std::filesystem;
using test::Fixtures;
using test::Run_Quietly;

TEST(WizardLogic, WindowLengthTable) {
  struct Case {
    int n;
    int64_t count, length;
  } cases[] = {
      {4, 3000000, 1720320},  // 8192, 24576, 122880, 860160, 1720320
      {3, 3000000, 1720320},  // 6144, 30720, 215040, 430080, 860160, 1720320
      {4, 8192, 8192},        // the first length stays even when it is not below the count
      {3, 30721, 30720},
      {3, 30720, 6144},       // the product must stay below the count
      {16, 100, 32768},
  };
  for (const Case& c : cases) EXPECT_EQ(Pretest_Window_Length(c.n, c.count), c.length) << c.n << " " << c.count;
}

TEST(WizardLogic, LogColoursAreRealColours) {
  EXPECT_EQ(Html_Colors("<font color=\"clGreen\">a</font><font color=\"clRed\">b</font> clRed"),
            "<font color=\"#008000\">a</font><font color=\"#FF0000\">b</font> clRed");
}

TEST(WizardLogic, BootSectorsAndTheExtPrimarySuperblock) {
  uint8_t s[512] = {};
  EXPECT_FALSE(Is_Boot_Sector(s));
  std::memcpy(s, "XFSB", 4);
  EXPECT_TRUE(Is_Boot_Sector(s));
  std::memset(s, 0, 512);
  s[510] = 0x55, s[511] = 0xAA;
  EXPECT_FALSE(Is_Boot_Sector(s));  // an empty partition table opens nothing
  s[446 + 4] = 0x83;
  EXPECT_TRUE(Is_Boot_Sector(s));
  s[446] = 0x12;  // a boot indicator that is neither 0 nor 0x80
  EXPECT_FALSE(Is_Boot_Sector(s));
  std::memcpy(s + 3, "NTFS    ", 8);
  EXPECT_TRUE(Is_Boot_Sector(s));
  uint8_t e[512] = {};
  e[56] = 0x53, e[57] = 0xEF, e[58] = 1;
  EXPECT_TRUE(Is_Ext_Primary_Superblock(e));
  e[90] = 3;  // a backup in block group 3
  EXPECT_FALSE(Is_Ext_Primary_Superblock(e));
}

// ---- Recommendation ---------------------------------------------------------------------------

struct Cand {
  int64_t start;
  int32_t block;
  double score;
  int32_t clevel;
};

std::unique_ptr<TOrderResultList> List_Of(const std::vector<Cand>& cs) {
  auto l = std::make_unique<TOrderResultList>();
  for (const Cand& c : cs) {
    auto it = std::make_unique<TOrderResultItem>();
    it->StartSector = c.start;
    it->BlockSize = c.block;
    it->Add_Entropy(c.score);
    it->CLevel = c.clevel;
    it->Selected = true;  // stale flags of a per-start judgement
    it->Rank = 1;
    l->AddSpecial(std::move(it));
  }
  return l;
}

TEST(WizardLogic, RecommendationAcrossStartSectorsAndBlockSizes) {
  struct Case {
    const char* what;
    std::vector<Cand> cands;
    bool significant;
    int index;
    std::vector<int> rivals;
  } cases[] = {
      {"clear winner in the second start sector", {{0, 64, 0.50, 0}, {0, 64, 0.55, 0}, {2048, 64, 0.20, 0}, {2048, 64, 0.60, 0}},
       true, 2, {}},
      {"best of two start sectors within the noise", {{0, 64, 0.30, 0}, {0, 64, 0.90, 0}, {384, 64, 0.32, 0}},
       false, 0, {2}},
      {"block sizes within the noise", {{0, 64, 0.30, 0}, {0, 128, 0.33, 0}, {0, 32, 0.90, 0}}, false, 0, {1}},
      {"partition check decides within the noise", {{0, 64, 0.30, 0}, {128, 64, 0.33, 10}, {0, 64, 0.90, 0}},
       true, 1, {}},
      {"structures clearly in place beat a better score", {{0, 64, 0.20, 0}, {128, 64, 0.60, 10}}, true, 1, {}},
      {"the same structures: the score decides", {{0, 64, 0.20, 10}, {128, 64, 0.60, 10}}, true, 0, {}},
      {"structures ahead by one only: the score decides", {{0, 64, 0.20, 9}, {128, 64, 0.60, 10}}, true, 0, {}},
      {"a lone candidate", {{0, 64, 0.70, 0}}, true, 0, {}},
  };
  for (const Case& c : cases) {
    auto l = List_Of(c.cands);
    const TRecommendation r = Recommend(*l);
    EXPECT_EQ(r.Significant, c.significant) << c.what;
    EXPECT_EQ(r.Index, c.index) << c.what;
    EXPECT_EQ(r.Rivals, c.rivals) << c.what;
    for (int i = 0; i < l->Count(); ++i) {
      const bool chosen = c.significant && i == c.index;
      EXPECT_EQ(l->GetItem(i)->Selected, chosen) << c.what << " " << i;
      EXPECT_EQ(l->GetItem(i)->Rank, chosen ? 1 : 0) << c.what << " " << i;
    }
  }
  TOrderResultList empty;
  EXPECT_EQ(Recommend(empty).Index, -1);
}

// Candidates of a RAID-5 of three members a, b, c with blocks of 64 sectors (rows of 128 array
// sectors), scored on the file system their array opens: Found of the Expected structures its
// file system names in place at Places, Failed with something else where they belong.
struct Placed {
  TRotation rot;
  std::vector<std::string> order;
  double score;
  int32_t found, expected, failed;
  std::vector<int64_t> places;
};

// Count places Step array sectors apart from From. A step of 100 falls on every member over the
// rows; a step of 128 (a row) always on a row's first data block, which the forward rotation never
// puts on the last member.
std::vector<int64_t> Every(int64_t From, int64_t Step, int Count) {
  std::vector<int64_t> out;
  for (int k = 0; k < Count; ++k) out.push_back(From + Step * k);
  return out;
}

// The structures a candidate's file system names decide when some array opens one: a candidate is
// recommended on them only when most of them are in place, none out of place, over more than the
// first row and on every member, and more of them than any rival within the noise of its score
// finds lie where that rival reads another member or offset. Structures that agree with a layout
// but are too few, or too close together, to tell it from others leave the decision to the score;
// a candidate with only a few of them in place is never recommended.
TEST(WizardLogic, RecommendationFromStructuresInPlace) {
  const std::vector<std::string> abc = {"a", "b", "c"}, bca = {"b", "c", "a"};
  struct Case {
    const char* what;
    std::vector<Placed> cands;
    bool significant;
    int index;
  } cases[] = {
      {"four structures of the dozens its file system names, none out of place",
       {{rot_forward, abc, 0.0785, 4, 40, 0, Every(0, 100, 4)},
        {rot_backward, abc, 0.0799, 11, 30, 4, Every(0, 100, 11)},
        {rot_forward, bca, 0.0806, 0, 0, 0, {}}},
       false, 0},
      {"most structures in place, over every member and row: held",
       {{rot_forward, abc, 0.30, 30, 34, 0, Every(0, 100, 30)}, {rot_backward, abc, 0.20, 6, 30, 3, Every(0, 100, 6)}},
       true, 0},
      {"all of them in place, but in the first row only, as for a rival within the noise",
       {{rot_forward, abc, 0.30, 12, 12, 0, Every(0, 10, 12)}, {rot_backward, abc, 0.31, 12, 12, 0, Every(0, 10, 12)}},
       false, 0},
      {"all of them in place, but none on one member, as for a rival within the noise",
       {{rot_forward, abc, 0.30, 12, 12, 0, Every(0, 128, 12)}, {rot_forward, bca, 0.31, 12, 12, 0, Every(0, 128, 12)}},
       false, 0},
      {"all of them in place on too few members to tell the layouts apart: the score clearly does",
       {{rot_forward, abc, 0.20, 12, 12, 0, Every(0, 128, 12)}, {rot_forward, bca, 0.31, 12, 12, 0, Every(0, 128, 12)}},
       true, 0},
      {"a rival holds as many of its own where the best reads elsewhere",
       {{rot_forward, abc, 0.30, 20, 24, 0, Every(0, 100, 20)},
        {rot_backward, bca, 0.31, 19, 24, 0, Every(5000, 100, 19)}},
       false, 0},
      {"a rival holds as many of its own but scores clearly worse: the score tells them apart",
       {{rot_forward, abc, 0.30, 20, 24, 0, Every(0, 100, 20)},
        {rot_backward, bca, 0.50, 20, 24, 0, Every(5000, 100, 20)}},
       true, 0},
      {"several hold all of theirs alike, the one ranked first by level scores no better: the best score decides",
       {{rot_forward, abc, 0.09, 15, 15, 0, Every(0, 100, 15)},
        {rot_backward, bca, 0.04, 15, 15, 0, Every(0, 100, 15)},
        {rot_backward, abc, 0.07, 15, 15, 0, Every(0, 100, 15)}},
       true, 1},
      {"several hold all of theirs alike and the best two score alike: no answer",
       {{rot_forward, abc, 0.09, 15, 15, 0, Every(0, 100, 15)},
        {rot_backward, bca, 0.04, 15, 15, 0, Every(0, 100, 15)},
        {rot_backward, abc, 0.045, 15, 15, 0, Every(0, 100, 15)}},
       false, 1},
      {"a rival finds a few of its own where the best reads elsewhere: the margin holds",
       {{rot_forward, abc, 0.30, 20, 24, 0, Every(0, 100, 20)},
        {rot_backward, bca, 0.20, 5, 24, 0, Every(5000, 100, 5)}},
       true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOrderResultList l;
    for (const Placed& p : c.cands) {
      auto it = std::make_unique<TOrderResultItem>();
      it->BlockSize = 64;
      it->ParityRotation = p.rot;
      it->SL = p.order;
      it->Add_Entropy(p.score);
      it->FsLevel = p.found, it->FsExpected = p.expected, it->FsFailed = p.failed, it->FsPlaces = p.places;
      l.AddSpecial(std::move(it));
    }
    const TRecommendation r = Recommend(l);
    EXPECT_TRUE(r.ByPlacement);
    EXPECT_EQ(r.Significant, c.significant);
    EXPECT_EQ(r.Index, c.index);
    for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(l.GetItem(i)->Selected, c.significant && i == c.index) << i;
  }
}

// An array of a given layout whose file system names structures at some array sectors and holds
// zeros everywhere else: the placement check of any layout over its members, worked out by hand.
// A structure read from its own place is found; read from another structure's place, out of place;
// read from zeros, only expected.
struct SparseArray {
  TLaidOutArray truth;
  std::vector<int64_t> structures;
  static bool Place(const TLaidOutArray& A, int64_t s, std::pair<std::string, int64_t>& Out) {
    TRaidPlace p;
    if (!A.Geometry.Locate(s, p)) return false;
    Out = {A.Order[static_cast<size_t>(p.Member)], A.Geometry.Start + p.MemberSector};
    return true;
  }
  TFsPlacement operator()(const TLaidOutArray& A) const {
    std::set<std::pair<std::string, int64_t>> held;
    for (int64_t s : structures)
      if (std::pair<std::string, int64_t> t; Place(truth, s, t)) held.insert(t);
    TFsPlacement out;
    for (int64_t s : structures) {
      std::pair<std::string, int64_t> t, a;
      if (!Place(truth, s, t) || !Place(A, s, a)) continue;
      ++out.Expected;
      if (a == t) {
        ++out.Found;
        out.Places.push_back(s);
      } else if (held.count(a)) {
        ++out.Failed;
      }
    }
    return out;
  }
  // A candidate of the search: the model's rotation Rot at block Block over Order, counted here.
  TOrderResultItem Candidate(TRotation Rot, int32_t Block, const std::vector<std::string>& Order) const {
    TOrderResultItem it;
    it.RaidType = kRaidType5, it.BlockSize = Block, it.ParityRotation = Rot, it.SL = Order;
    it.StartSector = truth.Geometry.Start;
    const TFsPlacement p = (*this)(Laid_Out(it));
    it.FsLevel = p.Found, it.FsExpected = p.Expected, it.FsFailed = p.Failed, it.FsPlaces = p.Places;
    return it;
  }
};

// A recommendation's structures are weighed against the layouts the program does not rebuild, each
// with the member order that reads the recommendation's structures where it reads them. A rival
// that reads more of them in place, none out of place, is named; where the best reads clearly more
// of its own where a rival reads other places, no rival stands. An array without parity has none.
TEST(WizardLogic, LayoutsTheProgramDoesNotRebuildAreWeighedAgainstTheBest) {
  const std::vector<std::string> abcd = {"a", "b", "c", "d"};
  auto geometry = [](TParityLayout l, int32_t b) {
    TRaidGeometry g;
    g.Level = TGeometryLevel::Parity, g.Members = 4, g.BlockSize = b, g.Layout = l, g.Start = 2048;
    return g;
  };
  // Structures every 37 sectors over 15 rows of 48: on every member, in rows where the layouts differ.
  const std::vector<int64_t> spread = Every(0, 37, 20);
  {
    SCOPED_TRACE("right-symmetric array, a left-asymmetric pick that reads its first row alike");
    const SparseArray truth{{geometry(TParityLayout::ForwardDynamic, 16), {"d", "a", "b", "c"}}, spread};
    const TOrderResultItem best = truth.Candidate(rot_backward, 16, abcd);
    ASSERT_GT(best.FsLevel, 0);
    ASSERT_LT(best.FsLevel, 20);
    std::vector<TLaidOutArray> asked;
    const auto r = Unbuilt_Rival(best, {16, 32}, [&](const TLaidOutArray& A) {
      asked.push_back(A);
      return truth(A);
    });
    ASSERT_TRUE(r);
    // Right-symmetric at the best's block size in the order the votes give and at the other in
    // every order of the four members; parity kept on the first or the last member at both in
    // every order.
    EXPECT_EQ(asked.size(), 1u + 24u + 2u * 2u * 24u);
    EXPECT_EQ(r->Array.Geometry, truth.truth.Geometry);
    EXPECT_EQ(r->Array.Order, truth.truth.Order);
    EXPECT_EQ(r->Placement.Found, 20);
    EXPECT_EQ(r->BestOnly, 0);
    EXPECT_EQ(r->RivalOnly, 20 - best.FsLevel);
    EXPECT_EQ(Layout_Name(r->Array.Geometry.Layout), "right-symmetric");
  }
  for (const auto& [what, structures] :
       {std::pair<const char*, std::vector<int64_t>>{"structures spread over the rows", spread},
        {"structures in the first row alone", Every(0, 5, 9)}}) {
    SCOPED_TRACE(std::string("left-asymmetric array, the true pick, ") + what);
    const SparseArray truth{{geometry(TParityLayout::Backward, 16), abcd}, structures};
    const TOrderResultItem best = truth.Candidate(rot_backward, 16, abcd);
    ASSERT_EQ(best.FsLevel, static_cast<int32_t>(structures.size()));
    const auto r = Unbuilt_Rival(best, {16, 32}, truth);
    // A parity-last array reads the first row as the left-asymmetric one does.
    EXPECT_EQ(r.has_value(), structures.size() == 9) << (r ? Layout_Name(r->Array.Geometry.Layout) : "");
  }
  {
    // Parity kept on one member rotates nothing: the search may have tried only a fraction of its
    // block size, and a structure read from its parity member's copy misleads the member votes.
    SCOPED_TRACE("parity-last array at twice the block size the search tried");
    const SparseArray truth{{geometry(TParityLayout::ParityLast, 32), {"c", "a", "d", "b"}}, spread};
    const TOrderResultItem best = truth.Candidate(rot_backward, 16, abcd);
    ASSERT_GT(best.FsLevel, 0);
    std::vector<TLaidOutArray> asked;
    const auto r = Unbuilt_Rival(
        best, {16},
        [&](const TLaidOutArray& A) {
          asked.push_back(A);
          return truth(A);
        },
        {16, 32, 64});
    ASSERT_TRUE(r);
    EXPECT_TRUE(Parity_Kept_On_One(r->Array.Geometry.Layout)) << Layout_Name(r->Array.Geometry.Layout);
    EXPECT_EQ(r->Array.Geometry.BlockSize, 32);
    EXPECT_EQ(r->Placement.Found, 20);
    for (const TLaidOutArray& a : asked) {
      if (!Parity_Kept_On_One(a.Geometry.Layout)) {
        EXPECT_EQ(a.Geometry.BlockSize, 16);
      }
    }
    // The block sizes the search tried alone: nothing reads the array as its own layout does.
    const auto only_tried = Unbuilt_Rival(best, {16}, truth);
    EXPECT_TRUE(!only_tried || only_tried->Placement.Found < 20);
  }
  {
    SCOPED_TRACE("an array without parity");
    const SparseArray truth{{geometry(TParityLayout::ForwardDynamic, 16), abcd}, spread};
    TOrderResultItem best = truth.Candidate(rot_forward, 16, abcd);
    best.RaidType = kRaidType0;
    int calls = 0;
    EXPECT_FALSE(Unbuilt_Rival(best, {16}, [&](const TLaidOutArray& A) { return ++calls, truth(A); }));
    EXPECT_EQ(calls, 0);
  }
}

// ---- Members on files -------------------------------------------------------------------------

// Pre-test answers as the pre-test results show them: "P,B,min,max,jump,drop" for the FFT
// pre-test, "bs,start" for the entropy-difference one, "" for none.
std::vector<TPretestAnswer> Answers(const std::vector<std::string>& Texts) {
  std::vector<TPretestAnswer> out;
  for (const std::string& t : Texts) {
    std::vector<int64_t> f;
    std::istringstream fields(t);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(std::stoll(x));
    TPretestAnswer a;
    a.Found = !f.empty();
    a.Fft = f.size() == 6;
    if (a.Fft) {
      a.Period = static_cast<int32_t>(f[0]), a.BlockSize = static_cast<int32_t>(f[1]);
      a.MinIdx = static_cast<int32_t>(f[2]), a.MaxIdx = static_cast<int32_t>(f[3]);
      a.Jump = static_cast<int32_t>(f[4]), a.Drop = static_cast<int32_t>(f[5]);
    } else if (a.Found) {
      a.BlockSize = static_cast<int32_t>(f[0]), a.Start = f[1];
    }
    EXPECT_EQ(a.Text(), t);
    out.push_back(a);
  }
  return out;
}

class Wizard : public test::MembersOnFilesTest {
 protected:
  // n member files of Sectors zero sectors each; answers their names.
  std::vector<std::string> Zero_Members(int n, int sectors, const std::string& tag = "z") {
    std::vector<std::string> names;
    for (int m = 1; m <= n; ++m) {
      names.push_back((dir_ / (tag + std::to_string(m) + ".img")).string());
      std::ofstream f(names.back(), std::ios::binary);
      const std::vector<char> zeros(static_cast<size_t>(sectors) * 512, 0);
      f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    return names;
  }
  static void Put_Mbr(const std::string& name, int64_t sector) {
    std::fstream f(name, std::ios::binary | std::ios::in | std::ios::out);
    uint8_t s[512] = {};
    s[446 + 4] = 0x07;
    s[510] = 0x55, s[511] = 0xAA;
    f.seekp(sector * 512);
    f.write(reinterpret_cast<const char*>(s), 512);
  }
  void Open(uint8_t type, const std::vector<std::string>& names) {
    CurRaidType = type;
    Set_No_Drives(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) main["Edit_Drive" + std::to_string(i + 1)].Text = names[i];
    OpenRaidMembers(main.Names());
  }
  std::vector<std::string> Main_Names() {
    std::vector<std::string> out;
    for (int i = 1; i <= CurNoDrives; ++i) out.push_back(main["Edit_Drive" + std::to_string(i)].Text);
    return out;
  }
  std::vector<int> Ticked() const {
    std::vector<int> out;
    for (const auto& [text, on] : wiz.BlockSizes)
      if (on) out.push_back(std::stoi(text));
    return out;
  }
  std::string Log_Text() const {
    std::string out;
    for (const auto& l : w.Log) out += l + "\n";
    return out;
  }

  test::ScriptedUi dlg;
  test::FakeClock clock;
  test::FakeRaidControls main;
  test::FakeChkorderControls wiz;
  TChkorderWizard w{wiz};
};

TEST_F(Wizard, BlockSizeListAndCustomSize) {
  wiz.Tick_Only({});
  w.Add_Block_Size("64");
  EXPECT_EQ(Ticked(), (std::vector<int>{64}));
  EXPECT_FALSE(w.Add_Custom_Block_Size("12"));
  EXPECT_FALSE(w.Add_Custom_Block_Size("0"));
  EXPECT_FALSE(w.Add_Custom_Block_Size("x"));
  EXPECT_EQ(dlg.Beeps(), 3);
  EXPECT_TRUE(w.Add_Custom_Block_Size("8"));
  EXPECT_EQ(wiz.BlockSizes.back(), (std::pair<std::string, bool>{"8 sectors (4 KB)", true}));
  EXPECT_EQ(wiz.BlockSizes.size(), 9u);
  EXPECT_TRUE(w.Add_Custom_Block_Size("8"));  // ticked again, not added twice
  EXPECT_EQ(wiz.BlockSizes.size(), 9u);
  CurRaidType = kRaidType5;
  EXPECT_TRUE(w.Can_Search());
  wiz.Checked = {};
  EXPECT_FALSE(w.Can_Search());  // no rotation ticked
  CurRaidType = kRaidType0;
  EXPECT_TRUE(w.Can_Search());  // RAID-0 has none to tick
  w.Tick_All_Block_Sizes(false);
  EXPECT_FALSE(w.Can_Search());
}

// The consensus and the order it writes: (answers per member) -> log, order, known-order box.
TEST_F(Wizard, FftConsensusTable) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // "P,B,min,max,jump,drop" or "" per member
    std::vector<int> order;            // expected member file numbers at positions 1..n (1-based)
    int fliptest;                      // expected box: 1 ticked, 0 unticked, -1 untouched (stays 1)
    const char* log;                   // a line the log must hold
  } cases[] = {
      {"duplicate position", {"512,128,0,0,0,128", "512,128,0,0,128,0", "512,128,0,0,256,0", "512,128,0,0,64,0"},
       {1, 2, 3, 4}, 0, "Not modifying drive order because duplicate position (0) for drive "},
      {"one member without an answer", {"384,128,0,0,256,0", "", "384,128,0,0,0,0"}, {3, 2, 1}, 1,
       "Setting position of drive '"},
      {"reversed order is written", {"384,128,0,0,256,0", "384,128,0,0,128,0", "384,128,0,0,0,0"}, {3, 2, 1}, 1,
       "Assigning Drive1 => "},
      {"inconsistent member count", {"512,128,0,0,0,0", "512,128,0,0,128,0", "512,128,0,0,256,0"}, {1, 2, 3}, -1,
       "Not modifying drive order because the number of drives is inconsistent."},
      {"two members without an answer", {"384,128,0,0,0,0", "", ""}, {1, 2, 3}, -1,
       "Not modifying drive order because position information is missing for 2 drives."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto names = Zero_Members(static_cast<int>(c.answers.size()), 64);
    Open(kRaidType5, names);
    wiz.Checked["CB_Fliptest"] = true;
    w.Log.clear();
    w.ProjectionResults = Answers(c.answers);
    int32_t p = 0, b = 0, r = -1;
    ASSERT_TRUE(w.Check_FFT_Results(p, b, r));
    EXPECT_EQ(r, 0);
    w.Apply_FFT_Result(p, b, r, 0, 3000000);
    std::vector<std::string> expected;
    for (int m : c.order) expected.push_back(names[static_cast<size_t>(m - 1)]);
    EXPECT_EQ(Main_Names(), expected);
    EXPECT_EQ(wiz.Get_Checked("CB_Fliptest"), c.fliptest != 0);
    EXPECT_NE(Log_Text().find(c.log), std::string::npos) << Log_Text();
    EXPECT_EQ(Ticked(), (std::vector<int>{b}));
    EXPECT_EQ(wiz.Texts["Edit_StartSectors"], "0");
    CloseRaidMembers();
  }
}

// The known-order box says what the next search does: a pre-test that does not write the member
// order itself leaves it unticked, whatever tick an earlier run left.
TEST_F(Wizard, EachPretestDecidesTheKnownOrderBoxAnew) {
  const auto names = Zero_Members(3, 64);
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "FFT");
    Open(legacy ? kRaidType0 : kRaidType5, names);
    wiz.Checked["CB_Fliptest"] = true;  // an earlier run found the order
    ASSERT_TRUE(legacy ? w.Legacy_Pretest(63, 2.0) : w.Fft_Pretest(0, 64));
    EXPECT_FALSE(wiz.Get_Checked("CB_Fliptest"));
    EXPECT_FALSE(w.Plan.KnownOrder);
    CloseRaidMembers();
  }
}

TEST_F(Wizard, FftConsensusCountsOutliersAndTheRelativeStart) {
  const auto names = Zero_Members(3, 64);
  Open(kRaidType5, names);
  w.ProjectionResults = Answers({"384,128,0,0,8,0", "384,128,0,0,136,0", "512,128,0,0,8,0"});
  int32_t p = 0, b = 0, r = 0;
  ASSERT_TRUE(w.Check_FFT_Results(p, b, r));
  EXPECT_EQ(p, 384);
  EXPECT_EQ(b, 128);
  EXPECT_EQ(r, 8);
  EXPECT_EQ(w.Warnings, 1);
  EXPECT_NE(Log_Text().find("Most often found Period=384, BlockSize=128"), std::string::npos);
  EXPECT_NE(Log_Text().find("Relative StartSector is 8 for all drives"), std::string::npos);
  w.ProjectionResults = Answers({"", "", ""});
  EXPECT_FALSE(w.Check_FFT_Results(p, b, r));
  EXPECT_EQ(w.Warnings, 2);
}

// The start-sector rule: the first block border at which one member opens a partition table is
// where the data begins; the same table on every member is each disk's own.
TEST_F(Wizard, StartSectorFromTheFirstPartitionTable) {
  auto names = Zero_Members(3, 400, "a");
  Put_Mbr(names[1], 128);
  Open(kRaidType5, names);
  w.Apply_FFT_Result(384, 128, 0, 0, 3000000);
  EXPECT_EQ(wiz.Texts["Edit_StartSectors"], "128");
  CloseRaidMembers();
  // The table on every member at 128: not the array's; the 128 rule still offers it.
  names = Zero_Members(3, 400, "b");
  for (size_t m = 0; m < names.size(); ++m) {
    Put_Mbr(names[m], 128);
    // Three members, not three copies of one: each holds its own data after the table.
    std::fstream f(names[m], std::ios::binary | std::ios::in | std::ios::out);
    std::vector<char> own(271 * 512);
    for (size_t i = 0; i < own.size(); ++i) own[i] = static_cast<char>(i * (m + 3) + 1);
    f.seekp(129 * 512);
    f.write(own.data(), static_cast<std::streamsize>(own.size()));
  }
  Open(kRaidType5, names);
  w.Apply_FFT_Result(384, 128, 0, 0, 3000000);
  EXPECT_EQ(wiz.Texts["Edit_StartSectors"], "0,128");
  w.Apply_FFT_Result(384, 64, 0, 0, 3000000);
  EXPECT_EQ(wiz.Texts["Edit_StartSectors"], "0");  // the 128 rule is for block size 128 only
  CloseRaidMembers();
}

// Where the array's data begins: the first member sector at which a member opens a file system
// or partition table, also when two members open different structures there.
TEST_F(Wizard, DataStartTable) {
  auto put = [](const std::string& name, int64_t sector, const std::vector<std::pair<int, std::string>>& bytes) {
    std::fstream f(name, std::ios::binary | std::ios::in | std::ios::out);
    uint8_t s[512] = {};
    for (const auto& [at, text] : bytes) std::memcpy(s + at, text.data(), text.size());
    f.seekp(sector * 512);
    f.write(reinterpret_cast<const char*>(s), 512);
  };
  const std::string sig("\x55\xAA", 2), ext("\x53\xEF\x01\x00", 4), mbr_entry("\x07", 1);
  struct Case {
    const char* what;
    uint8_t type;
    int members;
    std::function<void(const std::vector<std::string>&)> fill;
    int64_t start;
    int missing = -1;  // the member left out of the array (0-based), or none
  } cases[] = {
      {"a partition one block into the array opens on the next member", kRaidType0, 2,
       [&](const auto& n) {
         put(n[0], 2048, {{450, mbr_entry}, {510, sig}});
         put(n[1], 2048, {{54, "FAT16   "}, {510, sig}});
       },
       2048},
      {"ext's superblock on a member and on the parity behind another first sector", kRaidType5, 3,
       [&](const auto& n) {
         put(n[0], 4098, {{56, ext}});
         put(n[2], 4096, {{0, "other data"}});
         put(n[2], 4098, {{56, ext}});
       },
       4096},
      {"each disk's own table on every member is not the array's", kRaidType5, 3,
       [&](const auto& n) {
         for (const auto& m : n) put(m, 0, {{450, mbr_entry}, {510, sig}});
         put(n[1], 256, {{3, "NTFS    "}, {510, sig}});
       },
       256},
      {"ext's superblock on both members left of three: a data block and its parity", kRaidType5, 3,
       [&](const auto& n) {
         put(n[0], 2050, {{0, "some data"}, {56, ext}});
         put(n[2], 2050, {{0, "other data"}, {56, ext}});
       },
       2048, 1},
      {"each disk's own table on the members left is not the array's", kRaidType5, 3,
       [&](const auto& n) {
         for (const auto& m : n) put(m, 0, {{450, mbr_entry}, {510, sig}});
         put(n[1], 256, {{3, "NTFS    "}, {510, sig}});
       },
       256, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto names = Zero_Members(c.members, 8192, "s");
    c.fill(names);
    if (c.missing >= 0) names[static_cast<size_t>(c.missing)] = "";
    Open(c.type, names);
    EXPECT_EQ(TChkorderWizard::Find_Data_Start(0, 8, 8000), c.start);
    CloseRaidMembers();
  }
}

// A pre-test's answer narrows the search only when it is the array's rhythm and the members
// agree on it; otherwise every size stays, and the log says why. (answers per member) -> sizes.
TEST_F(Wizard, PretestAnswersThatDoNotNarrowTheSearch) {
  const std::vector<int> every = {16, 32, 64, 128, 256, 512, 1024, 2048};
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // "P,B,min,max,jump,drop" or "" per member (4 members)
    std::vector<int> ticked;
    const char* log;
  } cases[] = {
      {"every member agrees", {"4096,1024,0,0,0,0", "4096,1024,0,0,1024,0", "4096,1024,0,0,2048,0", "4096,1024,0,0,3072,0"},
       {1024}, "Applying Period=4096, BlockSize=1024"},
      {"a file system's 4 KiB rhythm: 2 members, not 4", {"16,8,0,0,0,0", "16,8,0,0,8,0", "16,8,0,0,0,0", ""}, every,
       "is not applied: it is not the rhythm of 4 members"},
      {"one member alone", {"", "2048,512,0,0,0,0", "", ""}, every, "too few members agree"},
      {"two members against two", {"512,128,0,0,0,0", "512,128,0,0,128,0", "1024,256,0,0,0,0", "1024,256,0,0,256,0"},
       every, "too few members agree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto names = Zero_Members(4, 64, "p");
    Open(kRaidType5, names);
    wiz = test::FakeChkorderControls();
    w.Log.clear();
    w.ProjectionResults = Answers(c.answers);
    w.Apply_FFT_Answers(0, 3000000);
    EXPECT_EQ(Ticked(), c.ticked);
    EXPECT_NE(Log_Text().find(c.log), std::string::npos) << Log_Text();
    CloseRaidMembers();
  }
}

// The entropy-difference analysis can answer a multiple or a fraction of the true size (16 on
// both members of an array of 1024-sector blocks): it removes no size, adds one the list lacks,
// and its starts come in the order the members gave them.
TEST_F(Wizard, LegacyMergeKeepsEverySizeAndStartsInOrder) {
  const auto names = Zero_Members(4, 64);
  Open(kRaidType0, names);
  w.ProjectionResults = Answers({"16,0", "16,0", "8,128", "16,28"});
  w.Merge_Legacy_Results(100000);
  EXPECT_EQ(Ticked(), (std::vector<int>{16, 32, 64, 128, 256, 512, 1024, 2048, 8}));
  EXPECT_EQ(wiz.Texts["Edit_StartSectors"], "0,128,28");
  EXPECT_NE(Log_Text().find("answered block size 16,8; every block size stays in the search"), std::string::npos)
      << Log_Text();
  wiz.Tick_Only({16, 32, 64, 128, 256, 512});
  w.ProjectionResults = Answers({"", "", "", ""});
  w.Merge_Legacy_Results(100000);  // nothing projected: the page stays as it was
  EXPECT_EQ(Ticked(), (std::vector<int>{16, 32, 64, 128, 256, 512}));
}

// ---- Whole runs -------------------------------------------------------------------------------

class WizardRun : public Wizard {
 protected:
  // The file-system image the arrays are cut from, made from the content seed `seed`.
  void Make_Image(int seed) {
    image_ = (dir_ / ("ext4_" + std::to_string(seed) + ".img")).string();
    ok_ = std::filesystem::exists(image_) || test::Make_Fs_Image(image_, 16, "ext4", true, seed);
  }
  // Cuts the image with metadata before data start 2048 and opens the members in a shuffled
  // order; answers the members in their true order (the missing one named too).
  std::vector<std::string> Cut(int level, int n, int block, const std::string& rotation, int missing,
                               const std::vector<int>& shuffle) {
    const std::string prefix =
        (dir_ / (fs::path(image_).stem().string() + rotation + std::to_string(level) + "_")).string();
    test::StripeArgs a{image_, prefix, level, n, block, 2048, rotation, missing};
    EXPECT_EQ(Run_Quietly(test::Stripe_Command(a) + " --metadata"), 0);
    std::vector<std::string> truth;
    for (int m = 1; m <= n; ++m) truth.push_back(prefix + std::to_string(m) + ".img");
    std::vector<std::string> given;
    for (int m : shuffle) given.push_back(m == missing ? "" : truth[static_cast<size_t>(m - 1)]);
    Open(static_cast<uint8_t>(level == 5 ? kRaidType5 : kRaidType0), given);
    if (missing) truth[static_cast<size_t>(missing - 1)] = "";
    return truth;
  }
  // The array as the main window now describes it is the original image, byte for byte.
  void Expect_Image_Rebuilt() {
    std::ifstream f(image_, std::ios::binary);
    std::vector<uint8_t> want(512);
    int64_t s = 0, wrong = 0;
    for (; f.read(reinterpret_cast<char*>(want.data()), 512); ++s) {
      const uint8_t* got = ReadRaidSector(s, false);
      if (!got || std::memcmp(got, want.data(), 512) != 0) ++wrong;
    }
    EXPECT_GT(s, 0);
    EXPECT_EQ(wrong, 0) << "of " << s << " sectors";
  }
  void Run_Managed(bool legacy) {
    if (legacy)
      ASSERT_TRUE(w.Legacy_Pretest(100000, 2.0));
    else
      ASSERT_TRUE(w.Fft_Pretest(0, 3000000));
    ASSERT_TRUE(w.Run_Search());
  }
  std::string Ranked() {
    std::string out;
    const TOrderResultList& l = *w.Search().OrderResultList;
    for (int i = 0; i < l.Count(); ++i) {
      const TOrderResultItem& it = *l.GetItem(i);
      out += Format("#%d b=%d s=%d r=%d score=%6.4f cl=%d fs=%d", i + 1, it.BlockSize, it.StartSector,
                    int(it.ParityRotation), it.Get_Entropy(), it.CLevel, it.FsLevel);
      for (const auto& n : it.SL) out += " " + fs::path(n).filename().string();
      out += "\n";
    }
    return out;
  }
  void Expect_Found(const std::vector<std::string>& truth, int block, TRotation rot) {
    ASSERT_TRUE(w.Last.Significant) << Log_Text() << Ranked();
    const TOrderResultItem& best = *w.Search().OrderResultList->GetItem(w.Last.Index);
    EXPECT_EQ(best.BlockSize, block);
    EXPECT_EQ(best.StartSector, 2048);
    if (CurRaidType == kRaidType5) {
      EXPECT_EQ(best.ParityRotation, rot);
    }
    EXPECT_EQ(best.SL, truth);
    EXPECT_EQ(wiz.Texts["Label7"], "RECOMMENDATION: Choose entry #" + std::to_string(w.Last.Index + 1));
    ASSERT_TRUE(w.Finish());
    EXPECT_EQ(main["Edit_BlockSize"].Text, std::to_string(block));
    EXPECT_EQ(main["Edit_RaidStart"].Text, "2048");
    EXPECT_EQ(Main_Names(), truth);
    Expect_Image_Rebuilt();
  }
  std::string image_;
  bool ok_ = false;
};

// The whole runs on file systems of each content seed: every seed must give the right answer.
class WizardRunSeeds : public WizardRun, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    WizardRun::SetUp();
    Make_Image(GetParam());
  }
};
INSTANTIATE_TEST_SUITE_P(Seeds, WizardRunSeeds, ::testing::ValuesIn(test::kContentSeeds));

TEST_P(WizardRunSeeds, ManagedAutoFindsEveryRaid5Rotation) {
  ASSERT_TRUE(ok_);
  const struct {
    const char* rotation;
    TRotation rot;
  } cases[] = {{"forward", rot_forward}, {"backward", rot_backward}, {"dynamic", rot_backdd}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    wiz = test::FakeChkorderControls();  // a new window each time
    w.Log.clear();
    const auto truth = Cut(5, 3, 64, c.rotation, 0, {2, 3, 1});
    Run_Managed(false);
    Expect_Found(truth, 64, c.rot);
    CloseRaidMembers();
    Reset_Entropy_Caches();
  }
}

TEST_P(WizardRunSeeds, ManagedAutoFindsARaid5WithAMemberMissing) {
  ASSERT_TRUE(ok_);
  const auto truth = Cut(5, 4, 64, "backward", 1, {3, 1, 4, 2});
  Run_Managed(false);
  Expect_Found(truth, 64, rot_backward);
}

TEST_P(WizardRunSeeds, ManagedAutoLegacyFindsARaid0) {
  ASSERT_TRUE(ok_);
  const auto truth = Cut(0, 2, 64, "forward", 0, {2, 1});
  Run_Managed(true);
  Expect_Found(truth, 64, rot_forward);
}

// Members that are disks (the member images named as the machine's disks, in another order than
// the array's): the wizard reads them through the disks' own transfers, asks nothing, and finds
// the array.
TEST_F(WizardRun, ManagedAutoFindsARaid5OnDiskMembers) {
  Make_Image(1);
  ASSERT_TRUE(ok_);
  const auto files = Cut(5, 4, 64, "backward", 1, {1, 2, 3, 4});
  CloseRaidMembers();
  Reset_Entropy_Caches();
  test::DeviceMapGuard map("PHYSICALDRIVE0=" + files[3] + ";PHYSICALDRIVE1=" + files[1] + ";PHYSICALDRIVE2=" + files[2]);
  Register_Bios_Drive_Kind();
  Open(kRaidType5, {"HD130:", "", "HD128:", "HD129:"});  // members 3, 1 (missing), 4, 2
  ASSERT_EQ(CurOpenCount, 3);
  Run_Managed(false);
  Expect_Found({"", "HD129:", "HD130:", "HD128:"}, 64, rot_backward);
  EXPECT_TRUE(dlg.Calls().empty());
  CloseRaidMembers();
  Unregister_Drive_Kind("TBiosDrive");
}

// The chunks RAID software makes by default (512 KiB) and larger: the whole run finds them, the
// members shuffled and metadata before the data.
TEST_F(WizardRun, ManagedAutoFindsLargeChunks) {
  Make_Image(1);
  ASSERT_TRUE(ok_);
  const struct {
    int block;
    const char* rotation;
    TRotation rot;
  } cases[] = {{1024, "dynamic", rot_backdd}, {2048, "forward", rot_forward}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    wiz = test::FakeChkorderControls();
    w.Log.clear();
    const auto truth = Cut(5, 3, c.block, c.rotation, 0, {3, 1, 2});
    Run_Managed(false);
    Expect_Found(truth, c.block, c.rot);
    CloseRaidMembers();
    Reset_Entropy_Caches();
  }
}

// Parity kept on one member in every row (RAID-4, md's parity-last) is none of the rotations the
// search tries: the wizard must say it does not know, never recommend a layout that does not
// rebuild the array.
TEST_F(WizardRun, ParityOnOneMemberIsNotSignificant) {
  Make_Image(1);
  ASSERT_TRUE(ok_);
  Cut(5, 4, 64, "last", 0, {3, 1, 4, 2});
  Run_Managed(false);
  EXPECT_FALSE(w.Last.Significant) << Log_Text() << Ranked();
  EXPECT_EQ(wiz.Texts["Label7"], "***THIS RESULT IS NOT SIGNIFICANT!*** (Click for more...)");
  EXPECT_FALSE(w.Finish());
  // The table opens on the first of the close candidates the verdict names.
  ASSERT_GE(w.Last.Index, 0);
  int first = w.Last.Index;
  for (int r : w.Last.Rivals) first = std::min(first, r);
  EXPECT_EQ(wiz.TopRow, (CurNoDrives + 1) * first) << Ranked();
}

// The same on three to five members, parity on the first member or the last, ext4 and FAT: the
// rotation that reads the first rows right holds the file system's first structures, not those
// further on. Nothing is recommended, and the log says why.
TEST_F(WizardRun, ParityOnOneMemberIsNotSignificantOnAnyWidth) {
  const struct {
    const char* fs;
    const char* rotation;
    int members, block;
  } cases[] = {{"ext4", "first", 3, 128}, {"ext4", "last", 3, 128}, {"fat", "last", 5, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fs) + " " + c.rotation + " " + std::to_string(c.members));
    image_ = (dir_ / (std::string(c.fs) + "_1.img")).string();
    ASSERT_TRUE(fs::exists(image_) || test::Make_Fs_Image(image_, 16, c.fs, true, 1));
    wiz = test::FakeChkorderControls();
    w.Log.clear();
    std::vector<int> shuffle(static_cast<size_t>(c.members));
    for (int m = 0; m < c.members; ++m) shuffle[static_cast<size_t>(m)] = (m + 1) % c.members + 1;
    Cut(5, c.members, c.block, c.rotation, 0, shuffle);
    Run_Managed(false);
    EXPECT_FALSE(w.Last.Significant) << Log_Text() << Ranked();
    EXPECT_EQ(wiz.Texts["Label7"], "***THIS RESULT IS NOT SIGNIFICANT!*** (Click for more...)");
    EXPECT_NE(Log_Text().find("parity kept on one member"), std::string::npos) << Log_Text();
    EXPECT_FALSE(w.Finish());
    CloseRaidMembers();
    Reset_Entropy_Caches();
  }
}

// A partition table at the start sector of a member that no candidate tried puts first (the
// search narrowed to one rotation and a known order, or the candidates that do dropped as
// scoring worse): the candidate that scores best, clearly, reads its first block from another
// member, and its array opens nothing where it begins. Its score is no answer: nothing is
// recommended, and the log says which member opens the array.
TEST_F(Wizard, ABestWhoseArrayMissesWhatAMemberOpensAtTheStartIsNotSignificant) {
  constexpr int kStart = 64, kBlock = 16, kRows = 96;
  // Forward rotation over the members in their given order: row r keeps its parity on member
  // r % 3, random data on the other two. The parity blocks are zeros, the first member's first
  // one a partition table.
  std::mt19937 rng(11);
  std::vector<std::vector<char>> m(3, std::vector<char>(static_cast<size_t>(kStart + kRows * kBlock) * 512, 0));
  for (int r = 0; r < kRows; ++r)
    for (int p = 0; p < 3; ++p)
      for (int i = 0; p != r % 3 && i < kBlock * 512; ++i)
        m[static_cast<size_t>(p)][static_cast<size_t>((kStart + r * kBlock) * 512 + i)] = static_cast<char>(rng());
  std::vector<std::string> names;
  for (int p = 0; p < 3; ++p) {
    names.push_back((dir_ / ("open" + std::to_string(p + 1) + ".img")).string());
    std::ofstream(names.back(), std::ios::binary).write(m[static_cast<size_t>(p)].data(),
                                                        static_cast<std::streamsize>(m[0].size()));
  }
  Put_Mbr(names[0], kStart);
  Open(kRaidType5, names);
  wiz.Texts["Edit_StartSectors"] = std::to_string(kStart);
  wiz.Tick_Only({kBlock});
  wiz.Checked["CB_Backward"] = wiz.Checked["CB_Backdd"] = false;
  wiz.Checked["CB_Fliptest"] = true;
  ASSERT_TRUE(w.Run_Search());
  const TOrderResultList& l = *w.Search().OrderResultList;
  ASSERT_EQ(l.Count(), 2);
  ASSERT_GE(w.Last.Index, 0);
  const TOrderResultItem& best = *l.GetItem(w.Last.Index);
  EXPECT_EQ(best.SL, names);  // the order the array was laid out in scores best, clearly
  EXPECT_LT(best.Get_Entropy(), 0.8 * l.GetItem(1 - w.Last.Index)->Get_Entropy());
  EXPECT_FALSE(w.Last.Significant) << Log_Text();
  EXPECT_EQ(wiz.Texts["Label7"], "***THIS RESULT IS NOT SIGNIFICANT!*** (Click for more...)");
  EXPECT_NE(Log_Text().find("opens one at sector 64"), std::string::npos) << Log_Text();
  EXPECT_EQ(Log_Text().find("rests on its score alone"), std::string::npos) << Log_Text();
  EXPECT_FALSE(l.GetItem(w.Last.Index)->Selected);
  EXPECT_FALSE(w.Finish());  // nothing recommended, nothing picked: nothing applied
}

TEST_F(WizardRun, MembersWithoutStructureAreNotSignificant) {
  std::vector<std::string> names;
  std::mt19937 rng(7);
  for (int m = 1; m <= 3; ++m) {
    names.push_back((dir_ / ("rnd" + std::to_string(m) + ".img")).string());
    std::ofstream f(names.back(), std::ios::binary);
    for (int i = 0; i < 2048 * 512; ++i) f.put(static_cast<char>(rng()));
  }
  Open(kRaidType5, names);
  ASSERT_TRUE(w.Fft_Pretest(0, 3000000));
  EXPECT_EQ(wiz.Texts["Edit_StartSectors"], "0");
  EXPECT_EQ(Ticked(), (std::vector<int>{16, 32, 64, 128, 256, 512, 1024, 2048}));
  wiz.Tick_Only({16, 64});
  ASSERT_TRUE(w.Run_Search());
  EXPECT_FALSE(w.Last.Significant);
  EXPECT_EQ(wiz.Texts["Label7"], "***THIS RESULT IS NOT SIGNIFICANT!*** (Click for more...)");
  EXPECT_TRUE(wiz.Alert);
  for (int i = 0; i < w.Search().OrderResultList->Count(); ++i)
    EXPECT_FALSE(w.Search().OrderResultList->GetItem(i)->Selected);
  EXPECT_NE(Log_Text().find("No candidate stands out: entries #"), std::string::npos);
  EXPECT_FALSE(w.Finish());  // nothing recommended, nothing picked: nothing applied
  w.Select(1);
  EXPECT_TRUE(w.Finish());  // the user's own pick
  EXPECT_EQ(main["Edit_BlockSize"].Text, std::to_string(w.Search().OrderResultList->GetItem(1)->BlockSize));
}

}  // namespace
}  // namespace rq
