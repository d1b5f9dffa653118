// The parity test: the shared XOR check, the test of one sector number over the members, the boot
// records met on the way, the state cache and the map geometry; and the test on members cut from
// a real disk image by the independent striper, with member metadata before the array.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/recovery.h"
#include "analysis/u_xortest.h"
#include "support/disk_files.h"
#include "support/mem_drive.h"
#include "support/recovery_fixture.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

using test::MemDrive;
namespace fs = std::filesystem;

// Members of `sectors` zero sectors, opened without I/O error prompts as the RAID model opens them.
class XorMembers : public test::RecoveryTest {
 protected:
  void Make(int n, int64_t sectors) {
    CurNoDrives = n;
    for (int m = 1; m <= n; ++m) {
      auto d = std::make_unique<MemDrive>(sectors);
      d->Set_Name("MEM" + std::to_string(m) + ":");
      std::memset(d->Raw(0), 0, static_cast<size_t>(sectors) * 512);
      d->Replace_IoErrorHandler(nullptr);
      CurDrives.Set(m, std::move(d));
    }
    CurOpenCount = n;
  }
  MemDrive& M(int m) { return static_cast<MemDrive&>(*CurDrives[m]); }
  // Member m's sector s filled with byte v.
  void Fill(int m, int64_t s, uint8_t v) { std::memset(M(m).Raw(s), v, 512); }
  // A RAID-5 row: members 1..n-1 with bytes seed+m, member n their XOR.
  void Stripe_Row(int n, int64_t s, uint8_t seed) {
    uint8_t x = 0;
    for (int m = 1; m < n; ++m) {
      Fill(m, s, static_cast<uint8_t>(seed + m));
      x ^= static_cast<uint8_t>(seed + m);
    }
    Fill(n, s, x);
  }
};

TEST_F(XorMembers, SectorStatesOverThreeMembers) {
  Make(3, 8);
  Fill(1, 0, 0x5A), Fill(2, 0, 0x5A), Fill(3, 0, 0x5A);  // equal non-zero on all three
  Fill(1, 1, 0x5A), Fill(2, 1, 0x5A);                    // two equal non-zero and a zero sector
  M(2).Raw(3)[100] = 1;                                  // one byte differs
  Stripe_Row(3, 4, 0x10);
  M(3).Set_Read_Error(4, 23);                            // the image seam fails this read
  struct Case {
    int64_t s;
    TXorState want;
    const char* what;
  };
  const Case cases[] = {{0, xs_Fail, "equal non-zero content"},
                        {1, xs_Pass, "two equal and a zero sector"},
                        {2, xs_Ambiguous, "all zero"},
                        {3, xs_Fail, "one byte off"},
                        {4, xs_Ambiguous, "unreadable sector"},
                        {8, xs_Ambiguous, "past the members' end"}};
  for (const Case& c : cases) {
    std::string boot;
    EXPECT_EQ(Xor_Test_Sector(c.s, boot), c.want) << c.what;
    EXPECT_EQ(boot, "") << c.what;
  }
  CurDrives.Set(2, nullptr);  // a missing member
  std::string boot;
  EXPECT_EQ(Xor_Test_Sector(1, boot), xs_Ambiguous);
}

TEST(XorCheck, SharedCheckOfSectorSets) {
  std::vector<uint8_t> a(512, 7), b(512, 7), z(512, 0);
  EXPECT_EQ(Xor_Check({a.data(), b.data()}), xs_Pass);
  EXPECT_EQ(Xor_Check({a.data(), b.data(), a.data()}), xs_Fail);
  EXPECT_EQ(Xor_Check({z.data(), z.data()}), xs_Ambiguous);
  EXPECT_EQ(Xor_Check({a.data(), nullptr}), xs_Ambiguous);
  EXPECT_EQ(Xor_Check({}), xs_Ambiguous);
  EXPECT_EQ(Xor_State_Text(0), "UNTESTED");
  EXPECT_EQ(Xor_State_Text(2), "PASS");
  EXPECT_EQ(Xor_State_Text(9), "ERROR");
  EXPECT_EQ(Xor_State_Rgb(xs_Pass), 0x008000u);
  EXPECT_EQ(Xor_State_Rgb(xs_Ambiguous), 0xFFFFFFu);
}

