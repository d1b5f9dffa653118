// The image-stream factory: which container a name and the page's choices give, the engine
// byte, the expected size, and each container written and read back.
#include <gtest/gtest.h>

#include <limits>

#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "shell/copy_fixture.h"
#include "shell/copyjob.h"
#include "shell/imgfactory.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::ScratchDir;
using test::ScriptedUi;

// Resets the shared copy state before and after each test, because these tests change globals such
// as CurRaidStart and the image fragment size and leave a stream in CurTargetStream.
class ImageFactory : public ::testing::Test {
 protected:
  void SetUp() override { test::Reset_Copy_State(); }
  void TearDown() override { test::Reset_Copy_State(); }
};

// The table encodes the precedence: a compressed request gives Squeezed whatever the name;
// otherwise a final ".imz" extension in any letter case gives LZ4; anything else is Raw.
TEST_F(ImageFactory, ContainerAndSegmentsFollowCompressedThenExtensionThenMultiFile) {
  constexpr int64_t kOne = kSingleFileSegmentSize;
  struct Case {
    const char* name;
    bool multi, compressed;
    uint8_t engine;
    TImageKind kind;
    // LZ4 always takes kLZ4SegmentSize; Squeezed and Raw take the fragment size when multi is set
    // and kSingleFileSegmentSize otherwise.
    int64_t segment;
  };
  // Only the last path component's last extension counts, with backslash also treated as a
  // separator, so "/d.imz/raid", "raid.imz.img" and "C:\\d.imz\\raid" all plan Raw.
  const Case cases[] = {
      {"/d/raid.IMZ", true, false, 1, TImageKind::LZ4, kLZ4SegmentSize},
      {"/d/raid.IMZ", false, false, 1, TImageKind::LZ4, kLZ4SegmentSize},
      {"/d/raid.ImZ", true, true, 3, TImageKind::Squeezed, kDefaultImageFragmentSize},
      {"/d/raid.img", false, true, 2, TImageKind::Squeezed, kOne},
      {"/d/raid.img", false, false, 1, TImageKind::Raw, kOne},
      {"/d/raid.img", true, false, 1, TImageKind::Raw, kDefaultImageFragmentSize},
      {"/d/raid.imc", false, false, 1, TImageKind::Raw, kOne},  // the extension alone does not compress
      {"/d.imz/raid", false, false, 1, TImageKind::Raw, kOne},  // a folder's dot is no extension
      {"raid.imz.img", false, false, 1, TImageKind::Raw, kOne},
      {"/d/.imz", false, false, 1, TImageKind::LZ4, kLZ4SegmentSize},  // read back as LZ4, so written so
      {"C:\\d.imz\\raid", false, false, 1, TImageKind::Raw, kOne},
  };
  // The engine byte passes through unchanged in every row, even for Raw and LZ4 plans that do not
  // use it.
  for (const Case& c : cases) {
    TImageStreamPlan p = Plan_Image_Stream(c.name, c.multi, c.compressed, c.engine);
    EXPECT_EQ(p.Kind, c.kind) << c.name << " multi " << c.multi << " compressed " << c.compressed;
    EXPECT_EQ(p.SegmentSize, c.segment) << c.name << " multi " << c.multi << " compressed " << c.compressed;
    EXPECT_EQ(p.Engine, c.engine) << c.name;
  }
  // A multi-file Raw plan takes the current fragment size, here 1048576 bytes, in place of the
  // default; the fixture restores the shared state afterwards.
  Set_Image_Fragment_Size(1048576);
  EXPECT_EQ(Plan_Image_Stream("a.img", true, false, 1).SegmentSize, 1048576);
}

