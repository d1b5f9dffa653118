// The virtual-image reader over small image files made at test time: placement of root items,
// loop mapping, fill sources, and hostile descriptions refused without reading out of bounds.
#include "drives/vimage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>

#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "drives/drvlist.h"
#include "drives/reedsalomon.h"
#include "drives/vimfill.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "support/overlay_disks.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// Byte k of sector s of member image `tag`.
uint8_t Byte(int tag, int64_t s, int k) { return static_cast<uint8_t>(tag * 31 + s * 7 + k * 13); }

class Vim : public ::testing::Test {
 protected:
  void SetUp() override {
    Register_Image_Drive_Kind();
    Register_Scheduled_Drive_Kind();
  }
  void TearDown() override {
    Reset_Vim_Source_Drives();
    Unregister_Drive_Kind("TImgFileDrive");
    Unregister_Drive_Kind("TScheduledDrive");
  }
  // A member image of `sectors` sectors; answers its path.
  std::string Member(int tag, int64_t sectors) {
    const std::string p = dir / ("m" + std::to_string(tag) + ".img");
    std::ofstream f(p, std::ios::binary);
    for (int64_t s = 0; s < sectors; ++s)
      for (int k = 0; k < 512; ++k) f.put(static_cast<char>(Byte(tag, s, k)));
    return p;
  }
  std::unique_ptr<TScheduledDrive> Open(const std::string& xml) {
    return TScheduledDrive::Create_From_String("t.vim", "<virtualimage>" + xml + "</virtualimage>", nullptr);
  }
  static std::array<uint8_t, 512> Sector(TLowLevelDrive& d, int64_t s, bool expect_ok = true) {
    std::array<uint8_t, 512> b{};
    uint16_t err = 0;
    EXPECT_EQ(d.Read(s, 1, b.data(), err), expect_ok) << "sector " << s << " code " << err;
    return b;
  }
  static bool Is_Member_Sector(const std::array<uint8_t, 512>& b, int tag, int64_t s) {
    for (int k = 0; k < 512; ++k)
      if (b[k] != Byte(tag, s, k)) return false;
    return true;
  }
  test::ScratchDir dir;
};

TEST_F(Vim, RootItemsArePlacedAtTheirSectors) {
  const std::string a = Member(1, 300), b = Member(2, 50);
  auto d = Open("<sector>100</sector><drive>" + a + ":0-99</drive><drive>" + b + ":</drive>");
  ASSERT_TRUE(d->Loaded);
  EXPECT_EQ(d->Total_Sectors(), 250);
  EXPECT_EQ(Sector(*d, 5), (std::array<uint8_t, 512>{}));
  EXPECT_TRUE(Is_Member_Sector(Sector(*d, 100), 1, 0));
  EXPECT_TRUE(Is_Member_Sector(Sector(*d, 199), 1, 99));
  EXPECT_TRUE(Is_Member_Sector(Sector(*d, 230), 2, 30));
  std::vector<uint8_t> many(512 * 20);  // a request across both items and the gap
  uint16_t err;
  ASSERT_TRUE(d->Read(190, 20, many.data(), err));
  EXPECT_EQ(std::memcmp(many.data() + 9 * 512, Sector(*d, 199).data(), 512), 0);
  EXPECT_TRUE(Is_Member_Sector(Sector(*d, 200), 2, 0));
  EXPECT_FALSE(d->Write(0, 1, many.data(), err));
}

TEST_F(Vim, OverlappingNeighboursWarnAndTheFirstWins) {
  test::ScriptedUi ui;
  ui.Answer(mrOk);
  const std::string a = Member(1, 20), b = Member(2, 20);
  auto d = Open("<drive>" + a + ":0-9</drive><sector>5</sector><drive>" + b + ":</drive>");
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_NE(ui.Calls()[0].Text.find("Overlapping ranges: 0-9 and 5-24"), std::string::npos);
  EXPECT_TRUE(Is_Member_Sector(Sector(*d, 7), 1, 7));
  EXPECT_TRUE(Is_Member_Sector(Sector(*d, 10), 2, 5));
}

