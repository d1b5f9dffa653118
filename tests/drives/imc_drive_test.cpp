// The image-file drive over a compressed image container: chosen by the ".imc" extension, read
// sector by sector through the container, with the container's rows in its detail table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "drives/filedriv.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

struct ProbeDrive : TImgFileDrive {
  using TImgFileDrive::_Read;
  using TImgFileDrive::TImgFileDrive;
};

std::string Row(const std::vector<std::string>& A, const std::string& label) {
  for (size_t i = 0; i + 1 < A.size(); i += 2)
    if (A[i] == label) return A[i + 1];
  return "<none>";
}

TEST(ImcDrive, ReadsSectorsThroughTheContainerAndShowsItsCounts) {
  Reset_Image_Drive_Globals();
  test::ScratchDir dir;
  std::vector<uint8_t> data(2 * kChunkSize + 4096, 0);
  for (size_t i = 0; i < kChunkSize; ++i) data[i] = static_cast<uint8_t>(i / 512 + 1);  // chunk 1 stays zero
  std::fill(data.begin() + 2 * kChunkSize, data.end(), 0x77);                            // a partial chunk 2
  {
    TSqueezedStream s(dir / "disk.IMC", fmCreate, kSingleFileSegmentSize, 0, ceRunLength);
    s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    s.Close();
  }
  ProbeDrive d(dir / "disk.IMC", nullptr);
  ASSERT_TRUE(d.Is_Open());
  EXPECT_EQ(d.Inherent_Extension(), "IMC");
  EXPECT_EQ(d.Total_Sectors(), static_cast<int64_t>(data.size() / 512));
  std::vector<uint8_t> sector(512);
  for (int64_t sec : {0, 63, 64, 135}) {
    uint16_t err = 0;
    ASSERT_TRUE(d._Read(sec, 1, sector.data(), err)) << sec;
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), data.begin() + sec * 512)) << sec;
  }
  std::vector<std::string> rows;
  d.Info_Details_SalvoraX_Table(rows);
  EXPECT_EQ(Row(rows, "Compressed:"), "True");
  EXPECT_EQ(Row(rows, "Compression engine:"), "1");
  EXPECT_EQ(Row(rows, "Compression details:"), "3 chunks, 1 sparse, 2 compressed");
}

// A compressed image whose writer stopped before closing it opens with a warning that names it
// incomplete, says so in its details, and still reads what it holds.
TEST(ImcDrive, AnUnfinishedImageOpensWithAWarningAndReadsWhatItHolds) {
  Reset_Image_Drive_Globals();
  test::ScratchDir dir;
  const std::vector<uint8_t> data(2 * kChunkSize, 0x5C);
  for (const char* name : {"part.imc", "part.imz"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name, snap = dir / (std::string("snap-") + name);
    if (std::string(name).ends_with(".imc")) {
      TSqueezedStream s(path, fmCreate, kSingleFileSegmentSize, 0, ceLZ4);
      s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
      s.Flush();
      std::filesystem::copy_file(path, snap);  // what a killed writer would have left
    } else {
      TLZ4Stream s(path, fmCreate, kChunkSize, 0);
      s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
      s.Flush();
      std::filesystem::copy_file(path, snap);
      std::filesystem::copy_file(dir / "part.001", dir / "snap-part.001");
    }
    test::ScriptedUi ui;
    ui.Answer(mrOk);
    ProbeDrive d(snap, nullptr);
    ASSERT_TRUE(d.Is_Open());
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Text, "The image '" + snap +
                                      "' is incomplete: its writer did not finish it. Only what it holds can be read.");
    std::vector<std::string> rows;
    d.Info_Details_SalvoraX_Table(rows);
    EXPECT_EQ(Row(rows, "Incomplete:"), "its writer did not finish it");
    ASSERT_EQ(d.Total_Sectors(), static_cast<int64_t>(data.size() / 512));
    std::vector<uint8_t> sector(512);
    uint16_t err = 0;
    ASSERT_TRUE(d._Read(d.Total_Sectors() - 1, 1, sector.data(), err));
    EXPECT_EQ(sector, std::vector<uint8_t>(512, 0x5C));
  }
}

}  // namespace
}  // namespace rq
