// The parameter search: which candidates it tries, how it scores them, and that the true layout
// of an array cut from a real file-system image by the independent striper ranks first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/process_bindings.h"
#include "analysis/process_entropy.h"
#include "analysis/u_chkorder.h"
#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "foundation/Subs.h"
#include "platform/settings.h"
#include "support/fake_chkorder_controls.h"
#include "support/fake_clock.h"
#include "support/fake_raid_controls.h"
#include "support/members_on_files.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

using test::Fixtures;

using test::Run_Quietly;

// A candidate as the search handed it to the evaluator, or as Finish wrote it into the main
// window.
struct Tried {
  // Member names in the candidate's order; the other fields are kept as text, the way the main
  // window's controls hold them.
  std::vector<std::string> names;
  std::string block, rotation, start;
};

// Candidates reach tried by two paths: Watch records each one the evaluator scores, and the
// Edit_RaidStart hook records what Finish writes into the main window. Both paths push into the
// same vector.
class Search : public test::MembersOnFilesTest {
 protected:
  // Records every candidate the run scores.
  struct Watch : TEvalObserver {
    explicit Watch(std::vector<Tried>& t) : tried(t) {}
    void Candidate(const TOrderResultItem& Item) override {
      tried.push_back({Item.SL, std::to_string(Item.BlockSize), std::to_string(int(Item.ParityRotation)),
                       std::to_string(Item.StartSector)});
    }
    std::vector<Tried>& tried;
  };
  void SetUp() override {
    MembersOnFilesTest::SetUp();
    f.Watcher = &watch;
    // The snapshot reads the drive, block size and rotation controls at the moment the start
    // changes. It is complete only if the start is written after the others.
    main.On_Change("Edit_RaidStart", [this](const std::string&) {
      Tried t;
      for (int i = 1; i <= CurNoDrives; ++i) t.names.push_back(main["Edit_Drive" + std::to_string(i)].Text);
      t.block = main["Edit_BlockSize"].Text;
      t.rotation = main["CB_ParityRotation"].Text;
      t.start = main["Edit_RaidStart"].Text;
      tried.push_back(t);
    });
  }
  // n small member files of text-like bytes; answers their names.
  std::vector<std::string> Small_Members(int n, int sectors = 64) {
    std::vector<std::string> names;
    for (int m = 1; m <= n; ++m) {
      names.push_back((dir_ / ("s" + std::to_string(m) + ".img")).string());
      std::ofstream f(names.back(), std::ios::binary);
      for (int i = 0; i < sectors * 512; ++i) f.put(static_cast<char>('a' + (i * m / 7) % 26));
    }
    return names;
  }
  // Fills only the model's type and member count and the main window's drive fields; opening the
  // members is left to the run.
  void Set_Array(uint8_t type, const std::vector<std::string>& names) {
    CurRaidType = type;
    Set_No_Drives(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) main["Edit_Drive" + std::to_string(i + 1)].Text = names[i];
  }
  // Each order becomes its file names joined with trailing spaces. The set collapses repeats, so
  // its size is the number of distinct member orders tried.
  std::set<std::string> Orders() const {
    std::set<std::string> out;
    for (const Tried& t : tried) {
      std::string o;
      for (const auto& n : t.names) o += fs::path(n).filename().string() + " ";
      out.insert(o);
    }
    return out;
  }

  test::ScriptedUi dlg;
  test::FakeClock clock;
  test::FakeRaidControls main;
  test::FakeChkorderControls wiz;
  Tf_chkorder f{wiz};
  std::vector<Tried> tried;
  Watch watch{tried};
};

