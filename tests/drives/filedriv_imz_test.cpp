/*
 * Checks that an .imz image opens through the LZ4 stream. The drive reports the uncompressed size
 * and the segment count, and it reads a transfer that spans two segments. It also checks that a
 * segment buffer that cannot be allocated raises EOutOfMemory and that the same read works once
 * memory is allowed again. ImzProbeDrive exposes the protected _Read so the tests call the raw
 * transfer. There is no fixture, so each test closes the stream and resets the image and drive
 * globals itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "foundation/errdef.h"
#include "foundation/stlz4.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

struct ImzProbeDrive : TImgFileDrive {
  using TImgFileDrive::TImgFileDrive;
  using TImgFileDrive::_Read;
};

// The detail table is a flat list of label and value pairs. This returns the value after the first
// matching label; a trailing label without a value is never matched.
std::optional<std::string> Row(const std::vector<std::string>& A, const std::string& label) {
  for (size_t i = 0; i + 1 < A.size(); i += 2)
    if (A[i] == label) return A[i + 1];
  return std::nullopt;
}

TEST(ImzImageDrive, OpensThroughTheLZ4StreamAndReadsAcrossSegments) {
  test::ScratchDir dir;
  // 9216 bytes in 4096-byte segments make three segments of 4096, 4096 and 1024 bytes, which is 18
  // sectors.
  std::vector<uint8_t> data(2 * 4096 + 1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 512);
  {
    TLZ4Stream s(dir / "disk.imz", fmCreate, 4096, 0);
    s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    s.Close();
  }
  ImzProbeDrive d(dir / "disk.imz", nullptr);
  ASSERT_TRUE(d.Is_Open());
  EXPECT_EQ(d.Total_Sectors(), 18);  // the uncompressed size, not the files'
  std::vector<std::string> rows;
  d.Info_Details_SalvoraX_Table(rows);
  EXPECT_EQ(Row(rows, "LZ4Info:"), dir / "disk.imz");
  EXPECT_EQ(Row(rows, "SegmentCount:"), "3");
  std::vector<uint8_t> buf(1024);
  uint16_t err = 0;
  // Sectors 7 and 8 cover bytes 3584 to 4607, which crosses the 4096 border between the first and
  // second segments.
  ASSERT_TRUE(d._Read(7, 2, buf.data(), err)) << "a read across the segment border";
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), data.begin() + 7 * 512));
  d.Close_Stream();
  Reset_Image_Drive_Globals();
  Reset_Drive_Globals();
}

// A segment buffer that cannot be had is the machine's trouble, not the image's: the read
// raises the out-of-memory error instead of answering an unreadable sector.
TEST(ImzImageDrive, ASegmentThatCannotBeAllocatedIsAnErrorNotABadSector) {
  test::ScratchDir dir;
  {
    TLZ4Stream s(dir / "disk.imz", fmCreate, 65536, 0);
    std::vector<uint8_t> data(65536, 7);
    s.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    s.Close();
  }
  // The destructor lifts the limit even when an assertion ends the test early.
  struct Limit {
    ~Limit() { Set_LZ4_Segment_Memory_Limit(0); }
  } restore;
  Set_LZ4_Segment_Memory_Limit(4096);
  ImzProbeDrive d(dir / "disk.imz", nullptr);
  ASSERT_TRUE(d.Is_Open());
  std::vector<uint8_t> buf(512);
  uint16_t err = 0;
  EXPECT_THROW(d._Read(0, 1, buf.data(), err), EOutOfMemory);
  // With the limit lifted, the same drive reads the same sector, so the earlier failure came from
  // the allocation alone.
  Set_LZ4_Segment_Memory_Limit(0);
  ASSERT_TRUE(d._Read(0, 1, buf.data(), err));
  EXPECT_EQ(buf[0], 7);
  d.Close_Stream();
  Reset_Image_Drive_Globals();
  Reset_Drive_Globals();
}

}  // namespace
}  // namespace rq