// When compressed, best gives 3, good gives 2 and neither gives 1; uncompressed always gives 1
// whatever the level flags say.
TEST_F(ImageFactory, EngineByteComesFromTheLevelOnlyWhenCompressed) {
  struct Case {
    bool compressed, good, best;
    uint8_t engine;
  };
  const Case cases[] = {{true, false, false, 1}, {true, true, false, 2}, {true, false, true, 3},
                        {false, true, false, 1}, {false, false, true, 1}, {false, false, false, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(Compression_Engine(c.compressed, c.good, c.best), c.engine) << c.compressed << c.good << c.best;
}

// With no array open the size is 0. Three members of 40 blocks at 512 bytes give 3 * 40 * 512 =
// 61440. A start offset past every member clamps the result to 0 rather than going negative.
TEST_F(ImageFactory, ExpectedSizeIsTheArrayInBytesAndNeverNegative) {
  EXPECT_EQ(Plan_Image_Stream("a.img", false, false, 1).ExpectedSize, 0);  // nothing open
  test::Make_Raid0(3, 40, 8);
  EXPECT_EQ(Plan_Image_Stream("a.img", false, false, 1).ExpectedSize, 3 * 40 * 512);
  CurRaidStart = 100;  // beyond every member
  EXPECT_EQ(Plan_Image_Stream("a.img", false, false, 1).ExpectedSize, 0);
}

// Closes and frees the target stream and gives its files their final names, as a copy that
// completed does.
void Finish_Target() { Release_Copy_Destination(true); }

// A plain name that is neither compressed nor ".imz" yields a TBigFileStream, written under the
// ".incomplete" working name until Finish_Target renames it.
TEST_F(ImageFactory, RawImageBecomesTheTargetStream) {
  ScratchDir dir;
  ScriptedUi ui;
  ASSERT_TRUE(CreateImageStream(dir / "raid.img", false, false, 1));
  ASSERT_NE(CurTargetStream, nullptr);
  EXPECT_NE(dynamic_cast<TBigFileStream*>(CurTargetStream.get()), nullptr);
  CurTargetStream->WriteBuffer("abc", 3);
  // Written under its working name until the copy completes.
  EXPECT_EQ(CurTargetStream->Segment_Name(0), dir / "raid.img.incomplete");
  EXPECT_FALSE(dir.Exists("raid.img"));
  Finish_Target();
  EXPECT_EQ(dir.Get("raid.img"), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_FALSE(dir.Exists("raid.img.incomplete"));
}

// The ".IMZ" extension alone selects TLZ4Stream even with multi set. The 1536 bytes written must
// come back identical through a fresh read-only TLZ4Stream.
TEST_F(ImageFactory, Lz4ImageBecomesTheTargetStreamAndReadsBack) {
  ScratchDir dir;
  ScriptedUi ui;
  ASSERT_TRUE(CreateImageStream(dir / "raid.IMZ", true, false, 1));
  ASSERT_NE(dynamic_cast<TLZ4Stream*>(CurTargetStream.get()), nullptr);
  std::vector<uint8_t> data(3 * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  CurTargetStream->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  Finish_Target();
  TLZ4Stream back(dir / "raid.IMZ", fmOpenRead, 0, 0);
  std::vector<uint8_t> got(data.size());
  back.ReadBuffer(got.data(), static_cast<int64_t>(got.size()));
  EXPECT_EQ(got, data);
}

// The engine byte is stored with the image, since a separate reader opened afterwards reports 2.
// It is opened with kSingleFileSegmentSize to match the single-file plan it was written with.
TEST_F(ImageFactory, CompressedImageCarriesTheEngineAndReadsBack) {
  ScratchDir dir;
  ScriptedUi ui;
  ASSERT_TRUE(CreateImageStream(dir / "raid.imc", false, true, 2));
  auto* squeezed = dynamic_cast<TSqueezedStream*>(CurTargetStream.get());
  ASSERT_NE(squeezed, nullptr);
  EXPECT_EQ(squeezed->Get_CompressionEngine(), 2);
  std::vector<uint8_t> data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
  CurTargetStream->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  Finish_Target();
  TSqueezedStream back(dir / "raid.imc", fmOpenRead, kSingleFileSegmentSize, 0, 0);
  EXPECT_EQ(back.Get_CompressionEngine(), 2);
  std::vector<uint8_t> got(data.size());
  back.ReadBuffer(got.data(), static_cast<int64_t>(got.size()));
  EXPECT_EQ(got, data);
}

}  // namespace
}  // namespace rq
