// The RAID probe without its window: the rules for depth, sector count, buckets and ranges; the
// file names of colliding members; the probe files of synthetic members holding known
// structures; a probe of a RAID-5 cut from a real file system, checked against the member files,
// packed and unpacked, and converted back to sectors; a stopped run; evidence never overwritten.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "analysis/NewSig.h"
#include "analysis/member_open.h"
#include "analysis/probefiles.h"
#include "analysis/process.h"
#include "analysis/process_entropy.h"
#include "analysis/recovery.h"
#include "analysis/u_probe.h"
#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "foundation/Subs.h"
#include "foundation/Subs_entropy.h"
#include "foundation/segchain.h"
#include "foundation/segname.h"
#include "foundation/stc64.h"
#include "support/fake_clock.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Read_File(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string Text_File(const std::string& p) {
  auto b = Read_File(p);
  return {b.begin(), b.end()};
}

TStBits Bits_File(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return Read_StBits(in, int64_t(fs::file_size(p)));
}

// The sector numbers of a ".mft" file, in file order.
std::vector<int64_t> Mft_Sectors(const std::string& p) {
  const auto b = Read_File(p);
  EXPECT_EQ(b.size() % 516, 0u) << p;
  std::vector<int64_t> out;
  for (size_t i = 0; i + 516 <= b.size(); i += 516) out.push_back(Mft_Record_Sector(b.data() + i));
  return out;
}

void Put(uint8_t* p, size_t off, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[off + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(ProbeRules, DepthSectorCountBucketsAndRanges) {
  EXPECT_EQ(Default_Probe_Depth(2000000000), 5);
  EXPECT_EQ(Default_Probe_Depth(100000000), 50);
  EXPECT_EQ(Default_Probe_Depth(1000), 50);
  EXPECT_EQ(Default_Probe_Depth(0), 50);  // no division by zero for an empty member
  EXPECT_EQ(Default_Probe_Depth(INT64_MAX), 0);

  struct BucketCase {
    int64_t n, bucket;
  } buckets[] = {{99, 0}, {100, 1}, {123400, 1000}, {999999, 9000}, {5000, 50}, {0, 0}};
  for (auto c : buckets) EXPECT_EQ(Probe_Bucket_Size(c.n), c.bucket) << c.n;

  // "0-5000" always first; tokens split at tab, LF, CR, ";" and ","; quotes group; the list ends at
  // the first empty token.
  auto r = Parse_Probe_Ranges(" 100-200 ;\"300-400\"\t7-7,,900-1000");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].Text, "0-5000");
  EXPECT_EQ(r[1].From, 100);
  EXPECT_EQ(r[1].To, 200);
  EXPECT_EQ(r[2].From, 300);
  EXPECT_EQ(r[3].Text, "7-7");
  EXPECT_EQ(Probe_Ranges_Comma_Text(r), "0-5000,100-200,300-400,7-7");
  EXPECT_EQ(Probe_Extra_Sectors(r), 101 + 101);  // "0-5000" and the single sector 7 add nothing
  auto bad = Parse_Probe_Ranges("x-5,10-99999999999,-3");
  EXPECT_EQ(bad[1].From, 0);
  EXPECT_EQ(bad[1].To, 5);
  EXPECT_EQ(bad[2].To, kProbeMaxSectors);  // clamped: the .mft numbers and the bit files stay valid
  EXPECT_EQ(bad[3].From, 0);
  EXPECT_EQ(bad[3].To, 3);

  // N: depth of the smallest member, raised to a range end, never beyond the member.
  EXPECT_EQ(Probe_Sector_Count(10, 100000, Parse_Probe_Ranges("")), 10000);
  EXPECT_EQ(Probe_Sector_Count(1, 100000, Parse_Probe_Ranges("")), 5000);
  EXPECT_EQ(Probe_Sector_Count(1, 100000, Parse_Probe_Ranges("0-500000")), 100000);
  EXPECT_EQ(Probe_Sector_Count(100, int64_t(1) << 40, Parse_Probe_Ranges("")), kProbeMaxSectors);
  EXPECT_EQ(Probe_Sector_Count(50, 0, Parse_Probe_Ranges("")), 0);

  EXPECT_EQ(Probe_Jpeg_Width(3), 3255);
  EXPECT_EQ(Probe_Jpeg_Width(0), 0);
  EXPECT_EQ(Probe_Ext_Mark_Count(8192, 8, 4), (2048 + 112 + 1000) / 3 + 1);
  EXPECT_EQ(Probe_Ext_Mark_Count(100000, 8, 2), 5001);
  EXPECT_EQ(Probe_Ext_Mark_Count(8192, 8, 1), 3161);
  // The estimate counts every record the ranges select once, cut at the probed sectors.
  struct EstimateCase {
    int Depth;
    int64_t Min, Members;
    const char* Ranges;
    int64_t N, Selected;
  };
  for (const EstimateCase& c : {EstimateCase{50, 3000, 3, "", 3000, 3000},          // N raised to "0-5000", cut at N
                                EstimateCase{1, 1000000, 2, "", 10000, 5001},       // "0-5000" whole
                                EstimateCase{1, 1000000, 2, "4000-6000", 10000, 6001},  // overlap once
                                EstimateCase{1, 100000, 1, "0-500000", 100000, 100000}}) {  // N raised, cut
    const TProbeEstimate e = Probe_Estimate(c.Depth, c.Min, c.Members, Parse_Probe_Ranges(c.Ranges));
    const int64_t small = c.N + 2 * (c.N / 8 + 64) + 3 * c.N;
    EXPECT_EQ(e.Space, c.Members * (small + 516 * c.Selected) + 4096) << c.Ranges;
    EXPECT_EQ(e.Upload, c.Members * (small / 4 + 516 * c.Selected) + 4096) << c.Ranges;
  }
  EXPECT_EQ(Probe_Estimate(50, 3000, 0, Parse_Probe_Ranges("")).Space, 0);
  EXPECT_GT(Probe_Estimate(100, int64_t(1) << 62, 16, Parse_Probe_Ranges("")).Space, 0);  // saturates
  EXPECT_EQ(Get_ProbeType(1), pt_Linux);
  EXPECT_EQ(Get_ProbeType(0), pt_Windows);
}

