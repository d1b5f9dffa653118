// Whole-range operations of a drive: imaging into each container kind, writing images back,
// copies between and within drives, filling, comparing, large reads and the overlay flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "drives/biosdrive.h"
#include "drives/imgreadback.h"
#include "drives/lldrive.h"
#include "drives/ntio.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/logmsg.h"
#include "foundation/stc64.h"
#include "foundation/stlz4.h"
#include "foundation/stream64.h"
#include "platform/termsignal.h"
#include "platform/volinfo.h"
#include "support/drive_internals.h"
#include "support/fake_clock.h"
#include "support/fake_device.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::MemDrive;
using test::ScratchDir;
using test::ScriptedUi;

// A memory drive whose failed transfers are counted like a real device's.
class CountingDrive : public MemDrive {
 public:
  using MemDrive::MemDrive;

 protected:
  bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) override {
    const bool ok = MemDrive::_Read(LBA, Count, Buf, ErrCode);
    if (!ok) Post_Error_Message(No, ioop_ReadLba, LBA, 0, 0, 0, Count, ErrCode);
    return ok;
  }
};

// A copy window that records what it was told and asks for a stop at the stop-th poll.
class RecordingProgress : public TFileCopyProgress {
 public:
  explicit RecordingProgress(test::FakeClock* clock = nullptr, int stopAt = 0) : clock_(clock), stopAt_(stopAt) {}
  void Setup(const std::string& FromHd, const std::string& ToFile, const std::string& FromSecOffset, int64_t ATotal,
             bool Reverse) override {
    SetupCalls.push_back({FromHd, ToFile, FromSecOffset});
    Total = ATotal;
    Reversed = Reverse;
  }
  void ChangeProgress(int64_t CurByte, int32_t, const std::string& Extra) override {
    LastByte = CurByte;
    Extras.push_back(Extra);
    if (clock_) clock_->Advance(300);
  }
  bool Stop_Requested() override { return stopAt_ > 0 && ++polls_ == stopAt_; }
  void Remove() override { ++Removed; }

  std::vector<std::vector<std::string>> SetupCalls;
  std::vector<std::string> Extras;
  int64_t Total = -1, LastByte = -1;
  bool Reversed = false;
  int Removed = 0;

 private:
  test::FakeClock* clock_;
  int stopAt_, polls_ = 0;
};

std::vector<uint8_t> Raw_Bytes(MemDrive& d, int64_t from, int64_t n) {
  return std::vector<uint8_t>(d.Raw(0) + from, d.Raw(0) + from + n);
}

// The logical bytes of an image, read back through its container.
std::vector<uint8_t> Image_Bytes(const std::string& name, int64_t n) {
  std::unique_ptr<TStream64> s;
  const std::string kind = Final_Name(name);  // a kept image's working name tells no kind
  if (kind.ends_with(".imc")) s = std::make_unique<TSqueezedStream>(name, fmOpenRead, kSingleFileSegmentSize, 0, 3);
  else if (kind.ends_with(".imz")) s = std::make_unique<TLZ4Stream>(name, fmOpenRead, kLZ4ImageSegmentSize, 0);
  else s = std::make_unique<TBigFileStream>(name, fmOpenRead, kSingleFileSegmentSize, 0);
  EXPECT_EQ(s->Size64(), n) << name;
  std::vector<uint8_t> out(static_cast<size_t>(n));
  if (n > 0) s->ReadBuffer(out.data(), n);
  return out;
}

struct WriteModeScope {
  explicit WriteModeScope(TDriveWriteMode m) { Set_Drive_Write_Mode(m); }
  ~WriteModeScope() { Reset_Drive_Globals(); }
};

// ---- imaging ----

TEST(CopyToFile, CopiesTheRequestedBytesIntoEachContainer) {
  struct Case {
    const char* name;
    bool compressed;
    int64_t from, cnt;
  };
  const Case cases[] = {
      {"whole.img", false, 0, 200 * 512},   {"part.img", false, 100, 1000}, {"empty.img", false, 0, 0},
      {"whole.imz", false, 0, 200 * 512},   {"part.imz", false, 700, 5000}, {"whole.imc", true, 0, 200 * 512},
      {"part.imc", true, 100, 1000},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    MemDrive d(200);
    TCopyToFileResult r;
    ASSERT_TRUE(d.CopyToFile(dir / c.name, false, c.compressed, c.from, c.cnt, nullptr, nullptr, 3, "", &r)) << c.name;
    EXPECT_EQ(r.BytesWritten, c.cnt) << c.name;
    EXPECT_EQ(r.UnreadableSectors, 0) << c.name;
    EXPECT_EQ(Image_Bytes(dir / c.name, c.cnt), Raw_Bytes(d, c.from, c.cnt)) << c.name;
  }
}

TEST(CopyToFile, ZeroBytesStillReadsTheFirstSector) {
  ScratchDir dir;
  MemDrive d(10);
  ASSERT_TRUE(d.CopyToFile(dir / "e.img", false, false, 1024, 0, nullptr, nullptr, 1));
  EXPECT_EQ(d.ReadCalls, 1);
  EXPECT_EQ(std::filesystem::file_size(dir / "e.img"), 0u);
}