TEST_F(Vim, LoopsMapSectorsToMembers) {
  const std::string m1 = Member(1, 1000), m2 = Member(2, 900), m3 = Member(3, 1000);
  struct Case {
    std::string loop;
    int64_t total, sector;
    int member;  // 0: XOR of members 1 and 2
    int64_t member_sector;
  };
  const std::string drives = "<drive>" + m1 + ":</drive><drive>" + m2 + ":</drive><drive>" + m3 + ":</drive>";
  const Case cases[] = {
      {"<loop>" + drives + "<cycle blocksize='128'><stripe>1,2,3</stripe></cycle></loop>", 8 * 384, 300, 3, 44},
      {"<loop>" + drives + "<cycle blocksize='16'><stripe>2,3</stripe><stripe>3,1</stripe><stripe>1,2</stripe></cycle></loop>",
       19 * 96, 40, 3, 24},
      {"<loop range='96-'>" + drives + "<cycle blocksize='16'><stripe>2,3</stripe><stripe>3,1</stripe><stripe>1,2</stripe></cycle></loop>",
       19 * 96 - 96, 0, 2, 48},
      {"<loop>" + drives + "<cycle blocksize='8'><stripe repeat='2'>1x2</stripe></cycle></loop>", 912, 9, 0, 9},
      {"<loop>" + drives + "<cycle blocksize='8'><stripe>2(1)</stripe></cycle></loop>", 904, 3, 2, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    auto d = Open(c.loop);
    ASSERT_EQ(d->Total_Sectors(), c.total);
    const auto got = Sector(*d, c.sector);
    if (c.member) {
      EXPECT_TRUE(Is_Member_Sector(got, c.member, c.member_sector));
    } else {
      for (int k = 0; k < 512; ++k)
        ASSERT_EQ(got[k], Byte(1, c.member_sector, k) ^ Byte(2, c.member_sector, k)) << k;
    }
    Reset_Vim_Source_Drives();
  }
}

TEST_F(Vim, ReedSolomonTermRebuildsTheWantedMember) {
  const std::string m1 = Member(1, 4), m2 = Member(2, 4);
  auto d = Open("<loop><drive>" + m1 + ":</drive><drive>" + m2 + ":</drive><cycle><stripe>1R2R?R!</stripe></cycle></loop>");
  const auto got = Sector(*d, 2);
  for (int k = 0; k < 512; ++k) ASSERT_EQ(got[k], Build_RS({Byte(1, 2, k), Byte(2, 2, k)})) << k;
  auto bad = Open("<loop><drive>" + m1 + ":</drive><cycle><stripe>1R2RAR!</stripe></cycle></loop>");
  std::array<uint8_t, 512> b{};
  uint16_t err = 0;
  EXPECT_FALSE(bad->Read(0, 1, b.data(), err));
  EXPECT_EQ(err, 0xFFFF);
}

TEST_F(Vim, FillSources) {
  auto d = Open("<drive>NULL(255):0-9</drive><drive>NULL(RANDOM0):0-1</drive><drive>BYTES(eb52 90):</drive>"
                "<sector>1000</sector><drive>NULL(test5):0-0</drive>");
  EXPECT_EQ(d->Total_Sectors(), 1001);
  EXPECT_EQ(Sector(*d, 9)[511], 0xFF);
  EXPECT_EQ(Sector(*d, 11), (std::array<uint8_t, 512>{}));
  const auto bytes = Sector(*d, 12);
  EXPECT_EQ(bytes[0], 0xEB);
  EXPECT_EQ(bytes[2], 0x90);
  EXPECT_EQ(bytes[3], 0);
  const auto t = Sector(*d, 1000);
  EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.begin() + 8), (std::vector<uint8_t>{0xE8, 3, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::string(t.begin() + 8, t.begin() + 12), "TEST");
  EXPECT_EQ(std::string(t.begin() + 32, t.begin() + 48), "00000000000003E8");
  EXPECT_EQ(std::string(t.begin() + 60, t.begin() + 64), "1000");
  for (int k = 64; k < 512; ++k) ASSERT_LT(t[k], 6);
}

// A RANDSEED item gives the same bytes on its first read in every run, then continues the
// sequence; a numbered test pattern resets the seed once per item.
TEST_F(Vim, RandomSeedsAreResetOncePerItem) {
  std::array<std::array<uint8_t, 512>, 2> first{};
  for (auto& run : first) {
    Rand_Seed() = 12345;
    auto d = Open("<drive>NULL(RANDSEED7):0-0</drive>");
    run = Sector(*d, 0);
    d->Clear_Cache();
    const auto again = Sector(*d, 0);
    EXPECT_NE(again, run);
    for (uint8_t b : again) ASSERT_LE(b, 7);
  }
  EXPECT_EQ(first[0], first[1]);
  std::string tag = "T3";
  bool seed_set = false;
  std::array<uint8_t, 1024> a{}, b{};
  Fill_Null(tag, seed_set, 0, 2, a.data());
  EXPECT_TRUE(seed_set);
  Rand_Seed() = 0;
  std::string tag2 = "T3";
  bool seed2 = false;
  Fill_Null(tag2, seed2, 0, 2, b.data());
  EXPECT_EQ(a, b);
}

TEST_F(Vim, BytesTagsDecodeInPairs) {
  const struct {
    const char* tag;
    std::vector<uint8_t> bytes;
  } cases[] = {{"12 3 456", {0x12, 0x03, 0x45, 0x06}}, {"ABC", {0xAB, 0x0C}}, {"eb52 90", {0xEB, 0x52, 0x90}},
               {" ,", {}}, {"1", {0x01}}};
  for (const auto& c : cases) EXPECT_EQ(Decode_Bytes_Tag(c.tag), c.bytes) << c.tag;
}

// A large BYTES tag is decoded when the image opens, not again for every sector read.
TEST_F(Vim, BytesTagIsDecodedOnceForAllReads) {
  std::string tag;
  for (int i = 0; i < 4096; ++i) tag += Format("%2.2x", i & 0xFF);
  auto d = Open("<drive>BYTES(" + tag + "):</drive>");
  ASSERT_EQ(d->Total_Sectors(), 8);
  const int64_t before = Bytes_Tag_Decodes();
  for (int64_t s = 0; s < 8; ++s) {
    const auto b = Sector(*d, s);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[511], 0xFF);
  }
  std::vector<uint8_t> all(8 * 512);
  uint16_t err;
  ASSERT_TRUE(d->Read(0, 8, all.data(), err));
  EXPECT_EQ(all[512 * 7 + 1], 1);
  EXPECT_EQ(Bytes_Tag_Decodes(), before);
}