TEST(ProbeRules, MembersWithTheSameFileNameGetFilesOfTheirOwn) {
  const auto names = Probe_Base_Names({"/a/disk.img", "/b/disk.img", "HD128", "/c/HD128.img", "/d/DISK.IMG",
                                       "/e/caf\xc3\xa9 x?.img", "/f/.img"},
                                      {1, 2, 3, 4, 5, 6, 7});
  const std::vector<std::string> want = {"disk", "disk_2", "HD128", "HD128_4", "DISK_5", "caf__ x_", "member7"};
  EXPECT_EQ(names, want);
  // A name that is taken by a suffixed one still becomes unique.
  EXPECT_EQ(Probe_Base_Names({"/a/d.img", "/b/d_2.img", "/c/d.img"}, {1, 3, 2}),
            (std::vector<std::string>{"d", "d_2", "d_2_1"}));
}

// Synthetic members holding known structures, probed as a Windows RAID-5 of four members with
// one missing: MBR, NTFS boot sector, MFT records with fixups ($MFT and a file with data at
// LCN 32), an INDX record, a JPEG start at sector 3, a ZIP start.
class ProbeSynthetic : public ::testing::Test {
 protected:
  static constexpr int64_t kSectors = 20000;
  void SetUp() override {
    Reset_Recovery();
    Reset_Entropy_Measure();
    CurNoDrives = 4;
    for (int m : {1, 2, 4}) {
      auto d = std::make_unique<test::MemDrive>(kSectors);
      std::memset(d->Raw(0), 0, size_t(kSectors) * 512);
      d->Set_Name(m == 4 ? "/y/disk.img" : "/x/disk" + std::string(m == 1 ? ".img" : "2.img"));
      d->Replace_IoErrorHandler(nullptr);
      CurDrives.Set(m, std::move(d));
    }
    CurOpenCount = 3;
  }
  void TearDown() override { Reset_Recovery(); }
  test::MemDrive& M(int m) { return static_cast<test::MemDrive&>(*CurDrives[m]); }