TEST(CopyToFile, RestrictionLeavesUnreadRastersZero) {
  ScratchDir dir;
  const int64_t raster = TLowLevelDrive::AuditRaster();
  MemDrive d(3 * raster);
  const std::vector<bool> audit{true, false, true};
  ASSERT_TRUE(d.CopyToFile(dir / "r.img", false, false, 0, 3 * raster * 512, nullptr, &audit, 1));
  const std::vector<uint8_t> img = Image_Bytes(dir / "r.img", 3 * raster * 512);
  const size_t unit = static_cast<size_t>(raster) * 512;
  EXPECT_TRUE(std::equal(img.begin(), img.begin() + unit, d.Raw(0)));
  EXPECT_TRUE(std::all_of(img.begin() + unit, img.begin() + 2 * unit, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(img.begin() + 2 * unit, img.end(), d.Raw(2 * raster)));
}

TEST(CopyToFile, UnreadableSectorsBecomeZerosInEveryContainerAndAreCounted) {
  ScratchDir dir;
  const std::vector<int64_t> bad{3, 70, 71, 199};
  for (const char* name : {"bad.img", "bad.imc", "bad.imz"}) {
    CountingDrive d(int64_t{200});
    for (int64_t s : bad) d.Set_Read_Error(s, 23);
    ScriptedUi ui;
    ui.Answer(mrAll);  // the drive's I/O error prompt: Ignore All
    TCopyToFileResult r;
    const bool compressed = std::string(name).ends_with(".imc");
    ASSERT_TRUE(d.CopyToFile(dir / name, false, compressed, 0, 200 * 512, nullptr, nullptr, 3, "", &r)) << name;
    EXPECT_EQ(r.UnreadableSectors, 4) << name;
    const std::vector<uint8_t> img = Image_Bytes(dir / name, 200 * 512);
    for (int64_t s = 0; s < 200; ++s) {
      const bool isBad = std::find(bad.begin(), bad.end(), s) != bad.end();
      const uint8_t* got = img.data() + s * 512;
      if (isBad)
        EXPECT_TRUE(std::all_of(got, got + 512, [](uint8_t b) { return b == 0; })) << name << " sector " << s;
      else
        EXPECT_EQ(std::memcmp(got, d.Raw(s), 512), 0) << name << " sector " << s;
    }
    EXPECT_GT(d.BadReadWriteAttempts, 0);
  }
}

// A drive several large reads long: imaged in large reads while every read succeeds, and sector by
// sector through the cache from the first failure on. The bytes, the unreadable-sector count and
// the failed-transfer figure are those of reading sector by sector throughout.
// The read error the user answered with Cancel ends the run and is counted: the end status never
// says "Read errors: 0" after it.
TEST(CopyToFile, TheReadErrorAnsweredWithCancelIsCounted) {
  ScratchDir dir;
  MemDrive d(64);
  d.Set_Read_Error(7, 23);
  ScriptedUi ui;
  ui.Answer(mrCancel).Answer(mrCancel);  // the I/O error, then the failed read
  TCopyToFileResult r;
  EXPECT_FALSE(d.CopyToFile(dir / "c.img", false, false, 0, 64 * 512, nullptr, nullptr, 1, "", &r));
  EXPECT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(r.UnreadableSectors, 1);
  EXPECT_EQ(r.BytesWritten, 7 * 512);
  EXPECT_EQ(Read_Error_Stat(r.UnreadableSectors, r.BytesWritten / 512), "Read errors: 1 (14.29% of read data is bad)");
}

TEST(CopyToFile, LargeReadsKeepTheBytesAndTheErrorFiguresOfSectorReads) {
  ScratchDir dir;
  const int64_t sectors = 3 * 2048 + 77;
  for (const char* name : {"big.img", "big.imz", "big.imc"}) {
    CountingDrive d(sectors);
    d.Set_Read_Error(2048 + 5, 23);    // in the second large read: one 64-sector run fails, then the sector
    d.Set_Read_Error(2 * 2048 + 64, 23);  // after the first failure, read the careful way
    ScriptedUi ui;
    ui.Answer(mrAll);  // Ignore All
    TCopyToFileResult r;
    const bool compressed = std::string(name).ends_with(".imc");
    ASSERT_TRUE(d.CopyToFile(dir / name, false, compressed, 0, sectors * 512, nullptr, nullptr, 3, "", &r)) << name;
    EXPECT_EQ(r.BytesWritten, sectors * 512) << name;
    EXPECT_EQ(r.UnreadableSectors, 2) << name;
    EXPECT_EQ(d.BadReadWriteAttempts, 4) << name;  // per bad sector: its 64-sector run, then itself
    const std::vector<uint8_t> img = Image_Bytes(dir / name, sectors * 512);
    std::vector<uint8_t> want(d.Raw(0), d.Raw(0) + sectors * 512);
    for (int64_t s : {2048 + 5, 2 * 2048 + 64}) std::fill_n(want.begin() + s * 512, 512, uint8_t{0});
    EXPECT_TRUE(img == want) << name;
  }
}

// A changed sector still in the drive's cache is part of what the drive holds: it is imaged.
TEST(CopyToFile, ImagesChangedSectorsTheCacheHoldsNotYetWritten) {
  ScratchDir dir;
  const int64_t sectors = 2 * 2048;
  WriteModeScope direct(dwm_Direct);  // the cache may write the change back on its way
  MemDrive d(sectors);
  std::vector<uint8_t> changed(512, 0xC5);
  uint16_t err = 0;
  ASSERT_TRUE(d.Write_Buffered(100, 1, changed.data(), err));
  ASSERT_NE(d.Raw(100)[0], 0xC5);  // not on the device yet
  ASSERT_TRUE(d.CopyToFile(dir / "c.img", false, false, 0, sectors * 512, nullptr, nullptr, 1));
  std::vector<uint8_t> want(d.Raw(0), d.Raw(0) + sectors * 512);
  std::fill_n(want.begin() + 100 * 512, 512, uint8_t{0xC5});
  EXPECT_TRUE(Image_Bytes(dir / "c.img", sectors * 512) == want);
}

TEST(CopyToFile, TheEndOfAMemberViewEndsTheImageAsASuccess) {
  ScratchDir dir;
  MemDrive d(60);  // a whole RAID-5 of 3 members, read as its first member
  d.Set_RAID_Mode(5, 3, 4, 0, 1);
  TCopyToFileResult r;
  ASSERT_TRUE(d.CopyToFile(dir / "m.img", false, false, 0, 100 * 512, nullptr, nullptr, 1, "", &r));
  ASSERT_GT(r.BytesWritten, 0);
  ASSERT_LT(r.BytesWritten, 100 * 512);
  std::vector<uint8_t> member(static_cast<size_t>(r.BytesWritten));
  uint16_t err = 0;
  ASSERT_TRUE(d.Read_RAID_Member(0, static_cast<int32_t>(r.BytesWritten / 512), member.data(), err, true, 3, 0, 4, 0));
  EXPECT_EQ(Image_Bytes(dir / "m.img", r.BytesWritten), member);
}

// A stopped copy leaves a closed short image that still says it is unfinished when opened.
TEST(CopyToFile, StopLeavesAClosedShortImageMarkedUnfinishedAndNoDialog) {
  for (const char* name : {"s.imz", "s.imc"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    test::FakeClock clock;
    Reset_Time_Stamps();
    clock.Advance(1000);
    // Large enough for several of the large reads a plain drive is imaged with.
    const int64_t sectors = 8 * 2048;
    MemDrive d(sectors);
    RecordingProgress progress(&clock, 3);
    ScriptedUi ui;
    ui.Answer(mrYes);  // "Do you want to cancel?"
    TCopyToFileResult r;
    const bool compressed = std::string(name).ends_with(".imc");
    EXPECT_FALSE(d.CopyToFile(dir / name, false, compressed, 0, sectors * 512, &progress, nullptr, 1, "", &r));
    EXPECT_TRUE(r.Cancelled);
    ASSERT_EQ(ui.Calls().size(), 1u);  // the cancel question only: the stop is silent
    ASSERT_GT(r.BytesWritten, 0);
    ASSERT_LT(r.BytesWritten, sectors * 512);
    // Nothing under the final name: the short image keeps its working name, which the result names.
    const std::string kept = dir / name + ".incomplete";
    EXPECT_FALSE(dir.Exists(name));
    EXPECT_EQ(r.Files, std::vector<std::string>{kept});
    EXPECT_EQ(Image_Bytes(kept, r.BytesWritten), Raw_Bytes(d, 0, r.BytesWritten));
    std::unique_ptr<TStream64> s;
    if (compressed) s = std::make_unique<TSqueezedStream>(kept, fmOpenRead, kSingleFileSegmentSize, 0, 3);
    else s = std::make_unique<TLZ4Stream>(kept, fmOpenRead, kLZ4ImageSegmentSize, 0);
    EXPECT_EQ(s->Incomplete_Reason(), "its writer did not finish it");
    EXPECT_EQ(progress.Extras.front(), "Read errors: 0");
  }
}

TEST(CopyToFile, FatDestinationAsksToSplitUnlessMultiFile) {
  ScratchDir dir;
  int64_t fsType = kMsdosSuperMagic;
  auto previous = Set_Fs_Type_Probe([&](const std::string&) { return fsType; });
  MemDrive d(8);
  {
    ScriptedUi ui;
    ui.Answer(mrCancel);
    EXPECT_FALSE(d.CopyToFile(dir / "c.img", false, false, 0, 4096, nullptr, nullptr, 1));
    EXPECT_FALSE(dir.Exists("c.img"));
    EXPECT_EQ(ui.Calls().at(0).Text,
              "The destination drive cannot handle files larger than 4 GB.\rDo you want to split the file?");
  }
  {
    ScriptedUi ui;
    ui.Answer(mrNo);
    EXPECT_TRUE(d.CopyToFile(dir / "n.img", false, false, 0, 4096, nullptr, nullptr, 1));
  }
  {
    ScriptedUi ui;  // multi-file: no question
    EXPECT_TRUE(d.CopyToFile(dir / "m.img", true, false, 0, 4096, nullptr, nullptr, 1));
  }
  fsType = 0x2011BAB0;  // exFAT holds large files
  {
    ScriptedUi ui;
    EXPECT_TRUE(d.CopyToFile(dir / "x.img", false, false, 0, 4096, nullptr, nullptr, 1));
  }
  Set_Fs_Type_Probe(previous);
}

// An image is finished only when its own name opens it whole, as a member image is opened: a
// file beside it that the opener reads on into (after a full last segment) makes the imaging a
// failure that says so, and so do files made beside a numbered name that make a set run up to it.
TEST(CopyToFile, AnImageItsNameDoesNotOpenWholeIsAFailureThatSaysSo) {
  ScratchDir dir;
  const int64_t fragment = Image_Fragment_Size();
  Set_Image_Fragment_Size(4096);
  MemDrive d(16);  // two full segments
  const std::vector<uint8_t> stray(100, 0x5A);
  dir.Put("x.002", stray);
  {
    ScriptedUi ui;
    ui.Answer(mrCancel);  // the error box
    EXPECT_FALSE(d.CopyToFile(dir / "x.img", true, false, 0, 8192, nullptr, nullptr, 1));
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_NE(ui.Calls()[0].Text.find("The image '" + (dir / "x.img") +
                                      "' was written whole, 8,192 bytes, but opened by its name it opens as 8,292 "
                                      "bytes (16 sectors). A file beside it is read as its next segment. It is not "
                                      "ready"),
              std::string::npos)
        << ui.Calls()[0].Text;
  }
  EXPECT_EQ(dir.Get("x.002"), stray);
  {
    ScriptedUi ui;
    ASSERT_TRUE(d.CopyToFile(dir / "case.004", true, false, 0, 6000, nullptr, nullptr, 1));
    EXPECT_NO_THROW(Check_Image_Reads_Back(dir / "case.004", 6000));
    for (const char* later : {"case.002", "case.003"}) dir.Put(later, {});
    try {
      Check_Image_Reads_Back(dir / "case.004", 6000);
      ADD_FAILURE() << "read back whole";
    } catch (const EInOutError& e) {
      EXPECT_NE(e.Message().find("opens as 4,096 bytes (8 sectors). Its name is read as a follow-on segment"),
                std::string::npos)
          << e.Message();
    }
    EXPECT_TRUE(ui.Calls().empty());
  }
  Set_Image_Fragment_Size(fragment);
}

TEST(ReadErrorStat, CountsBadSectorsAndTheirShareOfTheSectorsRead) {
  EXPECT_EQ(Read_Error_Stat(0, 6400), "Read errors: 0");
  EXPECT_EQ(Read_Error_Stat(2, 6400), "Read errors: 2 (0.03% of read data is bad)");
  EXPECT_EQ(Read_Error_Stat(16384, 32768), "Read errors: 16384 (50.00% of read data is bad)");
  EXPECT_EQ(Read_Error_Stat(2, 0), "Read errors: 2");
}

// A drive with one bad run of 64 sectors among 131,072 (near its end), imaged with Ignore All: every transfer
// that met the run failed (the large read, its 64-sector read, then each sector alone), yet the
// progress and the figure count each bad sector once, as a share of the sectors read.
TEST(CopyToFile, ProgressCountsEachBadSectorOnce) {
  ScratchDir dir;
  test::FakeClock clock;
  Reset_Time_Stamps();
  const int64_t sectors = 131072;
  CountingDrive d(sectors);
  for (int64_t s = sectors - 2048; s < sectors - 2048 + 64; ++s) d.Set_Read_Error(s, 23);
  RecordingProgress progress(&clock);
  ScriptedUi ui;
  ui.Answer(mrAll);  // Ignore All
  TCopyToFileResult r;
  ASSERT_TRUE(d.CopyToFile(dir / "r.img", false, false, 0, sectors * 512, &progress, nullptr, 1, "", &r));
  EXPECT_EQ(r.UnreadableSectors, 64);
  EXPECT_GT(d.BadReadWriteAttempts, 64);
  ASSERT_FALSE(progress.Extras.empty());
  EXPECT_EQ(progress.Extras.back(), "Read errors: 64 (0.05% of read data is bad)");
  EXPECT_EQ(Read_Error_Stat(r.UnreadableSectors, sectors), "Read errors: 64 (0.05% of read data is bad)");
}

// ---- writing images back ----

TEST(PasteFromFile, RoundTripsThroughEveryContainer) {
  ScratchDir dir;
  WriteModeScope direct(dwm_Direct);
  for (const char* name : {"rt.img", "rt.imc", "rt.imz"}) {
    MemDrive src(300);
    ASSERT_TRUE(src.CopyToFile(dir / name, false, std::string(name).ends_with(".imc"), 0, 300 * 512, nullptr, nullptr, 2));
    MemDrive dst(300);
    std::fill(dst.Raw(0), dst.Raw(0) + 300 * 512, 0xEE);
    ScriptedUi ui;
    ui.Answer(mrYes);  // overwrite question
    RecordingProgress progress;
    ASSERT_TRUE(dst.PasteFromFile(dir / name, false, 0, 300 * 512, &progress)) << name;
    EXPECT_EQ(Raw_Bytes(dst, 0, 300 * 512), Raw_Bytes(src, 0, 300 * 512)) << name;
    EXPECT_TRUE(progress.Reversed);
    EXPECT_EQ(progress.Removed, 1);
    EXPECT_EQ(dst.Sectors_Written(), 300);
    const std::string back = dir / (std::string("back-") + name + ".img");
    ASSERT_TRUE(dst.CopyToFile(back, false, false, 0, 300 * 512, nullptr, nullptr, 1));
    EXPECT_EQ(Image_Bytes(back, 300 * 512), Raw_Bytes(src, 0, 300 * 512));
  }
}

TEST(PasteFromFile, UnalignedTargetKeepsTheSurroundingBytes) {
  ScratchDir dir;
  WriteModeScope direct(dwm_Direct);
  const std::vector<uint8_t> image(1000, 0xAB);
  dir.Put("u.img", image);
  MemDrive d(8);
  const std::vector<uint8_t> before = Raw_Bytes(d, 0, 8 * 512);
  ScriptedUi ui;
  ui.Answer(mrYes);
  ASSERT_TRUE(d.PasteFromFile(dir / "u.img", false, 100, 1 << 20, nullptr));
  std::vector<uint8_t> expected = before;
  std::fill(expected.begin() + 100, expected.begin() + 1100, 0xAB);
  EXPECT_EQ(Raw_Bytes(d, 0, 8 * 512), expected);
  EXPECT_NE(ui.Calls().at(0).Text.find("3 sector(s) from sector 0"), std::string::npos) << ui.Calls().at(0).Text;
}

TEST(PasteFromFile, MaxCountTruncatesAfterAskingAndCancelWritesNothing) {
  ScratchDir dir;
  WriteModeScope direct(dwm_Direct);
  dir.Put("t.img", std::vector<uint8_t>(2048, 0x11));
  MemDrive d(8);
  const std::vector<uint8_t> before = Raw_Bytes(d, 0, 8 * 512);
  {
    ScriptedUi ui;
    ui.Answer(mrCancel);
    EXPECT_FALSE(d.PasteFromFile(dir / "t.img", false, 0, 1024, nullptr));
    EXPECT_EQ(ui.Calls().at(0).Text,
              "Number of bytes to copy exceeds target maximum.\r\nSetting last source byte to be copied to 1024!");
    EXPECT_EQ(Raw_Bytes(d, 0, 8 * 512), before);
  }
  ScriptedUi ui;
  ui.Answer(mrOk).Answer(mrYes);
  ASSERT_TRUE(d.PasteFromFile(dir / "t.img", false, 0, 1024, nullptr));
  EXPECT_EQ(Raw_Bytes(d, 0, 1024), std::vector<uint8_t>(1024, 0x11));
  EXPECT_EQ(Raw_Bytes(d, 1024, 3072), std::vector<uint8_t>(before.begin() + 1024, before.end()));
}

TEST(PasteFromFile, RefusesTheImageItselfAndADeclinedQuestionWritesNothing) {
  ScratchDir dir;
  WriteModeScope direct(dwm_Direct);
  dir.Put("self.img", std::vector<uint8_t>(1024, 0x22));
  MemDrive d(8);
  d.Set_Name(dir / "self.img");
  {
    ScriptedUi ui;
    ui.Answer(mrOk);  // the refusal
    EXPECT_FALSE(d.PasteFromFile(dir / "self.img", false, 0, 4096, nullptr));
    EXPECT_NE(ui.Calls().at(0).Text.find("image being read"), std::string::npos);
    EXPECT_EQ(d.LockCalls, 0);
  }
  d.Set_Name("MEM:");
  ScriptedUi ui;
  ui.Answer(mrNo);
  EXPECT_FALSE(d.PasteFromFile(dir / "self.img", false, 0, 4096, nullptr));
  EXPECT_NE(ui.Calls().at(0).Text.find("MEM:"), std::string::npos);
  EXPECT_NE(ui.Calls().at(0).Text.find("(" + Size_Str(4096, 5) + ")"), std::string::npos) << ui.Calls().at(0).Text;
  EXPECT_EQ(d.WriteCalls, 0);
}

// ---- the guard, the question and the lock of every destructive operation ----

TEST(DestructiveOperations, RefuseGuardedDrivesAndFailedLocks) {
  WriteModeScope direct(dwm_Direct);
  using Op = std::function<bool(MemDrive&, MemDrive&)>;
  const std::vector<std::pair<const char*, Op>> ops = {
      {"Fill", [](MemDrive& d, MemDrive&) { return d.Fill(0, 1024, 0, {}, {}); }},
      {"Zap0", [](MemDrive& d, MemDrive&) { uint16_t e = 0; return d.Zap0(e); }},
      {"CopyFrom", [](MemDrive& d, MemDrive& s) { return d.CopyFrom(s, 0, 0, 1024, {}, {}); }},
      {"CopyFrom_Sectors", [](MemDrive& d, MemDrive& s) { return d.CopyFrom_Sectors(s, 0, 0, 2, {}, {}); }},
      {"Flush_VTree", [](MemDrive& d, MemDrive&) {
         Set_Drive_Write_Mode(dwm_Virtual);
         TBuf512 b{};
         uint16_t e = 0;
         d.Write(1, 1, b.data(), e);
         Set_Drive_Write_Mode(dwm_Direct);
         return d.Flush_VTree();
       }},
  };
  for (const auto& [name, op] : ops) {
    MemDrive d(8), src(8);
    const std::vector<uint8_t> before = Raw_Bytes(d, 0, 8 * 512);
    auto previous = Set_Overwrite_Guard([](const TLowLevelDrive& t, const std::vector<std::string>&) {
      return "The destination " + t.Info_Drive_Letter() + " is member 2 of the RAID.";
    });
    {
      ScriptedUi ui;
      ui.Answer(mrOk);
      EXPECT_FALSE(op(d, src)) << name;
      EXPECT_EQ(ui.Calls().at(0).Text, "The destination MEM: is member 2 of the RAID.") << name;
    }
    Set_Overwrite_Guard(previous);
    {
      ScriptedUi ui;
      ui.Answer(mrNo);  // declined
      EXPECT_FALSE(op(d, src)) << name;
    }
    d.Set_Lock_Mode(MemDrive::LockMode::Fails);
    {
      ScriptedUi ui;
      ui.Answer(mrYes).Answer(mrCancel);
      EXPECT_FALSE(op(d, src)) << name;
      EXPECT_EQ(ui.Calls().at(1).Text.rfind("Could not lock MEM: (VQ#", 0), 0u) << name;
    }
    EXPECT_EQ(d.WriteCalls, 0) << name;
    EXPECT_EQ(Raw_Bytes(d, 0, 8 * 512), before) << name;
  }
}

// A logout or a service stop while a drive is being written (the signal comes as the drive is
// locked for the writes) stops every operation before its first write, as a confirmed stop
// does, asking nothing; the log says what was written and why it did not complete.
TEST(DestructiveOperations, ATerminationSignalStopsEachBeforeItWrites) {
  ScratchDir dir;
  WriteModeScope direct(dwm_Direct);
  {
    MemDrive src(100);
    ASSERT_TRUE(src.CopyToFile(dir / "p.img", false, false, 0, 100 * 512, nullptr, nullptr, 1));
  }
  struct Terminating : MemDrive {
    using MemDrive::MemDrive;
    bool _Lock() override {
      Request_Termination(SIGTERM);
      return MemDrive::_Lock();
    }
  };
  using Op = std::function<bool(MemDrive&, MemDrive&)>;
  const std::vector<std::pair<const char*, Op>> ops = {
      {"Fill", [](MemDrive& d, MemDrive&) { return d.Fill(0, 100 * 512, 0, {}, {}); }},
      {"CopyFrom", [](MemDrive& d, MemDrive& s) { return d.CopyFrom(s, 0, 0, 100 * 512, {}, {}); }},
      {"CopyFrom_Sectors", [](MemDrive& d, MemDrive& s) {
         try {
           return d.CopyFrom_Sectors(s, 0, 0, 100, {}, {});
         } catch (const ENotifyException& e) {
           return std::string(e.what()) != kUserCancelNoShow;  // the silent abort: not copied
         }
       }},
      {"PasteFromFile", [&dir](MemDrive& d, MemDrive&) { return d.PasteFromFile(dir / "p.img", false, 0, 100 * 512, nullptr); }},
      {"Flush_VTree", [](MemDrive& d, MemDrive&) {
         Set_Drive_Write_Mode(dwm_Virtual);
         TBuf512 b{};
         uint16_t e = 0;
         for (int64_t s = 0; s < 100; ++s) d.Write(s, 1, b.data(), e);
         Set_Drive_Write_Mode(dwm_Direct);
         return d.Flush_VTree();
       }},
  };
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    Terminating d(100);
    MemDrive src(100);
    std::fill(src.Raw(0), src.Raw(0) + 100 * 512, 0xEE);
    const std::vector<uint8_t> before = Raw_Bytes(d, 0, 100 * 512);
    SetLogFile(dir / "run.log", true);
    ScriptedUi ui;
    ui.Answer(mrYes);  // "Everything stored there will be lost. Do you want to go on?"; nothing after
    const bool done = op(d, src);
    const int signal = Termination_Signal();
    Clear_Termination();
    CloseLogFile();
    Reset_Log();
    EXPECT_FALSE(done);
    EXPECT_EQ(signal, SIGTERM);
    EXPECT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(d.WriteCalls, 0);
    EXPECT_EQ(Raw_Bytes(d, 0, 100 * 512), before);
    const std::vector<uint8_t> bytes = dir.Get("run.log");
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find(": 0 sector(s) written to MEM: (not completed: the program was terminated by a signal (SIGTERM))"),
              std::string::npos)
        << log;
    std::filesystem::remove(dir / "run.log");
  }
}

