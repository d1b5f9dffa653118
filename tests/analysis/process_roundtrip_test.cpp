// Round trips: a real file-system image is cut into member files by the independent striper
// (tests/fixtures/stripe.py), the members are opened as a user would name them, and every
// array sector read back must equal the image byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "analysis/process_bindings.h"
#include "analysis/recovery.h"
#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "foundation/format.h"
#include "foundation/segchain.h"
#include "support/fake_raid_controls.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"
#include "support/striped_array.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

using test::Fixtures;

std::vector<uint8_t> Read_File(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

using test::Run_Quietly;

// The member files open through the real image-file drive, as the program opens them; the kind
// is registered for the test's life.
class ImageKind {
 public:
  ImageKind() { Register_Image_Drive_Kind(); }
  ~ImageKind() {
    Unregister_Drive_Kind("TImgFileDrive");
    Reset_Image_Drive_Globals();
  }
};

class RoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<test::ScratchDir>();
    dir_ = scratch_->Path();
    image_ = (dir_ / "fs.img").string();
    if (Run_Quietly("bash " + Fixtures() + "/mkfs-image.sh " + image_ + " 4 ext4") != 0) {
      // Without the file-system tools a deterministic mix of text and noise stands in.
      std::ofstream f(image_, std::ios::binary);
      uint32_t x = 12345;
      for (int i = 0; i < 4 << 20; ++i) f.put(static_cast<char>(i % 3000 < 1500 ? 'a' + i % 26 : (x = x * 1103515245 + 12345) >> 24));
    }
    // The first MiB of the file system (it begins at 1 MiB): superblock, descriptors, bitmaps,
    // inodes and the first files give enough variety and stay quick under the sanitizers.
    std::vector<uint8_t> all = Read_File(image_);
    data_.assign(all.begin() + (1 << 20), all.begin() + (2 << 20));
    std::ofstream(image_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data_.data()), static_cast<std::streamsize>(data_.size()));
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  void SetUp() override {
    Reset_Recovery();
    setenv("RAIDQ_SETTINGS", (dir_ / "settings.ini").c_str(), 1);
  }
  void TearDown() override {
    Reset_Recovery();
    Set_Image_Fragment_Size(kDefaultImageFragmentSize);
    unsetenv("RAIDQ_SETTINGS");
  }

  // Cuts the image into members m1..mN under a prefix of its own, names them in the rows.
  void Stripe(const test::StripedArray& a) {
    test::Stripe_Into_Rows(image_, (dir_ / ("m" + std::to_string(++cut_) + "_")).string(), a, ui);
  }

  // Moves the bytes of the image file `name` beyond `first` into its follow-on segment ".001".
  static void Split_Segments(const std::string& name, int64_t first) {
    std::vector<uint8_t> all = Read_File(name);
    ASSERT_GT(static_cast<int64_t>(all.size()), first);
    std::ofstream(Segment_File_Name(name, 1), std::ios::binary)
        .write(reinterpret_cast<const char*>(all.data() + first), static_cast<std::streamsize>(all.size() - first));
    fs::resize_file(name, static_cast<uintmax_t>(first));
  }

  // Reads every array sector and compares it with the image (zeros past its end).
  void Expect_Image(bool verify) {
    const int64_t sectors = Raid_Data_Sectors();
    ASSERT_GE(sectors * 512, static_cast<int64_t>(data_.size()));
    std::vector<uint8_t> zero(512);
    for (int64_t s = 0; s < sectors; ++s) {
      const uint8_t* p = ReadRaidSector(s, verify);
      ASSERT_NE(p, nullptr) << s;
      const size_t at = static_cast<size_t>(s) * 512;
      const uint8_t* want = at < data_.size() ? data_.data() + at : zero.data();
      ASSERT_EQ(std::memcmp(p, want, 512), 0) << "array sector " << s;
    }
  }

  static inline std::unique_ptr<test::ScratchDir> scratch_;  // the suite's folder
  static fs::path dir_;
  static std::string image_;
  static std::vector<uint8_t> data_;
  static int cut_;
  ImageKind kind;
  test::FakeRaidControls ui;
};
fs::path RoundTrip::dir_;
std::string RoundTrip::image_;
std::vector<uint8_t> RoundTrip::data_;
int RoundTrip::cut_ = 0;