  // A 1024-byte FILE record at sector s of member m named name (a "$MFT" name makes it the
  // volume's own MFT), an optional DOS name of pad letters, then a non-resident $DATA at lcn;
  // value lies 96 bytes after the $DATA type. Fixups in place (USN 7).
  void Put_Mft(int m, int64_t s, const std::string& name, uint8_t nameSpace, int64_t lcn, size_t pad, uint64_t value) {
    uint8_t r[1024] = {};
    std::memcpy(r, "FILE", 4);
    Put(r, 4, 48, 2), Put(r, 6, 3, 2), Put(r, 20, 56, 2), Put(r, 22, 1, 2), Put(r, 28, 1024, 4), Put(r, 44, 9, 4);
    Put(r, 48, 7, 2);
    size_t at = 56;
    auto file_name = [&](const std::string& text, uint8_t space) {
      const uint32_t vlen = uint32_t(66 + 2 * text.size()), len = (24 + vlen + 7) / 8 * 8;
      Put(r, at, 0x30, 4), Put(r, at + 4, len, 4), Put(r, at + 16, vlen, 4), Put(r, at + 20, 24, 2);
      r[at + 24 + 64] = uint8_t(text.size());
      r[at + 24 + 65] = space;
      for (size_t i = 0; i < text.size(); ++i) Put(r, at + 24 + 66 + 2 * i, uint8_t(text[i]), 2);
      at += len;
    };
    file_name(name, nameSpace);
    if (pad) file_name(std::string(pad, 'a'), 2);
    // Non-resident unnamed $DATA: one run of 16 clusters at lcn.
    Put(r, at, 0x80, 4), Put(r, at + 4, 72, 4), r[at + 8] = 1, Put(r, at + 10, 64, 2), Put(r, at + 24, 15, 8);
    Put(r, at + 32, 64, 2);
    r[at + 64] = 0x11, r[at + 65] = 16, r[at + 66] = uint8_t(lcn);
    Put(r, at + 72, 0xFFFFFFFF, 4);
    Put(r, 24, at + 80, 4);
    Put(r, at + 96, value, 8);
    Put(r, 510, 7, 2), Put(r, 1022, 7, 2);
    std::memcpy(M(m).Raw(s), r, 512);
    if (s + 1 < kSectors) std::memcpy(M(m).Raw(s + 1), r + 512, 512);
  }
  TProbeSettings Settings(const std::string& folder, int depth, const std::string& ranges) {
    TProbeSettings s;
    s.Folder = folder;
    s.Depth = depth;
    s.RangesText = ranges;
    s.Type = pt_Windows;
    s.NoDrives = CurNoDrives;
    s.DataDrives = Data_Drive_Count();
    s.Head = "HEAD\r\n";
    return s;
  }
  test::ScratchDir dir;
  test::ScriptedUi ui;
  test::FakeClock clock{int64_t{1} << 40};
};

