// Sector searches, the read audit and its report, the dump and the boot search ranges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "foundation/Subs_entropy.h"
#include "foundation/errdef.h"
#include "foundation/logmsg.h"
#include "support/drive_internals.h"
#include "support/fake_clock.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq::test {
namespace {

// A missing file yields an empty string, not an error.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A drive of zero sectors with chosen bytes put in.
struct ZeroDrive : MemDrive {
  // The MemDrive pattern is wiped so only the bytes placed by Put can match a search.
  explicit ZeroDrive(int64_t sectors) : MemDrive(sectors) { std::memset(Raw(0), 0, size_t(sectors) * 512); }
  // Writes at an absolute byte offset, possibly across a sector border; tests clear the cache
  // afterwards so earlier cached reads do not hide the change.
  void Put(int64_t byte, const std::string& s) { std::memcpy(Raw(0) + byte, s.data(), s.size()); }
};

struct SearchTest : ::testing::Test {
  void TearDown() override { Reset_Drive_Globals(); }
};

TEST_F(SearchTest, TextSearchAlignsToTheOffsetInEachSector) {
  ZeroDrive d(8);
  for (int64_t s = 0; s < 8; ++s) d.Put(s * 512 + 5, "X");
  d.Put(517 + 512 * 2 - 5, "Y");  // not at offset 5
  struct Case {
    int64_t From, To;
    std::string Text;
    int32_t Position;
    int64_t Want;
  };
  // Search returns the byte offset of the first match or -1. A Position of 0 or more examines only
  // that offset in each sector, and -1 examines every offset. A match must end at or before To: at
  // 1029 it ends at 1030.
  for (const Case& c : std::vector<Case>{
           {10, 4096, "X", 5, 517},      // past offset 5 of sector 0: offset 5 of sector 1
           {3, 4096, "X", 5, 5},         // before offset 5: offset 5 of the same sector
           {0, 4096, "X", 0, -1},        // only first bytes examined, none holds X
           {0, 4096, "X", -1, 5},        // anywhere
           {518, 1029, "X", 5, -1},      // the match at 1029 would end at the border: not examined
           {518, 1030, "X", 5, 1029},
           {0, 4096, "", 5, 0},          // an empty text answers the start at once
           {0, 4096, "x", -1, -1},       // case matters ...
       })
    EXPECT_EQ(d.Sector_Search().Search(c.From, c.To, c.Text, false, c.Position), c.Want)
        << c.From << ".." << c.To << " '" << c.Text << "' @" << c.Position;
  EXPECT_EQ(d.Sector_Search().Search(0, 4096, "x", true, -1), 5) << "... unless ignored";
  d.Put(3000, "ab{");
  // Without clearing, the search would read the cached sectors from before the Put.
  d.Clear_Cache();
  EXPECT_EQ(d.Sector_Search().Search(0, 4096, "AB[", true, -1), -1) << "only a..z fold, not '{' to '['";
  EXPECT_EQ(d.Sector_Search().Search(0, 4096, "AB{", true, -1), 3000);
}

// The check callback gets every candidate offset, and a false answer makes the search go on; the
// first match, at 510, crosses the border of sectors 0 and 1.
TEST_F(SearchTest, TextSearchAcrossSectorsCheckAndErrors) {
  ZeroDrive d(4);
  d.Put(510, "NEEDLE");
  d.Put(1510, "NEEDLE");
  std::vector<int64_t> asked;
  auto reject_first = [&](int64_t p) {
    asked.push_back(p);
    return asked.size() > 1;
  };
  EXPECT_EQ(d.Sector_Search().Search(0, 2048, "needle", true, -1, reject_first), 1510);
  EXPECT_EQ(asked, (std::vector<int64_t>{510, 1510}));
  // The search from 600 reaches sector 2 (bytes 1024..1535), and the message names the error code,
  // the sector and the drive.
  d.Replace_IoErrorHandler(nullptr);  // fail without asking
  d.Set_Read_Error(2, 23);
  d.Clear_Cache();
  try {
    d.Sector_Search().Search(600, 2048, "nothing", false, -1);
    FAIL() << "an unreadable sector raises";
  } catch (const ENotifyException& e) {
    EXPECT_NE(std::string(e.what()).find("Error 23 reading sector 2 on MEM: (VQ#2404)"), std::string::npos) << e.what();
  }
}

// The stop callback advances the clock and asks to stop; the search asks for confirmation once,
// the scripted Yes confirms, and the search raises EAbort.
TEST_F(SearchTest, TextSearchStopsOnAConfirmedStop) {
  FakeClock clock;
  ScriptedUi ui;
  ui.Answer(mrYes);
  Reset_Time_Stamps();
  ZeroDrive d(3000);
  int progress = 0;
  auto tick = [&](const std::string& msg, int32_t) {
    ++progress;
    EXPECT_EQ(msg.rfind("Sector ", 0), 0u);
  };
  auto stop = [&] {
    clock.Advance(200);
    return true;
  };
  EXPECT_THROW(d.Sector_Search().Search(0, 3000 * 512, "never", false, 0, {}, tick, stop), EAbort);
  EXPECT_EQ(progress, 1) << "progress at the step after sector 0";
  EXPECT_EQ(ui.Calls().size(), 1u);
}

TEST_F(SearchTest, BlockSearchSeesPatternsAcrossBordersAndTheDrivesEnd) {
  ZeroDrive d(400);
  d.Put(119 * 512 + 510, "\x11\x22\x33\x44");  // across the border of the first block's 120th sector
  int64_t sector = 0;
  int32_t offset = -7;
  const DynByteArray pat{0x11, 0x22, 0x33, 0x44};
  // Search3 starts at the given sector, reads blocks of 120 sectors, and writes the hit's sector
  // and byte offset back; the stale offset -7 is overwritten. The pattern starts at offset 510 of
  // sector 119 and ends in sector 120, across the block border.
  ASSERT_TRUE(d.Sector_Search().Search3(sector, offset, 0, pat, false, -1, {}, {}, {}));
  EXPECT_EQ(sector, 119);
  EXPECT_EQ(offset, 510);

  // The old copy is zeroed so only the one in the second block (120..239) can match.
  d.Put(120 * 512 + 508, "\x11\x22\x33\x44");  // starts in the 121st sector of the first block
  std::memset(d.Raw(119) + 510, 0, 4);
  d.Clear_Cache();
  sector = 0;
  ASSERT_TRUE(d.Sector_Search().Search3(sector, offset, 0, pat, false, -1, {}, {}, {}));
  EXPECT_EQ(sector, 120) << "found in the second block";
  EXPECT_EQ(offset, 508);

  // Starting at 121 passes the only match, at 120, so nothing is found.
  sector = 121;
  EXPECT_FALSE(d.Sector_Search().Search3(sector, offset, 0, pat, false, -1, {}, {}, {}));
}

TEST_F(SearchTest, BlockSearchOnAShortDriveExaminesOnlyWhatItRead) {
  MemDrive d(130);
  // Offset-only search at offset 510 of each sector: the last sector's comparison would run
  // past the drive's end, into bytes the block did not read.
  // Past the 10 sectors read, the buffer still holds sector 10 of the first block.
  const DynByteArray pat{Pattern_Byte(129, 510), Pattern_Byte(129, 511), Pattern_Byte(10, 0), Pattern_Byte(10, 1)};
  int64_t sector = 0;
  int32_t offset = 0;
  EXPECT_FALSE(d.Sector_Search().Search3(sector, offset, 0, pat, false, 510, {}, {}, {}));
  EXPECT_EQ(d.Reads.back().LBA, 120);
  EXPECT_EQ(d.Reads.back().Count, 10) << "the second block reads sectors 120..129 only";
  // The same two bytes followed by sector 128's next bytes are a real match across 127/128.
  const DynByteArray across{Pattern_Byte(127, 510), Pattern_Byte(127, 511), Pattern_Byte(128, 0)};
  sector = 0;
  ASSERT_TRUE(d.Sector_Search().Search3(sector, offset, 0, across, false, 510, {}, {}, {}));
  EXPECT_EQ(sector, 127);
  EXPECT_EQ(offset, 510);
}

TEST_F(SearchTest, BlockSearchByEntropySkipsUnreadableBlocks) {
  ZeroDrive d(300);
  for (int k = 0; k < 512; ++k) {
    d.Raw(50)[k] = static_cast<uint8_t>(k * 37);   // high entropy, but in an unreadable block
    d.Raw(250)[k] = static_cast<uint8_t>(k * 37);  // high entropy, readable
  }
  // The read error in sector 10 makes the first block (0..119) unreadable; it is skipped, so
  // sector 50 is never examined and the search goes on to 250.
  d.Set_Read_Error(10, 23);
  REntropySearch window{true, 0.5, 100};
  int64_t sector = 0;
  int32_t offset = 0;
  ASSERT_TRUE(d.Sector_Search().Search3(sector, offset, 0, {}, false, 7, window, {}, {}));
  EXPECT_EQ(sector, 250);
  // An entropy search reports the requested position as the offset.
  EXPECT_EQ(offset, 7);
  // A threshold of 100 is met by no sector here, so the whole drive is searched without a hit.
  window = {true, 100, 200};
  sector = 0;
  EXPECT_FALSE(d.Sector_Search().Search3(sector, offset, 0, {}, false, -1, window, {}, {}));
}

TEST_F(SearchTest, BlockSearchFoldsCaseAndReportsProgress) {
  FakeClock clock;
  ZeroDrive d(300);
  d.Put(200 * 512 + 9, "MiXeD");
  std::vector<std::string> msgs;
  // Each tick moves the clock on 150, so every block start reports; the hit count passed in (1234)
  // is echoed, and the match at 200 lies in the second block, so only two messages appear.
  auto tick = [&](const std::string& m, int32_t) {
    msgs.push_back(m);
    clock.Advance(150);
  };
  Reset_Time_Stamps();
  int64_t sector = 0;
  int32_t offset = 0;
  ASSERT_TRUE(d.Sector_Search().Search3(sector, offset, 1234, Str_To_Bytes("mixed"), true, -1, {}, tick,
                                        [] { return false; }));
  EXPECT_EQ(sector, 200);
  EXPECT_EQ(offset, 9);
  EXPECT_EQ(msgs, (std::vector<std::string>{"Sector 0 (1234 hits)", "Sector 120 (1234 hits)"}));
}

// A real FAT16 and a real NTFS, made by their own tools, inside one disk image.
TEST_F(SearchTest, BootSectorsOfRealFileSystems) {
  ScratchDir dir;
  const std::string img = dir / "disk.img";
  // A 24 MiB image holds an 8 MiB FAT16 at sector 2048 and a 12 MiB NTFS at sector 18432; the test
  // is skipped if the tools are missing.
  const std::string script =
      "set -e; cd '" + dir.Path() +
      "'; truncate -s 8M f.img; mkfs.fat -F 16 -s 1 -n RQTEST -h 2048 f.img >/dev/null;"
      " truncate -s 12M n.img; mkntfs -F -Q -q -s 512 -p 18432 -H 255 -S 63 n.img >/dev/null 2>&1;"
      " truncate -s 24M disk.img; dd if=f.img of=disk.img bs=512 seek=2048 conv=notrunc status=none;"
      " dd if=n.img of=disk.img bs=512 seek=18432 conv=notrunc status=none";
  if (std::system(("bash -c \"" + script + "\"").c_str()) != 0) GTEST_SKIP() << "mkfs.fat or mkntfs not available";
  TImgFileDrive d(TDriveId{img}, nullptr);
  ASSERT_TRUE(d.Is_Open());
  int64_t sector = 0;
  int32_t offset = 0;
  // The FAT16 boot sector keeps its type text "FAT16   " at offset 54.
  ASSERT_TRUE(d.Sector_Search().Search3(sector, offset, 0, Str_To_Bytes("FAT16   "), false, 54, {}, {}, {}));
  EXPECT_EQ(sector, 2048);
  std::vector<int64_t> ntfs;
  // Each search resumes one sector after the last hit, so both NTFS boot sectors are collected,
  // the backup being the volume's last sector.
  for (sector = 0; d.Sector_Search().Search3(sector, offset, 0, Str_To_Bytes("NTFS    "), false, 3, {}, {}, {});
       ++sector)
    ntfs.push_back(sector);
  const int64_t last = 18432 + 12 * 2048 - 1;
  EXPECT_EQ(ntfs, (std::vector<int64_t>{18432, last})) << "the boot sector and its backup";
  // The byte search returns a byte offset: sector 18432 × 512 plus offset 3.
  EXPECT_EQ(d.Sector_Search().Search(0, d.Total_Sectors() * 512, "NTFS", false, 3), 18432 * 512 + 3);
}

TEST_F(SearchTest, AuditReport) {
  ScratchDir dir;
  MemDrive d(20000);
  d.Set_Name("DISK9");
  d.Read_Audit().Audit_Print(dir / "off.txt");
  EXPECT_EQ(Slurp(dir / "off.txt"), "Audit is off\n");
  // 20000 sectors make 5 audit units of 4096 sectors, covering 20480.
  d.Read_Audit().Audit(true);
  EXPECT_EQ(TDriveInternals::ReadAudit(d).size(), 5u);
  d.Read_Audit().Audit_Print(dir / "none.txt");
  const std::string head = "Drive N/A\nAudit has 0 (of 5) sample points with 4096 sectors each\n"
                           "Audit has 0 (of 20480) sectors\n";
  EXPECT_EQ(Slurp(dir / "none.txt").rfind(head, 0), 0u);
  EXPECT_TRUE(Slurp(dir / "none.txt").ends_with(")\n\n")) << "one empty line";
  std::vector<uint8_t> buf(64 * 512);
  uint16_t err = 0;
  ASSERT_TRUE(d.Read(0, 64, buf.data(), err));
  ASSERT_TRUE(d.Read(8192, 64, buf.data(), err));
  // The two reads mark units 0 and 2, so the total is 2 × 4096 = 8192.
  EXPECT_EQ(d.Read_Audit().Audit_Total_Sectors(), 8192);
  d.Read_Audit().Audit_Print(dir / "two.txt");
  const std::string two = Slurp(dir / "two.txt");
  EXPECT_NE(two.find("Audit has 2 (of 5) sample points with 4096 sectors each\nAudit has 8192 (of 20480) sectors\n"
                     "Audit uses "),
            std::string::npos)
      << two;
  EXPECT_TRUE(two.ends_with(")\n0\n8192\n")) << two;
  // Sectors 16383 and 16384 lie in units 3 and 4. Units 2..4 then form a run, which the report
  // prints as its first sector with the run length: 8192(3).
  ASSERT_TRUE(d.Read(16383, 2, buf.data(), err));  // marks units 3 and 4 (not the sectors between)
  d.Read_Audit().Audit_Print(dir / "run.txt");
  const std::string run = Slurp(dir / "run.txt");
  EXPECT_TRUE(run.ends_with(")\n0\n8192(3)\n")) << run;
  d.Read_Audit().Audit(false);
  // Switching the audit off clears its marks, so the total drops to 0.
  EXPECT_EQ(d.Read_Audit().Audit_Total_Sectors(), 0);
  // A path in a missing directory cannot be created and raises.
  EXPECT_THROW(d.Read_Audit().Audit_Print(dir / "no/such/dir.txt"), EFCreateError);
}

TEST_F(SearchTest, AuditMarksOnlyTheEndsOfARequestAndStaysInRange) {
  MemDrive d(20000);
  d.Read_Audit().Audit(true);
  std::vector<uint8_t> buf(512);
  uint16_t err = 0;
  d.Read(0, 0, buf.data(), err);
  EXPECT_EQ(TDriveInternals::ReadAudit(d), (std::vector<bool>{true, false, false, false, false})) << "count 0 at 0 marks unit 0";
  d.Read_Audit().Audit(false);
  // Turning the audit off and on again clears the mark left by the first read.
  d.Read_Audit().Audit(true);
  d.Read(19999, 1, buf.data(), err);
  d.Read(20000, 1, buf.data(), err);   // outside: refused, and no bit beyond the last
  d.Read(int64_t{1} << 50, 1, buf.data(), err);
  // Only the read of the last sector marks a unit (4); reads at or past the drive's end mark
  // nothing.
  EXPECT_EQ(TDriveInternals::ReadAudit(d), (std::vector<bool>{false, false, false, false, true}));
  d.Read_Audit().Audit(true);
  EXPECT_EQ(d.Read_Audit().Audit_Total_Sectors(), 4096) << "starting a running audit keeps it";
}

TEST_F(SearchTest, BootSearchRangesAreTrimmedTokens) {
  MemDrive d(1);
  struct Case {
    std::string Text;
    std::vector<std::string> Want;
  };
  for (const Case& c : std::vector<Case>{
           {"0-100; 200-300", {"0-100", "200-300"}},
           {"a\tb\r\nc", {"a", "b", "c"}},
           {"\"1;2\" ;3", {"\"1;2\"", "3"}},
           {"a; ;b", {"a"}},  // the first empty token ends the list
           {";", {}},
           {" ;a", {}},
           {"", {}},
       }) {
    // Tokens are split on ';', tab, CR and LF and trimmed, a quoted ';' stays inside its token,
    // and an empty result gives a null list.
    d.Sector_Search().Set_BootSearchRanges(c.Text);
    if (c.Want.empty()) {
      EXPECT_EQ(d.Sector_Search().Get_BootSearchRanges(), nullptr) << c.Text;
    } else {
      ASSERT_NE(d.Sector_Search().Get_BootSearchRanges(), nullptr) << c.Text;
      EXPECT_EQ(*d.Sector_Search().Get_BootSearchRanges(), c.Want) << c.Text;
    }
  }
}

TEST_F(SearchTest, DumpWritesSectorsToTheLog) {
  ScratchDir dir;
  Reset_Log();
  SetLogFile(dir / "log.txt", true);
  ZeroDrive d(2);
  d.Put(512, "Hello, sector!\x01\x02");
  // Dumps sectors 1 and 2 of a 2-sector drive into the log; each line shows the hex offset, 16
  // bytes in hex, then the printable characters with '.' for the rest.
  EXPECT_TRUE(d.Sector_Search().DumpToConsole(1, 2, 99));
  CloseLogFile();
  const std::string log = Slurp(dir / "log.txt");
  Reset_Log();
  EXPECT_NE(log.find("Sector 1 (0x1)"), std::string::npos) << log;
  EXPECT_NE(log.find("000: 48 65 6C 6C 6F 2C 20 73 65 63 74 6F 72 21 01 02  Hello, sector!.."), std::string::npos)
      << log;
  EXPECT_NE(log.find("1F0: "), std::string::npos) << "32 lines at most";
  EXPECT_EQ(log.find("200: "), std::string::npos);
  EXPECT_NE(log.find("Sector 2 (0x2)"), std::string::npos) << "a sector beyond the drive has its title only";
}

}  // namespace
}  // namespace rq::test