TBuf512 Ntfs_Boot() {
  TBuf512 s{};
  std::memcpy(s.data() + 3, "NTFS    ", 8);
  s[11] = 0, s[12] = 2, s[13] = 8;
  test::Put_U32(s, 40, 409600);
  test::Put_U32(s, 48, 4);
  test::Put_U32(s, 56, 25600);
  s[510] = 0x55, s[511] = 0xAA;
  return s;
}

TBuf512 Fat16_Boot() {
  TBuf512 s{};
  s[11] = 0, s[12] = 2, s[13] = 4;
  s[14] = 4;            // reserved
  s[16] = 2;            // FATs
  s[17] = 0, s[18] = 2; // 512 root entries
  s[22] = 64;           // sectors per FAT
  test::Put_U32(s, 32, 100000);
  s[38] = 0x29;
  std::memcpy(s.data() + 54, "FAT16   ", 8);
  s[510] = 0x55, s[511] = 0xAA;
  return s;
}

TEST(BootRecordLines, EachKindOfRecord) {
  const TBuf512 ntfs = Ntfs_Boot(), fat16 = Fat16_Boot();
  TBuf512 fat32 = test::Fat32_Boot(2000000, 1, "X");
  fat32[66] = 0x29;  // extended boot signature
  const TBuf512 mbr = test::Mbr(1, {{0x07, 2048, 100000}});
  TBuf512 unknown{};
  unknown[510] = 0x55, unknown[511] = 0xAA;
  unknown[446] = 0x33;  // no boot indicator: not a partition table
  EXPECT_EQ(Boot_Record_Lines(ntfs.data()),
            (std::vector<std::string>{"Boot record=NTFS", "Cluster size=8", "Total sectors=409600",
                                      "Total clusters=51200", "1st MFT cluster=4", "Mirr MFT cluster=25600"}));
  const std::vector<std::string> f16 = Boot_Record_Lines(fat16.data());
  ASSERT_EQ(f16.size(), 11u);
  EXPECT_EQ(f16[0], "Boot record=FAT16");
  EXPECT_EQ(f16[4], "Fat1 at rel. sector=4");
  EXPECT_EQ(f16[5], "Fat2 at rel. sector=68");
  EXPECT_EQ(f16[7], "Root at rel. sector=132");
  EXPECT_EQ(f16[8], "Root dir entries=512");
  EXPECT_EQ(f16[9], "Data at rel. sector=164");
  const std::vector<std::string> f32 = Boot_Record_Lines(fat32.data());
  ASSERT_EQ(f32.size(), 11u);
  EXPECT_EQ(f32[0], "Boot record=FAT32");
  EXPECT_EQ(f32[8], "Root cluster=2");
  const std::vector<std::string> pt = Boot_Record_Lines(mbr.data());
  ASSERT_EQ(pt.size(), 5u);
  EXPECT_EQ(pt[0], "Boot record=Partition table");
  EXPECT_EQ(pt[1].substr(0, 4), "(1) ");
  EXPECT_EQ(pt[4].substr(0, 4), "(4) ");
  EXPECT_EQ(Boot_Record_Lines(unknown.data()), std::vector<std::string>{"Boot record=Unknown"});
}

TEST_F(XorMembers, BootTextIsAddedOnceWhenTheSectorIsFirstTested) {
  Make(3, 8);
  const TBuf512 mbr = test::Mbr(1, {{0x83, 2048, 1000}});
  std::memcpy(M(1).Raw(2), mbr.data(), 512);
  std::memcpy(M(3).Raw(2), mbr.data(), 512);  // XOR 0 with member 2 zero: a pass
  std::vector<std::string> memo;
  TSectorInfo info(0, [&](const std::string& t) { memo.push_back(t); });
  EXPECT_EQ(info.Get_Item(2), xs_Pass);
  EXPECT_EQ(info.Get_Info(2), "PASS");  // cached: nothing added again
  ASSERT_EQ(memo.size(), 1u);
  const std::string dashes = std::string(42, '-') + "\r\n";
  EXPECT_EQ(memo[0].find("Sector 2 on "), 0u);
  size_t blocks = 0;
  for (size_t at = memo[0].find(dashes); at != std::string::npos; at = memo[0].find(dashes, at + 1)) ++blocks;
  EXPECT_EQ(blocks, 2u);
  EXPECT_NE(memo[0].find("Boot record=Partition table\r\n"), std::string::npos);
  EXPECT_EQ(info.Get_Item(-1), xs_Untested);
}