TEST_F(ProbeSynthetic, FilesHoldTheSampledStructuresOfEveryMember) {
  // Member 1: MBR at 0, $MFT record at 6000, INDX at 7000, ZIP at 9000, NTFS boot at 10000, JPEG
  // at 15000.
  auto& m1 = M(1);
  uint8_t* mbr = m1.Raw(0);
  mbr[446 + 4] = 7, Put(mbr, 446 + 8, 2048, 4), Put(mbr, 446 + 12, 100000, 4), mbr[510] = 0x55, mbr[511] = 0xAA;
  Put_Mft(1, 6000, "$MFT", 3, 32, 0, 3000 * 1024);
  uint8_t* indx = m1.Raw(7000);
  std::memcpy(indx, "INDX", 4);
  Put(indx, 4, 40, 2), Put(indx, 6, 9, 2), Put(indx, 24, 40, 4), Put(indx, 28, 100, 4), Put(indx, 32, 4072, 4);
  std::memcpy(m1.Raw(9000), "PK\x03\x04\x14\x00\x00\x00", 8);
  uint8_t* boot = m1.Raw(10000);
  boot[0] = 0xEB, boot[1] = 0x52, boot[2] = 0x90;
  std::memcpy(boot + 3, "NTFS    ", 8);
  Put(boot, 11, 512, 2), boot[13] = 8, Put(boot, 40, 204800, 8), Put(boot, 48, 4, 8), Put(boot, 56, 8, 8);
  boot[64] = 246, boot[68] = 1, boot[510] = 0x55, boot[511] = 0xAA;
  uint8_t* jpg = m1.Raw(15000);
  jpg[0] = 0xFF, jpg[1] = 0xD8, jpg[2] = 0xFF, jpg[3] = 0xE0, jpg[4] = 0, jpg[5] = 0x10;
  std::memcpy(jpg + 6, "JFIF", 5);
  // Member 2: a $MFT record whose value lies in its second sector; member 4 (same file name as
  // member 1) one at its last sector, where there is no second sector to read the value from.
  Put_Mft(2, 8000, "$MFT", 3, 40, 100, 2048);
  Put_Mft(4, kSectors - 1, "$MFT", 3, 50, 100, 2048);

  TProbeRun run(Settings(dir.Path(), 10, "5500-5500,20000-20000"), Probe_Members());
  ASSERT_TRUE(run.Execute(nullptr, [] { return true; }));
  const int64_t n = run.Sector_Count();
  ASSERT_EQ(n, kSectors);  // raised to the largest range end
  const std::vector<std::string> files = {"raidinfo.txt", "disk.ent", "disk.fst", "disk2.ent", "disk2.fst",
                                          "disk_4.ent", "disk_4.fst", "disk.mft", "disk.tcl", "disk2.mft",
                                          "disk2.tcl", "disk_4.mft", "disk_4.tcl"};
  ASSERT_EQ(run.Files().size(), files.size());
  // The samples end up only inside the archive: in the folder they keep their working names. Read
  // back below as the archive gives them when unpacked, under their names.
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(run.Files()[i], Working_Name(dir / files[i]));
    EXPECT_FALSE(dir.Exists(files[i])) << files[i];
    fs::rename(run.Files()[i], dir / files[i]);
  }

  // .ent: one byte per sector, floor(e x 254).
  const auto ent = dir.Get("disk.ent");
  ASSERT_EQ(int64_t(ent.size()), n);
  EXPECT_EQ(ent[15000], uint8_t(std::floor(Shannon_Entropy(m1.Raw(15000), 512) * 254)));
  EXPECT_GT(ent[15000], 0);
  EXPECT_EQ(ent[1], 0);

  // .fst: the ZIP and JPEG starts of member 1.
  TStBits fst = Bits_File(dir / "disk.fst");
  EXPECT_EQ(fst.Size(), n + 1);
  EXPECT_EQ(fst.Count(), 2);
  EXPECT_TRUE(fst.Get(9000) && fst.Get(15000));

  // .mft: the union of all members' marks and the ranges, the same sectors on every member.
  std::set<int64_t> want;
  for (int64_t s = 0; s <= 5000; ++s) want.insert(s);                 // "0-5000" (and the MBR's 101)
  for (int64_t s : {6000, 6001, 8000, 8001, 19999}) want.insert(s);   // file records: k and k+1 below N
  for (int64_t s = 7000; s < 7008; ++s) want.insert(s);                // INDX: 8
  for (int64_t s = 10000; s < 10101; ++s) want.insert(s);              // NTFS boot: 101
  for (int64_t s = 15000 - 3255; s <= 15000 + 3255; ++s) want.insert(s);  // JPEG: w = 19531 div 3 div 2
  want.insert(5500);                                                   // a single-sector range
  const std::vector<int64_t> sampled(want.begin(), want.end());
  EXPECT_EQ(Mft_Sectors(dir / "disk.mft"), sampled);
  EXPECT_EQ(Mft_Sectors(dir / "disk2.mft"), sampled);
  EXPECT_EQ(Mft_Sectors(dir / "disk_4.mft"), sampled);
  const auto mft = dir.Get("disk.mft");
  const size_t at6000 = size_t(std::find(sampled.begin(), sampled.end(), 6000) - sampled.begin());
  EXPECT_EQ(std::memcmp(mft.data() + at6000 * 516 + 4, m1.Raw(6000), 512), 0);

  // .tcl: the first cluster of the sampled records' data; the record at the last sector cannot
  // be completed.
  EXPECT_TRUE(Bits_File(dir / "disk.tcl").Get(32));
  EXPECT_EQ(Bits_File(dir / "disk.tcl").Count(), 1);
  EXPECT_TRUE(Bits_File(dir / "disk2.tcl").Get(40));
  EXPECT_EQ(Bits_File(dir / "disk_4.tcl").Count(), 0);

  // Read back for the analysis, member 4 takes its own entropies, not those of member 1 whose
  // file name it shares.
  TEnts ents = Open_Entropy_Files(dir.Path());
  uint8_t b1 = 0, b4 = 0;
  ASSERT_TRUE(Ent_Byte_At(ents, 0, 15000, b1));
  ASSERT_TRUE(Ent_Byte_At(ents, 3, 15000, b4));
  EXPECT_EQ(b1, ent[15000]);
  EXPECT_EQ(b4, dir.Get("disk_4.ent")[15000]);
  EXPECT_NE(b4, b1);
  Free_Entropy_Files(ents);

  // raidinfo.txt: the head, the run's lines, a blank line, then each member's block.
  const std::string info = Text_File(dir / "raidinfo.txt");
  const std::string head = "HEAD\r\nDepth: 10\r\nIncluded sectors: 0-5000,5500-5500,20000-20000\r\nType: Windows\r\n"
                           "Sectors read per drive: 20000\r\n\r\n/x/disk.img\r\n";
  EXPECT_EQ(info.substr(0, head.size()), head);
  uLong crc = crc32(0, nullptr, 0);
  crc = crc32(crc, m1.Raw(0), 5001 * 512);
  char crcLine[64];
  std::snprintf(crcLine, sizeof crcLine, "  Checksum:     [%8lX]\r\n", (crc ^ 0xFFFFFFFFul) & 0xFFFFFFFFul);
  const std::string buckets = "200:" + std::string(100, '0');
  for (const std::string& line : {std::string(crcLine), std::string("  Boot sectors: 1\r\n"), std::string("  Part tables:  1\r\n"),
                                 std::string("  MFTs:         1\r\n"), buckets + "0\r\n  Index:        1\r\n",
                                 std::string("  File starts:  2\r\n  JPG (incl.):  1 (0)\r\n"),
                                 std::string("  JPG (corr.):  1 with 6510 secs total\r\n"),
                                 std::string("  Avg entropy:  0.000\r\n") + buckets + "x\r\n",
                                 std::string("  Boot at:      sector 10000(100MB) \r\n"),
                                 std::string("  Part table at:sector 0(49MB/0B/0B/0B) \r\n"),
                                 // The value 96 bytes after the first 80 00 00 00: in the sector on
                                 // member 1, in the next one on member 2, not at hand on member 4.
                                 std::string("  $MFT at:      sector 6000(3000E) \r\n"),
                                 std::string("  $MFT at:      sector 8000(2E) \r\n"),
                                 std::string("/y/disk.img\r\n")})
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  EXPECT_NE(info.find("  $MFT at:      sector 19999 \r\n"), std::string::npos) << info;
}