TEST_F(Vim, BootRecords) {
  std::array<uint8_t, 512> s{};
  Build_Boot_Record("CODE,BOOTABLE=1,FS=NTFS,START=2048,COUNT=204800", s.data());
  const uint8_t want[16] = {0x80, 32, 33, 0, 0x07, 235, 19, 12, 0x00, 0x08, 0, 0, 0x00, 0x20, 0x03, 0};
  EXPECT_EQ(std::memcmp(s.data() + 446, want, 16), 0);
  EXPECT_EQ(std::memcmp(s.data(), Boot_Loader_Code(), 446), 0);
  EXPECT_NE(std::string(s.begin(), s.begin() + 446).find("Missing operating system"), std::string::npos);
  EXPECT_EQ(s[510], 0x55);
  EXPECT_EQ(s[511], 0xAA);
  EXPECT_EQ(s[462], 0);  // entry 2 untouched
  std::array<uint8_t, 512> g{};
  Build_Boot_Record("fs=gpt,code", g.data());
  const uint8_t gpt[16] = {0, 0, 2, 0, 0xEE, 254, 0xFF, 0xFF, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(g.data() + 446, gpt, 16), 0);
  EXPECT_EQ(g[0], 0);  // "code" not in first place is ignored
  for (const char* bad : {"NO=5,FS=NTFS", "FS=300"}) {
    std::array<uint8_t, 512> z{};
    EXPECT_THROW(Build_Boot_Record(bad, z.data()), ENotifyException) << bad;
  }
}