TEST(DestructiveOperations, APhysicalDiskInUseIsNeverWritten) {
  NT_Reset_Bounce_Buffers();
  test::FakeDevices devices;
  auto disk = test::FakeDisk::Patterned(64);
  disk->ExclusiveError = 32;  // the kernel refuses the exclusive handle while a partition is mounted
  devices.Add("\\\\.\\PHYSICALDRIVE0", disk);
  TBiosDrive d(TDriveId{int64_t{128}}, nullptr);
  ASSERT_TRUE(d.Is_Open());
  WriteModeScope direct(dwm_Direct);
  const std::vector<uint8_t> before = disk->Data;
  ScriptedUi ui;
  ui.Answer(mrYes).Answer(mrCancel);
  EXPECT_FALSE(d.Fill(0, 4096, 0, {}, {}));
  EXPECT_EQ(ui.Calls().at(1).Text.rfind("Could not lock", 0), 0u);
  EXPECT_EQ(disk->Data, before);
  NT_Reset_Bounce_Buffers();
}

// ---- copies between drives ----

TEST(CopyFromSectors, IgnoredReadErrorWritesZerosForExactlyTheBadSectors) {
  WriteModeScope direct(dwm_Direct);
  for (bool hot : {false, true}) {
    MemDrive src(200), dst(200);
    std::fill(dst.Raw(0), dst.Raw(0) + 200 * 512, 0xEE);
    src.Set_Read_Error(100, 23);  // in the second chunk: the buffer still holds the first one
    src.Replace_IoErrorHandler(nullptr);
    TDriveInternals::HotEnabled(src) = hot;  // read through the cache, sector by sector
    ScriptedUi ui;
    ui.Answer(mrYes).Answer(mrIgnore);
    ASSERT_TRUE(dst.CopyFrom_Sectors(src, 0, 0, 150, {}, {})) << hot;
    EXPECT_NE(ui.Calls().at(1).Text.find("Read error 23 while reading sectors 64-127"), std::string::npos) << hot;
    for (int64_t s = 0; s < 150; ++s) {
      if (s == 100)
        EXPECT_TRUE(std::all_of(dst.Raw(s), dst.Raw(s) + 512, [](uint8_t b) { return b == 0; })) << hot;
      else
        EXPECT_EQ(std::memcmp(dst.Raw(s), src.Raw(s), 512), 0) << s << " " << hot;
    }
    EXPECT_EQ(dst.Raw(150)[0], 0xEE);
    EXPECT_EQ(dst.Sectors_Written(), 150);
  }
}

