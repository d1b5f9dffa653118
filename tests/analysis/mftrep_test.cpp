// The shared 1024-byte MFT record reader and the MFT report's search and grid rules.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/mftread.h"
#include "analysis/mftrep.h"
#include "drives/filedriv.h"
#include "drives/ntfs.h"
#include "mft_fixture.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/stripe.h"

namespace rq {
namespace {

std::unique_ptr<test::MemDrive> Zero_Drive(int64_t sectors) {
  auto d = std::make_unique<test::MemDrive>(sectors);
  std::memset(d->Raw(0), 0, size_t(sectors) * 512);
  return d;
}

void Put_Record(test::MemDrive& d, int64_t sector, const test::MftSpec& s) {
  const auto r = test::Mft_Record(s);
  std::memcpy(d.Raw(sector), r.data(), std::min<size_t>(r.size(), size_t(d.Stored() - sector) * 512));
}

// ---- the reader ----

TEST(MftRead, GoodRecordComesBackWithFixupsAppliedOnALocalCopy) {
  auto d = Zero_Drive(64);
  test::MftSpec s;
  s.Number = 41;
  s.Name = "report.doc";
  Put_Record(*d, 10, s);
  TMftRecordBuf rec;
  ASSERT_TRUE(Read_Mft_Record_1024(*d, 10, rec));
  TMftRecord r(rec.data(), rec.size());
  EXPECT_EQ(r.Record_Number(), 41);
  EXPECT_EQ(r.File_Name(), "report.doc");
  // The block ends are fixed up from the array (zeros here); on disk they hold the USN.
  EXPECT_EQ(test::Get_LE_2(rec.data(), 510), 0);
  EXPECT_EQ(test::Get_LE_2(rec.data(), 1022), 0);
  // The drive's own read-ahead window is left as read from the disk.
  uint8_t* p = nullptr;
  uint16_t err = 0;
  ASSERT_TRUE(d->Sector_Memos().Read_Fast(64, 11, false, p, err));
  EXPECT_EQ(test::Get_LE_2(p, 510), 0x0102);
  // The same through a plain sector fetch.
  auto fetch = [&](int64_t k, uint8_t* buf) {
    std::memcpy(buf, d->Raw(k), 512);
    return true;
  };
  TMftRecordBuf rec2;
  ASSERT_TRUE(Read_Mft_Record_1024(fetch, 64, 10, rec2));
  EXPECT_EQ(rec, rec2);
}

TEST(MftRead, RefusesWhatIsNotAWholeValid1024ByteRecord) {
  struct Case {
    const char* what;
    int64_t sector;          // where the reader looks (the record is at 10)
    int64_t driveSectors;
    uint32_t allocated;
    bool breakSecondUsn;
    int64_t failSector;      // -1: none
    bool found;
  };
  const Case cases[] = {
      {"good", 10, 64, 1024, false, -1, true},
      {"bad fixup in the second sector", 10, 64, 1024, true, -1, false},
      {"4096-byte record", 10, 64, 4096, false, -1, false},
      {"second sector unreadable", 10, 64, 1024, false, 11, false},
      {"first sector unreadable", 10, 64, 1024, false, 10, false},
      {"no record at the sector", 12, 64, 1024, false, -1, false},
      {"record in the last two sectors", 10, 12, 1024, false, -1, true},
      {"record starting at the last sector", 10, 11, 1024, false, -1, false},
      {"sector past the end", 11, 11, 1024, false, -1, false},
      {"negative sector", -1, 64, 1024, false, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Zero_Drive(c.driveSectors);
    test::MftSpec s;
    s.Allocated = c.allocated;
    Put_Record(*d, 10, s);
    if (c.breakSecondUsn && 11 < c.driveSectors) d->Raw(11)[511] ^= 0xFF;
    test::FailingDrive f(*d);
    if (c.failSector >= 0) f.Fail(c.failSector);
    TMftRecordBuf rec;
    EXPECT_EQ(Read_Mft_Record_1024(f, c.sector, rec), c.found);
    for (const auto& t : d->Reads) EXPECT_LE(t.LBA + t.Count, c.driveSectors);
  }
}

TEST(MftRead, FetchIsNeverAskedPastTheEnd) {
  std::vector<int64_t> asked;
  auto fetch = [&](int64_t k, uint8_t* buf) {
    asked.push_back(k);
    const auto r = test::Mft_Record({});
    std::memcpy(buf, r.data() + (k % 2) * 512, 512);
    return true;
  };
  TMftRecordBuf rec;
  EXPECT_FALSE(Read_Mft_Record_1024(fetch, 100, 99, rec));
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(Read_Mft_Record_1024(fetch, 100, 98, rec));
  EXPECT_EQ(asked, (std::vector<int64_t>{98, 99}));
}

// ---- cell texts ----

TEST(MftReport, CellTextsFollowTheOptions) {
  test::MftSpec s;
  s.Number = 77;
  s.Name = "a.bin";
  s.Lcn = 4660;
  s.Created = 132223104000000000ull + 1230000;  // 2020-01-01 00:00:00.123
  const auto raw = test::Mft_Record(s);
  TMftRecordBuf rec;
  std::memcpy(rec.data(), raw.data(), 1024);
  TMftRecord(rec.data(), rec.size()).Apply_Fixups();
  EXPECT_EQ(Mft_Cell_Text(rec, {true, true, false}), "#77->4660 a.bin");
  EXPECT_EQ(Mft_Cell_Text(rec, {false, false, true}), "#77 2020-01-01 00:00:00.123");
  EXPECT_EQ(Mft_Cell_Text(rec, {false, false, false}), "#77");
  s.Lcn = -1;  // resident data: no cluster
  const auto raw2 = test::Mft_Record(s);
  std::memcpy(rec.data(), raw2.data(), 1024);
  TMftRecord(rec.data(), rec.size()).Apply_Fixups();
  EXPECT_EQ(Mft_Cell_Text(rec, {true, false, false}), "#77->-1");
  EXPECT_EQ(Mft_FileTime_Str(0, true), "");
}

// ---- the search ----

// Three members holding a synthetic MFT striped in blocks of 16 sectors (RAID-0): logical
// record r lies at logical sector 2r.
struct StripedMft {
  std::vector<std::unique_ptr<test::MemDrive>> owned;
  std::vector<TLowLevelDrive*> members;
  StripedMft(int64_t records, int64_t memberSectors) {
    for (int i = 0; i < 3; ++i) {
      owned.push_back(Zero_Drive(memberSectors));
      members.push_back(owned.back().get());
    }
    for (int64_t r = 0; r < records; ++r) {
      const int64_t logical = 2 * r, block = logical / 16;
      const int64_t member = block % 3, sector = block / 3 * 16 + logical % 16;
      test::MftSpec s;
      s.Number = r;
      s.Name = "f" + std::to_string(r);
      if (sector + 1 < memberSectors) Put_Record(*owned[size_t(member)], sector, s);
    }
  }
};

TEST(MftReport, StripedMftShowsRunsSeparatorsAndContinuingNumbers) {
  StripedMft m(48, 64);
  TMftSearchParams p;
  p.From = 0;
  p.Count = 40;
  p.Cells = {false, false, false};
  const TMftSearchResult r = Mft_Search(m.members, p, nullptr);
  // Each member holds a run of 8 records in sectors 0..14 and another in 16..30; the numbers go
  // on from one member's run to the next one's.
  EXPECT_EQ(r.Found, 48);
  std::vector<int64_t> sectors;
  for (const auto& row : r.Rows) sectors.push_back(row.Sector);
  std::vector<int64_t> expected = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32};
  EXPECT_EQ(sectors, expected);
  ASSERT_EQ(r.Rows.size(), expected.size());
  EXPECT_EQ(r.Rows[0].Cells, (std::vector<std::string>{"#0", "#8", "#16"}));
  EXPECT_EQ(r.Rows[7].Cells, (std::vector<std::string>{"#7", "#15", "#23"}));
  EXPECT_EQ(r.Rows[8].Cells, (std::vector<std::string>{"#24", "#32", "#40"}));
  EXPECT_TRUE(r.Rows[16].Separator);  // two sectors after the last run
  EXPECT_EQ(r.Rows[16].Cells[1], kMftSeparator);
  EXPECT_EQ(kMftSeparator.size(), 41u);
  EXPECT_EQ(r.Next, 40);
  EXPECT_EQ(Mft_Finished_Text(p, r, int64_t(r.Rows.size()) + 1),
            "Finished searching sectors 0 to 39, 48 MFT records found over all drives, placed in 18 rows.");
}

TEST(MftReport, EmptyStartSeparatorContinueAndExhaustedMembers) {
  auto a = Zero_Drive(30), b = Zero_Drive(20);
  Put_Record(*a, 6, {});
  std::vector<TLowLevelDrive*> members = {a.get(), nullptr, b.get()};
  TMftSearchParams p;
  p.Count = 4;
  p.Cells = {false, false, false};
  TMftSearchResult r = Mft_Search(members, p, nullptr);
  ASSERT_EQ(r.Rows.size(), 1u);  // nothing at 0 and 1: the separator at sector 1
  EXPECT_EQ(r.Rows[0].Sector, 1);
  EXPECT_TRUE(r.Rows[0].Separator);
  EXPECT_EQ(r.Rows[0].Cells.size(), 3u);
  // Continue goes on where the search stopped.
  p.From = r.Next;
  r = Mft_Search(members, p, nullptr);
  ASSERT_EQ(r.Rows.size(), 1u);
  EXPECT_EQ(r.Rows[0].Sector, 6);
  EXPECT_EQ(r.Rows[0].Cells, (std::vector<std::string>{"#0", "", ""}));
  // Mode 1 wanting more than there is ends when every present member is exhausted.
  p.Mode = 1;
  p.From = 0;
  p.Wanted = 1000;
  r = Mft_Search(members, p, nullptr);
  EXPECT_EQ(r.Found, 1);
  EXPECT_EQ(r.Next, 29);  // the longer member is exhausted once k + 1 reaches its 30 sectors
  EXPECT_EQ(Mft_Finished_Text(p, r, 4),
            "Finished searching for 1000 MFT records, 1 found over all drives in sectors 0 to 29, placed in 4 rows.");
  // No present member: nothing is searched.
  r = Mft_Search({nullptr, nullptr}, p, nullptr);
  EXPECT_TRUE(r.Rows.empty());
  EXPECT_EQ(r.Next, 0);
}

TEST(MftReport, PollStopsTheSearchAndTextsShowProgress) {
  StripedMft m(48, 64);
  TMftSearchParams p;
  p.Count = 64;
  int polls = 0;
  const TMftSearchResult r = Mft_Search(m.members, p, [&](int64_t k, int64_t) { return ++polls, k == 5; });
  EXPECT_TRUE(r.Cancelled);
  EXPECT_EQ(r.Next, 5);
  EXPECT_EQ(Mft_Progress_Text(p, 16, 24), "Processing sector 16 (25%), 24 MFT records found over all drives");
  p.Mode = 1;
  p.Wanted = 100;
  EXPECT_EQ(Mft_Progress_Text(p, 16, 24), "Processing sector 16, 24 (of 100) MFT records found over all drives");
}

// A real MFT made by mkntfs, striped over three RAID-0 members with metadata before the data:
// records of the file system are found at the same sectors of every member.
TEST(MftReport, RealNtfsStripedOverThreeMembers) {
  test::ScratchDir dir;
  const std::string img = dir / "ntfs.img";
  const std::string cmd = "truncate -s 8M '" + img + "' && mkntfs -F -Q -q -s 512 -c 4096 '" + img + "'";
  if (test::Run_Quietly(cmd) != 0) GTEST_SKIP() << "mkntfs not available";
  const std::string stripeCmd = "python3 '" + test::Fixtures() + "/stripe.py' --image '" + img +
                                "' --members 3 --level 0 --block 8 --start 64 --metadata --out-prefix '" +
                                (dir / "m") + "'";
  ASSERT_EQ(test::Run_Quietly(stripeCmd), 0);
  std::vector<std::unique_ptr<TImgFileDrive>> owned;
  std::vector<TLowLevelDrive*> members;
  for (int i = 1; i <= 3; ++i) {
    owned.push_back(std::make_unique<TImgFileDrive>(dir / ("m" + std::to_string(i) + ".img"), nullptr));
    members.push_back(owned.back().get());
  }
  TMftSearchParams p;
  p.Count = 200;
  p.Cells = {true, true, false};
  const TMftSearchResult r = Mft_Search(members, p, nullptr);
  // The MFT begins at logical sector 32 (cluster 4): 27 records in sectors 32..85, blocks of 8
  // sectors over 3 members; member sectors 64 + 8 x row + offset.
  int onAll = 0;
  bool sawMft = false, sawMftMirr = false;
  for (const auto& row : r.Rows) {
    if (row.Separator) continue;
    bool all = true;
    for (const auto& c : row.Cells) all = all && !c.empty();
    onAll += all;
    for (const auto& c : row.Cells) {
      sawMft = sawMft || (c.rfind("#0->", 0) == 0 && c.find(" $MFT") != std::string::npos);
      sawMftMirr = sawMftMirr || c.find(" $MFTMirr") != std::string::npos;
    }
  }
  EXPECT_EQ(r.Found, 27);
  EXPECT_GE(onAll, 4);  // whole rows of records: the MFT runs across all members
  EXPECT_TRUE(sawMft);
  EXPECT_TRUE(sawMftMirr);
  // The metadata before the start holds no record; the first row is the separator at sector 1.
  ASSERT_GE(r.Rows.size(), 2u);
  EXPECT_TRUE(r.Rows[0].Separator);
  EXPECT_GE(r.Rows[1].Sector, 64);
}

// ---- colouring and cycles ----

TEST(MftReport, CellColours) {
  struct Case {
    int64_t v, s, w, n;
    int32_t col, row;
    std::optional<uint32_t> colour;
  };
  const std::optional<uint32_t> none, grey = 0x808080, orange = 0xFF8040, yellow = 0xFFFF80;
  const Case cases[] = {
      {100, 0, 0, 3, 1, 1, none},        // no width: no colour
      {5, 10, 8, 3, 1, 1, yellow},       // d = 2; v - d = 3 lies in the first half of 2w
      {1, 10, 8, 3, 2, 1, grey},         // v - d < 0
      {10, 10, 8, 3, 1, 1, orange},      // on a cycle boundary, column 1
      {11, 10, 8, 3, 1, 1, orange},      // one after it
      {12, 10, 8, 3, 1, 1, none},        // two after it: not orange; (12 - 2) mod 16 = 10 not < 8
      {18, 10, 8, 3, 1, 1, yellow},      // (18 - 2) mod 16 = 0
      {10, 10, 8, 3, 2, 1, none},        // not column 1: (10-2) mod 16 = 8 is not < 8
      {34, 10, 8, 3, 1, 1, orange},      // next cycle (34 - 10 = 24)
      {9, 10, 8, 3, 1, 1, orange},       // (9 - 10) mod 24 = -1: |-1| < 2
      {0, 0, 128, 4, 0, 0, none},        // header row: no yellow
      {130, 0, 128, 4, 2, 3, none},      // second width: no yellow
      {300, 0, 128, 4, 2, 3, yellow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v) + "/" + std::to_string(c.col));
    const auto got = Mft_Cell_Colour(c.v, c.s, c.w, c.n, c.col, c.row);
    EXPECT_EQ(got, c.colour);
  }
}

TEST(MftReport, CycleButtons) {
  // Grid rows: header, then sectors 0, 2, 4, ..., 60 (31 rows), a row without a number at the end.
  std::vector<std::optional<int64_t>> nums = {std::nullopt};
  for (int64_t v = 0; v <= 60; v += 2) nums.push_back(v);
  nums.push_back(std::nullopt);
  const int64_t c = 16;  // width 8 x 2 members
  struct Case {
    bool forward;
    int32_t selected;
    std::optional<int32_t> target;
  };
  const Case cases[] = {
      {true, 1, 9},     // 0 -> boundary 16 at row 9
      {true, 9, 17},    // 16 -> 32
      {true, 0, 9},     // the header holds no number: starts at row 1
      {true, 30, 32},   // 58 -> 64 lies beyond every number: the grid's last row
      {true, 32, std::nullopt},  // nothing numbered below
      {false, 17, 9},   // 32 -> the boundary below it, 16, at row 9
      {false, 12, 9},   // 22 -> 16
      {false, 3, 1},    // 4 -> boundary 0 at row 1
      {false, 1, 0},    // 0 -> boundary -16: row 0
      {false, 0, std::nullopt},
      {false, 32, 25},  // from the unnumbered last row up to 60 -> boundary 48
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.forward) + "/" + std::to_string(k.selected));
    const auto got = k.forward ? Mft_Cycle_Forward(nums, k.selected, 0, c) : Mft_Cycle_Backward(nums, k.selected, 0, c);
    EXPECT_EQ(got, k.target);
  }
  EXPECT_EQ(Mft_Cycle_Forward(nums, 1, 0, 0), std::nullopt);
}

}  // namespace
}  // namespace rq
