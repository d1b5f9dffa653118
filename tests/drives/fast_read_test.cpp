// Read-ahead windows, sector copies, memoised entropies and range checksums of a drive.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <limits>
#include <vector>

#include "drives/lldrive.h"
#include "foundation/Subs_entropy.h"
#include "foundation/errdef.h"
#include "support/drive_internals.h"
#include "support/mem_drive.h"
#include "support/scripted_ui.h"

namespace rq::test {
namespace {

// This is the contents an untouched MemDrive holds in the given sector, built from Pattern_Byte.
std::vector<uint8_t> Pattern_Sector(int64_t sector) {
  std::vector<uint8_t> v(512);
  for (int k = 0; k < 512; ++k) v[static_cast<size_t>(k)] = Pattern_Byte(sector, k);
  return v;
}

// Both helpers return false for a null pointer, so a request that clears its pointer fails these
// checks.
bool Is_Pattern(const uint8_t* p, int64_t sector) { return p && std::memcmp(p, Pattern_Sector(sector).data(), 512) == 0; }
bool Is_Zero(const uint8_t* p) { return p && std::all_of(p, p + 512, [](uint8_t b) { return b == 0; }); }

// ---- read-ahead windows ----

struct Step {
  // One Read_Fast request: the sector, the direction, and the window size in sectors (64 unless a
  // case says otherwise).
  int64_t lba;
  bool backward = false;
  int32_t size = 64;
};
struct WindowCase {
  const char* name;
  int64_t sectors;
  std::vector<Step> steps;
  // These are compared in order with the MemDrive's log of device transfers, so an extra or a
  // repeated read fails the case.
  std::vector<std::pair<int64_t, int32_t>> reads;  // device transfers (LBA, count) in order
  int64_t current, recent;                         // window starts at the end
};

std::vector<Step> Forward(int64_t from, int64_t to) {
  std::vector<Step> v;
  for (int64_t s = from; s <= to; ++s) v.push_back({s});
  return v;
}
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Forward windows start at the requested sector: 0 loads 0..63 and 64 loads 64..127. A backward
// one ends there: 1000 loads 937..1000. 140 falls after the current window, so the new one begins
// where that ends (128). 80 is below the current window, so the new one ends where it begins
// (36..99). Near the end the transfer is clipped ((99,1)). A size change discards both windows.
const WindowCase kWindowCases[] = {
    {"walk_forward_then_step_back", 1000, Forward(0, 64) + std::vector<Step>{{63}}, {{0, 64}, {64, 64}}, 64, 0},
    {"walk_backward", 2000, {{1000, true}, {936, true}}, {{937, 64}, {873, 64}}, 873, 937},
    {"forward_begins_where_recent_ends", 1000, {{0}, {64}, {140}}, {{0, 64}, {64, 64}, {128, 64}}, 128, 64},
    {"forward_below_recent_ends_where_it_begins", 1000, {{100}, {80}}, {{100, 64}, {36, 64}}, 36, 100},
    {"last_sector_of_small_drive", 100, {{99}}, {{99, 1}}, 99, -1},
    // An empty window (start -1) must not pass for sectors 0..62.
    {"fresh_drive_reads", 1000, {{5}}, {{5, 64}}, 5, -1},
    {"size_change_discards_both_windows", 1000, {{0, false, 64}, {0, false, 32}}, {{0, 64}, {0, 32}}, 0, -1},
};

class ReadFastWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ReadFastWindows, LoadEachWindowOnceAndAnswerTheSector) {
  const WindowCase& c = GetParam();
  MemDrive d(c.sectors);
  for (const Step& s : c.steps) {
    uint8_t* p = nullptr;
    uint16_t err = 1;
    // err starts at 1 so the check shows a successful request clears it.
    ASSERT_TRUE(d.Sector_Memos().Read_Fast(s.size, s.lba, s.backward, p, err)) << "sector " << s.lba;
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(Is_Pattern(p, s.lba)) << "sector " << s.lba;
  }
  std::vector<std::pair<int64_t, int32_t>> got;
  for (const auto& t : d.Reads) got.emplace_back(t.LBA, t.Count);
  EXPECT_EQ(got, c.reads);
  EXPECT_EQ(TDriveInternals::ReadAhead(d).FastCacheStart, c.current);
  EXPECT_EQ(TDriveInternals::ReadAhead(d).RecentFastCacheStart, c.recent);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadFastWindows, ::testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadFast, RefusesSectorsOutsideTheDriveAndEmptyWindows) {
  MemDrive d(100);
  struct {
    int32_t size;
    int64_t lba;
    uint16_t code;
  } const cases[] = {{64, -1, errOutOfRange}, {64, 100, errOutOfRange}, {0, 5, errNotOwned}, {-3, 5, errNotOwned}};
  for (const auto& c : cases) {
    // p starts as a non-null pointer so each failing case proves Read_Fast sets it to nullptr.
    uint8_t* p = reinterpret_cast<uint8_t*>(&d);  // must be cleared
    uint16_t err = 0;
    EXPECT_FALSE(d.Sector_Memos().Read_Fast(c.size, c.lba, false, p, err));
    EXPECT_EQ(err, c.code);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(d.ReadCalls, 0);
}

// One unreadable sector in a window fails only itself: its neighbours keep their data, and it
// keeps failing on every later request without another device read.
TEST(ReadFast, UnreadableSectorFailsAloneAndStaysMarked) {
  MemDrive d(200);
  d.Set_Read_Error(10, 23);
  uint8_t* p = nullptr;
  uint16_t err = 0;
  // The request for sector 10 loads the window 10..73 and reports the sector's error code. The
  // pointer still leads to zeros rather than being null.
  EXPECT_FALSE(d.Sector_Memos().Read_Fast(64, 10, false, p, err));  // the request that loads the window
  EXPECT_EQ(err, 23);
  EXPECT_TRUE(Is_Zero(p));
  const int readsAfterLoad = d.ReadCalls;

  EXPECT_TRUE(d.Sector_Memos().Read_Fast(64, 11, false, p, err));
  EXPECT_EQ(err, 0);
  EXPECT_TRUE(Is_Pattern(p, 11));
  EXPECT_FALSE(d.Sector_Memos().Read_Fast(64, 10, false, p, err));
  EXPECT_EQ(err, 23);
  EXPECT_TRUE(Is_Zero(p));
  // Sector 73, the last of the window, is served from memory: the read count taken after the load
  // must not change.
  EXPECT_TRUE(d.Sector_Memos().Read_Fast(64, 73, false, p, err));
  EXPECT_TRUE(Is_Pattern(p, 73));
  EXPECT_EQ(d.ReadCalls, readsAfterLoad);

  // Moved into the recent window, the mark travels with it.
  EXPECT_TRUE(d.Sector_Memos().Read_Fast(64, 80, false, p, err));
  EXPECT_EQ(TDriveInternals::ReadAhead(d).RecentFastCacheStart, 10);
  EXPECT_FALSE(d.Sector_Memos().Read_Fast(64, 10, false, p, err));
  EXPECT_EQ(err, 23);
}

// ---- reads through the cache ----

TEST(ReadViaGetReadPtr, CopiesUpToTheFirstUnreadableSectorAndZeroesTheRest) {
  MemDrive d(100);
  d.Replace_IoErrorHandler(nullptr);  // read errors fail without a question
  d.Set_Read_Error(2, 23);
  std::vector<uint8_t> buf(4 * 512, 0xAA);
  uint16_t err = 0;
  // Sectors 0 and 1 are copied, the copy stops at the unreadable sector 2, and sectors 2 and 3 are
  // zeroed over the 0xAA fill.
  EXPECT_FALSE(d.Read_Via_Get_Read_Ptr(0, 4, buf.data(), err));
  EXPECT_EQ(err, 23);
  EXPECT_TRUE(Is_Pattern(buf.data(), 0));
  EXPECT_TRUE(Is_Pattern(buf.data() + 512, 1));
  EXPECT_TRUE(Is_Zero(buf.data() + 1024));
  EXPECT_TRUE(Is_Zero(buf.data() + 1536));
  // A count of zero succeeds without touching the buffer, and 98 with 2 reaches exactly the last
  // sector.
  EXPECT_TRUE(d.Read_Via_Get_Read_Ptr(5, 0, nullptr, err));
  EXPECT_TRUE(d.Read_Via_Get_Read_Ptr(98, 2, buf.data(), err));
  EXPECT_TRUE(Is_Pattern(buf.data() + 512, 99));
}

TEST(ReadHashed, KeepsACopyPerSector) {
  MemDrive d(100);
  d.Replace_IoErrorHandler(nullptr);
  d.Set_Read_Error(9, 23);
  std::vector<uint8_t> buf(512);
  uint16_t err = 0;
  ASSERT_TRUE(d.Sector_Memos().Read_Hashed(7, buf.data(), err));
  EXPECT_TRUE(Is_Pattern(buf.data(), 7));
  d.Raw(7)[0] ^= 0xFF;  // the device changes; the copy does not
  // Clearing the cache does not drop the per-sector copy, so the old bytes are still served after
  // the device changed.
  d.Clear_Cache();
  ASSERT_TRUE(d.Sector_Memos().Read_Hashed(7, buf.data(), err));
  EXPECT_TRUE(Is_Pattern(buf.data(), 7));

  std::fill(buf.begin(), buf.end(), uint8_t{0xAA});
  EXPECT_FALSE(d.Sector_Memos().Read_Hashed(9, buf.data(), err));
  EXPECT_EQ(err, 23);
  EXPECT_EQ(buf[0], 0xAA);  // untouched
  // A failed read leaves the buffer as it was and stores no entry for that sector.
  EXPECT_EQ(TDriveInternals::HashTable(d)->count(9), 0u);
}

// ---- what the fast paths keep after the sectors change ----

// Sector 12 is read through a read-ahead window (current or recent), the hash table and the
// entropy memo, then changed through the drive; every path must show the change at once.
struct ChangeCase {
  const char* name;
  TDriveWriteMode mode;
  bool recentWindow;  // sector 12 sits in the recent window, not the current one
  void (*change)(MemDrive& d, const std::vector<uint8_t>& bytes);
};

// The write goes through Write in whatever write mode the case has set.
void Direct_Or_Virtual(MemDrive& d, const std::vector<uint8_t>& b) {
  uint16_t err = 0;
  ASSERT_TRUE(d.Write(12, 1, b.data(), err)) << err;
}
// The buffered write only reaches the device after Flush, so the flush is part of the change.
void Buffered_Then_Flushed(MemDrive& d, const std::vector<uint8_t>& b) {
  uint16_t err = 0;
  ASSERT_TRUE(d.Write_Buffered(12, 1, b.data(), err)) << err;
  ASSERT_TRUE(d.Flush());
}

const ChangeCase kChangeCases[] = {
    {"direct_write", dwm_Direct, false, Direct_Or_Virtual},
    {"direct_write_recent_window", dwm_Direct, true, Direct_Or_Virtual},
    {"virtual_write", dwm_Virtual, false, Direct_Or_Virtual},
    {"buffered_write_flushed", dwm_Direct, false, Buffered_Then_Flushed},
};

class FastPathsAfterAChange : public ::testing::TestWithParam<ChangeCase> {
 protected:
  void TearDown() override { Reset_Drive_Globals(); }
};

TEST_P(FastPathsAfterAChange, ServeTheNewBytes) {
  const ChangeCase& c = GetParam();
  Set_Drive_Write_Mode(c.mode);
  MemDrive d(200);
  uint8_t* p = nullptr;
  uint16_t err = 0;
  std::vector<uint8_t> buf(512);
  // This loads the window 10..73, which holds sector 12.
  ASSERT_TRUE(d.Sector_Memos().Read_Fast(64, 10, false, p, err));
  if (c.recentWindow) {
    // Sector 80 loads a new window, so the one holding sector 12 becomes the recent window
    // starting at 10.
    ASSERT_TRUE(d.Sector_Memos().Read_Fast(64, 80, false, p, err));
    ASSERT_EQ(TDriveInternals::ReadAhead(d).RecentFastCacheStart, 10);
  }
  ASSERT_TRUE(d.Sector_Memos().Read_Hashed(12, buf.data(), err));
  ASSERT_NEAR(d.Sector_Memos().Get_Fast_Sector_Entropy(12), 1.0, 1e-6);  // the pattern holds every byte value twice

  const std::vector<uint8_t> mine(512, 0xAB);
  c.change(d, mine);

  ASSERT_TRUE(d.Sector_Memos().Read_Fast(64, 12, false, p, err));
  EXPECT_EQ(std::memcmp(p, mine.data(), 512), 0) << "read-ahead window";
  ASSERT_TRUE(d.Sector_Memos().Read_Fast(64, 13, false, p, err));
  EXPECT_TRUE(Is_Pattern(p, 13)) << "the neighbours stay readable";
  ASSERT_TRUE(d.Sector_Memos().Read_Hashed(12, buf.data(), err));
  EXPECT_EQ(buf, mine) << "hash table copy";
  // All 512 bytes are 0xAB, a single value, so the recomputed entropy is exactly 0.
  EXPECT_EQ(d.Sector_Memos().Get_Fast_Sector_Entropy(12), 0.0) << "memoised entropy";
}

INSTANTIATE_TEST_SUITE_P(Cases, FastPathsAfterAChange, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Dropping the overlay brings the device's bytes back on every path; dropping the cache drops
// the read-ahead windows too, so a device changed behind the drive's back shows.
TEST(FastPathsAfterAChange, OverlayResetAndCacheClear) {
  Set_Drive_Write_Mode(dwm_Virtual);
  MemDrive d(200);
  const std::vector<uint8_t> mine(512, 0xAB);
  uint8_t* p = nullptr;
  uint16_t err = 0;
  std::vector<uint8_t> buf(512);
  ASSERT_TRUE(d.Write(12, 1, mine.data(), err));
  ASSERT_TRUE(d.Sector_Memos().Read_Fast(64, 10, false, p, err));
  ASSERT_TRUE(d.Sector_Memos().Read_Hashed(12, buf.data(), err));
  ASSERT_EQ(d.Sector_Memos().Get_Fast_Sector_Entropy(12), 0.0);
  ASSERT_NEAR(d.Sector_Memos().Get_Fast_Sector_Entropy(11), 1.0, 1e-6);

  // Dropping the overlay must undo the virtual write on the window, the hash copy and the entropy
  // memo.
  d.Reset_VTree();
  ASSERT_TRUE(d.Sector_Memos().Read_Fast(64, 12, false, p, err));
  EXPECT_TRUE(Is_Pattern(p, 12));
  ASSERT_TRUE(d.Sector_Memos().Read_Hashed(12, buf.data(), err));
  EXPECT_TRUE(Is_Pattern(buf.data(), 12));
  EXPECT_NEAR(d.Sector_Memos().Get_Fast_Sector_Entropy(12), 1.0, 1e-6);
  // Sector 11 was never written, so its memoised entropy survives the reset.
  EXPECT_EQ(TDriveInternals::FastCacheEntropy(d).count(11), 1u) << "only the overlay's sectors are forgotten";

  d.Raw(40)[0] ^= 0xFF;
  // Sector 40 lies in the loaded window 10..73. Only because Clear_Cache drops the windows does
  // the next read see the byte changed behind the drive.
  d.Clear_Cache();
  ASSERT_TRUE(d.Sector_Memos().Read_Fast(64, 40, false, p, err));
  EXPECT_EQ(p[0], d.Raw(40)[0]);
  // The write mode is program-wide and this test has no fixture, so it resets the globals itself.
  Reset_Drive_Globals();
}

// ---- entropies ----

class SectorEntropy : public ::testing::Test {
 protected:
  void TearDown() override { Reset_Entropy_Measure(); }
};

TEST_F(SectorEntropy, FastEntropyIsMemoisedAndOutlivesAChangeOfMeasure) {
  MemDrive d(200);
  // The memo holds floats, so the expected value is rounded to float before comparing.
  const double want = static_cast<float>(Shannon_Entropy(Pattern_Sector(30).data(), 512));
  EXPECT_EQ(d.Sector_Memos().Get_Fast_Sector_Entropy(30), want);
  const int reads = d.ReadCalls;
  // Changing the measure does not recompute a memoised sector: sector 30 returns the Shannon value
  // with no new read, while the new sector 31 uses the collision measure.
  CurEntropyMeasure = Collision_Entropy;
  EXPECT_EQ(d.Sector_Memos().Get_Fast_Sector_Entropy(30), want);
  EXPECT_EQ(d.ReadCalls, reads);
  EXPECT_EQ(d.Sector_Memos().Get_Fast_Sector_Entropy(31),
            static_cast<float>(Collision_Entropy(Pattern_Sector(31).data(), 512)));
}

TEST_F(SectorEntropy, MemoIsPrunedToTheNeighbourhoodBeyondTenThousandValues) {
  MemDrive d(20000);
  for (int64_t k = 0; k < 10000; ++k) TDriveInternals::FastCacheEntropy(d)[k] = 0.25f;
  // The memo holds exactly 10000 values before this call, which is not over the limit, so 10500 is
  // simply added.
  d.Sector_Memos().Get_Fast_Sector_Entropy(10500);  // 10000 values: no pruning yet
  EXPECT_EQ(TDriveInternals::FastCacheEntropy(d).size(), 10001u);
  d.Sector_Memos().Get_Fast_Sector_Entropy(10400);  // 10001 values: keep those within 1000 of 10400
  // 10400 is checked against 10001 values, which triggers pruning to keys less than 1000 away:
  // 9401..9999 (599), 10500, and then 10400 itself. 9400 lies exactly 1000 away and is dropped.
  EXPECT_EQ(TDriveInternals::FastCacheEntropy(d).size(), 599u + 2u);  // 9401..9999, 10400, 10500
  EXPECT_EQ(TDriveInternals::FastCacheEntropy(d).count(9400), 0u);
  EXPECT_EQ(d.Sector_Memos().Get_Fast_Sector_Entropy(9401), 0.25);
}

TEST_F(SectorEntropy, UnreadableSectorAsksTheHandler) {
  MemDrive d(200);
  d.Set_Read_Error(50, 23);
  {
    ScriptedUi ui;
    ui.Answer(mrIgnore);
    // After the handler answers mrIgnore, the unreadable sector's zeros give entropy 0. That value
    // is memoised, so the second call asks nothing.
    EXPECT_EQ(d.Sector_Memos().Get_Fast_Sector_Entropy(50), 0.0);  // the zeros of the unreadable sector
    EXPECT_EQ(d.Sector_Memos().Get_Fast_Sector_Entropy(50), 0.0);  // memoised: no second question
    EXPECT_EQ(ui.Calls().size(), 1u);
  }
  // Sector 150 is outside the window 50..113 loaded above, so a new device read is needed and the
  // handler is asked again.
  d.Set_Read_Error(150, 23);  // outside the window already loaded
  {
    ScriptedUi ui;
    ui.Answer(mrCancel);
    try {
      d.Sector_Memos().Get_Fast_Sector_Entropy(150);
      ADD_FAILURE() << "no exception";
    } catch (const ENotifyException& e) {
      // With mrCancel the exception text names the sector and carries the tag checked next.
      EXPECT_NE(e.Message().find("while reading sector 150 on drive"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find("(VQ#3600)"), std::string::npos);
    }
  }
}

TEST_F(SectorEntropy, MissingHandlerGivesUpWithoutAsking) {
  MemDrive d(200);
  d.Replace_IoErrorHandler(nullptr);
  d.Set_Read_Error(50, 23);
  // With no handler the failure throws at once, and nothing is memoised for the sector.
  EXPECT_THROW(d.Sector_Memos().Get_Fast_Sector_Entropy(50), ENotifyException);
  EXPECT_EQ(TDriveInternals::FastCacheEntropy(d).count(50), 0u);
}

TEST_F(SectorEntropy, EntropyArrayStopsAtTheFirstUnreadablePiece) {
  MemDrive d(200);
  d.Set_Read_Error(100, 23);
  // The entropies are exact doubles, unlike the float memo. The first 64 (sectors 30..93) come
  // from one piece. The next piece, 94..129, holds unreadable sector 100, so it and every later
  // value are 0.
  const std::vector<double> e = d.Get_Sector_Entropy(30, 100, false, 0, 0, 0, 0);
  ASSERT_EQ(e.size(), 100u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(e[i], Shannon_Entropy(Pattern_Sector(30 + i).data(), 512)) << i;
  for (int i = 64; i < 100; ++i) EXPECT_EQ(e[i], 0.0) << i;  // piece 94..129 holds sector 100
  EXPECT_TRUE(d.Get_Sector_Entropy(0, 0, false, 0, 0, 0, 0).empty());

  d.Goto_Sector(42);
  EXPECT_EQ(d.Get_Sector_Entropy(), Shannon_Entropy(Pattern_Sector(42).data(), 512));
  // Sector 200 is one past the last sector, so the current-sector entropy is 0.
  d.Goto_Sector(200);
  EXPECT_EQ(d.Get_Sector_Entropy(), 0.0);
}

// ---- checksums ----

// The register without final inversion is the one's complement of the usual CRC-32.
uint32_t Expected_Crc(int64_t from, int64_t to, int64_t skip = -1) {
  // crc32 with Z_NULL returns zlib's starting value. Inverting the final result gives the register
  // the drive reports, so an empty range gives 0xFFFFFFFF.
  uLong crc = crc32(0L, Z_NULL, 0);
  for (int64_t s = from; s <= to; ++s)
    if (s != skip) crc = crc32(crc, Pattern_Sector(s).data(), 512);
  return ~static_cast<uint32_t>(crc);
}

TEST(Crc32, RangesOfSectors) {
  MemDrive d(100);
  d.Replace_IoErrorHandler(nullptr);
  d.Set_Read_Error(5, 23);
  struct {
    int64_t from, to;
    uint32_t want;
  } const cases[] = {
      {6, -1, Expected_Crc(6, 6)},
      {0, 3, Expected_Crc(0, 3)},
      {3, 7, Expected_Crc(3, 7, 5)},  // the unreadable sector is skipped
      {7, 3, 0xFFFFFFFFu},
      {5, -1, 0xFFFFFFFFu},
      {90, std::numeric_limits<int64_t>::max(), Expected_Crc(90, 99)},
      {-5, 1, Expected_Crc(0, 1)},
  };
  // A 'to' of -1 means the single sector 'from', and a reversed range gives the empty value. An
  // unreadable sector is left out of the checksum. 'to' is clamped to 99 and a negative 'from' to
  // 0.
  for (const auto& c : cases) EXPECT_EQ(d.Get_CRC32(c.from, c.to), c.want) << c.from << ".." << c.to;
}

TEST(Crc32, BootSector) {
  MemDrive good(100);
  EXPECT_EQ(good.Get_CRC32_Bootsector(), Expected_Crc(0, 0));
  MemDrive bad(100);
  bad.Replace_IoErrorHandler(nullptr);
  bad.Set_Read_Error(0, 23);
  // An unreadable sector 0 yields the same value as an empty range.
  EXPECT_EQ(bad.Get_CRC32_Bootsector(), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace rq::test
