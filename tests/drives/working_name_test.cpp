// What a stopped, failed or killed writer leaves under its working name ("disk.imc.incomplete")
// opens by its content as the format it is, with the warning that it is incomplete: a kept
// compressed image is never handed out as raw sectors, and a follow-on segment of a container
// alone is refused rather than read as disk data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "drives/vimage.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kFragment = 40960;  // raw and container segments are cut at this size

// Bytes that do not compress, so that a container of them needs several segment files; the
// images made of them end part-way through their last segment.
std::vector<uint8_t> Disk_Bytes(int64_t n) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  uint32_t x = 0x2545F491;
  for (uint8_t& b : v) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x >> 11);
  }
  return v;
}

// Gives every file of the folder whose name starts with stem its working name, as a writer
// stopped before the rename leaves them.
void To_Working_Names(const test::ScratchDir& dir, const std::string& stem) {
  for (const auto& e : fs::directory_iterator(dir.Path()))
    if (e.path().filename().string().starts_with(stem)) fs::rename(e.path(), e.path().string() + ".incomplete");
}

void Write_Stream(TStream64&& s, const std::vector<uint8_t>& bytes, bool close = true) {
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (close) s.Close(); else s.Flush();
}

// A raw image cut in segment files of kFragment bytes under their working names.
void Put_Raw_Segments(const test::ScratchDir& dir, const std::vector<uint8_t>& data) {
  std::string name = dir / "disk.img.incomplete";
  for (int64_t at = 0, k = 1; at < static_cast<int64_t>(data.size()); at += kFragment, ++k) {
    const int64_t end = std::min<int64_t>(at + kFragment, static_cast<int64_t>(data.size()));
    dir.Put(fs::path(name).filename().string(), {data.begin() + at, data.begin() + end});
    name = Segment_File_Name(name, k);
  }
}

std::string Row(const std::vector<std::string>& A, const std::string& label) {
  for (size_t i = 0; i + 1 < A.size(); i += 2)
    if (A[i] == label) return A[i + 1];
  return "<none>";
}

class WorkingName : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Image_Drive_Globals();
    Register_Image_Drive_Kind();
    Register_Scheduled_Drive_Kind();
    Set_Image_Fragment_Size(kFragment);
  }
  void TearDown() override {
    Reset_Vim_Source_Drives();
    Reset_Drive_Globals();
    Reset_Image_Drive_Globals();
  }
};

