/*
 * Exercises the low-level drive's sector cache over an in-memory drive. The tests cover where
 * 64-sector runs land in the buffers, how changed sectors are written back on Flush, and that a
 * bad sector fails alone. They also cover how answers to the I/O error prompt are remembered, and
 * what a failed lock, a failed write and Clear_Cache leave behind. TearDown resets drive globals
 * so that write mode and remembered answers do not leak between tests.
 */
#include "drives/llcache.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "drives/lldrive.h"
#include "support/mem_drive.h"
#include "support/scripted_ui.h"

namespace rq::test {
namespace {

struct CacheTest : ::testing::Test {
  void TearDown() override { Reset_Drive_Globals(); }
  // Gives the first and last sector held by cache buffer i, with Size counted in sectors.
  static std::pair<int64_t, int64_t> Run(TLowLevelDrive& d, size_t i) {
    const TCacheBuffer& b = *d.Get_Cache().List[i];
    return {b.FirstSector, b.FirstSector + b.Size - 1};
  }
  static bool Holds_Pattern(const uint8_t* p, int64_t sector) {
    for (int k = 0; k < 512; ++k)
      if (p[k] != Pattern_Byte(sector, k)) return false;
    return true;
  }
  // Sixty-four sectors, enough to hold a whole run.
  std::vector<uint8_t> buf = std::vector<uint8_t>(64 * 512);
  uint16_t err = 0;
};

TEST_F(CacheTest, RunPlacement) {
  {  // near the end a run reaches back
    MemDrive d(100);
    ASSERT_TRUE(d.Read_Buffered(90, 1, buf.data(), err));
    // A run is 64 sectors, so on a 100-sector drive a read of sector 90 loads 100-64 = 36 through
    // 99.
    EXPECT_EQ(Run(d, 1), std::make_pair(int64_t{36}, int64_t{99})) << "of two fresh buffers the later is used";
  }
  {  // one buffer per area, the older one recycled
    MemDrive d(1000);
    // Sector 0 loads [0,63] into buffer 1 and sector 40 is then a hit. Sector 64 loads [64,127]
    // into buffer 0, so only two device reads happen.
    for (int64_t s : {0, 40, 64}) ASSERT_TRUE(d.Read_Buffered(s, 1, buf.data(), err));
    EXPECT_EQ(Run(d, 1), std::make_pair(int64_t{0}, int64_t{63}));
    EXPECT_EQ(Run(d, 0), std::make_pair(int64_t{64}, int64_t{127}));
    EXPECT_EQ(d.ReadCalls, 2);
    // Neither buffer holds 200, so the older one, buffer 1, is reloaded with [200,263].
    ASSERT_TRUE(d.Read_Buffered(200, 1, buf.data(), err));
    EXPECT_EQ(Run(d, 1), std::make_pair(int64_t{200}, int64_t{263}));
    EXPECT_EQ(Run(d, 0), std::make_pair(int64_t{64}, int64_t{127}));
    EXPECT_EQ(d.ReadCalls, 3);
  }
  {  // cut short before the next run, then extended downwards
    MemDrive d(1000);
    ASSERT_TRUE(d.Read_Buffered(100, 1, buf.data(), err));
    // Sector 100 already heads a run, so the run for 80 stops at 99 and reaches down to 36.
    ASSERT_TRUE(d.Read_Buffered(80, 1, buf.data(), err));
    EXPECT_EQ(Run(d, 0), std::make_pair(int64_t{36}, int64_t{99}));
    // All 64 sectors come from the two cached runs, and the read count stays at 2.
    ASSERT_TRUE(d.Read_Buffered(36, 64, buf.data(), err));
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(Holds_Pattern(buf.data() + i * 512, 36 + i)) << i;
    EXPECT_EQ(d.ReadCalls, 2);
  }
}

TEST_F(CacheTest, WriteBack) {
  Set_Drive_Write_Mode(dwm_Direct);
  std::vector<uint8_t> data(64 * 512, 0x3C);
  {  // a fully changed run goes out in one transfer
    MemDrive d(1000);
    // The whole run is overwritten, so nothing is read first, and Flush sends it in one 64-sector
    // write inside one lock/unlock pair.
    ASSERT_TRUE(d.Write_Buffered(0, 64, data.data(), err));
    EXPECT_TRUE(d.Flush());
    ASSERT_EQ(d.Writes.size(), 1u);
    EXPECT_EQ(d.Writes[0].LBA, 0);
    EXPECT_EQ(d.Writes[0].Count, 64);
    EXPECT_EQ(d.LockCalls, 1);
    EXPECT_EQ(d.UnlockCalls, 1);
    EXPECT_EQ(d.ReadCalls, 0);
  }
  {  // a partly changed run goes out sector by sector
    MemDrive d(1000);
    ASSERT_TRUE(d.Write_Buffered(9, 1, data.data(), err));
    ASSERT_TRUE(d.Write_Buffered(5, 1, data.data(), err));  // the second run stops before [9, 72]: [0, 8]
    ASSERT_TRUE(d.Write_Buffered(12, 1, data.data(), err));
    EXPECT_TRUE(d.Flush());
    std::vector<int64_t> written;
    // Each write is encoded as LBA*100+Count, so 501 is one sector at LBA 5.
    for (auto w : d.Writes) written.push_back(w.LBA * 100 + w.Count);
    EXPECT_EQ(written, (std::vector<int64_t>{501, 901, 1201}));
  }
  {  // reading an unloaded sector of a changed run writes back first, then loads
    MemDrive d(1000);
    ASSERT_TRUE(d.Write_Buffered(5, 1, data.data(), err));
    // Sector 6 is not loaded in the changed run, so sector 5 reaches the device before the run is
    // read.
    ASSERT_TRUE(d.Read_Buffered(6, 1, buf.data(), err));
    EXPECT_EQ(d.Raw(5)[0], 0x3C);
    ASSERT_TRUE(d.Read_Buffered(5, 1, buf.data(), err));
    EXPECT_EQ(buf[0], 0x3C);
    EXPECT_TRUE(Holds_Pattern(d.Get_Read_Ptr(6, err), 6));
  }
}

// One unreadable sector in a run: the other 63 are served, the bad one carries its error and
// zeros, never the bytes a failed transfer left behind.
TEST_F(CacheTest, BadSectorCostsOnlyItself) {
  MemDrive d(1000);
  d.Replace_IoErrorHandler(nullptr);  // as for array members: fail at once, no question
  // Reading 64..69 loads run [64,127]. That load fails on sector 70, so the sectors are then
  // fetched one at a time.
  d.Set_Read_Error(70, 23);
  ASSERT_TRUE(d.Read_Buffered(64, 6, buf.data(), err));
  int good = 0;
  for (int64_t s = 64; s < 128; ++s) {
    const uint8_t* p = d.Get_Read_Ptr(s, err);
    if (s == 70) {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(err, 23);
    } else if (p && Holds_Pattern(p, s)) {
      ++good;
    }
  }
  EXPECT_EQ(good, 63);
  EXPECT_EQ(d.ReadCalls, 1 + 64) << "one failed run load, then one read per sector";
  // The range includes sector 70, so the whole read fails with its code.
  EXPECT_FALSE(d.Read_Buffered(69, 2, buf.data(), err));
  EXPECT_EQ(err, 23);

  d.Replace_IoErrorHandler(std::make_unique<TIOErrorHandler>(&d));
  ScriptedUi ui;
  ui.Answer(mrIgnore);
  // The buffer is filled with 0x55 first, so the count of zeros below shows the ignored sector is
  // zero-filled.
  std::fill(buf.begin(), buf.end(), 0x55);
  EXPECT_TRUE(d.Read_Buffered(70, 1, buf.data(), err));
  EXPECT_EQ(err, 23) << "an error let pass keeps its code";
  EXPECT_EQ(std::count(buf.begin(), buf.begin() + 512, 0), 512);
}

TEST_F(CacheTest, FailingWrapperFailsOnlyItsSectors) {
  MemDrive inner(1000);
  FailingDrive d(inner);
  d.Replace_IoErrorHandler(nullptr);
  d.Fail(70, 1117);
  // Only sector 70 of the wrapped drive fails. Its neighbours in the same run still read their
  // pattern.
  EXPECT_EQ(d.Get_Read_Ptr(70, err), nullptr);
  EXPECT_EQ(err, 1117);
  for (int64_t s : {64, 69, 71, 127}) {
    const uint8_t* p = d.Get_Read_Ptr(s, err);
    ASSERT_NE(p, nullptr) << s;
    EXPECT_TRUE(Holds_Pattern(p, s)) << s;
  }
  EXPECT_EQ(d.Total_Fail(), 64 + 1) << "the failed run load and the one bad sector's retry";
}

TEST_F(CacheTest, ErrorPromptAnswers) {
  struct Case { const char* name; int answer; bool ok; bool asksAgain; bool hasHandler; };
  // Each row gives the answer, whether both reads succeed, whether sector 71 prompts again, and
  // whether a handler is installed.
  const Case rows[] = {
      {"ignore", mrIgnore, true, true, true},
      {"ignore all", mrAll, true, false, true},
      {"cancel", mrCancel, false, false, true},
      {"closed box", mrClose, false, false, true},
      {"no handler", 0, false, false, false},
  };
  for (const Case& c : rows) {
    std::vector<std::string> log;
    MemDrive d(1000, [&](const std::string& s) { log.push_back(s); });
    if (!c.hasHandler) d.Replace_IoErrorHandler(nullptr);
    d.Set_Read_Error(70, 23);
    d.Set_Read_Error(71, 23);
    ScriptedUi ui;
    if (c.hasHandler) ui.Answer(c.answer);
    EXPECT_EQ(d.Read_Buffered(70, 1, buf.data(), err), c.ok) << c.name;
    EXPECT_EQ(err, 23) << c.name;
    if (c.asksAgain) ui.Answer(mrIgnore);
    EXPECT_EQ(d.Read_Buffered(71, 1, buf.data(), err), c.ok) << c.name;
    // One prompt for sector 70 when there is a handler, plus one more only when the answer was a
    // plain Ignore.
    EXPECT_EQ(ui.Calls().size(), (c.hasHandler ? 1u : 0u) + (c.asksAgain ? 1u : 0u)) << c.name;
    if (!c.hasHandler) continue;
    const UiCall& q = ui.Calls()[0];
    EXPECT_EQ(q.Text, "I/O Error 'Unknown error (23)' reading sector 70 on \r\nMEM: (VQ#633)");
    EXPECT_EQ(q.Buttons, Btns(mbIgnore, mbAll, mbCancel));
    // The log line starts with "***" and drops the parenthesised tag the prompt shows.
    EXPECT_EQ(log.at(0), "***I/O Error 'Unknown error (23)' reading sector 70 on \r\nMEM:");
  }
}

TEST_F(CacheTest, CancelStaysUntilTheListIsCleared) {
  MemDrive d(1000);
  d.Set_Read_Error(70, 23);
  ScriptedUi ui;
  ui.Answer(mrCancel);
  EXPECT_FALSE(d.Read_Buffered(70, 1, buf.data(), err));
  // The remembered Cancel fails this read without a second prompt.
  EXPECT_FALSE(d.Read_Buffered(70, 1, buf.data(), err));
  // Clearing the handler forgets the Cancel, so the next read prompts again.
  d.Reset_IOErrorHandler();
  ui.Answer(mrIgnore);
  EXPECT_TRUE(d.Read_Buffered(70, 1, buf.data(), err));
  EXPECT_EQ(ui.Calls().size(), 2u);
}

TEST_F(CacheTest, CrcErrorNumbersCountAs23) {
  MemDrive d(1000);
  d.Set_Read_Error(70, 1117);
  d.Set_Read_Error(71, 55);
  d.Set_Read_Error(72, 23);
  ScriptedUi ui;
  ui.Answer(mrAll);
  // Codes 1117 and 55 are reported as 23, so the one Ignore All covers all three reads.
  for (int64_t s : {70, 71, 72}) EXPECT_TRUE(d.Read_Buffered(s, 1, buf.data(), err)) << s;
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_NE(ui.Calls()[0].Text.find("'Unknown error (23)'"), std::string::npos);
  EXPECT_TRUE(d.Get_IoErrorHandler()->Is_Ignored(ce_ReadError, 23));
  EXPECT_FALSE(d.Get_IoErrorHandler()->Is_Ignored(ce_WriteError, 23));
}

TEST_F(CacheTest, FailedLockKeepsChangesAndBlocksRecycling) {
  Set_Drive_Write_Mode(dwm_Direct);
  MemDrive d(1000);
  std::vector<uint8_t> data(512, 0x3C);
  ASSERT_TRUE(d.Write_Buffered(5, 1, data.data(), err));
  ASSERT_TRUE(d.Read_Buffered(100, 1, buf.data(), err));
  d.Set_Lock_Mode(MemDrive::LockMode::Fails);
  ScriptedUi ui;
  ui.Answer(mrCancel);
  // Reading 300 must recycle a buffer, and writing back the changed sector 5 first needs the lock.
  // The lock fails and Cancel is given, so the read fails with errGetCache and the change stays in
  // the cache.
  EXPECT_FALSE(d.Read_Buffered(300, 1, buf.data(), err));
  EXPECT_EQ(err, errGetCache);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "Could not lock MEM: (VQ#871)");
  EXPECT_TRUE(d.Get_Cache().Any_Dirty());
  d.Set_Lock_Mode(MemDrive::LockMode::Ok);
  // With the lock working again, the change is written and the read succeeds.
  EXPECT_TRUE(d.Read_Buffered(300, 1, buf.data(), err));
  EXPECT_EQ(d.Raw(5)[0], 0x3C);
}

TEST_F(CacheTest, IgnoredWriteFailureIsStillAFailure) {
  Set_Drive_Write_Mode(dwm_Direct);
  MemDrive d(1000);
  d.Set_Write_Error(5, 5);
  std::vector<uint8_t> data(512, 0x3C);
  ASSERT_TRUE(d.Write_Buffered(5, 1, data.data(), err));
  ASSERT_TRUE(d.Write_Buffered(6, 1, data.data(), err));
  ScriptedUi ui;
  ui.Answer(mrIgnore);
  // Even after Ignore, Flush reports the failed write.
  EXPECT_FALSE(d.Flush());
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "I/O Error 'Unknown error (5)' writing sector 5 on \r\nMEM: (VQ#633)");
  EXPECT_EQ(d.Raw(6)[0], 0x3C) << "ignoring goes on with the next sector";
  // The lock taken for the write-back is released despite the failure.
  EXPECT_EQ(d.Lock_Level(), 0);
  EXPECT_TRUE(d.Flush()) << "nothing is left to write";
}

TEST_F(CacheTest, ClearDropsChangesUnwritten) {
  Set_Drive_Write_Mode(dwm_Direct);
  MemDrive d(1000);
  std::vector<uint8_t> data(512, 0x3C);
  ASSERT_TRUE(d.Write_Buffered(5, 1, data.data(), err));
  // Clear_Cache drops the unwritten change, so Close writes nothing and sector 5 keeps its old
  // pattern.
  d.Clear_Cache();
  EXPECT_TRUE(d.Close());
  EXPECT_EQ(d.WriteCalls, 0);
  ASSERT_TRUE(d.Read_Buffered(5, 1, buf.data(), err));
  EXPECT_TRUE(Holds_Pattern(buf.data(), 5));
}

}  // namespace
}  // namespace rq::test