TEST_F(Vim, BootKeyErrorFailsTheReadThroughTheErrorHandler) {
  test::ScriptedUi ui;
  ui.Answer(mrIgnore);
  auto d = Open("<drive>BOOT(no=5,fs=ntfs):</drive>");
  Sector(*d, 0, /*expect_ok=*/false);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Kind, "error");
}

// Descriptions a hostile or broken file may hold: each is refused or limited, never read beyond.
TEST_F(Vim, HostileDescriptionsAreRefusedCleanly) {
  const std::string m = Member(1, 64);
  const std::string drv = "<drive>" + m + ":</drive>";
  const struct {
    std::string xml;
    int answers;        // questions the open asks (answered Ignore / OK)
    int64_t sectors;    // the drive's size afterwards
  } cases[] = {
      {"<loop>" + drv + "<cycle blocksize='0'><stripe>1</stripe></cycle></loop>", 1, 0},
      {"<loop repeat='4'>" + drv + "<cycle blocksize='0'><stripe>1</stripe></cycle></loop>", 1, 0},
      {"<loop>" + drv + "<cycle blocksize='-8'><stripe>1</stripe></cycle></loop>", 0, 64},  // not a number: 1
      {"<loop>" + drv + "</loop>", 1, 0},
      {"<loop>" + drv + "<cycle><stripe repeat='999999999999'>1</stripe></cycle></loop>", 1, 0},
      {"<loop repeat='999999999999999999'>" + drv + "<cycle blocksize='2000000000'><stripe>1</stripe></cycle></loop>", 1, 0},
      {"<sector>9223372036854775000</sector>" + drv, 1, 0},
      {"<sector>x</sector>", 1, 0},
      {"<drive>NULL:</drive>", 1, 0},
      {"<drive>BYTES( ):</drive>", 1, 0},
      {"<drive>" + m + ":9-3</drive>", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    test::ScriptedUi ui;
    for (int i = 0; i < c.answers; ++i) ui.Answer(mrIgnore);
    auto d = Open(c.xml);
    EXPECT_EQ(d->Total_Sectors(), c.sectors);
  }
  test::ScriptedUi ui;
  auto other = TScheduledDrive::Create_From_String("x.vim:", "<other/>", nullptr);
  EXPECT_EQ(other->FileName, "x.vim");
  EXPECT_EQ(other->Total_Sectors(), 0);
}

// Ranges a hostile file may give. Each is refused with its message (the open fails, or the item
// is left out with its warning) or, past a member's end, reads as zeros: no count, end or member
// sector is ever computed beyond int64_t.
TEST_F(Vim, HostileRangesAreRefusedCleanly) {
  const std::string m = Member(1, 64);
  const std::string max = "9223372036854775807";  // the largest sector number
  auto loop = [&](const std::string& attrs, const std::string& member) {
    return "<loop " + attrs + "><drive>" + member + "</drive><cycle><stripe>1</stripe></cycle></loop>";
  };
  const struct {
    std::string xml;
    std::string says;  // the first question's text holds this
    int64_t sectors;   // the drive's size afterwards
  } cases[] = {
      // huge end: 2^63 sectors cannot be counted
      {loop("", m + ":0-" + max), "the range of '" + m + ":0-" + max + "' holds more sectors", 0},
      {"<drive>" + m + ":0-" + max + "</drive>", "holds more sectors than the largest sector number", 0},
      {"<drive>NULL(7):0-" + max + "</drive>", "holds more sectors than the largest sector number", 0},
      {loop("range='0-" + max + "' repeat='4'", m + ":"), "the range of '0-" + max + "' holds more sectors", 0},
      // digits beyond int64_t: refused, not read as 0 or another number
      {"<drive>" + m + ":0-99999999999999999999</drive>", "names a sector beyond the largest sector", 0},
      // end below start: the item is left out with its warning
      {"<drive>" + m + ":" + max + "-5</drive>", "No sectors to read. Omitting drive", 0},
      {loop("range='40-3'", m + ":"), "No sectors to read. Omitting loop", 0},
      // start + length past the largest sector number
      {"<sector>999999999999999999</sector><drive>NULL(7):0-9223372036854775000</drive>",
       "sector numbers beyond the largest sector", 0},
      {"<sector>999999999999999999</sector>" + loop("range='0-9223372036854775000' repeat='4'", m + ":"),
       "sector numbers beyond the largest sector", 0},
      // negative: no sign is read, "-b" names the last sector
      {"<drive>" + m + ":-9223372036854775808</drive>", "names a sector beyond the largest sector", 0},
      {"<drive>" + m + ":0x10-+20</drive>", "", 1},  // not decimal numbers: both count as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    test::ScriptedUi ui;
    if (!c.says.empty()) ui.Answer(mrIgnore);
    auto d = Open(c.xml);
    EXPECT_EQ(d->Total_Sectors(), c.sectors);
    if (c.says.empty()) continue;
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_NE(ui.Calls()[0].Text.find(c.says), std::string::npos) << ui.Calls()[0].Text;
  }
}

// Sectors far past a member, a fill's bytes or a loop's cycles read as zeros: the source sector
// of each is never computed beyond int64_t.
TEST_F(Vim, RangesBeyondTheMemberReadAsZeros) {
  const std::string m = Member(1, 64);
  const std::array<uint8_t, 512> zeros{};
  {
    test::ScriptedUi ui;
    auto d = Open("<drive>" + m + ":9223372036854775800-9223372036854775807</drive>");
    EXPECT_EQ(d->Total_Sectors(), 8);
    EXPECT_EQ(Sector(*d, 7), zeros);
  }
  {
    test::ScriptedUi ui;  // sector 2^54 of the bytes: its byte offset would pass int64_t
    auto d = Open("<drive>BYTES(01 02):0-1</drive><drive>BYTES(01 02):18014398509481984-18014398509481990</drive>");
    EXPECT_EQ(d->Total_Sectors(), 9);
    EXPECT_EQ(Sector(*d, 0)[1], 2);
    EXPECT_EQ(Sector(*d, 2), zeros);
  }
  {
    // One block a cycle over sixteen stripe lines: the member block row (16 x cycle) passes
    // int64_t long before the loop's sectors end.
    test::ScriptedUi ui;
    ui.Answer(mrOk);
    auto d = Open("<loop repeat='999999999999999999'><drive>" + m +
                  ":</drive><cycle><stripe>1</stripe><stripe repeat='15'> </stripe></cycle></loop>");
    EXPECT_EQ(d->Total_Sectors(), 999999999999999999);
    EXPECT_TRUE(Is_Member_Sector(Sector(*d, 0), 1, 0));
    EXPECT_TRUE(Is_Member_Sector(Sector(*d, 1), 1, 16));
    EXPECT_EQ(Sector(*d, 999999999999999998), zeros);
  }
}

// A small file whose stripe lines repeat is refused before its expansion is stored: by the text
// the repeats would take, by the fields they hold, and across the loops of one image.
TEST_F(Vim, StripeExpansionIsBoundedBeforeItIsStored) {
  const std::string m = Member(1, 16);
  std::string wide = "1";
  for (int i = 1; i < 256; ++i) wide += ",1";  // 256 fields in 511 bytes
  const std::string padded = "1" + std::string(299, ' ');
  auto loop = [&](const std::string& line, int64_t repeat) {
    return "<loop><drive>" + m + ":</drive><cycle><stripe repeat='" + std::to_string(repeat) + "'>" + line +
           "</stripe></cycle></loop>";
  };
  const struct {
    std::string xml;
    bool refused;
  } cases[] = {
      {loop(padded, 65536), true},                      // 19.7 MB of text
      {loop(wide, 5000), true},                         // 1.28 million fields
      {loop(wide, 2400) + loop(wide, 2400), true},      // each fits, together they do not
      {loop(wide, 4000), false},                        // a million fields is still accepted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml.substr(0, 80));
    test::ScriptedUi ui;
    if (c.refused) ui.Answer(mrIgnore);
    auto d = Open(c.xml);
    EXPECT_EQ(d->Loaded, !c.refused);
    if (c.refused) {
      ASSERT_EQ(ui.Calls().size(), 1u);
      EXPECT_NE(ui.Calls()[0].Text.find("stripe lines expand beyond"), std::string::npos) << ui.Calls()[0].Text;
    }
  }
}

// A tiny description that claims more sectors than any disk holds asks before it opens.
TEST_F(Vim, ImplausibleSizeWarnsAndTheUserMayPass) {
  const std::string xml = "<drive>NULL:0-999999999999999999</drive>";
  {
    test::ScriptedUi ui;
    ui.Answer(mrCancel);
    EXPECT_THROW(Open(xml), EAbort);
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_NE(ui.Calls()[0].Text.find("claims 1,000,000,000,000,000,000 sectors"), std::string::npos)
        << ui.Calls()[0].Text;
  }
  {
    test::ScriptedUi ui;
    ui.Answer(mrOk);
    auto d = Open(xml);
    EXPECT_EQ(d->Total_Sectors(), 1000000000000000000);
    EXPECT_EQ(Sector(*d, 999999999999999999), (std::array<uint8_t, 512>{}));
  }
  test::ScriptedUi ui;  // strict: a petabyte asks nothing
  EXPECT_EQ(Open("<drive>NULL:0-2199023255551</drive>")->Total_Sectors(), int64_t{1} << 41);
}

// The schedule's items by index: read, replaced (the list owns the new one), refused outside.
TEST_F(Vim, ScheduleItemsByIndex) {
  const std::string a = Member(1, 20);
  auto d = Open("<drive>" + a + ":0-9</drive><drive>NULL(7):0-4</drive>");
  TScheduleList& list = *d->Schedule;
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.GetSchedule(0)->LLDrive, list.Find_Item(3)->LLDrive);
  EXPECT_EQ(list.GetSchedule(1)->NullTag, "7");
  auto other = std::make_unique<TScheduleItem>(10, 14, 5, 9, list.GetSchedule(0)->LLDrive);
  list.PutSchedule(1, std::move(other));
  EXPECT_TRUE(Is_Member_Sector(Sector(*d, 12), 1, 7));
  EXPECT_THROW(list.GetSchedule(2), EListError);
  EXPECT_THROW(list.PutSchedule(2, nullptr), EListError);
}

