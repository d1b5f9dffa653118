// The wizard's recommendation on small real file systems: XFS and ext4 made by mkfs with files in
// them, cut by the independent striper into a RAID-5 of four members that the search reads as
// disks. The real search scores each candidate and follows its file system's own pointers across
// its array; the recommendation is made from what it found. When the true layout is among the
// candidates it is recommended. When it is not (another rotation, another block size, an order
// that reads only some rows right), every candidate reads only part of its file system in place,
// or reads something else where a structure belongs, and nothing is recommended, however many
// structures of the first rows a close candidate finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "analysis/u_chkorder.h"
#include "analysis/u_chkorder_evidence.h"
#include "analysis/u_chkorder_wizard.h"
#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "foundation/format.h"
#include "support/fake_chkorder_controls.h"
#include "support/fake_clock.h"
#include "support/fake_keystate.h"
#include "support/fake_raid_controls.h"
#include "support/fake_sysfs.h"
#include "support/members_on_files.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

constexpr int kMembers = 4, kBlock = 64;  // the array's true layout, rotation backward

class WizardRealFs : public test::MembersOnFilesTest {
 protected:
  void SetUp() override {
    MembersOnFilesTest::SetUp();
    Register_Bios_Drive_Kind();
  }
  void TearDown() override {
    CloseRaidMembers();
    map_.reset();
    MembersOnFilesTest::TearDown();
    Unregister_Drive_Kind("TBiosDrive");
  }
  // Makes the image of Fs (an MBR, one partition at sector 2048 holding the file system and
  // files of mixed kinds) and cuts it into the array's members, once per suite, then names the
  // members as the machine's disks: answers their disk names in the array's order, or nothing
  // when this machine cannot make that file system.
  // Full: the file system two thirds full, else holding a few files only (nearly empty). Rotation:
  // the striper's name of the array's layout.
  std::vector<std::string> Disks(const std::string& Fs, bool Full = true, const std::string& Rotation = "backward") {
    return Cut_Disks({Fs, Full, Rotation, kMembers, kBlock, 0});
  }
  // One array of a file system image: the image (Fs, nearly empty unless Full) cut as a RAID-5 of
  // Members members with Block sectors per block, Start sectors in front of every member's data.
  struct TCut {
    std::string Fs;
    bool Full = true;
    std::string Rotation = "backward";
    int Members = kMembers, Block = kBlock;
    long long Start = 0;
  };
  std::vector<std::string> Cut_Disks(const TCut& C) {
    const std::string mkfs = C.Fs == "xfs" ? "mkfs.xfs" : C.Fs.rfind("fat", 0) == 0 ? "mcopy" : "mke2fs";
    if (test::Run_Quietly("command -v " + mkfs) != 0) return {};
    const std::string name = "realfs_" + C.Fs + (C.Full ? "" : "_small");
    const std::string image = (dir_ / (name + ".img")).string();
    const std::string cut = C.Members == kMembers && C.Block == kBlock && C.Start == 0
                                ? ""
                                : Format("_%dx%d@%d", C.Members, C.Block, static_cast<int64_t>(C.Start));
    const std::string prefix =
        (dir_ / (name + (C.Rotation == "backward" ? "" : "_" + C.Rotation) + cut + "_")).string();
    std::vector<std::string> files;
    for (int m = 1; m <= C.Members; ++m) files.push_back(prefix + std::to_string(m) + ".img");
    if (!fs::exists(files.back())) {
      // XFS gets two allocation groups: the second one's headers lie far into the array.
      if (!fs::exists(image)) {
        EXPECT_TRUE(test::Make_Fs_Image(image, C.Fs == "xfs" ? 34 : C.Fs == "fat32" ? 34 : 12, C.Fs, C.Full, 2));
      }
      EXPECT_EQ(test::Stripe({image, prefix, 5, C.Members, C.Block, C.Start, C.Rotation, 0}), files);
    }
    std::string map;
    std::vector<std::string> disks;
    for (int m = 0; m < C.Members; ++m) {
      map += (m ? ";" : "") + Format("PHYSICALDRIVE%d=", m) + files[static_cast<size_t>(m)];
      disks.push_back(Format("HD%d:", 128 + m));
    }
    map_.emplace(map);
    CurRaidType = kRaidType5;
    Set_No_Drives(C.Members);
    return disks;
  }
  // Runs the wizard's search over Plan with the members given in the order Names, then its
  // recommendation over the candidates the search kept.
  TRecommendation Search(const std::vector<std::string>& Names, TSearchPlan Plan) {
    Plan.Starts = {0};
    EXPECT_TRUE(wizard_.Search().Run_Order(Names, Plan));
    return Recommend(List());
  }
  // The wizard's own search as the window starts it: the members named in the order Names, the
  // page's block sizes Blocks ticked, every rotation, start sector 0; then its recommendation.
  // Starts, when given, is typed over the page's start sectors.
  void Run_Wizard(const std::vector<std::string>& Names, const std::vector<int>& Blocks, const std::string& Starts = "") {
    Set_Member_Names(Names, false);
    page_ = test::FakeChkorderControls();
    page_.Tick_Only(Blocks);
    if (!Starts.empty()) page_.Texts["Edit_StartSectors"] = Starts;
    wizard_.Log.clear();
    EXPECT_TRUE(wizard_.Run_Search());
  }
  std::string Log_Text() const {
    std::string out;
    for (const std::string& l : wizard_.Log) out += l + "\n";
    return out;
  }
  TOrderResultList& List() { return *wizard_.Search().OrderResultList; }
  // The kept candidates, one a line, for a failure message.
  std::string Ranked() {
    std::string out;
    for (int i = 0; i < List().Count(); ++i) {
      const TOrderResultItem& it = *List().GetItem(i);
      out += Format("#%d b=%d r=%d score=%6.4f os=%d fs=%d of %d, %d out of place:", i + 1, it.BlockSize,
                    int(it.ParityRotation), it.Get_Entropy(), it.CLevel, it.FsLevel, it.FsExpected, it.FsFailed);
      for (const auto& n : it.SL) out += " " + n;
      out += "\n";
    }
    return out;
  }