TEST(CopyFromSectors, CancelAndWriteErrors) {
  WriteModeScope direct(dwm_Direct);
  {
    MemDrive src(200), dst(200);
    std::fill(dst.Raw(0), dst.Raw(0) + 200 * 512, 0xEE);
    src.Set_Read_Error(70, 23);
    ScriptedUi ui;
    ui.Answer(mrYes).Answer(mrCancel);
    EXPECT_FALSE(dst.CopyFrom_Sectors(src, 0, 0, 150, {}, {}));
    EXPECT_EQ(dst.Sectors_Written(), 64);  // the first chunk only
    EXPECT_EQ(dst.Raw(64)[0], 0xEE);
  }
  {
    MemDrive src(200), dst(200);
    dst.Set_Write_Error(10, 5);
    dst.Set_Write_Error(140, 5);
    ScriptedUi ui;
    ui.Answer(mrYes).Answer(mrAll);  // Ignore All: the second failure is not asked about
    EXPECT_TRUE(dst.CopyFrom_Sectors(src, 0, 0, 150, {}, {}));
    EXPECT_EQ(ui.Calls().size(), 2u);
    EXPECT_NE(ui.Calls().at(1).Text.find("Write error 5 while writing sectors 0-63"), std::string::npos);
    EXPECT_EQ(dst.Sectors_Written(), 64);  // the failed chunks do not count
  }
}