// A file drive of the program-wide list is used as it is; a file a virtual image opens itself is
// its own: two open images naming one file share one drive, which is not added to the list.
TEST_F(Vim, SourceDrivesAreSharedBetweenOpenImages) {
  const std::string a = Member(1, 20), b = Member(2, 20);
  const TLowLevelDriveClass img = Drive_Class_Named("TImgFileDrive");
  ASSERT_NE(img, nullptr);
  TLowLevelDrive* known = Global_Drive_List().Add(Create_Drive("TImgFileDrive", TDriveId{a}, nullptr));
  auto d = Open("<drive>" + a + ":</drive><drive>" + b + ":</drive>");
  auto e = Open("<loop><drive>" + b + ":</drive><cycle><stripe>1</stripe></cycle></loop>");
  EXPECT_EQ(d->Schedule->GetSchedule(0)->LLDrive, known);
  EXPECT_EQ(Global_Drive_List().Get_Drive(TDriveId{b}, img), nullptr);
  TLowLevelDrive* shared = d->Schedule->GetSchedule(1)->LLDrive;
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(e->Schedule->GetSchedule(0)->SchLoop->Drives[0].LLDrive, shared);
  d.reset();
  EXPECT_TRUE(Is_Member_Sector(Sector(*e, 5), 2, 5)) << "the other image still reads the shared file";
}

