// The file-system report: sector classes, the report text against a golden file, unique report
// names, the overwrite question and the evidence rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/fsreport.h"
#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "drives/ntfs.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "mft_fixture.h"
#include "platform/evidence.h"
#include "support/disk_files.h"
#include "support/fake_clock.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"

namespace rq {
namespace {

using test::Put_LE;

// Writes the low n bytes of v most significant first: for v = 4096 and n = 4 the bytes at off to
// off+3 become 00 00 10 00, the order the XFS structures below are written in.
void Put_BE(uint8_t* b, size_t off, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[off + size_t(i)] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// Copies b into the drive's memory from the start of sector on; a buffer longer than 512 bytes
// runs on into the following sectors, so the 4096-byte INDX at 2200 fills sectors 2200 to 2207,
// and the caller must keep the copy inside the drive.
void Put_Bytes(test::MemDrive& d, int64_t sector, const std::vector<uint8_t>& b) {
  std::memcpy(d.Raw(sector), b.data(), b.size());
}

// Builds the 512-byte NTFS boot record put at sector 2048, where the fixture's partition entry
// starts; it ends with 0xAA55 in its last two bytes.
std::vector<uint8_t> Ntfs_Boot() {
  std::vector<uint8_t> b(512);
  b[0] = 0xEB, b[1] = 0x52, b[2] = 0x90;
  std::memcpy(&b[3], "NTFS    ", 8);
  Put_LE(b.data(), 11, 512, 2);
  b[13] = 8;
  Put_LE(b.data(), 40, 409599, 8);
  Put_LE(b.data(), 48, 4, 8);
  Put_LE(b.data(), 56, 25599, 8);
  Put_LE(b.data(), 64, 246, 4);
  Put_LE(b.data(), 68, 1, 4);
  Put_LE(b.data(), 510, 0xAA55, 2);
  return b;
}

// Builds a 4096-byte INDX record holding a single entry named notes.txt.
std::vector<uint8_t> Indx() {
  std::vector<uint8_t> b(4096);
  std::memcpy(&b[0], "INDX", 4);
  Put_LE(b.data(), 4, 40, 2);
  Put_LE(b.data(), 6, 9, 2);
  Put_LE(b.data(), 16, 12, 8);
  Put_LE(b.data(), 24, 40, 4);
  Put_LE(b.data(), 28, 200, 4);
  Put_LE(b.data(), 32, 4072, 4);
  Put_LE(b.data(), 40, 3, 2);
  // k from 1 to 8 writes 3 at offsets 510, 1022, up to 4094, the last two bytes of each 512-byte
  // sector, the same value written at offset 40.
  for (size_t k = 1; k <= 8; ++k) Put_LE(b.data(), k * 512 - 2, 3, 2);
  const std::string name = "notes.txt";
  Put_LE(b.data(), 64, 77, 8);
  // The entry's length grows with the name: 66 + 2 × 9 = 84 bytes for notes.txt.
  Put_LE(b.data(), 74, 66 + 2 * name.size(), 2);
  b[64 + 16 + 64] = static_cast<uint8_t>(name.size());
  // Each character is widened to a two-byte little-endian unit from offset 146, so the nine
  // characters take bytes 146 to 163, right after the count 9 stored at offset 144.
  for (size_t i = 0; i < name.size(); ++i) Put_LE(b.data(), 64 + 16 + 66 + 2 * i, uint8_t(name[i]), 2);
  return b;
}

std::vector<uint8_t> Ext_Backup(int64_t group) {
  std::vector<uint8_t> b(1024);
  Put_LE(b.data(), 0, 65536, 4);
  Put_LE(b.data(), 4, 262144, 4);
  Put_LE(b.data(), 12, 1000, 4);
  Put_LE(b.data(), 16, 100, 4);
  Put_LE(b.data(), 24, 2, 4);  // 4 KiB blocks
  Put_LE(b.data(), 32, 32768, 4);
  Put_LE(b.data(), 40, 8192, 4);
  Put_LE(b.data(), 56, 0xEF53, 2);
  // The group number goes into the two bytes at offset 90; the fixture passes 1.
  Put_LE(b.data(), 90, uint64_t(group), 2);
  return b;
}

// Every field is written big-endian through Put_BE, unlike the NTFS and ext builders.
std::vector<uint8_t> Xfs_Super() {
  std::vector<uint8_t> b(512);
  std::memcpy(&b[0], "XFSB", 4);
  Put_BE(b.data(), 4, 4096, 4);
  Put_BE(b.data(), 8, 2621440, 8);
  Put_BE(b.data(), 84, 655360, 4);
  Put_BE(b.data(), 88, 4, 4);
  Put_BE(b.data(), 104, 512, 2);
  return b;
}

std::vector<uint8_t> Xfs_Inode() {
  std::vector<uint8_t> b(512);
  b[0] = 'I', b[1] = 'N';
  Put_BE(b.data(), 2, 0x81A4, 2);
  b[4] = 2;
  b[5] = 2;  // extents
  // The report shows this time in local time, which is why Masked replaces it before the golden
  // comparison.
  Put_BE(b.data(), 40, 1600000000, 4);
  Put_BE(b.data(), 56, 12345, 8);
  return b;
}

constexpr uint64_t k2021 = 132539328000000000ull;  // 2021-01-01 00:00:00 as a file time

// One member: an MBR at 0, an NT boot record at 2048, MFT records from 2080 (consecutive, then a
// jump in numbers, then a gap in sectors), an INDX record, an ext backup, an XFS superblock and
// inode, and a 4096-byte record that the report leaves out.
std::unique_ptr<test::MemDrive> Fixture_Member() {
  // 3000 sectors of 512 bytes; every structure placed below must end before that, the last being
  // the XFS inode at 2410.
  auto d = std::make_unique<test::MemDrive>(3000);
  // Zeroing first makes every sector not written below read as zeros, so only the placed
  // structures show up in the report.
  std::memset(d->Raw(0), 0, 3000 * 512);
  d->Set_Name("HD128:");
  // One partition entry starting at sector 2048 and 409600 sectors long, the sector where the NT
  // boot record is put.
  const TBuf512 mbr = test::Mbr(0x1234ABCD, {{0x07, 2048, 409600, true}});
  std::memcpy(d->Raw(0), mbr.data(), 512);
  Put_Bytes(*d, 2048, Ntfs_Boot());
  auto rec = [&](int64_t sector, test::MftSpec s) {
    // Each record's time is one hour per record number after k2021 (10,000,000 file-time units a
    // second × 3600): record 6 gets k2021 + 216,000,000,000.
    s.Modified = k2021 + uint64_t(s.Number) * 10000000ull * 3600;
    Put_Bytes(*d, sector, test::Mft_Record(s));
  };
  rec(2080, {.Number = 0, .Name = "$MFT", .Lcn = 4});
  rec(2082, {.Number = 1, .Name = "$MFTMirr", .Lcn = 25599});
  rec(2084, {.Number = 5, .Name = ".", .Directory = true, .Lcn = 700, .IndexAllocation = true});
  rec(2086, {.Number = 6, .Name = "small.txt"});
  rec(2088, {.Number = 7, .Name = "empty dir", .Parent = 5, .Directory = true});
  // Sectors 2090 to 2095 stay zero before this record, the gap in sectors that lets the 2082–2090
  // range leave record 8 out.
  rec(2096, {.Number = 8, .Name = "big.bin", .Parent = 5, .InUse = false, .Lcn = 1234});
  rec(2098, {.Number = 9, .Name = "ext", .Lcn = 99, .Base = 8});
  rec(2100, {.Number = 10, .Name = "four-k", .Allocated = 4096});
  Put_Bytes(*d, 2200, Indx());
  Put_Bytes(*d, 2300, Ext_Backup(1));
  Put_Bytes(*d, 2400, Xfs_Super());
  Put_Bytes(*d, 2410, Xfs_Inode());
  return d;
}

std::string Read_File(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The report with the XFS inode's local time masked (the run's date is given by the test).
std::string Masked(std::string text) {
  const std::string inode = "XFS inode @ sector ";
  // The search restarts one past each match, so every XFS inode line is masked even though each
  // replacement changes the text's length after it.
  for (size_t at = text.find(inode); at != std::string::npos; at = text.find(inode, at + 1)) {
    // The time is the text between the second ", " after the marker and the next comma: in "XFS
    // inode @ sector 2410, A, B, C" the part B becomes "<time>".
    const size_t mode = text.find(", ", at), time = text.find(", ", mode + 2) + 2, end = text.find(',', time);
    text.replace(time, end - time, "<time>");
  }
  return text;
}

TFsCaptures All() {
  TFsCaptures c;
  // Every capture class ticked.
  c.fill(true);
  return c;
}

TEST(FsReport, SmallFixtureMatchesTheGoldenFile) {
  auto d = Fixture_Member();
  test::ScratchDir dir;
  const std::string out = dir / "HD128.txt";
  // The range's end lies far past the drive's 3000 sectors; the fixed date string keeps the
  // report's head the same on every run.
  ASSERT_TRUE(Write_FS_Report(*d, out, 0, 10000000, All(), "DATE", nullptr, nullptr));
  const std::string got = Masked(Read_File(out));
  const std::string goldenPath = test::Fixtures() + "/fsreport_small.golden";
  // With RQ_REGENERATE_GOLDEN set the golden file is rewritten from this run before the
  // comparison, so the check passes trivially; it must be unset to test anything.
  if (std::getenv("RQ_REGENERATE_GOLDEN")) std::ofstream(goldenPath, std::ios::binary) << got;
  EXPECT_EQ(got, Read_File(goldenPath));
}

TEST(FsReport, UntickedClassesAndTheRange) {
  auto d = Fixture_Member();
  test::ScratchDir dir;
  const std::string out = dir / "r.txt";
  TFsCaptures noMbr = All();
  noMbr[cap_MBR] = false;
  ASSERT_TRUE(Write_FS_Report(*d, out, 0, 99999, noMbr, "DATE", nullptr, nullptr));
  std::string text = Read_File(out);
  EXPECT_EQ(text.find("Partition table @sector"), std::string::npos);
  // The NT boot record at 2048 is still reported with the partition-table class unticked: each
  // class is captured on its own.
  EXPECT_NE(text.find("\r\nNT boot @sector 2048, "), std::string::npos);
  // The head shows the range as asked; the scan stops at the member's last sector.
  EXPECT_EQ(text.rfind("MFT Report for HD128:0-99999   DATE\r\n", 0), 0u);
  EXPECT_NE(text.find("Capturing: MFT records, Partition tables, NT boot records, INDX records, EXT superblocks, "
                      "XFS superblocks, XFS inodes\r\n\r\n"),
            std::string::npos);
  // Only the MFT class: no ext, XFS or INDX lines; a range starting inside the records.
  TFsCaptures mftOnly{};
  mftOnly[cap_MFT] = true;
  // Sectors 2082 to 2090 take in records 1, 5, 6 and 7, but neither record 0 at 2080 nor record 8
  // at 2096.
  ASSERT_TRUE(Write_FS_Report(*d, out, 2082, 2090, mftOnly, "DATE", nullptr, nullptr));
  text = Read_File(out);
  EXPECT_EQ(text.find("INDX @"), std::string::npos);
  EXPECT_EQ(text.find("EXT superblock @"), std::string::npos);
  EXPECT_NE(text.find("\r\n\r\nMFT #1 @sector 2082 "), std::string::npos);  // number jump from 0
  EXPECT_EQ(text.find("MFT #0 "), std::string::npos);
  EXPECT_EQ(text.find("MFT #8 "), std::string::npos);
}

// The report quotes sectors of a disk: it is private to the user whatever the umask allows, and
// a symbolic link planted under its name is refused, its target left as it was.
TEST(FsReport, TheReportIsPrivateAndNeverWrittenThroughALink) {
  auto d = Fixture_Member();
  test::ScratchDir dir, outside;
  // A umask of 022 would leave a new file readable by group and others, so owner-only permissions
  // afterwards must come from the report writer itself.
  const mode_t oldMask = ::umask(022);
  const bool written = Write_FS_Report(*d, dir / "r.txt", 0, 99, All(), "DATE", nullptr, nullptr);
  ::umask(oldMask);
  // The mask was restored before this assertion, so a failure here cannot carry it into later
  // tests.
  ASSERT_TRUE(written);
  EXPECT_EQ(std::filesystem::status(dir / "r.txt").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string target = outside.Put("target", {'k', 'e', 'e', 'p'});
  std::filesystem::create_symlink(target, dir / "link.txt");
  // Returning normally counts as a failure; any exception other than EFCreateError leaves the test
  // with an error.
  try {
    Write_FS_Report(*d, dir / "link.txt", 0, 99, All(), "DATE", nullptr, nullptr);
    ADD_FAILURE() << "the link was written through";
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().find("A symbolic link is in its place; it is not followed"), std::string::npos)
        << e.Message();
  }
  // The link's target keeps its four bytes, so nothing was written through the link.
  EXPECT_EQ(outside.Get("target"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST(FsReport, MftLinesClusterTexts) {
  struct Case {
    const char* what;
    test::MftSpec spec;
    const char* tail;  // after " -> "
  };
  const Case cases[] = {
      {"directory with index allocation", {.Number = 5, .Name = "d", .Directory = true, .Lcn = 700, .IndexAllocation = true}, "700 Parent@#5 d"},
      {"directory without index allocation", {.Number = 5, .Name = "d", .Directory = true}, "R Parent@#5 d"},
      {"resident file", {.Number = 6, .Name = "f"}, "R Parent@#5 f"},
      {"non-resident file", {.Number = 6, .Name = "f", .Lcn = 4660}, "4660 Parent@#5 f"},
      {"extension record", {.Number = 6, .Name = "f", .Lcn = 1, .Base = 3}, "1 Base@#3 Parent@#5 f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto raw = test::Mft_Record(c.spec);
    TMftRecordBuf rec;
    // Only the record's first 1024 bytes are taken into the buffer.
    std::memcpy(rec.data(), raw.data(), 1024);
    // Fixups are applied in place on rec's bytes before the line is built from them.
    TMftRecord(rec.data(), rec.size()).Apply_Fixups();
    const std::string line = Fs_Mft_Line(rec, 17);
    // The tail is the cluster, or R for a resident record, then Base@#n only for an extension
    // record, then the parent and the name; Parent@#5 appears in every case though none sets
    // Parent.
    EXPECT_EQ(line.substr(line.find(" -> ") + 4), c.tail);
    EXPECT_EQ(line.rfind("MFT #" + std::to_string(c.spec.Number) + " @sector 17  ", 0), 0u);  // no time
  }
}

TEST(FsReport, ReportNamesAreUniquePerMember) {
  // The folder part and a trailing colon are dropped, a colon inside becomes '_', and a repeated
  // name gets a counter compared without case: DISK.IMG is the third disk.img and becomes
  // "DISK.IMG (3).txt", and HD128 after HD128: becomes "HD128 (2).txt".
  EXPECT_EQ(Fs_Report_File_Names({"HD128:", "/a/disk.img", "/b/disk.img", "HD128", "/c/DISK.IMG", "x/a:b"}),
            (std::vector<std::string>{"HD128.txt", "disk.img.txt", "disk.img (2).txt", "HD128 (2).txt",
                                      "DISK.IMG (3).txt", "a_b.txt"}));
}

struct FsReportRun : ::testing::Test {
  test::ScratchDir dir;
  std::vector<std::unique_ptr<test::MemDrive>> drives;
  std::vector<TFsReportItem> items;
  std::vector<std::string> opened, log;
  TFsReportRun run;

  void SetUp() override {
    // Three zeroed 40-sector drives whose report file names come from Fs_Report_File_Names, as in
    // a real run.
    for (const char* name : {"HD128:", "HD129:", "HD130:"}) {
      drives.push_back(std::make_unique<test::MemDrive>(40));
      std::memset(drives.back()->Raw(0), 0, 40 * 512);
      drives.back()->Set_Name(name);
    }
    std::vector<std::string> names;
    for (auto& d : drives) names.push_back(d->Info_Drive_Letter());
    const auto files = Fs_Report_File_Names(names);
    // Each item holds the drive, its shown name, its report file name and its ticked state.
    for (size_t i = 0; i < drives.size(); ++i) items.push_back({drives[i].get(), names[i] + " (MEM)", files[i], true});
    run.Folder = dir.Path();
    // The range end lies past each drive's 40 sectors.
    run.To = 100;
    run.Captures.fill(true);
    run.Date = "DATE";
    // Log lines and opened report paths are collected for the tests to check.
    run.Log = [this](const std::string& s) { log.push_back(s); };
    run.Open = [this](const std::string& p) { opened.push_back(p); };
  }
};

TEST_F(FsReportRun, OverwriteQuestionYesNoCancel) {
  struct Case {
    int answer;
    std::vector<std::string> written;  // file names
  };
  const Case cases[] = {
      {mrYes, {"HD128.txt", "HD129.txt", "HD130.txt"}},
      {mrNo, {"HD128.txt", "HD130.txt"}},
      {mrCancel, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Each case starts from a fresh folder in which only HD129.txt already exists, so the one
    // question concerns HD129 alone.
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    dir.Put("HD129.txt", {'o', 'l', 'd'});
    for (auto& it : items) it.Ticked = true;
    opened.clear();
    test::ScriptedUi ui;
    ui.Answer(c.answer);
    const auto written = Run_FS_Reports(items, run);
    std::vector<std::string> names;
    for (const auto& w : written) names.push_back(std::filesystem::path(w).filename().string());
    EXPECT_EQ(names, c.written);
    // Every written report is opened, in the order written, and nothing else is.
    EXPECT_EQ(opened, written);
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_NE(ui.Calls()[0].Text.find("HD129.txt already exists, overwrite?"), std::string::npos);
    // The old contents survive unless the answer was Yes; with No only HD129 is skipped, while
    // Cancel leaves the whole run writing nothing.
    EXPECT_EQ(Read_File(dir / "HD129.txt") == "old", c.answer != mrYes);
  }
}

TEST_F(FsReportRun, StopStillOpensTheReportAndEndsTheRun) {
  test::FakeClock clock;
  Reset_Time_Stamps();
  Interval_Elapsed(1000);
  clock.Advance(5000);  // the report's first throttle tick comes at its first sector
  std::vector<int64_t> asked;
  // The comma operator records the sector asked about and then answers true, so the run stops at
  // its first question.
  run.Stop = [&](int64_t k) { return asked.push_back(k), true; };
  test::ScriptedUi ui;
  const auto written = Run_FS_Reports(items, run);
  // Stop was asked once, at sector 0, so HD129 and HD130 were never reported and only HD128's
  // report exists.
  EXPECT_EQ(asked, (std::vector<int64_t>{0}));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(opened, written);
  EXPECT_EQ(Read_File(written[0]).find("MFT Report for HD128:0-100   DATE\r\n"), 0u);
  EXPECT_NE(std::find(log.begin(), log.end(), "Current sector: 0"), log.end());
  // The time stamps are reset again so the fake clock's state does not reach later tests.
  Reset_Time_Stamps();
}

TEST_F(FsReportRun, ReportNeverReplacesAMemberImage) {
  // A member image whose name is the report name of another member.
  const std::string img = dir / "HD129.txt";
  test::Make_Disk_File(img, 40);
  // Opening the file as a drive makes HD129.txt a member image, though it is not among the
  // reported items.
  auto member = std::make_unique<TImgFileDrive>(img, nullptr);
  ASSERT_GT(member->Total_Sectors(), 0);
  const auto before = std::filesystem::file_size(img);
  test::ScriptedUi ui;
  const auto written = Run_FS_Reports(items, run);
  // HD128 and HD130 are still written; HD129's report, whose name is the open image's, is left
  // out.
  EXPECT_EQ(written.size(), 2u);
  EXPECT_EQ(std::filesystem::file_size(img), before);
  EXPECT_TRUE(ui.Calls().empty());  // refused, not asked about
  bool told = false;
  // True when any log line starts with "Invalid destination: ".
  for (const auto& l : log) told = told || l.rfind("Invalid destination: ", 0) == 0;
  EXPECT_TRUE(told);
}

}  // namespace
}  // namespace rq
