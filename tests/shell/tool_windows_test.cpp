// The advanced parity test, entropy chart and miniature windows offscreen: what each shows for a
// small member set, and the guarded inputs (no member, XOR length 0, bounded searches, the
// readout without series, picture sizes, the legend's error colour).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <filesystem>

#include "analysis/recovery.h"
#include "analysis/u_miniature.h"
#include "foundation/Subs.h"
#include "foundation/Subs_entropy.h"
#include "shell/tool_members.h"
#include "shell/u_advxor_form.h"
#include "shell/u_entropy_form.h"
#include "shell/u_miniature_form.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::Fill_Sector;
using test::Noise_Sector;

// Each test builds its own member set. TearDown resets the global recovery state so that members
// and block size never carry over into the next test. The scripted UI counts beeps and records the
// message boxes shown.
class ToolWindows : public ::testing::Test {
 protected:
  void TearDown() override {
    Reset_Recovery();
  }
  // Splits the memo on newlines; an empty memo gives one empty string, not an empty list.
  static std::vector<std::string> Lines(const QPlainTextEdit* m) {
    std::vector<std::string> l;
    for (const QString& s : m->toPlainText().split('\n')) l.push_back(s.toStdString());
    return l;
  }
  test::ScriptedUi ui;
};

TEST_F(ToolWindows, AdvancedXorCalculatesAndSearches) {
  test::Make_Tool_Members(3, 64);
  // Sectors 0 to 3 hold bytes 6, 5 and 3 on members 1 to 3. Since 6 XOR 5 = 3, block 0 across all
  // three members XORs to zero, and the default expression 1:0,2:0,3:0 reports Ok.
  for (int64_t s = 0; s < 4; ++s) Fill_Sector(1, s, 6), Fill_Sector(2, s, 5), Fill_Sector(3, s, 3);
  CurBlockSize = 4;
  Tf_advxor w;
  w.Load_From_Model();
  EXPECT_EQ(w.Label_ValidDriveReferences->text(), "1,2,3");
  // The XOR length defaults to the number of open members.
  EXPECT_EQ(w.Edit_XorLength->text(), "3");
  w.Button_CalculateClick();
  // Block 1 (sectors 4 to 7) is zero on every member, and that case is reported as Ambiguous
  // rather than Ok.
  w.Edit_XORedBlocks->setText("1:1,2:1,3:1");
  w.Button_CalculateClick();
  w.Edit_XORedBlocks->setText("1:x");
  w.Button_CalculateClick();
  const std::vector<std::string> l = Lines(w.Memo1);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "1:0,2:0,3:0...Ok");
  EXPECT_EQ(l[1], "1:1,2:1,3:1...Ambiguous");
  EXPECT_EQ(l[2], "1:x...Error: 'x' is not a valid integer value");

  w.Memo1->clear();
  w.Button_SearchClick();
  const std::vector<std::string> s = Lines(w.Memo1);
  // 84 lines is C(9, 3): the search takes 3 of 9 block references, three per member, running from
  // 0,1,2 to 6,7,8.
  ASSERT_EQ(s.size(), 84u);
  EXPECT_EQ(s.front(), "0,1,2   1:0,2:0,3:0   Ok");
  EXPECT_EQ(s.back(), "6,7,8   1:2,2:2,3:2   Ambiguous");

  w.Memo1->clear();
  w.Edit_XorLength->setText("0");  // refused, no endless carry loop
  w.Button_SearchClick();
  EXPECT_EQ(Lines(w.Memo1), std::vector<std::string>{"The XOR length must lie between 1 and 9."});
  EXPECT_EQ(ui.Beeps(), 1);

  struct Case {
    const char* typed;
    const char* shown;
  } cases[] = {{"12", "4"}, {"0", "4"}, {"x", "4"}, {"16", "16"}, {"1", "1"}};
  for (const Case& c : cases) {
    w.Edit_BlockSize->setText(c.typed);
    w.Edit_XORedBlocksExit();
    EXPECT_EQ(w.Edit_BlockSize->text().toStdString(), c.shown) << c.typed;
  }
  EXPECT_EQ(ui.Beeps(), 4);
}

TEST_F(ToolWindows, AdvancedXorWithoutMembersAndWithTooManyCombinations) {
  Reset_Recovery();
  Tf_advxor w;
  w.Load_From_Model();
  EXPECT_EQ(w.Label_ValidDriveReferences->text(), "(none)");
  w.Button_CalculateClick();  // the default expression with nothing open: no crash
  w.Button_SearchClick();
  // Both buttons answer with the same line when no member is open.
  EXPECT_EQ(Lines(w.Memo1), (std::vector<std::string>{"No drive is open.", "No drive is open."}));
  // Eight members of 8 sectors give 64 block references, so a length of 8 means C(64, 8) =
  // 4,426,165,368 lines. The search refuses it with a box quoting that count.
  test::Make_Tool_Members(8, 8);
  w.Load_From_Model();
  w.Edit_XorLength->setText("8");  // C(64, 8) = 4.4e9 lines: refused
  ui.Answer(mrOk);
  w.Button_SearchClick();
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_NE(ui.Calls()[0].Text.find("4,426,165,368"), std::string::npos) << ui.Calls()[0].Text;
  w.Edit_XorLength->setText("3");  // C(64, 3) = 41,664 lines: asked first, No lists nothing
  ui.Answer(mrNo);
  w.Memo1->clear();
  w.Button_SearchClick();
  // The second search raises one more box, bringing the count to 2.
  EXPECT_EQ(ui.Calls().size(), 2u);
  EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());
}