// The candidate count is orders × ticked sizes × rotations. For example, RAID-0 of 3 gives 3! × 2
// sizes = 12 with rotation 0 only; the known order gives 2 orders × 2 ticked rotations = 4.
TEST_F(Search, TriesEveryTickedCombinationOnce) {
  struct Case {
    const char* what;
    uint8_t type;
    int n;
    std::vector<int> sizes;
    bool fwd, bwd, bdd, flip;
    size_t candidates, orders;
    std::set<std::string> rotations;
  };
  const Case cases[] = {
      {"RAID-0 ignores the rotation boxes", kRaidType0, 3, {16, 32}, true, true, true, false, 12, 6, {"0"}},
      {"all orders of 4", kRaidType5, 4, {16}, true, false, false, false, 24, 24, {"0"}},
      {"known order and its reverse", kRaidType5, 4, {16}, true, false, true, true, 4, 2, {"0", "2"}},
      {"a single drive", kRaidType0, 1, {8}, true, false, false, false, 1, 1, {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tried.clear();
    wiz.StatusTexts.clear();
    const auto names = Small_Members(c.n);
    Set_Array(c.type, names);
    wiz.Tick_Only(c.sizes);
    wiz.Checked = {{"CB_Forward", c.fwd}, {"CB_Backward", c.bwd}, {"CB_Backdd", c.bdd}, {"CB_Fliptest", c.flip}};
    wiz.Texts["Edit_SectorsToProbe"] = "200";
    EXPECT_EQ(f.Count_Combinations(), static_cast<int64_t>(c.candidates));
    EXPECT_TRUE(f.Run_Order(names));
    EXPECT_EQ(tried.size(), c.candidates);
    EXPECT_EQ(Orders().size(), c.orders);
    std::set<std::string> rots;
    for (const Tried& t : tried) rots.insert(t.rotation);
    EXPECT_EQ(rots, c.rotations);
    if (c.flip) {
      EXPECT_EQ(Orders(), (std::set<std::string>{"s1.img s2.img s3.img s4.img ", "s4.img s3.img s2.img s1.img "}));
    }
    // The status label is first cleared, then shows the first combination's number; with more than
    // one candidate a time estimate follows.
    ASSERT_GE(wiz.StatusTexts.size(), 2u);
    EXPECT_EQ(wiz.StatusTexts[0], "");  // cleared at the start
    EXPECT_EQ(wiz.StatusTexts[1], "Combination 1 of " + std::to_string(c.candidates));
    if (c.candidates > 1) {
      EXPECT_EQ(wiz.StatusTexts[2].rfind("Remaining time: ", 0), 0u);
    }
    // After a run that completes, the window is back to idle: not running, Finish enabled,
    // progress hidden.
    EXPECT_FALSE(f.Running);
    EXPECT_TRUE(wiz.Enabled["Action_Finish"]);
    EXPECT_FALSE(wiz.ProgressVisible);
    // Closes the members so the next case opens its own files.
    CloseRaidMembers();
  }
}

// Model and main window hold block 64, start 7 and rotation backdd before the run. The search
// tries other values, and none of them may leak out.
TEST_F(Search, CandidatesAreScoredWithoutTouchingTheMainWindowOrTheSettings) {
  fs::remove(dir_ / "settings.ini");
  const auto names = Small_Members(3);
  Set_Array(kRaidType5, names);
  main["Edit_BlockSize"].Text = "64";
  Set_Block_Size(64);
  Set_Raid_Start(7);
  Set_Parity_Rotation(rot_backdd);
  wiz.Tick_Only({16, 32});
  wiz.Checked = {{"CB_Forward", true}, {"CB_Backward", true}};
  wiz.Texts["Edit_SectorsToProbe"] = "64";
  EXPECT_TRUE(f.Run_Order(names));
  EXPECT_EQ(tried.size(), 24u);  // 6 orders x 2 sizes x 2 rotations, each seen by the watcher
  EXPECT_EQ(main["Edit_BlockSize"].Text, "64");
  EXPECT_FALSE(fs::exists(dir_ / "settings.ini"));
  // The model holds what it held before the run, and the members their opening order.
  EXPECT_EQ(CurBlockSize, 64);
  EXPECT_EQ(CurRaidStart, 7);
  EXPECT_EQ(CurRotation, rot_backdd);
  EXPECT_EQ(CurOpenCount, 3);
  // Members keep their opening order: slot i still names file i - 1, both by drive name and in
  // CurDriveIndex.
  for (int i = 1; i <= 3; ++i) {
    ASSERT_NE(CurDrives[i], nullptr);
    EXPECT_EQ(CurDrives[i]->Info_Drive_Letter(), names[static_cast<size_t>(i - 1)] + ":");
    EXPECT_EQ(CurDriveIndex[static_cast<size_t>(i)], i - 1);
  }
  CloseRaidMembers();
}

// 16! = 20922789888000 orders times 8 × 3 × 2, the 2 being the two starts of "0,128". The product
// is about 1.0e15, far past 32 bits; the known-order box cuts the orders to 2.
TEST_F(Search, CombinationCountIs64Bit) {
  CurRaidType = kRaidType5;
  CurNoDrives = 16;  // 16! orders
  wiz.Texts["Edit_StartSectors"] = "0,128";
  EXPECT_EQ(f.Count_Combinations(), 20922789888000LL * 8 * 3 * 2);
  wiz.Checked["CB_Fliptest"] = true;
  EXPECT_EQ(f.Count_Combinations(), 2LL * 8 * 3 * 2);
}

// The known-order box says "test only given and reverse drive order": that is what every start
// sector tries, also two start sectors one block apart.
TEST_F(Search, KnownOrderTriesTheGivenOrderAndItsReverseAtEveryStart) {
  // At block 128 the two starts are one block apart, at 64 two blocks. Either way there are 2
  // orders × 2 starts = 4 candidates, and the given order comes first at each start (indexes 0 and
  // 2).
  for (const int block : {128, 64}) {
    SCOPED_TRACE(block);
    tried.clear();
    const auto names = Small_Members(3, 512);
    Set_Array(kRaidType5, names);
    wiz.Tick_Only({block});
    wiz.Checked = {{"CB_Forward", true}, {"CB_Fliptest", true}};
    wiz.Texts["Edit_StartSectors"] = "0, 128";
    wiz.Texts["Edit_SectorsToProbe"] = "300";
    EXPECT_TRUE(f.Run_Order(names));
    ASSERT_EQ(tried.size(), 4u);
    EXPECT_EQ(tried[0].start, "0");
    EXPECT_EQ(tried[2].start, "128");
    for (size_t k : {size_t{0}, size_t{2}}) EXPECT_EQ(fs::path(tried[k].names[0]).filename(), "s1.img") << k;
    EXPECT_EQ(Orders(), (std::set<std::string>{"s1.img s2.img s3.img ", "s3.img s2.img s1.img "}));
    CloseRaidMembers();
  }
}

TEST_F(Search, SamplesOneDifferencePerBlockBorderAndBlockSizeOneAdvances) {
  struct Case {
    int block;
    const char* probe;
    int samples;
  };
  const Case cases[] = {
      {16, "200", 12},   // borders 16, 32, ..., 192
      {16, "15", 0},     // below b - 1: no sample, score 1
      {1, "50", 49},     // each sector against its predecessor
      {8, "x", 0},       // no number counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    const auto names = Small_Members(2);
    Set_Array(kRaidType0, names);
    wiz.Tick_Only({c.block});
    wiz.Checked = {{"CB_Fliptest", true}};
    wiz.Texts["Edit_SectorsToProbe"] = c.probe;
    EXPECT_TRUE(f.Run_Order(names));
    // With the known-order box, a two-member RAID-0 yields the given order and its reverse.
    ASSERT_EQ(f.OrderResultList->Count(), 2);
    const TOrderResultItem& it = *f.OrderResultList->GetItem(0);
    EXPECT_EQ(it.EntropySamples, c.samples);
    if (c.samples == 0) {
      EXPECT_EQ(it.Get_Entropy(), 1.0);
    }
    CloseRaidMembers();
  }
}

// A start text with no number in it yields a single candidate start of 0, seen both by the watcher
// and in the result list.
TEST_F(Search, StartSectorThatIsNoNumberIsTriedAsZero) {
  const auto names = Small_Members(2);
  Set_Array(kRaidType0, names);
  wiz.Tick_Only({16});
  wiz.Checked = {{"CB_Fliptest", true}};
  wiz.Texts["Edit_StartSectors"] = " abc ";
  wiz.Texts["Edit_SectorsToProbe"] = "64";
  EXPECT_TRUE(f.Run_Order(names));
  ASSERT_EQ(tried.size(), 2u);
  EXPECT_EQ(tried[0].start, "0");
  EXPECT_EQ(f.OrderResultList->GetItem(0)->StartSector, 0);
}

// The third member is the first file again. The single dialog is answered Ignore, and the run
// still tries all 3! orders without asking again for each one.
TEST_F(Search, IdenticalNamesAreAskedOnceForAllOrders) {
  auto names = Small_Members(2);
  names.push_back(names[0]);  // the same file twice
  Set_Array(kRaidType5, names);
  wiz.Tick_Only({16});
  wiz.Checked = {{"CB_Forward", true}};
  wiz.Texts["Edit_SectorsToProbe"] = "64";
  dlg.Answer_Task(mrIgnore, false);
  EXPECT_TRUE(f.Run_Order(names));
  EXPECT_EQ(tried.size(), 6u);
  EXPECT_EQ(dlg.Calls().size(), 1u);
}

TEST_F(Search, AStopEndsTheRunWithTheResultsSoFarRanked) {
  const auto names = Small_Members(3);
  Set_Array(kRaidType5, names);
  wiz.Tick_Only({16});
  wiz.Checked = {{"CB_Forward", true}};
  wiz.Texts["Edit_StartSectors"] = "0,64";
  wiz.Texts["Edit_SectorsToProbe"] = "64";
  // Stops the run when the time estimate shows while two candidates have been recorded, i.e.
  // during the third candidate.
  wiz.OnText = [this](const std::string& control, const std::string& text) {
    if (control == "Label7" && text.rfind("Remaining", 0) == 0 && tried.size() == 2) f.Running = false;
  };
  // A stopped run returns false but still leaves the window idle and the partial list ranked.
  EXPECT_FALSE(f.Run_Order(names));
  // The candidate being shown when the stop came is still offered; no further one is begun.
  EXPECT_EQ(tried.size(), 3u);
  ASSERT_EQ(f.OrderResultList->Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.OrderResultList->GetItem(i)->StartSector, 0);
  EXPECT_FALSE(f.Running);
  EXPECT_TRUE(wiz.Enabled["Action_Finish"]);
  EXPECT_FALSE(wiz.ProgressVisible);
  CloseRaidMembers();
}

// A fresh window has no result list, so Finish refuses without touching the main window.
TEST_F(Search, FinishAppliesTheFirstSelectedCandidateAndRefusesWithoutOne) {
  Tf_chkorder fresh{wiz};
  EXPECT_FALSE(fresh.Finish_Selected());  // no run yet
  const auto names = Small_Members(3);
  Set_Array(kRaidType5, names);
  wiz.Tick_Only({16, 32});
  wiz.Checked = {{"CB_Forward", true}, {"CB_Fliptest", true}};
  wiz.Texts["Edit_SectorsToProbe"] = "64";
  EXPECT_TRUE(f.Run_Order(names));
  // Clears the selection the ranking made, so Finish has no candidate to apply.
  for (int i = 0; i < f.OrderResultList->Count(); ++i) f.OrderResultList->GetItem(i)->Selected = false;
  tried.clear();
  EXPECT_FALSE(f.Finish_Selected());
  EXPECT_TRUE(tried.empty());  // nothing written into the main window
  const TOrderResultItem& pick = *f.OrderResultList->GetItem(2);
  f.OrderResultList->GetItem(2)->Selected = true;
  // Items 2 and 3 are both selected; Finish applies only the first selected, item 2.
  f.OrderResultList->GetItem(3)->Selected = true;
  EXPECT_TRUE(f.Finish_Selected());
  ASSERT_EQ(tried.size(), 1u);
  EXPECT_EQ(tried[0].names, pick.SL);
  EXPECT_EQ(tried[0].block, std::to_string(pick.BlockSize));
  std::string saved;
  // Finish also saves the applied block size to the settings and leaves the three members open.
  ASSERT_TRUE(Settings_Read(std::string("HKEY_LOCAL_MACHINE\\") + kRaidSettingsKey, "Edit_BlockSize", saved));
  EXPECT_EQ(saved, std::to_string(pick.BlockSize));
  EXPECT_EQ(CurOpenCount, 3);
  CloseRaidMembers();
}

TEST_F(Search, RedrawsAtMostOncePerTick) {
  const auto names = Small_Members(2);
  Set_Array(kRaidType0, names);
  wiz.Tick_Only({16});
  wiz.Checked = {{"CB_Fliptest", false}};
  wiz.Texts["Edit_SectorsToProbe"] = "100000";  // 6,249 samples per candidate, far past the members
  // The fake clock never advances, so sampling may not trigger redraws; only redraws for the
  // results are allowed.
  EXPECT_TRUE(f.Run_Order(names));
  // Two kept candidates and the recommendation; the clock never moved, so no sample redrew.
  EXPECT_LE(wiz.Redraws, 4);
  CloseRaidMembers();
}

// The true parameters of an array cut from a real file system rank first and stand out.
TEST_F(Search, TrueLayoutOfARealFileSystemRanksFirstAndIsSignificant) {
  const std::string image = (dir_ / "fat.img").string();
  // Builds a real FAT image with the fixture script, then cuts it into a three-member RAID-5 with
  // 16-sector blocks and forward rotation, using the independent striper.
  ASSERT_EQ(Run_Quietly("bash " + Fixtures() + "/mkfs-image.sh " + image + " 4 fat"), 0);
  const std::string prefix = (dir_ / "r5_").string();
  ASSERT_FALSE(test::Stripe({image, prefix, 5, 3, 16, 0, "forward", 0}).empty());
  // Given in a wrong order: the search must find member 1, 2, 3.
  const std::vector<std::string> names = {prefix + "3.img", prefix + "1.img", prefix + "2.img"};
  Set_Array(kRaidType5, names);
  wiz.Tick_Only({16, 32});
  wiz.Texts["Edit_SectorsToProbe"] = "8192";
  EXPECT_TRUE(f.Run_Order(names));
  int index = -1;
  // Is_Significant must judge the ranking decisive and name the first entry.
  ASSERT_TRUE(f.OrderResultList->Is_Significant(index));
  EXPECT_EQ(index, 0);
  const TOrderResultItem& best = *f.OrderResultList->GetItem(0);
  EXPECT_EQ(best.BlockSize, 16);
  EXPECT_EQ(best.ParityRotation, rot_forward);
  EXPECT_EQ(best.SL, (std::vector<std::string>{prefix + "1.img", prefix + "2.img", prefix + "3.img"}));
  EXPECT_TRUE(best.Selected);
  EXPECT_EQ(best.Rank, 1);
  EXPECT_EQ(best.CLevel, 11);  // one partition whose first sector ends 55 AA
  // The true layout's score must beat the runner-up by more than 20 percent, not just by noise.
  EXPECT_LT(best.Get_Entropy(), 0.8 * f.OrderResultList->GetItem(1)->Get_Entropy());
  // Entries are numbered from 1 in the label, so index 0 reads as entry #1.
  EXPECT_EQ(wiz.Texts["Label7"], "RECOMMENDATION: Choose entry #1");
  CloseRaidMembers();
}

}  // namespace
}  // namespace rq