  test::ScriptedUi dlg_;
  test::FakeRaidControls main_;
  test::FakeChkorderControls page_;
  TChkorderWizard wizard_{page_};
  std::optional<test::DeviceMapGuard> map_;
};

// The search over every member order, three block sizes and every rotation, the members given
// in another order than the array's: the true layout holds every structure its file system names
// and is recommended on them, and only it.
TEST_F(WizardRealFs, TheTrueLayoutAmongTheCandidatesIsRecommended) {
  for (const char* fs_name : {"xfs", "ext4"}) {
    SCOPED_TRACE(fs_name);
    const std::vector<std::string> d = Disks(fs_name);
    if (d.empty()) GTEST_SKIP() << "no " << fs_name << " tools here";
    TSearchPlan plan;
    plan.BlockSizes = {32, 64, 128};
    const TRecommendation r = Search({d[2], d[0], d[3], d[1]}, plan);
    ASSERT_TRUE(r.ByPlacement);
    ASSERT_TRUE(r.Significant) << Ranked();
    const TOrderResultItem& best = *List().GetItem(r.Index);
    EXPECT_EQ(best.BlockSize, kBlock);
    EXPECT_EQ(best.ParityRotation, rot_backward);
    EXPECT_EQ(best.SL, d);
    EXPECT_EQ(best.FsFailed, 0);
    EXPECT_EQ(best.FsLevel, best.FsExpected);
    EXPECT_GE(best.FsLevel, 40);
    EXPECT_TRUE(Placement_Evidence(best).Holds);
    for (int i = 0; i < List().Count(); ++i) EXPECT_EQ(List().GetItem(i)->Selected, i == r.Index) << i;
    CloseRaidMembers();
  }
}