TEST_F(ToolWindows, EntropyChartSeriesLegendReadoutAndShift) {
  // Member 2 is missing. Noise covers sectors 10 to 19 on member 1 and 15 to 29 on member 3, so
  // both members are noisy only in 15 to 19.
  test::Make_Tool_Members(3, 64, 2);
  for (int64_t s = 10; s < 20; ++s) Noise_Sector(1, s, static_cast<uint32_t>(s));
  for (int64_t s = 15; s < 30; ++s) Noise_Sector(3, s, static_cast<uint32_t>(s + 99));
  Tf_entropy w;
  EXPECT_EQ(w.ComboBox1->currentText(), "1,000,000");
  EXPECT_FALSE(w.JvDirectoryEdit1->isVisibleTo(&w));
  w.Chart1MouseMove(5, Qt::NoButton);  // no series yet: no crash, no tail
  w.AdvEdit_ToSec->setText("39");
  w.Action_StartExecute();
  auto& series = w.Chart1->Series();
  // Only open members get a series, so drive 2 has none.
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].Title(), "Drive 1");
  EXPECT_EQ(series[1].Title(), "Drive 3");
  EXPECT_EQ(series[0].Color, 0xFF0000u);
  EXPECT_EQ(series[1].Color, 0x008000u);
  // Each point p is the entropy of sector p alone: the range 0 to 39 gives 40 points, one sector
  // each.
  for (int64_t p = 0; p < 40; ++p)
    EXPECT_FLOAT_EQ(static_cast<float>(series[0].Value_At(p)),
                    static_cast<float>(Shannon_Entropy(test::Tool_Member(1).Raw(p), 512)));
  ASSERT_NE(w.findChild<QCheckBox*>("Legend_Drive3"), nullptr);

  Reset_Time_Stamps();
  w.Chart1MouseMove(17.5, Qt::NoButton);  // both noisy: the larger value names its drive
  const std::string r = w.Readout();
  // Only the sector part is compared, since the two noisy values differ.
  EXPECT_EQ(r.substr(0, 10), "Sector 17 ");
  w.findChild<QCheckBox*>("Legend_Drive3")->setChecked(false);
  Reset_Time_Stamps();
  w.Chart1MouseMove(25, Qt::NoButton);  // drive 3 switched off: drive 1 (zero there) answers
  // Drive 1's sector 25 lies outside its noise range, so the only visible series answers with
  // 0.0000.
  EXPECT_EQ(w.Readout(), "Sector 25 (0.0000 in D1)");
  w.Copy_Sector_Number();
  EXPECT_EQ(QApplication::clipboard()->text(), "25");
  w.Chart1Press(10.2);
  w.Chart1Release(50.9);
  // A press at 10.2 and a release at 50.9 give 40: both positions are cut to whole sectors, 10 and
  // 50, before the difference is taken.
  EXPECT_EQ(w.Readout(), "Diff= 40");
  w.Copy_Sector_Number();
  // Copying while the readout shows a difference has no sector to copy, so it beeps instead.
  EXPECT_EQ(ui.Beeps(), 1);

  w.AdvEdit_FromSec->setText("500000");
  w.AdvEdit_ToSec->setText("510000");
  ui.Answer(mrNo);  // not asked: the range is short; kept for the check below
  w.SB_ShiftClick(w.SB_Left);
  // The shift ends with both bounds at 0 without asking, and the chart keeps its two series.
  EXPECT_EQ(w.AdvEdit_FromSec->text(), "0");
  EXPECT_EQ(w.AdvEdit_ToSec->text(), "0");
  EXPECT_EQ(w.Chart1->Series().size(), 2u);
  w.AdvEdit_ToSec->setText("300000");
  w.Action_StartExecute();  // asks first; No leaves the chart as it was
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "This can take some time, continue?");
  // The refused run leaves the single-point chart that the shift to 0..0 drew.
  EXPECT_EQ(w.Chart1->Series()[0].Points, 1);
}