TEST(CopyFromSectors, OverlapWithinOneDriveCopiesLikeMemmove) {
  WriteModeScope direct(dwm_Direct);
  for (int64_t shift : {-70, -1, 1, 70}) {
    MemDrive d(400);
    std::vector<uint8_t> expected = Raw_Bytes(d, 0, 400 * 512);
    std::memmove(expected.data() + (100 + shift) * 512, expected.data() + 100 * 512, 200 * 512);
    ScriptedUi ui;
    ui.Answer(mrYes);
    ASSERT_TRUE(d.CopyFrom_Sectors(d, 100, 100 + shift, 200, {}, {})) << shift;
    EXPECT_EQ(Raw_Bytes(d, 0, 400 * 512), expected) << shift;
  }
}

TEST(CopyFrom, OverlappingRangesOfOneDriveCopyLikeMemmoveBothWays) {
  WriteModeScope direct(dwm_Direct);
  struct Case {
    int64_t from, to, cnt;
  };
  const Case cases[] = {{1000, 1300, 50000}, {1300, 1000, 50000}, {1000, 1001, 40000}, {5000, 100, 30000},
                        {100, 133, 700},     {1200, 900, 1000},    {0, 512, 70000}};
  for (const Case& c : cases) {
    MemDrive d(300);
    std::vector<uint8_t> expected = Raw_Bytes(d, 0, 300 * 512);
    std::memmove(expected.data() + c.to, expected.data() + c.from, static_cast<size_t>(c.cnt));
    ScriptedUi ui;
    ui.Answer(mrYes);
    ASSERT_TRUE(d.CopyFrom(d, c.from, c.to, c.cnt, {}, {})) << c.from << "->" << c.to;
    EXPECT_EQ(Raw_Bytes(d, 0, 300 * 512), expected) << c.from << "->" << c.to;
  }
}