// The names of the files in dir.
std::set<std::string> Names_In(const test::ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path())) names.insert(e.path().filename().string());
  return names;
}

// A stopped run deletes the working files it wrote and leaves nothing of its own; a complete run
// keeps its files under their working names, which a stopped archive leaves as they are and a
// discard deletes.
TEST_F(ProbeSynthetic, AStoppedRunLeavesNoneOfItsFiles) {
  int calls = 0;
  const std::set<std::string> before = Names_In(dir);
  TProbeRun run(Settings(dir.Path(), 10, ""), Probe_Members());
  EXPECT_FALSE(run.Execute(nullptr, [&] { return ++calls < 100; }));
  EXPECT_TRUE(run.Files().empty());
  EXPECT_EQ(Names_In(dir), before);
  ASSERT_TRUE(run.Execute(nullptr, nullptr));
  EXPECT_NE(Text_File(Working_Name(dir / "raidinfo.txt"))
                .find("\r\nIncluded sectors: 0-5000 (the default; no other range was given)\r\n"),
            std::string::npos)
      << "with the field left empty, the file says that the range is the default";
  EXPECT_FALSE(dir.Exists("raidinfo.txt"));
  // The zip of a stopped archive leaves nothing to send.
  EXPECT_TRUE(Zip_Probe_Files(dir.Path(), run.Files(), [](const std::string&, double) { return true; }).empty());
  EXPECT_FALSE(dir.Exists("raidprobe.zip"));
  EXPECT_FALSE(dir.Exists("raidprobe.zip.incomplete"));
  std::vector<std::string> files = run.Files();
  EXPECT_EQ(files.size(), 1u + 4 * Probe_Members().size());
  for (const std::string& f : files) EXPECT_TRUE(fs::exists(f)) << f;
  Discard_Probe_Files(files);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(Names_In(dir), before);
}

TEST_F(ProbeSynthetic, AFileOfTheProbeThatIsEvidenceIsNeverWritten) {
  // A member image that happens to be named like a probe file of the folder.
  const std::string evidence = dir.Put("disk.ent", std::vector<uint8_t>(512 * 8, 0xAB));
  Register_Image_Drive_Kind();
  auto d = Open_Member_Drive(evidence);
  ASSERT_TRUE(d);
  CurDrives.Set(1, std::move(d));
  TProbeRun run(Settings(dir.Path(), 50, ""), Probe_Members());
  EXPECT_THROW(run.Execute(nullptr, nullptr), EFCreateError);
  EXPECT_EQ(dir.Get("disk.ent"), std::vector<uint8_t>(512 * 8, 0xAB));
  CurDrives.Clear();
  Unregister_Drive_Kind("TImgFileDrive");
  Reset_Image_Drive_Globals();
}

