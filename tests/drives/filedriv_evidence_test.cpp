// Image files are evidence: a drive opens them read-only whatever their kind (also a device
// typed as a path), registers every file it reads, and opening never creates or changes
// anything (an empty or short file named as a compressed image is refused, not made into one).
#include <gtest/gtest.h>

#include <filesystem>

#include "drives/filedriv.h"
#include "foundation/MyDialogs.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "platform/evidence.h"
#include "support/evidence_watch.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// Deterministic test bytes. The i / 512 term adds one per 512-byte sector. Since 512 * 7 is a
// multiple of 256, byte k of sector s differs from byte k of sector 0 by exactly s, so
// neighbouring sectors and segment files with different seeds never read alike.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed + i / 512);
  return v;
}

class ImageEvidence : public ::testing::Test {
 protected:
  // The fragment size and other image and drive globals that a test changes are put back after
  // each test, so the next one starts from the defaults.
  void TearDown() override {
    Reset_Image_Drive_Globals();
    Reset_Drive_Globals();
  }
  test::ScratchDir dir;
};

TEST_F(ImageEvidence, EveryKindOfImageIsReadWithoutAWriteHandle) {
  // With 4096-byte segments, seg.img and seg.001 are full and seg.002 holds the last 1024 bytes.
  // That is 4096 + 4096 + 1024 = 9216 bytes, the 18 sectors expected below. The 6144 bytes of
  // raw.img give 12.
  Set_Image_Fragment_Size(4096);
  dir.Put("seg.img", Bytes(4096, 1));
  dir.Put("seg.001", Bytes(4096, 2));
  dir.Put("seg.002", Bytes(1024, 3));
  dir.Put("raw.img", Bytes(6144, 4));
  {
    // Both containers are written before any watch starts. Each holds 8192 uncompressed bytes,
    // which the cases expect as 16 sectors whatever the compressed file size is.
    TSqueezedStream c(dir / "c.imc", fmCreate, kSingleFileSegmentSize, 8192, 3);
    c.WriteBuffer(Bytes(8192, 5).data(), 8192);
    c.Close();
    TLZ4Stream z(dir / "z.imz", fmCreate, kLZ4ImageSegmentSize, 8192);
    z.WriteBuffer(Bytes(8192, 6).data(), 8192);
    z.Close();
  }
  struct Case {
    std::string name;
    std::vector<std::string> files;
    int64_t sectors;
  };
  const Case cases[] = {
      {dir / "raw.img", {dir / "raw.img"}, 12},
      {dir / "seg.img", {dir / "seg.img", dir / "seg.001", dir / "seg.002"}, 18},
      {dir / "c.imc", {dir / "c.imc"}, 16},
      {dir / "z.imz", {dir / "z.imz"}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The watch covers exactly the files that make up this image. It is checked twice: while the
    // drive is open and after it is destroyed.
    test::EvidenceWatch watch(c.files);
    {
      TImgFileDrive d(c.name, nullptr);
      ASSERT_TRUE(d.Is_Open());
      EXPECT_EQ(d.Total_Sectors(), c.sectors);
      EXPECT_TRUE(d.Stream->ReadOnly());
      std::vector<uint8_t> buf(512);
      uint16_t err = 0;
      // Every sector is read, so every segment file has been opened by the time registration is
      // checked.
      for (int64_t s = 0; s < d.Total_Sectors(); ++s) ASSERT_TRUE(d.Read(s, 1, buf.data(), err)) << s;
      for (const std::string& f : c.files) {
        const auto hit = Find_Evidence(f);
        ASSERT_TRUE(hit) << f;
        // The owner is compared as the address of the TLowLevelDrive base of this drive.
        EXPECT_EQ(hit->Owner, static_cast<const void*>(static_cast<const TLowLevelDrive*>(&d)));
      }
      watch.Check("open, every sector read");
    }
    // Once the drive's scope has ended, none of its files may remain registered.
    for (const std::string& f : c.files) EXPECT_FALSE(Find_Evidence(f)) << "freed drive still holds " << f;
    watch.Check("closed");
  }
}

TEST_F(ImageEvidence, ADeviceTypedAsAPathOpensReadOnly) {
  test::EvidenceWatch watch({"/dev/null"});
  // A character device given as a plain path goes through the same image open and must succeed.
  TImgFileDrive d("/dev/null", nullptr);
  ASSERT_TRUE(d.Is_Open());
  watch.Check("a character device opened as an image");
}

TEST_F(ImageEvidence, AnEmptyOrShortFileIsNoCompressedImageAndStaysAsItWas) {
  struct Case {
    const char* name;
    size_t bytes;
    const char* message;
  };
  // Empty and 300-byte files are refused as not a compressed image. The 700-byte one gets further
  // and is refused as not a compressed stream. Each refusal shows exactly one message, answered
  // with Cancel.
  for (Case c : {Case{"empty.imc", 0, "Not a compressed image: "}, Case{"short.imc", 300, "Not a compressed image: "},
                 Case{"foreign.imc", 700, "Not a compressed stream: "}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Put(c.name, Bytes(c.bytes, 9));
    test::EvidenceWatch watch({path});
    test::ScriptedUi ui;
    ui.Answer(mrCancel);
    TImgFileDrive d(path, nullptr);
    EXPECT_FALSE(d.Is_Open());
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_TRUE(ui.Calls()[0].Text.starts_with(c.message)) << ui.Calls()[0].Text;
    EXPECT_TRUE(ui.Calls()[0].Text.ends_with(" (VQ#444)"));
    // The refused file is byte for byte as it was put.
    EXPECT_EQ(dir.Get(c.name), Bytes(c.bytes, 9));
    watch.Check("refused");
  }
  // Even a stream asked for write access never makes a container of a file it opens.
  const std::string path = dir.Put("rw.imc", {});
  // Opened with read-write access and a total size of 0, the stream throws instead of turning the
  // empty file into a container.
  EXPECT_THROW(TSqueezedStream(path, fmOpenReadWrite, kSingleFileSegmentSize, 0, 3), ESqueezedStreamError);
  EXPECT_TRUE(dir.Get("rw.imc").empty());
}

}  // namespace
}  // namespace rq