TEST(CopyFrom, BetweenDrivesChangesExactlyTheRangeAndFailsOnUnreadableSource) {
  WriteModeScope direct(dwm_Direct);
  MemDrive src(100), dst(100);
  std::fill(dst.Raw(0), dst.Raw(0) + 100 * 512, 0xEE);
  ScriptedUi ui;
  ui.Answer(mrYes);
  ASSERT_TRUE(dst.CopyFrom(src, 77, 1000, 20000, {}, {}));
  std::vector<uint8_t> expected(100 * 512, 0xEE);
  std::memcpy(expected.data() + 1000, src.Raw(0) + 77, 20000);
  EXPECT_EQ(Raw_Bytes(dst, 0, 100 * 512), expected);

  MemDrive failing(100);
  failing.Set_Read_Error(50, 23);
  failing.Replace_IoErrorHandler(nullptr);  // an unreadable sector fails without a question
  const std::vector<uint8_t> before = Raw_Bytes(dst, 0, 100 * 512);
  ui.Answer(mrYes);
  EXPECT_FALSE(dst.CopyFrom(failing, 0, 0, 100 * 512, {}, {}));
  EXPECT_EQ(Raw_Bytes(dst, 0, 100 * 512), before);  // the piece that could be read is dropped, unwritten
}