// The samples are raw sectors of someone's disks: every probe file and the archive are private
// to the user whatever the umask allows, and an older file of the same name is replaced (after
// the question) without touching another link to it.
TEST_F(ProbeSynthetic, ProbeFilesAndTheArchiveArePrivate) {
  const mode_t oldMask = ::umask(022);
  test::ScratchDir elsewhere;
  const std::string old = dir.Put("disk.ent", {1, 2, 3});
  fs::create_hard_link(old, elsewhere / "kept");
  ui.Answer(mrYes);  // "File .../disk.ent already exists, overwrite?"
  TProbeRun run(Settings(dir.Path(), 10, ""), Probe_Members());
  ASSERT_TRUE(run.Execute(nullptr, nullptr));
  std::vector<std::string> files = run.Files();
  const std::string zip =
      Zip_Probe_Files(dir.Path(), run.Files(), [](const std::string&, double) { return false; }).at(0);
  ::umask(oldMask);
  for (const std::string& f : files)
    EXPECT_EQ(fs::status(f).permissions(), fs::perms::owner_read | fs::perms::owner_write) << f;
  EXPECT_EQ(fs::status(zip).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(dir.Get("disk.ent.incomplete").size(), size_t(run.Sector_Count()));
  // Once packed, the older file of the name goes with the run's own; the other link keeps its bytes.
  Remove_Packed_Probe_Files(files);
  EXPECT_FALSE(dir.Exists("disk.ent"));
  EXPECT_EQ(elsewhere.Get("kept"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Names_In(dir), std::set<std::string>{"raidprobe.zip"});
}

// Files of the probe's names already in the folder are replaced only after the question the
// file-system report asks; No stops the run before anything is written, and every file stays.
TEST_F(ProbeSynthetic, FilesOfTheSameNameAreReplacedOnlyAfterAsking) {
  const std::vector<uint8_t> older = {1, 2, 3};
  for (int answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    test::ScratchDir probe;
    probe.Put("raidinfo.txt", older);
    probe.Put("raidprobe.zip", older);
    ui.Answer(answer);
    if (answer == mrYes) ui.Answer(mrYes);
    TProbeRun run(Settings(probe.Path(), 10, ""), Probe_Members());
    const size_t asked = ui.Calls().size();
    EXPECT_EQ(run.Execute(nullptr, nullptr), answer == mrYes);
    ASSERT_EQ(ui.Calls().size(), asked + (answer == mrYes ? 2u : 1u));
    EXPECT_EQ(ui.Calls()[asked].Text, "File " + (probe / "raidinfo.txt") + " already exists, overwrite?");
    EXPECT_EQ(ui.Calls()[asked].Buttons, Btns(mbYes, mbNo));
    if (answer == mrNo) {
      EXPECT_TRUE(run.Files().empty());
      EXPECT_EQ(probe.Get("raidinfo.txt"), older);
      EXPECT_FALSE(probe.Exists("disk.ent"));
    } else {
      EXPECT_EQ(ui.Calls()[asked + 1].Text, "File " + (probe / "raidprobe.zip") + " already exists, overwrite?");
      EXPECT_NE(probe.Get("raidinfo.txt.incomplete"), older);
    }
    // The older files stay whole until the archive holds the new ones, which is made at the finish.
    EXPECT_EQ(probe.Get("raidinfo.txt"), older);
    EXPECT_EQ(probe.Get("raidprobe.zip"), older);
    std::vector<std::string> files = run.Files();
    Discard_Probe_Files(files);
    EXPECT_EQ(Names_In(probe), (std::set<std::string>{"raidinfo.txt", "raidprobe.zip"}));
  }
}

// A symbolic link planted where a probe file or the archive is to be written is never followed:
// the run stops with a message that names the file, and the link's target keeps its bytes.
TEST_F(ProbeSynthetic, APlantedLinkIsRefusedAndItsTargetUntouched) {
  test::ScratchDir outside;
  const std::vector<uint8_t> secret = {'k', 'e', 'e', 'p'};
  for (const char* name : {"raidinfo.txt", "disk.mft", "raidprobe.zip"}) {
    SCOPED_TRACE(name);
    test::ScratchDir probe;
    const std::string target = outside.Put(std::string(name) + ".target", secret);
    fs::create_symlink(target, probe / name);
    try {
      if (std::string(name) == "raidprobe.zip") {
        const std::string f = probe.Put("disk.ent", {1});
        Zip_Probe_Files(probe.Path(), {f}, [](const std::string&, double) { return false; });
      } else {
        TProbeRun run(Settings(probe.Path(), 10, ""), Probe_Members());
        run.Execute(nullptr, nullptr);
      }
      ADD_FAILURE() << "the link was written through";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), "Cannot create file " + (probe / name) +
                                 ". A symbolic link is in its place; it is not followed, and nothing was written.");
    }
    EXPECT_EQ(outside.Get(std::string(name) + ".target"), secret);
    EXPECT_TRUE(fs::is_symlink(probe / name));
  }
}

