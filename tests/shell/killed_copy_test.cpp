// A copy of the array or an imaging run killed in the middle (kill -9) leaves nothing under the
// image's final name, for every kind of image: its files keep their working names, and they open
// with what was written up to the last periodic flush, byte for byte the array's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "drives/lldrive.h"
#include "drives/lldrive_copy.h"
#include "foundation/segchain.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "shell/copy_fixture.h"
#include "shell/copyjob.h"
#include "shell/imgfactory.h"
#include "support/killed_writer.h"
#include "support/program_env.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
constexpr int64_t kFragment = int64_t{1} << 20;  // segment size of the segmented images below

struct Kind {
  const char* what;
  const char* name;
  bool multi, compressed;
};
const Kind kKinds[] = {{"raw", "raid.img", false, false},
                       {"segmented", "raid.img", true, false},
                       {"compressed", "raid.imc", false, true},
                       {"LZ4", "raid.imz", false, false}};

// Opens the image a killed writer left under its working name, read-only as evidence is read.
std::unique_ptr<TStream64> Open_Kept(const std::string& working, const Kind& k) {
  if (k.compressed) return std::make_unique<TSqueezedStream>(working, fmOpenRead, kSingleFileSegmentSize, 0, ceLZ4);
  if (fs::path(k.name).extension() == ".imz") return std::make_unique<TLZ4Stream>(working, fmOpenRead, 0, 0);
  return std::make_unique<TBigFileStream>(working, fmOpenRead, k.multi ? kFragment : kSingleFileSegmentSize, 0);
}

// The files of the folder that are not working names.
std::vector<std::string> Final_Names_In(const test::ScratchDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir.Path()))
    if (!Is_Working_Name(e.path().string())) out.push_back(e.path().filename().string());
  return out;
}

Bytes Read_Kept(TStream64& s) {
  Bytes b(static_cast<size_t>(s.Size64()));
  s.Seek64(0, soBeginning);
  b.resize(static_cast<size_t>(std::max<int64_t>(0, s.Read(b.data(), static_cast<int64_t>(b.size())))));
  return b;
}

class KilledCopy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::ScratchDir;
    raid_ = new test::StripedFixture(test::Make_Striped_Raid5(*dir_, 3, 16, 2));
  }
  static void TearDownTestSuite() {
    delete raid_;
    delete dir_;
  }
  void SetUp() override {
    test::Reset_Copy_State();
    Set_Raid_Log_Writer([](const std::string&) {});
    Set_Image_Fragment_Size(kFragment);
  }
  void TearDown() override {
    CurDrives.Clear();
    test::Reset_Copy_State();
  }
  // The RAID-5 with member 2 missing: every third block comes from parity.
  static void Open_Array() {
    test::Set_Array(kRaidType5, 3, 16, rot_backward);
    CurRaidStart = 0;
    test::Put_Member(1, raid_->members[0]);
    test::Put_Member(3, raid_->members[2]);
    CurOpenCount = 2;
  }
  // What was kept must be the array's first bytes, and more than the first flush.
  static void Expect_Kept(const test::ScratchDir& out, const Kind& k, int64_t killedAt) {
    EXPECT_EQ(Final_Names_In(out), std::vector<std::string>{}) << "a file passes for complete";
    test::ScriptedUi ui;
    ui.Set_Strict(false);  // a full last segment ends the kept chain: its follow-on is not looked for
    std::unique_ptr<TStream64> s = Open_Kept(Working_Name(out / k.name), k);
    if (k.compressed || fs::path(k.name).extension() == ".imz") {
      EXPECT_EQ(s->Incomplete_Reason(), "its writer did not finish it");
    }
    const Bytes kept = Read_Kept(*s);
    EXPECT_GE(static_cast<int64_t>(kept.size()), killedAt / 2);
    ASSERT_LE(kept.size(), raid_->image.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), raid_->image.begin())) << "the kept bytes are not the array's";
  }

  static test::ScratchDir* dir_;
  static test::StripedFixture* raid_;
};
test::ScratchDir* KilledCopy::dir_ = nullptr;
test::StripedFixture* KilledCopy::raid_ = nullptr;

TEST_F(KilledCopy, ACopyOfTheArrayLeavesOnlyItsWorkingNamesWithWhatItWrote) {
  // Killed once half the array went to the image.
  struct DyingView : TCopyView {
    int64_t At = 0;
    void Process_Messages() override {
      if (CurTargetStream->Size64() >= At) test::Die_Now();
    }
  };
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.what);
    Open_Array();
    test::ScratchDir out;
    test::ScriptedUi ui;
    test::SteppingClock clock(100);
    DyingView view;
    view.At = static_cast<int64_t>(raid_->image.size()) / 2;
    test::In_Killed_Writer([&] {
      if (!CreateImageStream(out / k.name, k.multi, k.compressed, ceLZ4)) throw std::runtime_error("no stream");
      bool running = true;
      Run_Copy_Job(out / k.name, nullptr, view, running);
      throw std::runtime_error("the copy ended before it was killed");
    });
    Expect_Kept(out, k, view.At);
  }
}

TEST_F(KilledCopy, AnImagingRunLeavesOnlyItsWorkingNamesWithWhatItWrote) {
  struct DyingProgress : TFileCopyProgress {
    int64_t At = 0;
    void Setup(const std::string&, const std::string&, const std::string&, int64_t, bool) override {}
    void ChangeProgress(int64_t CurByte, int32_t, const std::string&) override {
      if (CurByte >= At) test::Die_Now();
    }
    bool Stop_Requested() override { return false; }
    void Remove() override {}
  };
  test::MemDrive source(static_cast<int64_t>(raid_->image.size() / 512));
  std::copy(raid_->image.begin(), raid_->image.end(), source.Raw(0));
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.what);
    test::ScratchDir out;
    test::ScriptedUi ui;
    test::SteppingClock clock(1000);  // an imaging run flushes after 2 s: here after every window it copies
    DyingProgress progress;
    progress.At = static_cast<int64_t>(raid_->image.size()) / 2;
    test::In_Killed_Writer([&] {
      source.CopyToFile(out / k.name, k.multi, k.compressed, 0, static_cast<int64_t>(raid_->image.size()), &progress,
                        nullptr, ceLZ4, "", nullptr);
      throw std::runtime_error("the run ended before it was killed");
    });
    Expect_Kept(out, k, progress.At);
  }
}

}  // namespace
}  // namespace rq
