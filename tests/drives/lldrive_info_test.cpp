/*
 * Checks a low-level drive's text reports: size strings, name forms, the label/value detail table,
 * the boot-sector checksum and signature, and the description that LogIt writes under a boxed
 * title. It also covers the factory's registry, which builds drives by kind name and matches them
 * by id and class. MemDrive subclasses override only the size or the description, so each report
 * sees a chosen input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drives/drivefactory.h"
#include "drives/lldrive.h"
#include "foundation/errdef.h"
#include "foundation/logmsg.h"
#include "support/mem_drive.h"

namespace rq::test {
namespace {

// Reports a size without holding its sectors (only the first 64 exist).
struct BigDrive : MemDrive {
  // Backed by 64 real sectors while Total_Sectors reports n, so the size reports can be checked on
  // huge counts.
  explicit BigDrive(int64_t n) : MemDrive(64), n_(n) {}
  int64_t Total_Sectors() const override { return n_; }
  int64_t n_;
};

TEST(DriveInfo, SizesAndNames) {
  BigDrive d(1000000);
  EXPECT_EQ(d.Info_Sectors(), "1,000,000");
  // 1,000,000 × 512 = 512,000,000 bytes, which is 488 MB of 1,048,576 bytes and about 0.477 GB,
  // shown rounded as 0.48; Info_XX picks the MB form here.
  EXPECT_EQ(d.Info_MB(), "488 MB");
  EXPECT_EQ(d.Info_GB(), "0.48 GB");
  EXPECT_EQ(d.Info_XX(), "488 MB");
  BigDrive small(3);
  // 3 sectors are 1,536 bytes = 1.50 KB.
  EXPECT_EQ(small.Info_XX(), "1.50 KB");

  // A trailing colon is dropped in the no-colon form; only the kind 2 rows shorten to the last
  // path component, whether separated by '/' or '\\'.
  struct Case { const char* name; int32_t kind; const char* noColon; const char* shortened; };
  const Case rows[] = {
      {"HD128:", 0, "HD128", "HD128:"},
      {"HD128", -1, "HD128", "HD128"},
      {"/srv/images/disk 1.img:", 2, "/srv/images/disk 1.img", "disk 1.img"},
      {"C:\\images\\a.img:", 2, "C:\\images\\a.img", "a.img"},
  };
  for (const Case& c : rows) {
    d.Set_Name(c.name);
    d.Set_Kind(c.kind);
    EXPECT_EQ(d.Info_Drive_Letter_Without_Colon(), c.noColon) << c.name;
    EXPECT_EQ(d.Info_Drive_Letter_Shortened(), c.shortened) << c.name;
    EXPECT_EQ(d.Info_Drive_Letter_Ex_Shortened(), c.shortened) << c.name;
  }
  // A null drive prints as "nil"; otherwise the full name, colon included, is returned.
  EXPECT_EQ(Info_Drive_Letter(nullptr), "nil");
  EXPECT_EQ(Info_Drive_Letter(&d), "C:\\images\\a.img:");

  // The names differ only in case and the sizes differ (1 sector against 1,000,000), yet the
  // drives count as the same.
  MemDrive other(1);
  other.Set_Name("c:\\IMAGES\\A.IMG:");
  EXPECT_TRUE(d.IsSameDrive(&other));
  EXPECT_FALSE(d.IsSameDrive(nullptr));
}

TEST(DriveInfo, DetailTable) {
  MemDrive d(1000);
  std::vector<uint8_t> buf(500 * 512);
  uint16_t err = 0;
  // Reading 500 of the 1000 sectors first makes the read totals below show 50%.
  ASSERT_TRUE(d.Read(0, 500, buf.data(), err));
  d.PhysicalBytesPerSector = 4096;
  std::vector<std::string> a;
  // The table alternates label and value, so 9 labels give 18 strings and label i sits at index
  // 2i.
  d.Info_Details_SalvoraX_Table(a);
  ASSERT_EQ(a.size(), 18u);
  const std::vector<std::string> labels = {"Type:", "Miniature:", "Sectors:", "CRC32 boot:", "Hash:",
                                           "Bytes per sector:", "Read/write errors:", "Tot secs read:",
                                           "Tot secs fail:"};
  for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(a[2 * i], labels[i]);
  EXPECT_EQ(a[1], "LOWLEVEL");
  EXPECT_EQ(a[5], "1,000_T_");
  EXPECT_EQ(a[9].size(), 32u);
  EXPECT_EQ(a[11], "<a href=\"physicalbytespersector\">4096</a>");
  EXPECT_EQ(a[15], "500 (50%)");
  EXPECT_EQ(a[17], "0 (0%)");

  MemDrive bad(10);
  // With no error handler, a read error fails without asking, so sector 0 becomes unreadable for
  // the table.
  bad.Replace_IoErrorHandler(nullptr);
  bad.Set_Read_Error(0, 23);
  bad.Info_Details_SalvoraX_Table(a);
  EXPECT_EQ(a[7], "-1") << "an unreadable boot sector shows as signed -1";
  EXPECT_EQ(a[9], "ERROR");
}

TEST(DriveInfo, BootSectorChecksum) {
  MemDrive d(10);
  for (int k = 0; k < 512; ++k) d.Raw(0)[k] = 0;
  // The CRC-32 register without the final inversion: the complement of zlib's crc32 of the
  // same 512 zero bytes.
  const uint32_t crc = d.Get_CRC32_Bootsector();
  EXPECT_EQ(crc, 0x4D558A87u);
  EXPECT_EQ(d.ReadCalls, 1) << "the first request loads the run at sector 0";
  // The second request is served from the cache, since the read count stays at 1.
  EXPECT_EQ(d.Get_CRC32_Bootsector(), crc);
  EXPECT_EQ(d.ReadCalls, 1);
  // The signature joins the class name, the sector count and the CRC in decimal: 0x4D558A87 is
  // 1297451655.
  EXPECT_EQ(d.Get_Signature(), "MemDrive:10:1297451655");
}

// A drive whose description is tag text, or raises.
struct DescribedDrive : MemDrive {
  explicit DescribedDrive(bool fails) : MemDrive(10), fails_(fails) {}
  // Raises before returning when fails_ is set, to test that LogIt restores its state.
  std::string Info_Details_SalvoraX(bool Html) const override {
    if (fails_) Raise_Notify("no description");
    return Html ? "Name: disk 1<br>Total sectors: 10" : "plain";
  }
  bool fails_;
};

TEST(DriveLog, DescriptionUnderABoxIndented) {
  Reset_Log();
  DescribedDrive d(false);
  d.LogIt(nullptr);
  EXPECT_TRUE(Log_Memory().empty()) << "without a procedure nothing is logged";

  d.LogIt([](const std::string&) {});
  // Each "<br>" line becomes its own log line, indented two spaces, with the labels padded to the
  // longest one ("Total sectors:" is 14 characters).
  const std::vector<std::string> want = {"+-----+", "|DRIVE|", "+-----+", "  Name:         disk 1",
                                         "  Total sectors:10"};
  ASSERT_GE(Log_Memory().size(), want.size());
  EXPECT_EQ(std::vector<std::string>(Log_Memory().begin(), Log_Memory().begin() + 5), want);
  EXPECT_EQ(Log_Indent(), 0);

  DescribedDrive bad(true);
  EXPECT_THROW(bad.LogIt([](const std::string&) {}), ENotifyException);
  // A raising description still propagates its exception.
  EXPECT_EQ(Log_Indent(), 0) << "the indentation is restored when the description raises";
  Reset_Log();
}

TEST(DriveFactory, BuildsRegisteredKinds) {
  Register_Drive_Class<MemDrive>("MemDrive");
  // Create_Drive looks the kind up by its registered name and builds a 50-sector MemDrive.
  auto d = Create_Drive("MemDrive", int64_t{50}, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Total_Sectors(), 50);
  // IsEqualTo matches against the class itself or an ancestor, rejects other ids and unrelated
  // classes, and raises for a string id.
  EXPECT_TRUE(d->IsEqualTo(int64_t{0}, Class_Of<MemDrive>()));
  EXPECT_TRUE(d->IsEqualTo(int64_t{0}, Class_Of<TLowLevelDrive>()));
  EXPECT_FALSE(d->IsEqualTo(int64_t{1}, Class_Of<MemDrive>()));
  EXPECT_FALSE(d->IsEqualTo(int64_t{0}, Class_Of<FailingDrive>()));
  EXPECT_THROW(d->IsEqualTo(std::string("x"), Class_Of<MemDrive>()), ENotifyException);
  EXPECT_EQ(Find_Drive_Kind("MemDrive")->Class, Class_Of<MemDrive>());
  Unregister_Drive_Kind("MemDrive");
  // After the kind is unregistered, building it by name raises.
  EXPECT_THROW(Create_Drive("MemDrive", int64_t{50}, nullptr), ENotifyException);
}

}  // namespace
}  // namespace rq::test