// A RAID-5 of three members with metadata before the data, cut by the independent striper from a
// real ext4 image, opened as the program opens image files.
class ProbeRealRaid : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<test::ScratchDir>();
    dir_ = scratch_->Path();
    const std::string image = (dir_ / "fs.img").string();
    ok_ = test::Run_Quietly("bash " + test::Fixtures() + "/mkfs-image.sh " + image + " 4 ext4") == 0;
    if (!ok_) return;
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    const test::StripeArgs args{image, (dir_ / "m").string(), 5, 3, 16, 64, "dynamic", 0};
    ok_ = test::Run_Quietly(test::Stripe_Command(args) + " --metadata") == 0;
    // Two members of the same file name in different folders.
    fs::rename(dir_ / "m1.img", dir_ / "a" / "disk.img");
    fs::rename(dir_ / "m2.img", dir_ / "b" / "disk.img");
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  void SetUp() override {
    if (!ok_) GTEST_SKIP() << "mke2fs or the striper is not available";
    Reset_Recovery();
    Reset_Entropy_Measure();
    Register_Image_Drive_Kind();
    CurNoDrives = 3;
    paths_ = {(dir_ / "a" / "disk.img").string(), (dir_ / "b" / "disk.img").string(), (dir_ / "m3.img").string()};
    for (int i = 1; i <= 3; ++i) {
      auto d = Open_Member_Drive(paths_[size_t(i - 1)]);
      ASSERT_TRUE(d);
      d->Replace_IoErrorHandler(nullptr);
      CurDrives.Set(i, std::move(d));
    }
    CurOpenCount = 3;
  }
  void TearDown() override {
    Reset_Recovery();
    Unregister_Drive_Kind("TImgFileDrive");
    Reset_Image_Drive_Globals();
  }
  static inline std::unique_ptr<test::ScratchDir> scratch_;
  static inline fs::path dir_;
  static inline bool ok_ = false;
  std::vector<std::string> paths_;
  test::ScratchDir out;
  test::ScriptedUi ui;
  test::FakeClock clock{int64_t{1} << 40};
};