TEST_F(WorkingName, AKeptImageOpensByItsContentWithTheIncompleteWarning) {
  const std::vector<uint8_t> data = Disk_Bytes(3 * kChunkSize - 4096);
  struct Case {
    const char* what;
    std::string name;      // the working name opened
    std::string kind;      // the drive kind that reads it
    std::string format;    // Image_Format_Ext
    std::function<void(const test::ScratchDir&)> make;
  };
  const auto raw = [&](const test::ScratchDir& d) { Put_Raw_Segments(d, data); };
  const Case cases[] = {
      {"a segmented container, closed but never renamed", "disk.imc.incomplete", "TImgFileDrive", ".IMC",
       [&](const test::ScratchDir& d) {
         Write_Stream(TSqueezedStream(d / "disk.imc", fmCreate, kFragment, 0, ceLZ4), data);
         To_Working_Names(d, "disk.");
       }},
      {"a container its killed writer left busy", "disk.imc.incomplete", "TImgFileDrive", ".IMC",
       [&](const test::ScratchDir& d) {
         TSqueezedStream s(d / "live.imc", fmCreate, kSingleFileSegmentSize, 0, ceLZ4);
         Write_Stream(std::move(s), data, /*close=*/false);
         fs::copy_file(d / "live.imc", d / "disk.imc.incomplete");
       }},
      {"a segmented LZ4 image", "disk.imz.incomplete", "TImgFileDrive", ".IMZ",
       [&](const test::ScratchDir& d) {
         Write_Stream(TLZ4Stream(d / "disk.imz", fmCreate, kChunkSize, 0), data);
         To_Working_Names(d, "disk.");
       }},
      {"a container under a raw image's working name", "disk.img.incomplete", "TImgFileDrive", ".IMC",
       [&](const test::ScratchDir& d) {
         Write_Stream(TSqueezedStream(d / "disk.img", fmCreate, kSingleFileSegmentSize, 0, ceLZ4), data);
         To_Working_Names(d, "disk.");
       }},
      {"a segmented raw image", "disk.img.incomplete", "TImgFileDrive", ".IMG", raw},
      {"a virtual image", "v.vim.incomplete", "TScheduledDrive", ".VIM",
       [&](const test::ScratchDir& d) {
         const std::string src = d.Put("src.img", data);
         const std::string xml = "<?xml version=\"1.0\"?>\n<!-- kept -->\n<virtualimage><info/><drive>" + src +
                                 ":</drive></virtualimage>\n";
         d.Put("v.vim.incomplete", {xml.begin(), xml.end()});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    c.make(dir);
    const std::string name = dir / c.name;
    EXPECT_EQ(Image_Format_Ext(name), c.format);
    ASSERT_EQ(File_Drive_Kind(name), c.kind);
    test::ScriptedUi ui;
    ui.Answer(mrOk);
    std::unique_ptr<TLowLevelDrive> d = Create_Drive(c.kind, TDriveId{name}, nullptr);
    ASSERT_TRUE(d->Is_Open());
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Text,
              "The image '" + name + "' is incomplete: its writer did not finish it. Only what it holds can be read.");
    std::vector<std::string> rows;
    d->Info_Details_SalvoraX_Table(rows);
    EXPECT_EQ(Row(rows, "Incomplete:"), "its writer did not finish it");
    ASSERT_EQ(d->Total_Sectors(), static_cast<int64_t>(data.size() / 512));
    std::vector<uint8_t> read(data.size());
    uint16_t err = 0;
    ASSERT_TRUE(d->Read(0, static_cast<int32_t>(d->Total_Sectors()), read.data(), err));
    EXPECT_TRUE(read == data) << "the sectors are not the image's";
  }
}

// Alone, a follow-on segment of a kept container holds its bytes from the middle on: it is
// refused, naming the file that opens the image. One of a raw image reads as the raw bytes it
// holds, with the warning.
TEST_F(WorkingName, AFollowOnSegmentOfAKeptContainerIsNeverReadAsSectors) {
  const std::vector<uint8_t> data = Disk_Bytes(3 * kChunkSize - 4096);
  struct Case {
    const char* what;
    std::string first;
    std::function<void(const test::ScratchDir&)> make;
  };
  const Case cases[] = {
      {"a compressed container", "disk.imc.incomplete",
       [&](const test::ScratchDir& d) {
         Write_Stream(TSqueezedStream(d / "disk.imc", fmCreate, kFragment, 0, ceLZ4), data);
       }},
      {"an LZ4 image", "disk.imz.incomplete",
       [&](const test::ScratchDir& d) { Write_Stream(TLZ4Stream(d / "disk.imz", fmCreate, kChunkSize, 0), data); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    c.make(dir);
    dir.Put("disk.txt", {'n', 'o', 't', 'e'});  // a file of the same stem that is no image
    To_Working_Names(dir, "disk.");
    ASSERT_TRUE(fs::exists(dir / "disk.002.incomplete"));
    for (const char* follower : {"disk.001.incomplete", "disk.002.incomplete"}) {
      test::ScriptedUi ui;
      ui.Answer(mrCancel);
      TImgFileDrive d(dir / follower, nullptr);
      EXPECT_FALSE(d.Is_Open()) << follower;
      ASSERT_EQ(ui.Calls().size(), 1u);
      EXPECT_EQ(ui.Calls()[0].Text, "Cannot open file " + (dir / follower) + ". It is a follow-on segment of the image '" +
                                        (dir / c.first) + "'; open that file. (VQ#444)");
    }
  }
  test::ScratchDir dir;
  Put_Raw_Segments(dir, data);
  test::ScriptedUi ui;
  ui.Set_Strict(false);  // the chain behind it is not the business of this test
  ui.Answer(mrOk);
  TImgFileDrive d(dir / "disk.001.incomplete", nullptr);
  ASSERT_TRUE(d.Is_Open());
  ASSERT_GE(ui.Calls().size(), 1u);
  EXPECT_NE(ui.Calls()[0].Text.find("is incomplete: its writer did not finish it."), std::string::npos);
  std::vector<uint8_t> first(512);
  uint16_t err = 0;
  ASSERT_TRUE(d.Read(0, 1, first.data(), err));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), data.begin() + kFragment));
}

}  // namespace
}  // namespace rq