TEST_F(RoundTrip, EveryRotationAndRaid0ReadBackTheImage) {
  const test::StripedArray cases[] = {
      {kRaidType5, 3, 16, rot_forward, 0, 0},
      {kRaidType5, 4, 32, rot_backward, 0, 0},
      {kRaidType5, 5, 8, rot_backdd, 0, 0},
      {kRaidType0, 3, 16, rot_forward, 0, 0},
      {kRaidType0, 2, 1, rot_forward, 0, 0},
      {kRaidType5, 4, 64, rot_backdd, 2048, 0},   // data begins at a start sector
      {kRaidType5, 3, 16, rot_forward, 0, 1},     // one member missing: XOR rebuild
      {kRaidType5, 4, 16, rot_backward, 0, 4},
      {kRaidType5, 5, 32, rot_backdd, 100, 3},
  };
  for (const test::StripedArray& c : cases) {
    SCOPED_TRACE(test::Describe(c));
    Stripe(c);
    if (c.Missing) ui["Edit_Drive" + std::to_string(c.Missing)].Text = "";  // left out on purpose
    test::Set_Array_Parameters(c);
    ASSERT_TRUE(OpenRaidMembers(ui.Names()));
    EXPECT_EQ(CurOpenCount, c.Members - (c.Missing ? 1 : 0));
    Expect_Image(/*verify=*/c.Missing == 0 && c.Type == kRaidType5);
    CloseRaidMembers();
  }
}

TEST_F(RoundTrip, OpenLocksTheRowsAndCloseFreesThem) {
  test::ScriptedUi dlg;
  Stripe({kRaidType5, 3, 16, rot_forward, 0, 2});
  ui["Edit_Drive2"].Text = "";  // left out on purpose: no question
  Set_No_Drives(3);
  ui["Edit_Drive1"].Text = " " + ui["Edit_Drive1"].Text + ": ";  // blanks and a trailing colon
  const int64_t member = static_cast<int64_t>(fs::file_size(ui["Edit_Drive3"].Text)) / 512;
  // Member 3 lies in two segment files; an earlier open of a single-file image left the image
  // default unsegmented, and the open must not read only the first file.
  constexpr int64_t kFragment = 64 * 1024;
  Split_Segments(ui["Edit_Drive3"].Text, kFragment);
  Set_Image_Fragment_Size(kFragment);
  Set_Image_Multi_Default(false);
  ASSERT_TRUE(OpenRaidMembers(ui.Names()));
  EXPECT_EQ(CurOpenCount, 2);
  EXPECT_EQ(CurDrives[3]->Total_Sectors(), member);
  EXPECT_EQ(ui["Label_Size3"].Text, Format("%.0n", static_cast<double>(member)));
  EXPECT_EQ(ui["Label_Size2"].Text, "n/a");
  EXPECT_EQ(CurDrives[2], nullptr);
  EXPECT_NE(CurDrives[1]->Get_IoErrorHandler(), nullptr);  // a bad sector is asked about, naming it
  EXPECT_FALSE(ui["CB_RaidType"].Enabled);
  EXPECT_FALSE(ui["Edit_NoDrives"].Enabled);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(ui["Edit_Drive" + std::to_string(i)].ReadOnly) << i;
    EXPECT_EQ(ui["Edit_Drive" + std::to_string(i)].Font, TControlColor::clGrayText) << i;
    EXPECT_FALSE(ui["SpeedButton_Drive" + std::to_string(i)].Enabled) << i;
  }
  EXPECT_EQ(Raid_Data_Sectors(), member * 2);
  CloseRaidMembers();
  EXPECT_EQ(CurOpenCount, 0);
  EXPECT_EQ(CurDrives[1], nullptr);
  EXPECT_EQ(Raid_Data_Sectors(), 0);
  EXPECT_EQ(ui["Label_Size3"].Text, "(closed)");
  EXPECT_TRUE(ui["CB_RaidType"].Enabled);
  EXPECT_TRUE(ui["Edit_NoDrives"].Enabled);
  EXPECT_FALSE(ui["Edit_Drive1"].ReadOnly);
  EXPECT_TRUE(ui["SpeedButton_Drive1"].Enabled);
  EXPECT_EQ(dlg.Calls().size(), 0u);
  EXPECT_EQ(Ui().Get_Cursor(), TCursor::crDefault);
}

}  // namespace
}  // namespace rq