// ---- clearing and filling ----

TEST(Zap0, ZerosSectorZeroAndReportsAnUnwrittenSectorAsFailure) {
  WriteModeScope direct(dwm_Direct);
  {
    MemDrive d(8);
    ScriptedUi ui;
    ui.Answer(mrYes);
    uint16_t err = 1;
    EXPECT_TRUE(d.Zap0(err));
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(std::all_of(d.Raw(0), d.Raw(0) + 512, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(d.Raw(1)[0], test::Pattern_Byte(1, 0));
  }
  for (int answer : {mrIgnore, mrAll, mrCancel}) {
    MemDrive d(8);
    d.Set_Write_Error(0, 19);
    ScriptedUi ui;
    ui.Answer(mrYes).Answer(mrRetry).Answer(answer);
    uint16_t err = 0;
    EXPECT_FALSE(d.Zap0(err)) << answer;
    EXPECT_EQ(err, 19);
    EXPECT_EQ(ui.Calls().at(1).Text,
              "Write error 19 (WinApi) and 0 (SCSI write-through) while zapping sector 0 on 'MEM:' (VQ#2512)");
    EXPECT_EQ(d.WriteCalls, 2);
    EXPECT_EQ(d.Sectors_Written(), 0);
  }
}

TEST(Fill, FillsExactlyTheByteRange) {
  WriteModeScope direct(dwm_Direct);
  MemDrive d(10);
  std::vector<uint8_t> expected = Raw_Bytes(d, 0, 10 * 512);
  std::fill(expected.begin() + 300, expected.begin() + 300 + 2000, 0x5A);
  ScriptedUi ui;
  ui.Answer(mrYes);
  ASSERT_TRUE(d.Fill(300, 2000, 0x5A, {}, {}));
  EXPECT_EQ(Raw_Bytes(d, 0, 10 * 512), expected);
  EXPECT_NE(ui.Calls().at(0).Text.find("5 sector(s) from sector 0"), std::string::npos) << ui.Calls().at(0).Text;

  uint16_t err = 0;
  EXPECT_TRUE(d._Fill(8, 2, 4, 0x33, err));
  EXPECT_EQ(d.Raw(9)[511], 0x33);
  d.Set_Write_Error(9, 5);
  EXPECT_FALSE(d._Fill(6, 4, 2, 0x44, err));
  EXPECT_EQ(err, 5);
}

// ---- comparing and reading ----

TEST(CompareToDrive, AnswersEveryCode) {
  MemDrive a(10), b(10), c(10);
  c.Raw(4)[17] = static_cast<uint8_t>(a.Raw(4)[17] + 1);
  MemDrive bad(10);
  bad.Set_Read_Error(2, 23);
  bad.Replace_IoErrorHandler(nullptr);
  EXPECT_EQ(a.CompareToDrive(nullptr, 0, 0, 1), 2);
  EXPECT_EQ(a.CompareToDrive(&b, 0, 10, 1), 3);
  EXPECT_EQ(a.CompareToDrive(&b, 10, 0, 1), -3);
  EXPECT_EQ(a.CompareToDrive(&b, 0, 0, 10), 0);
  EXPECT_EQ(a.CompareToDrive(&b, 0, 0, 0), 0);
  EXPECT_EQ(a.CompareToDrive(&c, 0, 0, 10), -1);
  EXPECT_EQ(c.CompareToDrive(&a, 0, 0, 10), 1);
  EXPECT_EQ(bad.CompareToDrive(&a, 0, 0, 10), -4);
  EXPECT_EQ(a.CompareToDrive(&bad, 0, 0, 10), 4);
}

TEST(ReadLarge, IgnoreAllSkipsBadChunksWithZerosForTheBadSectorsOnly) {
  MemDrive d(300);
  d.Set_Read_Error(70, 23);
  d.Set_Read_Error(200, 23);
  std::vector<uint8_t> buf(300 * 512, 0xEE);
  ScriptedUi ui;
  ui.Answer(mrAll);
  uint16_t err = 0;
  int64_t readErrors = 0;
  bool ignore = false;
  EXPECT_EQ(d.Read_Large(0, 300, buf.data(), err, readErrors, ignore), 300);
  EXPECT_TRUE(ignore);
  EXPECT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls().at(0).Text, "Error 23 in Read_Large() of 'MEM' for sector 64 (64)");
  EXPECT_EQ(readErrors, 2);
  for (int64_t s = 0; s < 300; ++s) {
    const uint8_t* p = buf.data() + s * 512;
    if (s == 70 || s == 200)
      EXPECT_TRUE(std::all_of(p, p + 512, [](uint8_t b) { return b == 0; })) << s;
    else
      EXPECT_EQ(std::memcmp(p, d.Raw(s), 512), 0) << s;
  }
  // Cancel stops with what was read before; reads end at the drive's end.
  ignore = false;
  ui.Answer(mrCancel);
  EXPECT_EQ(d.Read_Large(0, 300, buf.data(), err, readErrors, ignore), 64);
  EXPECT_EQ(d.Read_Large(250, 100, buf.data(), err, readErrors, ignore), 50);
}

// ---- the overlay ----

TEST(FlushVTree, WritesTheOverlayOnlyWithDirectWrites) {
  MemDrive d(8);
  TBuf512 b;
  b.fill(0x77);
  uint16_t err = 0;
  Set_Drive_Write_Mode(dwm_Virtual);
  ASSERT_TRUE(d.Write(2, 1, b.data(), err));
  ASSERT_TRUE(d.Write(5, 1, b.data(), err));
  {
    ScriptedUi ui;
    ui.Answer(mrOk);
    EXPECT_FALSE(d.Flush_VTree());  // would write into the overlay again and drop it
    EXPECT_EQ(d.Virtual_Sector_Count(), 2u);
  }
  WriteModeScope direct(dwm_Direct);
  ScriptedUi ui;
  ui.Answer(mrYes);
  std::vector<std::string> msgs;
  EXPECT_TRUE(d.Flush_VTree([&](const std::string& m, int32_t) { msgs.push_back(m); }, {}));
  EXPECT_EQ(d.Virtual_Sector_Count(), 0u);
  EXPECT_EQ(d.Raw(2)[0], 0x77);
  EXPECT_EQ(d.Raw(5)[511], 0x77);
  EXPECT_EQ(d.Sectors_Written(), 2);
  EXPECT_EQ(msgs.at(0), "Writing MEM:");
  EXPECT_TRUE(d.Flush_VTree());  // nothing left
}

TEST(FlushVTree, FailingDeviceWithCancelAnswersFalseAndEmptiesTheOverlay) {
  MemDrive d(8);
  TBuf512 b{};
  uint16_t err = 0;
  Set_Drive_Write_Mode(dwm_Virtual);
  ASSERT_TRUE(d.Write(3, 1, b.data(), err));
  ASSERT_TRUE(d.Write(4, 1, b.data(), err));
  WriteModeScope direct(dwm_Direct);
  d.Set_Write_Error(3, 1117);
  ScriptedUi ui;
  ui.Answer(mrYes).Answer(mrCancel);
  EXPECT_FALSE(d.Flush_VTree());
  EXPECT_EQ(d.Virtual_Sector_Count(), 0u);
  EXPECT_EQ(d.WriteCalls, 1);  // stopped at the failure
  EXPECT_NE(d.Raw(4)[0], 0);
}

}  // namespace
}  // namespace rq