TEST_F(ProbeRealRaid, ProbeFilesMatchTheMembersAndTheArchiveHoldsExactlyThem) {
  // A stale probe file and an unrelated file lie in the folder already.
  out.Put("old.ent", {1, 2, 3});
  out.Put("notes.txt", {'x'});
  TProbeSettings s;
  s.Folder = out.Path();
  s.Depth = 50;
  s.RangesText = "0-500000";  // the Linux default: every sector of these small members
  s.Type = pt_Linux;
  s.NoDrives = 3;
  s.DataDrives = 2;
  s.Head = "HEAD\r\n";
  TProbeRun run(s, Probe_Members());
  ASSERT_TRUE(run.Execute(nullptr, nullptr));
  const int64_t n = run.Sector_Count();
  ASSERT_EQ(n, int64_t(fs::file_size(paths_[0]) / 512));
  const std::vector<std::string> bases = {"disk", "disk_2", "m3"};
  // Until the archive holds them, the samples lie under their working names only.
  const auto W = [&](const std::string& name) { return Working_Name(out / name); };
  const std::string info = Text_File(W("raidinfo.txt"));
  int64_t superblocks = 0;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(paths_[i]);
    const auto member = Read_File(paths_[i]);
    // .ent against the member's own bytes.
    const auto ent = Read_File(W(bases[i] + ".ent"));
    ASSERT_EQ(int64_t(ent.size()), n);
    for (int64_t k = 0; k < n; ++k)
      ASSERT_EQ(ent[size_t(k)], uint8_t(std::floor(Shannon_Entropy(member.data() + k * 512, 512) * 254))) << k;
    // .mft: every sector of the member, in order, with its contents.
    const auto mft = Read_File(W(bases[i] + ".mft"));
    ASSERT_EQ(int64_t(mft.size()), n * 516);
    for (int64_t k = 0; k < n; ++k) {
      ASSERT_EQ(Mft_Record_Sector(mft.data() + k * 516), k);
      ASSERT_EQ(std::memcmp(mft.data() + k * 516 + 4, member.data() + k * 512, 512), 0) << k;
    }
    // .fst: only sectors that begin a known file type.
    const TStBits fst = Bits_File(W(bases[i] + ".fst"));
    ASSERT_EQ(fst.Size(), n + 1);
    for (int64_t k = 0; k < n; ++k) {
      if (fst.Get(k)) {
        EXPECT_TRUE(Is_File_Start(member.data() + k * 512, 512)) << k;
      }
    }
    // The checksum line: zlib's CRC-32 before its final inversion.
    const uLong crc = crc32(crc32(0, nullptr, 0), member.data(), uInt(std::min<int64_t>(n, 5001) * 512));
    char line[64];
    std::snprintf(line, sizeof line, "  Checksum:     [%8lX]\r\n", (crc ^ 0xFFFFFFFFul) & 0xFFFFFFFFul);
    EXPECT_NE(info.find(line), std::string::npos) << info;
    // Ext superblocks counted on the member: every copy the striper put there.
    for (int64_t k = 0; k + 1 < n; ++k)
      if (member[size_t(k * 512 + 56)] == 0x53 && member[size_t(k * 512 + 57)] == 0xEF)
        ++superblocks;
  }
  EXPECT_GT(superblocks, 0);
  EXPECT_NE(info.find("Superblock at:sector "), std::string::npos) << info;

  // The archive: exactly the files of this run, stored without folders.
  std::vector<std::pair<std::string, double>> seen;
  const auto zips = Zip_Probe_Files(out.Path(), run.Files(), [&](const std::string& f, double p) {
    seen.emplace_back(f, p);
    return false;
  });
  ASSERT_EQ(zips, std::vector<std::string>{out / "raidprobe.zip"});
  EXPECT_FALSE(seen.empty());
  int err = 0;
  zip_t* za = zip_open(zips[0].c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  std::set<std::string> stored;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    const std::string name = zip_get_name(za, zip_uint64_t(i), 0);
    stored.insert(name);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(za, zip_uint64_t(i), 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    std::vector<uint8_t> bytes(st.size);
    zip_file_t* zf = zip_fopen_index(za, zip_uint64_t(i), 0);
    ASSERT_NE(zf, nullptr);
    ASSERT_EQ(zip_fread(zf, bytes.data(), st.size), zip_int64_t(st.size));
    zip_fclose(zf);
    const auto want = Read_File(W(name));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), want.begin(), want.end())) << name;
  }
  zip_close(za);
  std::set<std::string> written;
  for (const auto& f : run.Files()) written.insert(fs::path(Final_Name(f)).filename().string());
  EXPECT_EQ(stored, written);
  EXPECT_EQ(stored.count("old.ent") + stored.count("notes.txt"), 0u);
  // Debian's unzip lists the same names, without folders.
  const std::string list = (out / "list.txt");
  ASSERT_EQ(std::system(("unzip -Z1 '" + zips[0] + "' > '" + list + "'").c_str()), 0);
  std::set<std::string> listed;
  std::istringstream lines(Text_File(list));
  for (std::string l; std::getline(lines, l);) listed.insert(l);
  EXPECT_EQ(listed, written);

  // The expert conversion turns each ".mft" back into the member's sectors.
  for (size_t i = 0; i < 3; ++i) {
    const std::string imc = out / (bases[i] + ".imc");
    ASSERT_TRUE(Mft_To_Imc(W(bases[i] + ".mft"), imc, nullptr));
    TSqueezedStream img(imc, fmOpenRead, kSingleFileSegmentSize, 0, 3);
    std::vector<uint8_t> back(size_t(img.Size64()));
    img.Read(back.data(), int64_t(back.size()));
    const auto member = Read_File(paths_[i]);
    ASSERT_EQ(int64_t(back.size()), n * 512);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), member.begin())) << paths_[i];
  }

  // The archive holds the samples: none stays loose, and what was in the folder before stays.
  std::vector<std::string> files = run.Files();
  Remove_Packed_Probe_Files(files);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(out.Path()))
    if (e.path().extension() != ".imc") left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"raidprobe.zip", "old.ent", "notes.txt", "list.txt"}));
}

}  // namespace
}  // namespace rq