TEST_F(Vim, BadMemberNumbersFailTheRead) {
  const std::string m = Member(1, 16);
  for (const char* stripe : {"4", "0", "1,,1", "99999999999999999999"}) {
    SCOPED_TRACE(stripe);
    test::ScriptedUi ui;
    ui.Answer(mrIgnore);
    auto d = Open("<loop><drive>" + m + ":</drive><drive>" + m + ":</drive><drive>" + m +
                  ":</drive><cycle><stripe>" + stripe + "</stripe></cycle></loop>");
    ASSERT_GT(d->Total_Sectors(), 1);
    Sector(*d, 1, false);
  }
}

TEST_F(Vim, UnknownDrivesAndSelfReferenceAbandonTheOpen) {
  {
    test::ScriptedUi ui;
    ui.Answer(mrCancel);
    EXPECT_THROW(Open("<drive>DISK0:</drive>"), EAbort);
    EXPECT_NE(ui.Calls().at(0).Text.find("Drive 'DISK0:' is unknown."), std::string::npos);
  }
  const std::string self = dir / "self.vim";
  std::ofstream(self) << "<virtualimage><drive>" << self << ":</drive></virtualimage>";
  test::ScriptedUi ui;
  ui.Answer(mrIgnore);  // the inner open refuses the loop and is ignored
  ui.Answer(mrOk);      // then the outer open finds no sectors to read (VQ#984)
  TScheduledDrive d(self, nullptr);
  EXPECT_EQ(d.Total_Sectors(), 0);
}