// Searches that do not try the true layout: only the other rotations, only other block sizes, or
// only a close layout (the dynamic rotation with the first and last members swapped, which reads
// most rows right). Each candidate reads something else where some structure of its file system
// belongs, or at most half of them in place (a few structures in place and none out of place, as
// a wrong block size can show, are no evidence); the close one finds most of them, and something
// else where a few belong. Nothing is recommended.
TEST_F(WizardRealFs, NothingIsRecommendedWhereTheTrueLayoutIsNotTried) {
  for (const char* fs_name : {"xfs", "ext4"}) {
    const std::vector<std::string> d = Disks(fs_name);
    if (d.empty()) GTEST_SKIP() << "no " << fs_name << " tools here";
    const struct {
      const char* what;
      std::vector<std::string> names;
      std::vector<int32_t> blocks;
      std::array<bool, 3> rotations;  // forward, backward, dynamic
      bool known_order;
    } cases[] = {
        {"other rotations", {d[2], d[0], d[3], d[1]}, {kBlock}, {true, false, true}, false},
        {"other block sizes", {d[2], d[0], d[3], d[1]}, {kBlock / 2, kBlock * 2}, {true, true, true}, false},
        {"a close layout alone", {d[3], d[1], d[2], d[0]}, {kBlock}, {false, false, true}, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(fs_name) + ", " + c.what);
      TSearchPlan plan;
      plan.BlockSizes = c.blocks;
      plan.Rotations = c.rotations;
      plan.KnownOrder = c.known_order;
      const TRecommendation r = Search(c.names, plan);
      EXPECT_TRUE(r.ByPlacement);
      EXPECT_FALSE(r.Significant) << Ranked();
      int32_t most_found = 0;
      for (int i = 0; i < List().Count(); ++i) {
        const TOrderResultItem& it = *List().GetItem(i);
        EXPECT_FALSE(it.Selected) << "#" << i + 1;
        // Something else where a structure belongs, or at most half of them found in place.
        EXPECT_TRUE(it.FsFailed > 0 || it.FsLevel * 2 <= it.FsExpected) << "#" << i + 1 << "\n" << Ranked();
        EXPECT_FALSE(Placement_Evidence(it).Consistent) << "#" << i + 1 << "\n" << Ranked();
        most_found = std::max(most_found, it.FsLevel);
      }
      EXPECT_GT(most_found, 0) << "no candidate finds a structure in place: the case shows nothing\n" << Ranked();
      if (c.known_order) {
        int k = 0;
        while (k + 1 < List().Count() && List().GetItem(k)->SL != c.names) ++k;
        const TOrderResultItem& close = *List().GetItem(k);
        ASSERT_EQ(close.SL, c.names);
        EXPECT_GE(close.FsLevel * kMostDen, close.FsExpected * kMostNum) << Ranked();
        EXPECT_GT(close.FsFailed, 0) << Ranked();
      }
    }
    CloseRaidMembers();
  }
}

}  // namespace
}  // namespace rq