TEST_F(ToolWindows, CancelOnAMissingProbeFileLeavesTheChartEmpty) {
  test::Make_Tool_Members(2, 64);
  Tf_entropy w;
  w.AdvEdit_ToSec->setText("20");
  w.Action_StartExecute();
  ASSERT_EQ(w.Chart1->Series().size(), 2u);
  // The temp directory holds no probe file, so the run shows a Not found box. Cancel on that box
  // aborts the run.
  w.JvDirectoryEdit1->setText(QString::fromStdString(std::filesystem::temp_directory_path().string()));
  ui.Answer(mrCancel);
  w.Action_Start->trigger();  // the silent abort ends the run through the central handler
  EXPECT_NE(ui.Calls().at(0).Text.find("Not found: "), std::string::npos);
  // The abort also clears the series from the earlier run.
  EXPECT_TRUE(w.Chart1->Series().empty());
}

TEST_F(ToolWindows, MiniaturesColourTheRegionsAndClampTheirSize) {
  // Each member holds zeros in sectors 0 to 99, repeated letters in 100 to 199, noise in 200 to
  // 299, and zeros after that.
  test::Make_Tool_Members(2, 400);
  for (int m = 1; m <= 2; ++m) {
    for (int64_t s = 100; s < 200; ++s) std::memset(test::Tool_Member(m).Raw(s), 'a' + m, 512);  // text-like
    for (int64_t s = 200; s < 300; ++s) Noise_Sector(m, s, static_cast<uint32_t>(s * m));
  }
  // A read error at sector 396 of member 2 is meant to show up as that pixel's colour.
  test::Tool_Member(2).Set_Read_Error(396, 23);
  Tf_miniature w;
  w.Build_Miniature_Frames();
  ASSERT_NE(w.Frame(1), nullptr);
  ASSERT_NE(w.Frame(2), nullptr);
  EXPECT_EQ(w.Frame(1)->Label_Drive->text(), "Drive1");
  w.Edit_Height->setText("10");
  w.Edit_Width->setText("10");
  w.Button_StartClick();  // 100 pixels, delta 4: pixel n is sector 4n
  const QImage& img = w.Frame(2)->Image1;
  ASSERT_EQ(img.size(), QSize(10, 10));
  // Pixels fill row by row: sector s is pixel s/4, at column (s/4)%10 and row s/40. For example,
  // sector 396 is pixel 99, at column 9 and row 9.
  auto at = [&](int64_t sector) { return img.pixelColor(static_cast<int>(sector / 4 % 10), static_cast<int>(sector / 40)); };
  // Expected colours go through the same Value_To_RGB mapping as the window, from each region's
  // own entropy.
  const TRgb zero = Value_To_RGB(0), text = Value_To_RGB(Shannon_Entropy(test::Tool_Member(2).Raw(120), 512));
  const TRgb noise = Value_To_RGB(Shannon_Entropy(test::Tool_Member(2).Raw(240), 512));
  EXPECT_EQ(at(0), QColor(zero.R, zero.G, zero.B));
  EXPECT_EQ(at(120), QColor(text.R, text.G, text.B));
  EXPECT_EQ(at(240), QColor(noise.R, noise.G, noise.B));
  EXPECT_EQ(at(396), QColor(255, 255, 255));  // unreadable: the legend's "error" colour
  EXPECT_EQ(Lines(w.Memo1).back(), "DONE");
  EXPECT_NE(w.Memo1->toPlainText().indexOf("Finished setting 100 pixels"), -1);

  w.Edit_Height->setText("0");
  w.Edit_Width->setText("100000");
  w.Button_StartClick();  // clamped, not a division by zero nor gigabytes of picture
  EXPECT_EQ(w.Edit_Height->text(), "1");
  // Width above 4096 is cut to 4096 and height 0 raised to 1, and the edits show the clamped
  // values.
  EXPECT_EQ(w.Edit_Width->text(), "4096");
  EXPECT_EQ(w.Frame(1)->Image1.size(), QSize(4096, 1));

  Reset_Recovery();  // no member: the common size is 0, no overflow
  w.Edit_Width->setText("5");
  w.Button_StartClick();
  EXPECT_NE(w.Memo1->toPlainText().indexOf("RAID common drive size is 0"), -1);
}

}  // namespace
}  // namespace rq

namespace rq {
namespace {
// Of 2000 points only the first 64 are 1. The right side of the plot stays white, while a pixel
// near the left edge is coloured, so a zero value draws nothing over the background.
TEST(EntropyChartPaint, ZeroSeriesLeavesThePlotWhite) {
  TEntropyChart c;
  c.resize(400, 300);
  TEntropySeries s;
  s.Member = 1, s.Color = 0xFFFF00, s.Points = 2000;
  s.Values.assign(2000, 0.0f);
  for (int i = 0; i < 64; ++i) s.Values[static_cast<size_t>(i)] = 1.0f;
  c.Set_Series({s});
  const QImage img = c.grab().toImage();
  EXPECT_EQ(img.pixelColor(300, 100), QColor(Qt::white));
  EXPECT_NE(img.pixelColor(52, 100), QColor(Qt::white));
}
}  // namespace
}  // namespace rq