TEST_F(Vim, TheFirstBootRangeElementBelowTheRootSetsTheRanges) {
  const std::string a = Member(1, 10);
  auto d = Open("<drive>" + a + ":</drive><group><searchbootranges>0-63; \"100-200\"</searchbootranges></group>"
                "<searchbootranges>5-6</searchbootranges>");
  ASSERT_NE(d->Sector_Search().Get_BootSearchRanges(), nullptr);
  EXPECT_EQ(*d->Sector_Search().Get_BootSearchRanges(), (std::vector<std::string>{"0-63", "\"100-200\""}));
  EXPECT_EQ(Open("<drive>" + a + ":</drive>")->Sector_Search().Get_BootSearchRanges(), nullptr);
}

// Virtual images whose member is a disk: two device-mapper overlays of one size, as a technician
// makes over members to work on copies, each a fake disk of bytes of its own.
class VimDisks : public ::testing::Test {
 protected:
  void SetUp() override {
    Register_Bios_Drive_Kind();
    Register_Scheduled_Drive_Kind();
  }
  void TearDown() override {
    Reset_Vim_Source_Drives();
    Unregister_Drive_Kind("TBiosDrive");
    Unregister_Drive_Kind("TScheduledDrive");
  }
  // A start of the machine at which dm-n, disk HD(128+n):, is overlay Names[n] over its fake
  // disk (overlay "a" over the disk of 0xA1 bytes, "b" over that of 0xB2).
  void Start(const std::string& Names) { overlays.Start(Names); }
  // The image of one member, HD128:, remembered as the disk of Identity.
  static std::unique_ptr<TScheduledDrive> Open(const std::string& Identity) {
    return TScheduledDrive::Create_From_String(
        "m.vim", "<virtualimage><loop><drive disk='" + Identity +
                     "'>HD128:</drive><cycle blocksize='8'><stripe>1</stripe></cycle></loop></virtualimage>",
        nullptr);
  }
  static uint8_t First_Byte(TLowLevelDrive& d) { return test::First_Byte(d, 5); }
  test::OverlayDisks overlays{{0xA1, 0xB2}};
};

