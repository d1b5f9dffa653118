// An image drive opens a file under the same naming rule the writer follows: an image written in
// segments under a numbered name opens whole, and a file beside it that is no segment of a set
// (a note, a file of another size) never makes a numbered member image a "segment of" anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

constexpr int64_t kFragment = 4096;

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed);
  return v;
}

struct ProbeDrive : TImgFileDrive {
  using TImgFileDrive::TImgFileDrive;
  using TImgFileDrive::_Read;
};

class ImageNamesDrive : public ::testing::Test {
 protected:
  void SetUp() override { Set_Image_Fragment_Size(kFragment); }
  void TearDown() override {
    Reset_Image_Drive_Globals();
    Reset_Drive_Globals();
  }
  // Every sector of the drive, read one by one.
  static std::vector<uint8_t> Read_All(ProbeDrive& d) {
    std::vector<uint8_t> out(static_cast<size_t>(d.Total_Sectors()) * 512);
    for (int64_t s = 0; s < d.Total_Sectors(); ++s) {
      uint16_t err = 0;
      EXPECT_TRUE(d._Read(s, 1, out.data() + s * 512, err)) << s;
    }
    return out;
  }
  test::ScratchDir dir;
};

// "case.123" in three segments ("case.001", "case.002" follow it) opens as all 22 sectors, and
// without a question: the last segment is short, so nothing more is looked for.
TEST_F(ImageNamesDrive, AnImageUnderANumberedNameOpensWhole) {
  std::vector<uint8_t> whole;
  const struct { const char* name; size_t bytes; } files[] = {
      {"case.123", kFragment}, {"case.001", kFragment}, {"case.002", 6 * 512}};
  for (const auto& f : files) {
    const std::vector<uint8_t> b = Bytes(f.bytes, static_cast<uint8_t>(whole.size() / kFragment + 1));
    dir.Put(f.name, b);
    whole.insert(whole.end(), b.begin(), b.end());
  }
  test::ScriptedUi ui;
  ProbeDrive d(dir / "case.123", nullptr);
  ASSERT_TRUE(d.Is_Open());
  EXPECT_EQ(d.Total_Sectors(), 22);
  EXPECT_EQ(Read_All(d), whole);
  EXPECT_TRUE(ui.Calls().empty());
}

// Separate member images "disk.001" .. "disk.003" beside the imager's note "disk.log": each opens
// as itself, with no box calling it a segment of the note. A real first segment (of the segment
// size, raw) still gets the box.
TEST_F(ImageNamesDrive, NumberedMemberImagesBesideANoteOpenWithoutABox) {
  dir.Put("disk.001", Bytes(3 * 512, 1));
  dir.Put("disk.002", Bytes(5 * 512, 2));
  dir.Put("disk.003", Bytes(3 * 512, 3));
  dir.Put("disk.log", std::vector<uint8_t>(100, 'l'));
  {
    test::ScriptedUi ui;  // fails the test on any question or box
    ProbeDrive d(dir / "disk.002", nullptr);
    ASSERT_TRUE(d.Is_Open());
    EXPECT_EQ(d.Total_Sectors(), 5);
    EXPECT_EQ(Read_All(d), Bytes(5 * 512, 2));
  }
  dir.Put("disk.001", Bytes(kFragment, 1));
  dir.Put("disk.img", Bytes(kFragment, 9));
  test::ScriptedUi ui;
  ui.Answer(mrOk);
  ProbeDrive d(dir / "disk.002", nullptr);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_NE(ui.Calls()[0].Text.find("is segment 2 of the image '" + (dir / "disk.img") + "'"), std::string::npos)
      << ui.Calls()[0].Text;
}

}  // namespace
}  // namespace rq
