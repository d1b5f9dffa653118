/*
 * Tests the low-level drive layer through MemDrive, an in-memory device that counts its device
 * calls, takes injected read errors and exposes raw sectors. The tests cover read and fail
 * counters with the boot digest, the read audit, the refused, direct and virtual write modes with
 * their sector overlay, lock nesting, byte access, error texts, size checks, window and geometry
 * queries, and the multi-image-size switch. The write mode and the image fragment size are
 * process-wide, so each fixture ends with Reset_Drive_Globals to keep one test's settings out of
 * the next. Prompts go through ScriptedUi, which hands out queued answers and records every
 * message shown.
 */
#include "drives/lldrive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/errdef.h"
#include "foundation/log_fixture.h"
#include "support/drive_internals.h"
#include "support/mem_drive.h"
#include "support/scripted_ui.h"

namespace rq::test {
namespace {

// Fixture whose Logger callback appends each message to log; the lambda captures this, so the
// fixture must outlive any drive given the callback.
struct DriveTest : ::testing::Test {
  void TearDown() override { Reset_Drive_Globals(); }
  std::vector<std::string> log;
  LogMsgProc Logger() {
    return [this](const std::string& s) { log.push_back(s); };
  }
};

TEST_F(DriveTest, ReadCountersAndBootDigest) {
  MemDrive d(100);
  std::memset(d.Raw(0), 0, 512);
  std::vector<uint8_t> buf(4 * 512);
  uint16_t err = 0;

  // A read of zero sectors succeeds without touching the device, so ReadCalls stays 0.
  EXPECT_TRUE(d.Read(5, 0, buf.data(), err));
  EXPECT_EQ(d.ReadCalls, 0);
  EXPECT_EQ(d.Boot_Sector_Md5(), "") << "a read of nothing keeps no boot copy";

  // Sector 0 now fails with code 23; all four sectors of the request count as read and as failed,
  // and the digest becomes "ERROR".
  d.Set_Read_Error(0, 23);
  EXPECT_FALSE(d.Read(0, 4, buf.data(), err));
  EXPECT_EQ(err, 23);
  EXPECT_EQ(d.Boot_Sector_Md5(), "ERROR");
  EXPECT_EQ(d.Total_Read(), 4);
  EXPECT_EQ(d.Total_Fail(), 4);

  // Code 0 clears the injected error; one more sector read gives Total_Read 4 + 1 = 5 while
  // Total_Fail stays 4.
  d.Set_Read_Error(0, 0);
  EXPECT_TRUE(d.Read(0, 1, buf.data(), err));
  EXPECT_EQ(d.Boot_Sector_Md5(), "bf619eac0cdf3f68d496ea9344137e8b");  // MD5 of 512 zero bytes
  EXPECT_EQ(d.Total_Read(), 5);
  EXPECT_EQ(d.Total_Fail(), 4);

  EXPECT_FALSE(d.Read(0, 101, buf.data(), err));
  EXPECT_EQ(err, errOutOfRange);
  EXPECT_EQ(d.Boot_Sector_Md5(), "ERROR") << "a request at sector 0 that fails its range check also counts";
  EXPECT_EQ(d.Total_Read(), 5) << "a refused request never reaches the device";
}

TEST_F(DriveTest, ReadAuditMarksOnlyUnitsTheDriveHas) {
  // 10000 sectors need three units: 0-4095, 4096-8191 and 8192-9999.
  MemDrive d(10000);  // 3 audit units of 4096 sectors
  TDriveInternals::ReadAudit(d).assign(3, false);
  std::vector<uint8_t> buf(1024);
  uint16_t err = 0;
  // Sectors 4095 and 4096 straddle the first unit border, so units 0 and 1 are marked and unit 2
  // is not.
  d.Read(4095, 2, buf.data(), err);
  EXPECT_EQ(TDriveInternals::ReadAudit(d), (std::vector<bool>{true, true, false}));
  TDriveInternals::ReadAudit(d).assign(3, false);
  // A negative start and a start at 2^40 both lie outside every unit, and the vector keeps its
  // three false entries.
  d.Read(-5000, 1, buf.data(), err);
  d.Read(1LL << 40, 1, buf.data(), err);
  EXPECT_EQ(TDriveInternals::ReadAudit(d), (std::vector<bool>{false, false, false}));
}

TEST_F(DriveTest, WriteModes) {
  std::vector<uint8_t> mine(4 * 512, 0x42), got(4 * 512);
  uint16_t err = 0;
  {  // refused
    // With the globals reset, the write mode refuses writes and the device is never called.
    MemDrive d(10);
    EXPECT_FALSE(d.Write(1, 1, mine.data(), err));
    EXPECT_EQ(err, errReadOnly);
    EXPECT_EQ(d.WriteCalls, 0);
  }
  {  // direct: straight to the device
    Set_Drive_Write_Mode(dwm_Direct);
    MemDrive d(10);
    EXPECT_TRUE(d.Write(1, 2, mine.data(), err));
    EXPECT_EQ(d.WriteCalls, 1);
    EXPECT_EQ(d.Raw(2)[0], 0x42);
    // Sectors 9 and 10 on a 10-sector drive: the whole write is refused before the device, so
    // WriteCalls stays 1.
    EXPECT_FALSE(d.Write(9, 2, mine.data(), err)) << "past the end";
    EXPECT_EQ(err, errOutOfRange);
    EXPECT_EQ(d.WriteCalls, 1);
  }
  {  // virtual: into the overlay, mixed into reads, counters untouched
    Set_Drive_Write_Mode(dwm_Virtual);
    MemDrive d(10);
    // The sector goes into the overlay only; raw sector 2 keeps its pattern byte.
    EXPECT_TRUE(d.Write(2, 1, mine.data(), err));
    EXPECT_EQ(d.WriteCalls, 0);
    EXPECT_NE(d.Raw(2)[0], 0x42);
    // Reading sectors 1 to 4 mixes sources: offset 512 is sector 2 from the overlay, offsets 0 and
    // 1536 are device sectors 1 and 4, yet Total_Read stays 0.
    ASSERT_TRUE(d.Read(1, 4, got.data(), err));
    EXPECT_EQ(got[512], 0x42);
    EXPECT_EQ(got[0], Pattern_Byte(1, 0));
    EXPECT_EQ(got[3 * 512], Pattern_Byte(4, 0));
    EXPECT_EQ(d.Total_Read(), 0);
    EXPECT_FALSE(d.Write(10, 1, mine.data(), err)) << "the overlay takes no sector outside the drive";
    EXPECT_EQ(err, errOutOfRange);
    // The refused write adds nothing, so sector 2 is the only overlay entry.
    EXPECT_EQ(d.Virtual_Sector_Count(), 1u);
  }
}

TEST_F(DriveTest, OverlayHoldsAtMostTenThousandSectors) {
  Set_Drive_Write_Mode(dwm_Virtual);
  MemDrive d(10001);
  std::vector<uint8_t> buf(10000 * 512, 0x11);
  uint16_t err = 0;
  // Fills the overlay to its limit of 10000 sectors in one call.
  ASSERT_TRUE(d.Write(0, 10000, buf.data(), err));
  ScriptedUi ui;
  // Queues the answer for the single message raised by the refused write.
  ui.Answer(mrCancel);
  EXPECT_FALSE(d.Write(10000, 1, buf.data(), err));
  EXPECT_EQ(err, errTree);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "You reached the max. amount of cachable sectors (10000)! (VQ#553)");
  EXPECT_TRUE(d.Write(5, 1, buf.data(), err)) << "rewriting a held sector still succeeds";
}

// Only the first Lock and the last Unlock reach the device; nested calls change only the level, so
// two of each give one device call each.
TEST_F(DriveTest, LockNesting) {
  Set_Drive_Write_Mode(dwm_Direct);
  MemDrive d(10);
  EXPECT_TRUE(d.Lock());
  EXPECT_TRUE(d.Lock());
  EXPECT_TRUE(d.Unlock());
  EXPECT_TRUE(d.Unlock());
  EXPECT_EQ(d.LockCalls, 1);
  EXPECT_EQ(d.UnlockCalls, 1);
  try {
    d.Unlock();
    FAIL() << "no exception";
  } catch (const ENotifyException& e) {
    EXPECT_EQ(e.Message(), "UNLOCK: Invalid lock level: 0 (VQ#1554)");
  }
  // A forced negative level makes Lock throw; the level is set back to 0 for what follows.
  TDriveInternals::LockLevel(d) = -1;
  EXPECT_THROW(d.Lock(), ENotifyException);
  TDriveInternals::LockLevel(d) = 0;

  // A failing and a throwing device both make Lock answer false at level 0, and each still calls
  // the device, raising LockCalls from 1 to 3.
  for (auto mode : {MemDrive::LockMode::Fails, MemDrive::LockMode::Throws}) {
    d.Set_Lock_Mode(mode);
    EXPECT_FALSE(d.Lock());
    EXPECT_EQ(d.Lock_Level(), 0);
  }

  // Virtual mode succeeds even though the device is still set to throw, and both counters stay
  // put, so no device call is made.
  Set_Drive_Write_Mode(dwm_Virtual);  // no device lock at all
  EXPECT_TRUE(d.Lock());
  EXPECT_TRUE(d.Unlock());
  EXPECT_EQ(d.LockCalls, 3);
  EXPECT_EQ(d.UnlockCalls, 1);
}

// A device that throws while locking or unlocking: the level stays, the answer is False and the
// exception's message goes to the program log instead of up the stack.
struct DeviceLockLog : LogFolder {
  // Resets the drive globals before the log folder's own teardown.
  void TearDown() override {
    Reset_Drive_Globals();
    LogFolder::TearDown();
  }
};

TEST_F(DeviceLockLog, ExceptionsAreLoggedAndAnswerFalse) {
  SetLogFile(Path("run.log"), false);
  Set_Drive_Write_Mode(dwm_Direct);
  MemDrive d(10);
  d.Set_Lock_Mode(MemDrive::LockMode::Throws);
  // Each device exception is logged in call order, and the level stays where it was: 0 after the
  // failed Lock, 1 after the failed Unlock.
  EXPECT_FALSE(d.Lock());
  EXPECT_EQ(d.Lock_Level(), 0);
  d.Set_Lock_Mode(MemDrive::LockMode::Ok);
  ASSERT_TRUE(d.Lock());
  d.Set_Lock_Mode(MemDrive::LockMode::Throws);
  EXPECT_FALSE(d.Unlock());
  EXPECT_EQ(d.Lock_Level(), 1);
  EXPECT_EQ(Entries(Path("run.log")), (std::vector<std::string>{"Lock error: device busy", "Unlock error: device busy"}));
  d.Set_Lock_Mode(MemDrive::LockMode::Ok);
  EXPECT_TRUE(d.Unlock());
}

TEST_F(DriveTest, ByteAccessAcrossAnUnreadableSector) {
  MemDrive d(100);
  d.Replace_IoErrorHandler(nullptr);
  d.Set_Read_Error(2, 23);
  std::vector<uint8_t> buf(40, 0x77);
  // Byte 1000 is sector 1 offset 488, so the first 24 bytes come from sector 1 (488 to 511) and
  // the last 16 from unreadable sector 2, which come back zero.
  EXPECT_FALSE(d.TryGetBytes(1000, 40, buf.data()));
  for (int i = 0; i < 24; ++i) EXPECT_EQ(buf[i], Pattern_Byte(1, 488 + i)) << i;
  for (int i = 24; i < 40; ++i) EXPECT_EQ(buf[i], 0) << i;

  uint8_t b = 9;
  // 513 is sector 1 offset 1.
  EXPECT_TRUE(d.TryGetByte(513, b));
  EXPECT_EQ(b, Pattern_Byte(1, 1));
  // 1024 is sector 2 offset 0, which is unreadable, so the byte is zeroed.
  EXPECT_FALSE(d.TryGetByte(1024, b));
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(d.TryGetByte(-1, b)) << "a byte before the drive";
  // Byte 1030 is in sector 2, where GetByte throws and TryGetByte would answer false.
  try {
    d.GetByte(1030);
    FAIL() << "no exception";
  } catch (const ENotifyException& e) {
    EXPECT_EQ(e.Message(), "Error 23 reading sector 2 on MEM: (VQ#2771)");
  }
  EXPECT_THROW(d.PutByte(-1, 1), ENotifyException);
  try {
    d.PutByte(1030, 1);
    FAIL() << "no exception";
  } catch (const ENotifyException& e) {
    EXPECT_EQ(e.Message(), "Error 23 retrieving sector buffer 2 on MEM: (VQ#2789");  // the tag as it always read
  }
}

TEST_F(DriveTest, PutByteReachesTheDeviceOnFlush) {
  Set_Drive_Write_Mode(dwm_Direct);
  MemDrive d(100);
  // Byte 515 is sector 1 offset 3. GetByte sees the new value at once, but the device keeps the
  // old byte until Flush, and byte 4 beside it stays as it was.
  d.PutByte(515, 0xEE);
  EXPECT_EQ(d.GetByte(515), 0xEE);
  EXPECT_NE(d.Raw(1)[3], 0xEE);
  EXPECT_TRUE(d.Flush());
  EXPECT_EQ(d.Raw(1)[3], 0xEE);
  EXPECT_EQ(d.Raw(1)[4], Pattern_Byte(1, 4));
}

TEST_F(DriveTest, PostErrorMessageDivertsAtPowersOfTen) {
  MemDrive d(10, Logger());
  // Error 23 at LBA 7 with count 1, a hundred times; every call counts, the first is logged in
  // full, and a divert line appears only at counts 1, 10 and 100.
  for (int i = 0; i < 100; ++i) d.Post_Error_Message(128, ioop_ReadLba, 7, 0, 0, 0, 1, 23);
  EXPECT_EQ(d.BadReadWriteAttempts, 100);
  EXPECT_EQ(log[0], "Error 23 in MEM: during ReadLba: LBA=7, Cnt=1");
  std::vector<std::string> diverts;
  for (const auto& s : log)
    if (s.rfind("!divert!", 0) == 0) diverts.push_back(s);
  EXPECT_EQ(diverts, (std::vector<std::string>{"!divert!Bad sectors >= 1", "!divert!Bad sectors >= 10",
                                                "!divert!Bad sectors >= 100"}));
}

TEST(DriveTexts, ErrorCodes) {
  MemDrive d(1);
  // Named codes map to a text and everything else, including gaps such as 0xFE05 and plain 23, to
  // "Unknown error"; each text ends with the code in decimal.
  const std::pair<uint16_t, const char*> rows[] = {
      {0, "Ok (0)"},
      {0xFE00, "Read only (65024)"},
      {0xFE03, "Tree error (65027)"},
      {0xFE05, "Unknown error (65029)"},
      {0xFF01, "Unexspected Get_Cache failure (65281)"},
      {0xFF04, "Sector out of range (65284)"},
      {0xFFFF, "Unknown error (65535)"},
      {23, "Unknown error (23)"},
  };
  for (const auto& [code, text] : rows) EXPECT_EQ(d.Info_Error_Code(code), text);
  EXPECT_EQ(IOOperation_Text(ioop_WriteLogicalCHS), "WriteLogicalCHS");
}

// Reports any size without holding its sectors.
struct BigDrive : MemDrive {
  // Keeps only 64 real sectors but reports n_ through the override, so Size_Check can be driven
  // with any count.
  explicit BigDrive(int64_t n) : MemDrive(64), n_(n) {}
  int64_t Total_Sectors() const override { return n_; }
  int64_t n_;
};

TEST(DriveSizeCheck, SuspiciousSizesAsk) {
  struct Case { int64_t sectors; int answer; bool asks; bool ok; };
  // 16450560 and 0 ask, 16450561 passes without a prompt, and 268435455 and 268435456 ask; when a
  // prompt is shown, the answer alone decides the result.
  const Case rows[] = {{16450560, mrOk, true, true},    {16450560, mrCancel, true, false},
                       {268435455, mrOk, true, true},   {268435456, mrCancel, true, false},
                       {0, mrCancel, true, false},      {16450561, 0, false, true}};
  for (const Case& c : rows) {
    BigDrive d(c.sectors);
    ScriptedUi ui;
    if (c.asks) ui.Answer(c.answer);
    EXPECT_EQ(d.Size_Check(), c.ok) << c.sectors;
    EXPECT_EQ(ui.Calls().size(), c.asks ? 1u : 0u);
  }
}

TEST(DriveQueries, MultiplierWindowAndGeometry) {
  MemDrive d(100);
  // 1024 and 4096 bytes give 2 and 8; 520 gives 1 by integer division, and 8192 gives 1 rather
  // than 16.
  const std::pair<int64_t, int64_t> mult[] = {{512, 1}, {520, 1}, {1024, 2}, {4096, 8}, {8192, 1}};
  for (auto [bytes, m] : mult) {
    d.PhysicalBytesPerSector = bytes;
    EXPECT_EQ(d.Get_Sector_Multiplier(), m) << bytes;
  }
  EXPECT_EQ(d.Tlt(), "");
  int64_t s = 0, e = 0;
  // With no window the query answers false and still sets the end to the last sector, 99.
  EXPECT_FALSE(d.Get_Window(s, e));
  EXPECT_EQ(e, 99);
  EXPECT_EQ(d.Get_Window_Info(), "Sectors 0-99");
  d.Set_Window(true, 1000, 2000, "Partition 1");
  // A call that switches the window off leaves the stored bounds as they were.
  d.Set_Window(false, 5, 6, "other");
  EXPECT_EQ(TDriveInternals::WindowStart(d), 1000) << "bounds change only when the window is switched on";
  d.Set_Window(true, 1000, 2000, "Partition 1");
  EXPECT_EQ(d.Get_Window_Info(), "Partition 1, sectors 1,000-2,000");
  // Bounds are inclusive: 2000 - 1000 + 1 = 1001.
  EXPECT_EQ(d.Get_Window_Sectors(), 1001);

  RGeometry g{0, 255, 63, 0};
  int64_t c = 0, h = 0, sec = 0;
  // Converting CHS 3/7/12 to an LBA and back must give the same triple.
  g.LBA_To_CHS(g.CHS_To_LBA(3, 7, 12), c, h, sec);
  EXPECT_EQ((std::vector<int64_t>{c, h, sec}), (std::vector<int64_t>{3, 7, 12}));
  RGeometry none;
  none.LBA_To_CHS(1000, c, h, sec);  // no geometry: no division by zero
  EXPECT_EQ(c + h + sec, 0);
}

TEST(DriveSwitch, MultiImgSize) {
  using Args = std::vector<std::string>;
  struct Case { Args args; std::optional<int64_t> size; };
  // Values round down to a multiple of 512: 1000000 gives 999936 and 4000000100 gives 4000000000.
  // The switch takes "-" or "/", any case, and a value after it, after ":" or "=", or as the next
  // argument. Bad, missing or sub-512 values give 0, and an argument without a prefix is no switch
  // at all.
  const Case rows[] = {
      {{"-multiimgsize", "1000000"}, 999936}, {{"/MULTIIMGSIZE1000000"}, 999936},
      {{"-MultiImgSize:2048"}, 2048},          {{"x", "-multiimgsize=4000000100"}, 4000000000},
      {{"-multiimgsize", "abc"}, 0},          {{"-multiimgsize", "511"}, 0},
      {{"-multiimgsize"}, 0},                 {{"multiimgsize", "5000"}, std::nullopt},
      {{"-other", "5000"}, std::nullopt},
  };
  for (const Case& c : rows) EXPECT_EQ(Parse_MultiImgSize(c.args), c.size) << c.args[0];
}

TEST(DriveSwitch, StartUpTellsTheSizeInEffect) {
  ScriptedUi ui;
  ui.Answer(mrOk).Answer(mrOk);
  Set_Drive_Write_Mode(dwm_Direct);
  // The switch also sets the write mode to refused, even though direct was set, and announces
  // 999936 bytes as 1953 sectors.
  Init_Drive_Unit({"-multiimgsize", "1000000"});
  EXPECT_EQ(Get_Drive_Write_Mode(), dwm_Refused);
  EXPECT_EQ(Image_Fragment_Size(), 999936);
  Reset_Drive_Globals();
  // A bad value falls back to the default size, which is still announced.
  Init_Drive_Unit({"-multiimgsize", "junk"});
  EXPECT_EQ(Image_Fragment_Size(), kDefaultImageFragmentSize) << "an unusable value is refused";
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[0].Text, "Image fragment size set to 1,953 sectors (999,936 bytes). (VQ#3105)");
  EXPECT_EQ(ui.Calls()[1].Text, "Image fragment size set to 1,344,000 sectors (688,128,000 bytes). (VQ#3105)");
  Init_Drive_Unit({});  // no switch, no box
  Reset_Drive_Globals();
}

}  // namespace
}  // namespace rq::test