TEST(QuartCache, GrowsInStepsAndReadsZeroBeyond) {
  TQuartCache c(10, 4);
  EXPECT_EQ(c.Get(3), 0);
  c.Put(3, 2);
  EXPECT_EQ(c.Length(), 10);
  c.Put(10, 1);
  EXPECT_EQ(c.Length(), 12);  // ((10 + 4) div 4) * 4
  c.Put(13, 3);
  EXPECT_EQ(c.Length(), 16);
  EXPECT_EQ(c.Get(3), 2);
  EXPECT_EQ(c.Get(13), 3);
  EXPECT_EQ(c.Get(16), 0);
  EXPECT_EQ(c.Get(-5), 0);
  // A position past 2^31 (a member of several TB) costs one page, not the bytes before it.
  const int64_t far = (int64_t{1} << 33) + 5;
  c.Put(far, 2);
  EXPECT_EQ(c.Get(far), 2);
  EXPECT_EQ(c.Length(), (far / 4 + 1) * 4);
  EXPECT_LE(c.Bytes(), 3 * 65536);
}

TEST(MapGeometry, PositionsClippingAndScrollBarWithOffset) {
  TMapGeometry g;
  g.Width = 40, g.Height = 20, g.Scale = 2;  // 20 cols x 10 rows = 200 visible
  g.PointsCount = 1000;
  g.PointOffset = 2048;
  TScrollState s = Update_Scroll_Bar(g, 0, 0);
  EXPECT_TRUE(s.Enabled);
  EXPECT_EQ(s.Maximum, 40);  // ceil(1000 / 20) - 10
  EXPECT_EQ(s.PageStep, 9);
  EXPECT_EQ(g.Point_To_Sector(0, 0), 2048);
  EXPECT_EQ(g.Point_To_Sector(3, 5), 2048 + 20 * 2 + 1);
  EXPECT_EQ(g.Point_To_Sector(40, 0), -1);
  EXPECT_EQ(g.Clipping_Text(), "Sectors 2048 to 2247 (0-20%)");
  g.TopRow = Scroll_To_Row(s, g, 40);
  EXPECT_EQ(g.First(), 800);
  EXPECT_EQ(g.Last(), 999);
  EXPECT_EQ(g.Point_To_Sector(0, 19), 2048 + 980);
  // Zoom in keeps the fraction of the old maximum: 40 of 40 stays at the end.
  g.Scale = 4;  // 10 cols x 5 rows
  s = Update_Scroll_Bar(g, 40, 40);
  EXPECT_EQ(s.Maximum, 95);
  EXPECT_EQ(s.Position, 95);
  EXPECT_EQ(g.Last(), 999);
  // A map that fits disables the bar; one row gives a page step of 1.
  g.Height = 4, g.Width = 4000;
  s = Update_Scroll_Bar(g, 10, 95);
  EXPECT_FALSE(s.Enabled);
  EXPECT_EQ(s.PageStep, 1);
  EXPECT_EQ(g.First(), 0);
}

TEST(MapGeometry, MembersBeyondTwoToTheThirtyOneSectors) {
  TMapGeometry g;
  g.Width = 1, g.Height = 10, g.Scale = 1;  // one column: one row per sector
  g.PointsCount = int64_t{1} << 40;
  TScrollState s = Update_Scroll_Bar(g, 0, 0);
  ASSERT_TRUE(s.Enabled);
  EXPECT_GT(s.Unit, 1);
  EXPECT_LE(s.Maximum, INT_MAX);
  g.TopRow = Scroll_To_Row(s, g, s.Maximum);
  EXPECT_GT(g.First(), int64_t{1} << 39);
  EXPECT_LE(g.Last(), g.PointsCount - 1);
  EXPECT_EQ(g.Point_To_Sector(0, 0), g.First());
}

TEST_F(XorMembers, MapOfASmallFixtureMatchesItsGoldenStates) {
  Make(3, 16);
  for (int64_t s = 0; s < 4; ++s) Fill(1, s, static_cast<uint8_t>(0xA0 + s));  // member metadata
  for (int64_t s = 8; s < 16; ++s) Stripe_Row(3, s, static_cast<uint8_t>(s));
  M(2).Set_Read_Error(12, 23);
  Fill(1, 14, 9), Fill(2, 14, 9), Fill(3, 14, 9);
  TSectorInfo info(0, nullptr);
  TMapGeometry g;
  g.Width = 4, g.Height = 4, g.PointsCount = 16;  // a 4 x 4 map at scale 1
  std::string map;
  for (int64_t p = g.First(); p <= g.Last(); ++p) {
    map += "?FPA"[info.Get_Item(p)];
    if ((p + 1) % g.Cols() == 0) map += '\n';
  }
  EXPECT_EQ(map,
            "FFFF\n"
            "AAAA\n"
            "PPPP\n"
            "APFP\n");
}