namespace rq {
namespace {

// The same small ext4, nearly empty and two thirds full, cut as layouts the program does not
// rebuild (parity rotating forward with the data after it, parity kept on the first member) and as
// rotations it does. Where most places that tell a wrong rotation from the true layout hold zeros,
// a wrong rotation finds every structure it reads in place and none out of place, as the true
// layout would: only a layout outside the search that reads them as well shows that the evidence
// does not decide. So nothing is recommended on the former, and the true layout on the latter.
// The forward rotation puts half of a row's data blocks where parity kept on the first member
// does: on the nearly empty file system a single structure tells the two apart, too few, and the
// verdict says that the parity-first layout fits as well.
TEST_F(WizardRealFs, NothingIsRecommendedWhereALayoutItDoesNotRebuildReadsAsMuch) {
  const struct {
    bool full;
    const char* rotation;  // the striper's name
    std::optional<TRotation> rebuilt;  // the model's rotation recommended, none for no recommendation
    const char* fits;  // the layout the verdict names, or nullptr
  } cases[] = {
      {false, "forward-dynamic", std::nullopt, nullptr}, {false, "first", std::nullopt, nullptr},
      {true, "forward-dynamic", std::nullopt, nullptr},  {true, "first", std::nullopt, nullptr},
      {false, "dynamic", rot_backdd, nullptr},           {true, "dynamic", rot_backdd, nullptr},
      {true, "forward", rot_forward, nullptr},           {false, "forward", std::nullopt, "a parity-first layout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.full ? "full, " : "nearly empty, ") + c.rotation);
    const std::vector<std::string> d = Disks("ext4", c.full, c.rotation);
    if (d.empty()) GTEST_SKIP() << "no ext4 tools here";
    Run_Wizard({d[2], d[0], d[3], d[1]}, {kBlock, kBlock * 2});
    const TRecommendation& r = wizard_.Last;
    ASSERT_TRUE(r.ByPlacement) << Ranked();
    if (!c.rebuilt) {
      EXPECT_FALSE(r.Significant) << Log_Text() << Ranked();
      for (int i = 0; i < List().Count(); ++i) EXPECT_FALSE(List().GetItem(i)->Selected) << "#" << i + 1;
      EXPECT_EQ(page_.Texts["Label7"], "***THIS RESULT IS NOT SIGNIFICANT!*** (Click for more...)");
      EXPECT_FALSE(wizard_.Finish());
      if (c.fits) {
        EXPECT_NE(wizard_.Verdict_Html().find(std::string("the evidence fits ") + c.fits),
                  std::string::npos) << Log_Text();
      }
    } else {
      ASSERT_TRUE(r.Significant) << Log_Text() << Ranked();
      const TOrderResultItem& best = *List().GetItem(r.Index);
      EXPECT_EQ(best.BlockSize, kBlock);
      EXPECT_EQ(best.ParityRotation, *c.rebuilt);
      EXPECT_EQ(best.SL, d);
      EXPECT_EQ(page_.Texts["Label7"], "RECOMMENDATION: Choose entry #" + std::to_string(r.Index + 1));
    }
    CloseRaidMembers();
    Reset_Entropy_Caches();
  }
}

// A nearly empty FAT32 behind an MBR on three members with parity kept on one of them (as md's
// parity-last and parity-first keep it), 128 KiB blocks, the data 2048 sectors into each member.
// Its structures lie in the first rows, where the parity member holds a copy of the one data block
// that is not zeros: a rotation the program rebuilds at half the block size reads them all in
// place. The pre-test sees no rotation in such an array and may answer that half size, which is
// all the search then tries. Parity kept on one member is weighed at every block size and in every
// order of the members all the same (a structure read from a parity copy votes for the wrong
// member), and the verdict names it: nothing is recommended, and the layout named is the one that
// explains the evidence, not a rotation at the fraction that reads as little as the best.
TEST_F(WizardRealFs, ParityKeptOnOneMemberIsNamedWhereTheSearchTriedAFractionOfItsBlockSize) {
  for (const char* rotation : {"last", "first"}) {
    SCOPED_TRACE(rotation);
    const std::vector<std::string> d = Cut_Disks({"fat32", false, rotation, 3, 2 * kBlock * 2, 2048});
    if (d.empty()) GTEST_SKIP() << "no FAT tools here";
    Run_Wizard({d[2], d[0], d[1]}, {kBlock * 2}, "2048");
    ASSERT_TRUE(wizard_.Last.ByPlacement) << Log_Text() << Ranked();
    EXPECT_FALSE(wizard_.Last.Significant) << Log_Text() << Ranked();
    for (int i = 0; i < List().Count(); ++i) EXPECT_FALSE(List().GetItem(i)->Selected) << "#" << i + 1;
    EXPECT_EQ(page_.Texts["Label7"], "***THIS RESULT IS NOT SIGNIFICANT!*** (Click for more...)");
    EXPECT_FALSE(wizard_.Finish());
    const std::string v = wizard_.Verdict_Html();
    EXPECT_TRUE(v.find("the evidence fits a parity-last layout") != std::string::npos ||
                v.find("the evidence fits a parity-first layout") != std::string::npos)
        << Log_Text();
    CloseRaidMembers();
    Reset_Entropy_Caches();
  }
}

// Esc in the search: the stopped run recommends nothing and says it was stopped, also where a
// layout the program does not rebuild would have taken the recommendation back (nothing is read
// for such a layout then).
TEST_F(WizardRealFs, AStoppedSearchSaysItWasStopped) {
  const std::vector<std::string> d = Disks("ext4", false, "first");
  if (d.empty()) GTEST_SKIP() << "no ext4 tools here";
  // Every look at the clock finds a tick's time gone, so the search looks at the key at each step;
  // Esc comes at the last look of a whole run.
  struct Hurried : test::FakeClock {
    int64_t Now_Ms() const override {
      const_cast<Hurried*>(this)->Advance(1000);
      return FakeClock::Now_Ms();
    }
  } clock;
  struct EscAt : test::FakeKeyState {
    int looks = 0, at = -1;
    bool Take_Key_Press(uint8_t vk) override { return vk == VK_ESCAPE && ++looks == at; }
  } keys;
  const std::vector<std::string> names{d[2], d[0], d[3], d[1]};
  Run_Wizard(names, {kBlock});
  ASSERT_NE(wizard_.Verdict_Html().find("the evidence fits a parity-first layout"), std::string::npos) << Log_Text();
  ASSERT_GT(keys.looks, 0);
  keys.at = keys.looks;
  keys.looks = 0;
  CloseRaidMembers();
  Set_Member_Names(names, false);
  page_ = test::FakeChkorderControls();
  page_.Tick_Only({kBlock});
  test::ScriptedUi ui;
  ui.Answer(mrYes);  // "Do you want to cancel?"
  EXPECT_FALSE(wizard_.Run_Search()) << "Esc at look " << keys.at << " of " << keys.looks;
  EXPECT_FALSE(wizard_.Last.Significant);
  EXPECT_NE(wizard_.Verdict_Html().find("The search was stopped before every candidate was tried."), std::string::npos)
      << wizard_.Verdict_Html();
  EXPECT_EQ(wizard_.Verdict_Html().find("the evidence fits"), std::string::npos) << wizard_.Verdict_Html();
  EXPECT_EQ(page_.Texts["Label7"], "***THIS RESULT IS NOT SIGNIFICANT!*** (Click for more...)");
}

}  // namespace
}  // namespace rq
