// Writes of a cache's worth or more go straight to the file: the bytes, their order with cached
// writes around them, segment borders and failures must be as with the cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/errdef.h"
#include "foundation/stream64.h"
#include "support/faulty_fs.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// Each byte is the low byte of i*151 + seed*13 + (i >> 9), so the pattern shifts by one every 512
// bytes and bytes read from the wrong offset show. For example, with seed 1, byte 0 is 13 and byte
// 512 is 14.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 151 + seed * 13 + (i >> 9)) & 0xFF);
  return v;
}

TEST(BigFileStreamDirect, LargeAndSmallWritesKeepTheirOrderAndSegmentBorders) {
  // Large pieces (>= 32 KiB) between small ones, some crossing a segment's end.
  const std::vector<int64_t> sizes = {100, 70000, 5, kWriteCacheSize, 40000, 1, kWriteCacheSize - 1, 131072, 7};
  struct Case {
    int64_t segment;
    const char* what;
  };
  // The first case keeps every write in one file. In the second, several writes cross a
  // 50,000-byte border.
  for (const Case& c : {Case{kSingleFileSegmentSize, "one file"}, Case{50000, "segments of 50,000"}}) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    std::vector<uint8_t> all;
    std::vector<std::string> names;
    {
      TBigFileStream s(dir / "d.img", fmCreate, c.segment, 0);
      uint32_t seed = 1;
      for (int64_t n : sizes) {
        const std::vector<uint8_t> part = Bytes(static_cast<size_t>(n), seed++);
        s.WriteBuffer(part.data(), n);
        all.insert(all.end(), part.begin(), part.end());
      }
      std::vector<uint8_t> back(all.size());
      s.Seek64(0, soBeginning);
      // Reading back before Close checks that cached and direct bytes already sit in the order
      // they were written.
      ASSERT_EQ(s.Read(back.data(), static_cast<int64_t>(back.size())), static_cast<int64_t>(all.size()));
      EXPECT_EQ(back, all);
      for (int64_t i = 0; i < s.Segment_Count(); ++i) names.push_back(s.GetSegmentName(i));
      s.Close();
    }
    std::vector<uint8_t> files;
    // Every segment file except the last must be exactly one segment long. Joined in order, the
    // files must equal every byte written.
    for (size_t i = 0; i < names.size(); ++i) {
      const std::vector<uint8_t> seg = dir.Get(std::filesystem::path(names[i]).filename().string());
      if (i + 1 < names.size()) {
        EXPECT_EQ(static_cast<int64_t>(seg.size()), c.segment) << names[i];
      }
      files.insert(files.end(), seg.begin(), seg.end());
    }
    // The expression rounds up, so 100,001 bytes in 50,000-byte segments give 3 files.
    EXPECT_EQ(names.size(), c.segment == kSingleFileSegmentSize ? 1u : (all.size() + 49999) / 50000);
    EXPECT_EQ(files, all);
  }
}

TEST(BigFileStreamDirect, ALargeWriteOverCachedBytesWins) {
  test::ScratchDir dir;
  const std::vector<uint8_t> small = Bytes(300, 1), large = Bytes(40000, 2);
  {
    TBigFileStream s(dir / "o.img", fmCreate, kSingleFileSegmentSize, 0);
    // The 300 cached bytes lie inside the range that the 40,000-byte write then covers. The file
    // equals only the large write, so the cached bytes must not land on top of it.
    s.WriteBuffer(small.data(), 300);  // still cached
    s.Seek64(0, soBeginning);
    s.WriteBuffer(large.data(), 40000);
    s.Close();
  }
  EXPECT_EQ(dir.Get("o.img"), large);
}

TEST(BigFileStreamDirect, FailedAndShortDirectWritesAreReported) {
  test::ScratchDir dir;
  const std::vector<uint8_t> data = Bytes(40000, 3);
  {
    test::FaultyFs fs;
    test::ScriptedUi ui;
    // Cancelling the failure dialog turns the write error into an ENotifyException carrying
    // kUserCancelNoShow. The dialog's text is still recorded in the scripted UI's calls.
    ui.Answer(mrCancel);
    TBigFileStream s(dir / "f.img", fmCreate, kSingleFileSegmentSize, 0);
    fs.Fail_Writes(112);
    try {
      s.WriteBuffer(data.data(), 40000);
      FAIL() << "the failed write went unreported";
    } catch (const ENotifyException& e) {
      EXPECT_EQ(e.Message(), kUserCancelNoShow);
    }
    EXPECT_EQ(ui.Calls().at(0).Text,
              "Could not flush write buffer for '" + dir / "f.img" + "'. injected failure 112. (VQ#600)");
    // The fault is lifted before the stream goes out of scope, so its destructor runs without the
    // injected failure.
    fs.Fail_Writes(0);
  }
  test::FaultyFs fs;
  TBigFileStream s(dir / "s.img", fmCreate, kSingleFileSegmentSize, 0);
  fs.Limit_Writes(100);
  EXPECT_THROW(s.WriteBuffer(data.data(), 40000), EStreamError);
  // With the limit lifted, Close itself can write. It must still report the earlier short write,
  // counting 100 of 40,000 bytes.
  fs.Limit_Writes(-1);
  try {
    s.Close();
    FAIL() << "a short image was closed as complete";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Could not flush write buffer for '" + dir / "s.img" +
                               "'. Only 100 of 40000 bytes were written. (VQ#600)");
  }
}

// A large write goes out in pieces; a device that fills part-way through them is reported with
// the bytes that did go out, whether the last piece moved some or none.
TEST(BigFileStreamDirect, ADeviceThatFillsPartWayThroughALargeWriteIsReported) {
  const std::vector<uint8_t> data = Bytes(1 << 20, 4);
  for (const int64_t room : {int64_t{300} << 10, int64_t{256} << 10}) {
    SCOPED_TRACE(room);
    test::ScratchDir dir;
    test::FaultyFs fs;
    TBigFileStream s(dir / "full.img", fmCreate, kSingleFileSegmentSize, 0);
    // The device accepts room bytes and then fails with code 112. Both room sizes must produce the
    // same error message.
    fs.Fill_After(room, 112);
    EXPECT_THROW(s.WriteBuffer(data.data(), 1 << 20), EStreamError);
    fs.Fill_After(-1, 0);
    try {
      s.Close();
      FAIL() << "a short image was closed as complete";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), "Could not flush write buffer for '" + dir / "full.img" + "'. Only " +
                                 std::to_string(room) + " of 1048576 bytes were written. (VQ#600)");
    }
    // The file holds exactly the first room bytes of the data, in order, and nothing after them.
    EXPECT_EQ(dir.Get("full.img"), std::vector<uint8_t>(data.begin(), data.begin() + room));
  }
}

}  // namespace
}  // namespace rq