// ---- Members cut from a real disk image ----

std::string Fixtures() {
  const char* env = std::getenv("RQ_FIXTURES_DIR");
  return env && *env ? env : RQ_FIXTURES_DIR;
}

int Run_Quietly(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

std::vector<uint8_t> Read_File(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class XorOnStripedImage : public test::RecoveryTest {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<test::ScratchDir>();
    dir_ = scratch_->Path();
    image_ = (dir_ / "disk.img").string();
    if (Run_Quietly("bash " + Fixtures() + "/mkfs-image.sh " + image_ + " 4 ext4") != 0) {
      // Without the file-system tools: a partition table and a mix of text and noise.
      std::vector<uint8_t> d(4 << 20);
      uint32_t x = 12345;
      for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i % 3000 < 1500 ? 'a' + i % 26 : (x = x * 1103515245 + 12345) >> 24);
      const TBuf512 mbr = test::Mbr(7, {{0x83, 2048, 6144}});
      std::memcpy(d.data(), mbr.data(), 512);
      std::ofstream(image_, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    }
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  // Stripes the image over n members from sector 2048 and loads them; each member's first 2048
  // sectors then get metadata of their own (as a controller or software RAID writes there).
  void Load(int n, int missing) {
    const std::string prefix = (dir_ / ("m" + std::to_string(n) + "_" + std::to_string(missing) + "_")).string();
    std::string cmd = "python3 " + Fixtures() + "/stripe.py --image " + image_ + " --members " + std::to_string(n) +
                      " --level 5 --block 16 --start 2048 --rotation backward --out-prefix " + prefix;
    if (missing) cmd += " --missing " + std::to_string(missing);
    ASSERT_EQ(Run_Quietly(cmd), 0) << cmd;
    std::mt19937 rng(static_cast<unsigned>(n));
    CurNoDrives = n;
    for (int m = 1; m <= n; ++m) {
      if (m == missing) continue;
      std::vector<uint8_t> bytes = Read_File(prefix + std::to_string(m) + ".img");
      ASSERT_GT(bytes.size(), 2048u * 512);
      for (size_t i = 0; i < 2048u * 512; ++i) bytes[i] = static_cast<uint8_t>(rng());
      auto d = std::make_unique<MemDrive>(static_cast<int64_t>(bytes.size() / 512));
      std::memcpy(d->Raw(0), bytes.data(), bytes.size());
      d->Replace_IoErrorHandler(nullptr);
      CurDrives.Set(m, std::move(d));
    }
  }

  static inline std::unique_ptr<test::ScratchDir> scratch_;
  static fs::path dir_;
  static std::string image_;
};
fs::path XorOnStripedImage::dir_;
std::string XorOnStripedImage::image_;

TEST_F(XorOnStripedImage, FirstPassingRowIsWhereTheArrayBegins) {
  for (int n : {3, 4}) {
    Load(n, 0);
    TSectorInfo info(0, nullptr);
    int64_t firstPass = -1;
    int64_t fails = 0;
    for (int64_t p = 0; p < 2048 + 64 && firstPass < 0; ++p) {
      const uint8_t v = info.Get_Item(p);
      if (v == xs_Pass) firstPass = p;
      fails += v == xs_Fail;
    }
    EXPECT_EQ(firstPass, 2048) << n << " members";
    EXPECT_EQ(fails, 2048) << n << " members";
    // Every later row XORs to zero: it passes, or is ambiguous where the array is all zeros.
    const int64_t size = CurDrives[1]->Total_Sectors();
    for (int64_t p = 2048; p < size; p += 7) EXPECT_NE(info.Get_Item(p), xs_Fail) << p;
    Reset_Recovery();
  }
}

TEST_F(XorOnStripedImage, WithAMemberMissingEveryRowIsAmbiguous) {
  Load(4, 3);
  TSectorInfo info(0, nullptr);
  const int64_t size = CurDrives[1]->Total_Sectors();
  for (int64_t p = 0; p < size; p += 5) ASSERT_EQ(info.Get_Item(p), xs_Ambiguous) << p;
}

}  // namespace
}  // namespace rq