// Written with overlay a as HD128:, opened at a start that numbers the overlays the other way
// round: the image says so and offers overlay a under its new number, or opens nothing.
TEST_F(VimDisks, AMemberOverlayIsTheOneTheImageWasWrittenWithAfterTheNumbersSwapped) {
  Start("ab");
  const std::string written = Bios_Disk_Identity(128);
  Start("ba");
  test::ScriptedUi ui;
  ui.Answer(mrYes).Answer(mrNo);
  auto d = Open(written);
  ASSERT_EQ(ui.Calls().size(), 1u);
  const std::string& text = ui.Calls()[0].Text;
  EXPECT_NE(text.find("The virtual image 'm.vim' names HD128:"), std::string::npos) << text;
  EXPECT_NE(text.find("overlay-a"), std::string::npos) << text;
  EXPECT_NE(text.find("Read HD129: in its place?"), std::string::npos) << text;
  ASSERT_EQ(d->Total_Sectors(), 64);
  EXPECT_EQ(First_Byte(*d), 0xA1);
  d.reset();
  Reset_Vim_Source_Drives();
  // No: the image does not open, and says which of its disks was not read, and why.
  auto declined = Open(written);
  EXPECT_FALSE(declined->Loaded);
  EXPECT_EQ(declined->NotOpened, "you chose not to read its disk HD128:");
}

// An image written before overlays were known by their names remembers its member by size
// alone: with both overlays of that size attached it names them and reads neither unasked.
TEST_F(VimDisks, AMemberRememberedByItsSizeAloneIsReadOnlyWhenTheUserSaysSo) {
  Start("ba");
  test::ScriptedUi ui;
  ui.Answer(mrNo).Answer(mrYes);
  EXPECT_FALSE(Open("disk|||32768")->Loaded);
  auto d = Open("disk|||32768");
  ASSERT_EQ(ui.Calls().size(), 2u);
  const test::UiCall& asked = ui.Calls()[0];
  EXPECT_NE(asked.Text.find("HD128: (/dev/dm-0 device-mapper 'overlay-b' over the disk 'ORIGIN' serial 'S-B'"),
            std::string::npos)
      << asked.Text;
  EXPECT_NE(asked.Text.find("HD129: (/dev/dm-1 device-mapper 'overlay-a' over the disk 'ORIGIN' serial 'S-A'"),
            std::string::npos)
      << asked.Text;
  EXPECT_EQ(asked.Default, mbNo);
  EXPECT_EQ(First_Byte(*d), 0xB2);
}

// Written with overlay a over its disk, opened after the overlays were made again under their old
// names over origins that came up the other way round: the disk written with lies beneath no
// overlay, and an image written before what lies beneath was read tells no origin. Neither
// opens, each says why (and the image keeps why), and the swapped disks are not read.
TEST_F(VimDisks, AMemberOverlayMadeAgainOverAnotherDiskIsNotRead) {
  Start("ab");
  for (const std::string& written : {Bios_Disk_Identity(128), std::string("dm|overlay-a|CRYPT-overlay-a|32768")}) {
    overlays.Start("ab", "ba");
    test::ScriptedUi ui;
    ui.Answer(mrOk);
    const auto d = Open(written);
    EXPECT_FALSE(d->Loaded) << written;
    EXPECT_NE(d->NotOpened.find("its disk HD128:, the device-mapper device 'overlay-a'"), std::string::npos)
        << d->NotOpened;
    ASSERT_EQ(ui.Calls().size(), 1u);
    const std::string& text = ui.Calls()[0].Text;
    EXPECT_NE(text.find("The virtual image 'm.vim' names HD128:, chosen as the device-mapper device 'overlay-a'"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("nothing is read in its place"), std::string::npos) << text;
    EXPECT_EQ(overlays.Disk(0).Opens + overlays.Disk(1).Opens, 0);
    Reset_Vim_Source_Drives();
  }
}

}  // namespace
}  // namespace rq
