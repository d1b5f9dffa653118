// Drive descriptors and the drive list over plain files mapped as disks and volumes.
#include "drives/drvlist.h"

#include <gtest/gtest.h>

#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "drives/volumeio.h"
#include "foundation/errdef.h"
#include "support/disk_files.h"
#include "support/fake_device.h"
#include "support/fake_sysfs.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq::test {

namespace {

// A memory drive that counts the list's Update calls.
class CountingDrive : public MemDrive {
 public:
  using MemDrive::MemDrive;
  // Each call adds one to a counter shared by every CountingDrive, because the field is static. A
  // test must zero it before counting, as the Update test does after building its list.
  void Update() override { ++Updates; }
  static inline int Updates = 0;
};

// A drive kind whose constructor fails.
class BrokenDrive : public MemDrive {
 public:
  // The MemDrive base is fully built first, and then the constructor always throws EInOutError
  // carrying "device gone". No BrokenDrive can ever exist, so Make_Drive has to take its
  // error-handler path.
  BrokenDrive(const TDriveId& id, LogMsgProc log) : MemDrive(id, std::move(log)) { throw EInOutError("device gone", 21); }
};

}  // namespace

// In these cases HD128 to HD255 and FD0 to FD1 are accepted in any letter case, with spaces around
// them ignored. A leading zero, a missing colon, a number out of range, a non-digit, or an empty
// number or text makes the descriptor non-physical.
TEST(DriveDesc, PhysicalDescriptors) {
  const struct { const char* text; bool physical; } cases[] = {
      {"HD128:", true}, {"hd255:", true}, {" HD200: ", true}, {"FD0:", true}, {"fd1:", true},
      {"HD127:", false}, {"HD256:", false}, {"HD0128:", false}, {"HD128", false}, {"FD2:", false},
      {"DISK0:", false}, {"HD1a8:", false}, {"HD300:", false}, {":", false}, {"", false}, {"HD:", false}};
  for (const auto& c : cases) EXPECT_EQ(Is_Physical_LLDriveDesc(c.text), c.physical) << c.text;
}

TEST(DriveDesc, KindsAndSplits) {
  // The expected kind numbers are the function's own codes, fixed by this table. For example "Z:x"
  // counts like "C:" (2), "c" alone like an .img path (3), ".vim" matches in any case even with a
  // trailing colon (4), and blank text gives 0.
  const struct { const char* text; int kind; } kinds[] = {
      {"C:", 2}, {"c", 3}, {"C:\\x.img", 3}, {"D:\\a.VIM", 4}, {"/tmp/a.vim:", 4}, {"HDimage.img", 1},
      {"DISK3", 1}, {"REMOTE_1", 5}, {"", 0}, {"   ", 0}, {"/tmp/x.img", 3}, {"Z:x", 2}};
  for (const auto& c : kinds) EXPECT_EQ(LLDriveDesc_Kind(c.text), c.kind) << c.text;

  // Only the last colon after the drive part splits, and the colon of a drive letter such as "C:"
  // does not. A trailing colon is dropped, and the rest loses its outer spaces but keeps inner
  // ones ("5 - 9").
  const struct { const char* text; const char* drive; const char* rest; } splits[] = {
      {"C:\\x.img", "C:\\x.img", ""}, {"C:\\x.img:100-200", "C:\\x.img", "100-200"}, {"HD128:", "HD128", ""},
      {"/tmp/x.img: 5 - 9 ", "/tmp/x.img", "5 - 9"}, {"/tmp/x.img", "/tmp/x.img", ""}, {"", "", ""}};
  for (const auto& c : splits) {
    // Both outputs start as "junk" so the test shows Split_Drive_Desc always overwrites them, even
    // for empty input.
    std::string drive = "junk", rest = "junk";
    Split_Drive_Desc(c.text, drive, rest);
    EXPECT_EQ(drive, c.drive) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
  // The names NULL, BYTES and BOOT match in any case, with or without a closed argument list. Any
  // character after the name or after the closing parenthesis, or an unclosed parenthesis, rejects
  // the text.
  for (const char* fill : {"NULL", "null(3)", "BYTES(1,2)", "boot(x)"}) EXPECT_TRUE(Is_Fill_Source_Desc(fill)) << fill;
  for (const char* other : {"NULLX", "BYTES(", "BOOT()x", "x.img"}) EXPECT_FALSE(Is_Fill_Source_Desc(other)) << other;
}

// Two disks (HD128 of 200 sectors, HD129 of 300) and volume C: as plain files.
class DriveList : public ::testing::Test {
 protected:
  // SetUp registers the three drive kinds before any list is built, writes the three disk files,
  // and installs the device map. HD128 has 200 sectors and HD129 has 300, because PHYSICALDRIVE0
  // and PHYSICALDRIVE1 point at d0.bin and d1.bin.
  void SetUp() override {
    Register_Bios_Drive_Kind();
    Register_Image_Drive_Kind();
    Register_Logical_Disk_Kind();
    Make_Disk_File(dir_ / "d0.bin", 200);
    Make_Disk_File(dir_ / "d1.bin", 300);
    Make_Disk_File(dir_ / "c.bin", 50);
    Map("");
  }
  // Both test-only kinds are unregistered and the program-wide list and globals are reset, so
  // registrations and write modes from one test never reach the next.
  void TearDown() override {
    Unregister_Drive_Kind("TCountingDrive");
    Unregister_Drive_Kind("TBrokenDrive");
    Free_Global_Drive_List();
    Reset_Drive_Globals();
  }
  // The map is one string of name=path pairs separated by ';'. The extra text is appended as it
  // is, so it must begin with its own ';'. Assigning map_ replaces the previous guard.
  void Map(const std::string& extra) {
    map_ = std::make_unique<DeviceMapGuard>("PHYSICALDRIVE0=" + dir_ / "d0.bin" + ";PHYSICALDRIVE1=" + dir_ / "d1.bin" +
                                            ";C:=" + dir_ / "c.bin" + extra);
  }
  ScratchDir dir_;
  FakeSysfs sys_;
  std::unique_ptr<DeviceMapGuard> map_;
};

TEST_F(DriveList, DescriptorsFindAndCreateDrives) {
  TDriveList list;
  // Add_Default only records the numbers, and no drive is created until a descriptor asks for one.
  list.Add_Default({int64_t{128}, int64_t{129}, int64_t{130}}, Class_Of<TBiosDrive>(), false);
  list.Add_Default({int64_t{3}, int64_t{4}}, Class_Of<TLogicalDisk>(), false);
  EXPECT_EQ(list.Count(), 0) << "defaults load on demand";
  // DISK1 is resolved against the loaded defaults to BIOS number 129, the second physical disk.
  ASSERT_NE(list.Get_Drive("DISK1"), nullptr);
  EXPECT_EQ(list.Get_Drive("DISK1")->No, 129);
  EXPECT_EQ(list.Get_Drive("hd128:")->No, 128);
  // HD130 has no mapped device, so it fails to open and is not kept. That is why only two drives
  // are counted afterwards.
  EXPECT_EQ(list.Get_Drive("HD130:"), nullptr) << "no third disk";
  EXPECT_EQ(list.Count(), 2) << "drives that do not open are dropped";
  // A bare lower-case letter finds the volume through the letter defaults. Number 3 is C: here,
  // and D: (number 4) has no mapped file.
  TLowLevelDrive* c = list.Get_Drive("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Info_Drive_Letter(), "C:");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Info_Drives(), "HD128:,HD129:,C:");
  EXPECT_EQ(list.DriveLetter_To_LLDrive("c:"), c);
  EXPECT_EQ(list.DriveLetter_To_LLDrive("D:"), nullptr);
  EXPECT_TRUE(list.Has_at_least_one_Physical_Drive());
  EXPECT_FALSE(list.Has_Type(Class_Of<TImgFileDrive>()));
  // Malformed and non-ASCII descriptors must not throw; their results are not checked.
  for (const char* odd : {"", ":", "NULL(1)", "x.vim", "HDxyz", "DISKab", "REMOTE_1:", "\x01\xff:"})
    EXPECT_NO_THROW(list.Get_Drive(std::string(odd))) << odd;
}

TEST_F(DriveList, FileMasksAddEveryMatchingFile) {
  Make_Disk_File(dir_ / "m1.img", 10);
  Make_Disk_File(dir_ / "m2.img", 20);
  Make_Disk_File(dir_ / "m3.IMG", 30);
  std::filesystem::create_directory(dir_ / "sub.img");
  const auto ids = Files_To_IDs(dir_ / "*.img");
  // m3.IMG is left out because the mask is case-sensitive, and sub.img because it is a directory.
  // The two that remain come back with m1 first.
  ASSERT_EQ(ids.size(), 2u) << "case-sensitive mask; folders are no files";
  EXPECT_EQ(std::get<std::string>(ids[0]), dir_ / "m1.img");

  TDriveList list;
  // A mask creates a drive for every matching file but answers no single drive. Both files are
  // still added.
  EXPECT_EQ(list.Get_Drive(dir_ / "m*.img"), nullptr) << "a mask answers no drive";
  EXPECT_EQ(list.Count(), 2);
  // The trailing colon is accepted. The drive made for m2.img by the mask is found again, so the
  // count stays at 2.
  TLowLevelDrive* m2 = list.Get_Drive(dir_ / "m2.img:");
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(m2->Total_Sectors(), 20);
  EXPECT_EQ(list.Count(), 2) << "found again, not created twice";

  const auto cwd = std::filesystem::current_path();
  // The working directory is restored before any assertion, so a failing check cannot leave it
  // changed for later tests.
  std::filesystem::current_path(dir_.Path());
  const auto relative = Files_To_IDs("m?.img");
  std::filesystem::current_path(cwd);
  ASSERT_EQ(relative.size(), 2u);
  // A relative mask is expanded against the current directory into full paths.
  EXPECT_EQ(std::get<std::string>(relative[1]), dir_ / "m2.img") << "expanded to a full path";
}

TEST_F(DriveList, UpdateCreatesOnlyMissingDrivesAndUpdatesAll) {
  Register_Drive_Class<CountingDrive>("TCountingDrive");
  const auto cls = Class_Of<CountingDrive>();
  // Unlike Add_Default, constructing the list with ids and a class creates the drives at once and
  // marks that default as loaded.
  TDriveList list({int64_t{10}}, cls);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_TRUE(list.Defaults[0].Loaded);
  CountingDrive::Updates = 0;
  // A MemDrive's number is 0 whatever its size, so id 0 is present and id 10 is not.
  list.Update({int64_t{0}}, cls);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(CountingDrive::Updates, 1);
  // The duplicate id creates nothing, and each existing drive is updated once per Update call, not
  // once per id: the counter rises from 1 to 2.
  list.Update({int64_t{0}, int64_t{0}}, cls);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(CountingDrive::Updates, 2);
}

TEST_F(DriveList, ConstructorFailuresGoToTheErrorHandler) {
  Register_Drive_Class<BrokenDrive>("TBrokenDrive");
  TDriveList list;
  {
    ScriptedUi ui;
    ui.Answer(mrIgnore);
    // With mrIgnore the constructor's exception is swallowed and nullptr returned, after exactly
    // one question whose text carries the exception message.
    EXPECT_EQ(list.Make_Drive(int64_t{5}, Class_Of<BrokenDrive>()), nullptr);
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_NE(ui.Calls()[0].Text.find("device gone"), std::string::npos);
  }
  {
    ScriptedUi ui;
    ui.Answer(mrCancel);
    // With mrCancel the same failure is rethrown to the caller as the original EInOutError.
    EXPECT_THROW(list.Make_Drive(int64_t{5}, Class_Of<BrokenDrive>()), EInOutError);
  }
  {
    ScriptedUi ui;
    ui.Answer(mrIgnore);
    // CountingDrive is not registered in this test, because the fixture's TearDown removed it, so
    // no kind matches and nullptr is returned.
    EXPECT_EQ(list.Make_Drive(int64_t{5}, Class_Of<CountingDrive>()), nullptr) << "a class of no registered kind";
  }
}

TEST_F(DriveList, SectorRangesOfDescriptors) {
  Make_Disk_File(dir_ / "r.img", 40);
  TDriveList list;
  list.Add_Default({int64_t{128}}, Class_Of<TBiosDrive>(), false);
  const std::string img = dir_ / "r.img";
  // A single number with no dash keeps the whole drive (0..199), and a missing bound falls back to
  // the drive's end. An end that does not parse gives 0, and a number too large to parse gives the
  // full range. An unknown drive or an empty descriptor fails with 0 and -1.
  const struct { std::string desc; bool ok; int64_t first, last; } cases[] = {
      {"HD128:", true, 0, 199},      {"HD128:100", true, 0, 199}, {"HD128:100-", true, 100, 199},
      {"HD128:-99", true, 0, 99},    {"HD128: 5 - x", true, 5, 0}, {"HD128:99999999999999999999-", true, 0, 199},
      {"HD131:1-2", false, 0, -1},   {img + ":10-20", true, 10, 20}, {img, true, 0, 39},
      {"", false, 0, -1}};
  for (const auto& c : cases) {
    TLowLevelDrive* d = nullptr;
    // The 7s are sentinels: every case, failing ones too, must overwrite both bounds.
    int64_t first = 7, last = 7;
    EXPECT_EQ(list.LLDriveDesc_To_SecParams(c.desc, d, first, last), c.ok) << c.desc;
    EXPECT_EQ(d != nullptr, c.ok) << c.desc;
    EXPECT_EQ(first, c.first) << c.desc;
    EXPECT_EQ(last, c.last) << c.desc;
  }
}

TEST_F(DriveList, ByteRangesOfDescriptors) {
  TDriveList list;
  list.Add_Default({int64_t{128}}, Class_Of<TBiosDrive>(), false);
  TLowLevelDrive* none = nullptr;
  int64_t a = 0, b = 0;
  // LLDriveDesc_To_Params does not load defaults the way Get_Drive does, so HD128 is not found
  // until Load_Default creates it.
  EXPECT_FALSE(list.LLDriveDesc_To_Params("HD128:", none, a, b)) << "no drive is created";
  list.Load_Default(Class_Of<TBiosDrive>());
  // Bounds are bytes here: the last byte is 200*512-1 = 102399, and 999999999 is clamped to it.
  // Unlike the sector form, a single number ("hd128:3") sets the first byte and leaves last at 0.
  // "-5-9" reads as 0..5.
  const struct { const char* desc; bool ok; int64_t first, last; } cases[] = {
      {"HD128:", true, 0, 200 * 512 - 1}, {"HD128:512-abc", true, 512, 0}, {"HD128:-5-9", true, 0, 5},
      {"HD128:10-999999999", true, 10, 200 * 512 - 1}, {"hd128:3", true, 3, 0}, {"HD129:1-2", false, 0, -1}};
  for (const auto& c : cases) {
    TLowLevelDrive* d = nullptr;
    int64_t first = 7, last = 7;
    EXPECT_EQ(list.LLDriveDesc_To_Params(c.desc, d, first, last), c.ok) << c.desc;
    EXPECT_EQ(first, c.first) << c.desc;
    EXPECT_EQ(last, c.last) << c.desc;
  }
}

TEST_F(DriveList, VirtualWritesAreFlushedOnlyWhenTheUserSaysYes) {
  TDriveList list({int64_t{128}, int64_t{129}}, Class_Of<TBiosDrive>());
  ASSERT_EQ(list.Count(), 2);
  std::vector<TLowLevelDrive*> flushed;
  const TVTreeFlusher flush = [&](TLowLevelDrive& d) {
    flushed.push_back(&d);
    // The flusher only records each drive it is given and reports failure for HD129, so the
    // overlays stay in place and every case sees the same first question.
    return d.No != 129;
  };
  EXPECT_TRUE(list.Ask_VTree_Flush(flush)) << "nothing to write: no question";

  Set_Drive_Write_Mode(dwm_Virtual);
  TBuf512 s{};
  uint16_t err = 0;
  // In virtual mode these writes go to overlays: one sector on HD128 and two on HD129.
  ASSERT_TRUE(list.Get(0)->Write(5, 1, s.data(), err));
  ASSERT_TRUE(list.Get(1)->Write(6, 1, s.data(), err));
  ASSERT_TRUE(list.Get(1)->Write(7, 1, s.data(), err));
  const struct { std::vector<int> answers; bool result; size_t flushes; } cases[] = {
      {{mrNo, mrNo}, true, 0}, {{mrYes, mrNo}, true, 1}, {{mrCancel}, false, 0}, {{mrNo, mrYes}, false, 1}};
  for (const auto& c : cases) {
    flushed.clear();
    ScriptedUi ui;
    for (int a : c.answers) ui.Answer(a);
    EXPECT_EQ(list.Ask_VTree_Flush(flush), c.result);
    EXPECT_EQ(flushed.size(), c.flushes);
    EXPECT_EQ(ui.Calls()[0].Text,
              "Do you want to write 1 sectors on HD128:?\rIF YOU ANSWER \"YES\" DATA WILL BE DESTROYED!");
  }
  // Once the overlays are dropped there is nothing left to write, so no question is asked and the
  // result is true.
  list.Reset_All_VTrees();
  EXPECT_TRUE(list.Ask_VTree_Flush(flush));
}

TEST_F(DriveList, GapsOutsidePartitionsOfMoreThanACylinder) {
  // One cylinder is 255*63 = 16065 sectors, and each disk is 4 cylinders (64260 sectors).
  const int64_t cyl = 255 * 63;
  Make_Disk_File(dir_ / "d0.bin", 4 * cyl, {{0, Mbr(1, {{0x07, 63, uint32_t(cyl)}})}});
  Make_Disk_File(dir_ / "d1.bin", 4 * cyl, {{0, Mbr(2, {{0x07, 32768, uint32_t(cyl)}})}});
  TDriveList list({int64_t{128}, int64_t{129}}, Class_Of<TBiosDrive>());
  // Disk 0: the 63 sectors before its partition are under a cylinder and ignored. The tail from
  // 63+16065 = 16128 (48132 sectors) is kept. Disk 1: the partition ends at 32768+16065 = 48833,
  // leaving 15427 sectors, under a cylinder, so only the 32768 sectors before it form a gap.
  list.Detect_Gaps();
  EXPECT_TRUE(list.Gapped);
  const TPartList* p0 = list.Get(0)->Get_Part_List(true, true);
  ASSERT_EQ(p0->Count(), 2) << "63 is within the first cylinder: only the space at the end";
  EXPECT_EQ(p0->Get_PartItem(1)->StartSector, 63 + cyl);
  EXPECT_EQ(p0->Get_PartItem(1)->Sectors, 4 * cyl - 63 - cyl);
  const TPartList* p1 = list.Get(1)->Get_Part_List(true, true);
  ASSERT_EQ(p1->Count(), 2) << "the rest after the partition is less than a cylinder";
  const TPartItem* gap = p1->Get_PartItem(0);
  EXPECT_EQ(gap->StartSector, 0);
  EXPECT_EQ(gap->Sectors, 32768);
  EXPECT_EQ(gap->Desc, "Unused disk space");
  // A gap item has partition number 0, is marked ambiguous, and names its disk (DISK1) rather than
  // a volume letter.
  EXPECT_EQ(gap->PartitionNumber, 0);
  EXPECT_TRUE(gap->Ambigous);
  EXPECT_EQ(gap->DriveLetter, "DISK1");
  EXPECT_EQ(gap->Drive, list.Get(1));
}

TEST_F(DriveList, VolumesMapToThePartitionWithTheirBootSector) {
  const TBuf512 boot = Fat32_Boot(100, 0x1A2B3C4D, "DATA");
  // The volume file's sector 0 is the same boot sector as disk 0's partition at sector 100, which
  // is how Make_Mapping pairs them.
  Make_Disk_File(dir_ / "d0.bin", 400, {{0, Mbr(1, {{0x0C, 100, 150}})}, {100, boot}});
  Make_Disk_File(dir_ / "c.bin", 100, {{0, boot}});
  TDriveList list({int64_t{128}}, Class_Of<TBiosDrive>());
  list.Add_Default({int64_t{3}}, Class_Of<TLogicalDisk>(), false);
  list.Load_Default(Class_Of<TLogicalDisk>());
  ASSERT_EQ(list.Count(), 2);
  auto* c = dynamic_cast<TLogicalDisk*>(list.Get(1));
  ASSERT_NE(c, nullptr);
  c->Get_Part_List(true, true);
  EXPECT_EQ(c->Physical_Offset(), -1) << "not mapped yet";
  // Running Make_Mapping twice must not add a second mapping to the partition. Offset, size and
  // capacity come from the partition at 100 (150 sectors) on the 400-sector disk.
  for (int run = 0; run < 2; ++run) {
    list.Make_Mapping();
    EXPECT_TRUE(list.Mapped);
    EXPECT_EQ(c->Physical_Offset(), 100) << "run " << run << ": one mapping, however often mapped";
    EXPECT_EQ(c->Physical_Sectors(), 150);
    EXPECT_EQ(c->Physical_Capacity(), 400);
    EXPECT_EQ(c->Physical_Drive_Name(), "DISK0");
    EXPECT_EQ(c->Physical_Drive(), list.Get(0));
    EXPECT_EQ(list.Get(0)->Get_Partition(0)->Mappings->size(), 1u);
  }
}

TEST_F(DriveList, TwinPartitionsStayUnmappedWithoutDeviceFacts) {
  const TBuf512 boot = Fat32_Boot(100, 7, "TWIN");
  // Both disks carry an identical partition and boot sector, so C:'s boot sector matches two
  // places.
  Make_Disk_File(dir_ / "d0.bin", 400, {{0, Mbr(1, {{0x0C, 100, 150}})}, {100, boot}});
  Make_Disk_File(dir_ / "d1.bin", 400, {{0, Mbr(2, {{0x0C, 100, 150}})}, {100, boot}});
  Make_Disk_File(dir_ / "c.bin", 100, {{0, boot}});
  TDriveList list({int64_t{128}, int64_t{129}}, Class_Of<TBiosDrive>());
  list.Add_Default({int64_t{3}}, Class_Of<TLogicalDisk>(), true);
  list.Update({int64_t{3}}, Class_Of<TLogicalDisk>());
  ASSERT_EQ(list.Count(), 3);
  // With two equal matches and no other facts, both partitions are marked ambiguous and C: stays
  // unmapped (offset -1).
  list.Make_Mapping();
  EXPECT_TRUE(list.Get(0)->Get_Partition(0)->Ambigous);
  EXPECT_TRUE(list.Get(2)->Get_Partition(0)->Ambigous);
  EXPECT_EQ(dynamic_cast<TLogicalDisk*>(list.Get(2))->Physical_Offset(), -1);
}

// Twin partitions on two disks; the volume's extent in sysfs tells which one holds it.
TEST(DriveListMapping, TheExtentDecidesBetweenTwinPartitions) {
  // This test has no fixture, so it registers its kinds itself and calls Reset_Drive_Globals at
  // the end. The fake sysfs places sdb1 at sector 100 with 150 sectors, and the map points C: at
  // /dev/sdb1.
  Register_Bios_Drive_Kind();
  Register_Logical_Disk_Kind();
  FakeSysfs sys;
  sys.Disk("sda", 400);
  sys.Disk("sdb", 400);
  sys.Put("block/sdb/sdb1/partition", "1\n");
  sys.Put("block/sdb/sdb1/start", "100\n");
  sys.Put("block/sdb/sdb1/size", "150\n");
  DeviceMapGuard map(std::string("C:=/dev/sdb1"));
  const TBuf512 boot = Fat32_Boot(150, 7, "TWIN");
  FakeDevices devices;
  // Each fake disk gets the same partition layout and boot sector at sector 100 (byte 100*512).
  // The first Mbr argument differs between the two disks.
  for (int n = 0; n < 2; ++n) {
    auto disk = FakeDisk::Patterned(400);
    const TBuf512 mbr = Mbr(uint32_t(n), {{0x0C, 100, 150}});
    std::copy(mbr.begin(), mbr.end(), disk->Data.begin());
    std::copy(boot.begin(), boot.end(), disk->Data.begin() + 100 * 512);
    devices.Add("\\\\.\\PHYSICALDRIVE" + std::to_string(n), disk);
  }
  auto volume = FakeDisk::Patterned(150);
  std::copy(boot.begin(), boot.end(), volume->Data.begin());
  devices.Add("\\\\.\\C:", volume);

  TDriveList list({int64_t{128}, int64_t{129}}, Class_Of<TBiosDrive>());
  // There is no device for 130, so nothing is added and the count stays at three: two disks and
  // C:.
  list.Add_BiosDrive(130);
  list.Update({int64_t{3}}, Class_Of<TLogicalDisk>());
  ASSERT_EQ(list.Count(), 3);
  auto* c = dynamic_cast<TLogicalDisk*>(list.Get(2));
  // The location comes from the sysfs entries for sdb1, second disk and partition 1, before any
  // mapping.
  EXPECT_EQ(c->Info_Physical_Location(), "DISK1#1");
  list.Make_Mapping();
  EXPECT_EQ(c->Physical_Drive(), list.Get(1));
  EXPECT_EQ(c->Physical_Offset(), 100);
  EXPECT_FALSE(c->Get_Partition(0)->Ambigous);
  // The extent breaks the tie: disk 1's partition is mapped once and not ambiguous, while its twin
  // on disk 0 stays ambiguous with no mappings.
  EXPECT_FALSE(list.Get(1)->Get_Partition(0)->Ambigous) << "mapped once";
  EXPECT_TRUE(list.Get(0)->Get_Partition(0)->Ambigous);
  EXPECT_FALSE(list.Get(0)->Get_Partition(0)->Has_Mappings());
  Reset_Drive_Globals();
}

TEST_F(DriveList, TextsAndBootSectors) {
  Make_Disk_File(dir_ / "c.bin", 50, {{0, Fat32_Boot(50, 1, "X")}});
  TDriveList list({int64_t{128}}, Class_Of<TBiosDrive>());
  list.Add_Default({int64_t{3}}, Class_Of<TLogicalDisk>(), false);
  list.Load_Default(Class_Of<TLogicalDisk>());
  std::vector<std::string> found;
  // The log callback is set only after the list is built, so just the messages of later calls are
  // captured.
  list.LogProc = [&](const std::string& s) { found.push_back(s); };
  list.Add_BiosDrive(129);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].rfind("Found drive 129", 0), 0u) << found[0];
  // There is no device for 140, so Add_BiosDrive returns nullptr.
  EXPECT_EQ(list.Add_BiosDrive(140), nullptr);
  const auto* d = list.Get(0);
  EXPECT_EQ(list.Info_String("hd128:"), Format("DRIVE0=HD128:,C0=%d,H0=%d,S0=%d,SECS0=200,LBA0=200", d->Geo.C,
                                                d->Geo.H, d->Geo.S));
  // An unknown letter gives empty text, and an empty descriptor describes every drive. HD129 is
  // numbered 2 there, after HD128 and C:.
  EXPECT_EQ(list.Info_String("Q:"), "");
  EXPECT_NE(list.Info_String("").find(",DRIVE2=HD129:,"), std::string::npos);
  const auto boots = list.Get_Logical_BootSectors();
  // There is one slot per letter index (27), and only index 3, C:, has a boot sector. Byte 82 must
  // hold what Fat32_Boot wrote there.
  ASSERT_EQ(boots.size(), 27u);
  for (size_t i = 0; i < boots.size(); ++i) EXPECT_EQ(boots[i] != nullptr, i == 3) << i;
  EXPECT_EQ((*boots[3])[82], 'F');
}

TEST_F(DriveList, TheProgramWideListLoadsItsDefaultsOnDemand) {
  // The program-wide list is one object. Its defaults are 18 BIOS numbers, with 128 third, and 26
  // letters, and nothing is loaded until first asked.
  TDriveList& g = Global_Drive_List();
  EXPECT_EQ(&g, &Global_Drive_List());
  ASSERT_EQ(g.Defaults.size(), 2u);
  EXPECT_EQ(g.Defaults[0].Range.size(), 18u);
  EXPECT_EQ(std::get<int64_t>(g.Defaults[0].Range[2]), 128);
  EXPECT_EQ(g.Defaults[1].Range.size(), 26u);
  EXPECT_EQ(g.Count(), 0);
  EXPECT_EQ(g.Get_Drive("HD129:")->No, 129);
  // Asking for HD129 loads all 18 numbers, but only the two mapped disks open.
  EXPECT_EQ(g.Count(), 2) << "the two mapped disks of 18 numbers";
  Add_Drive_By_Number(3, Class_Of<TLogicalDisk>(), nullptr);
  EXPECT_EQ(g.Count(), 3);
  Make_Disk_File(dir_ / "g.img", 8);
  // Only g.img matches the mask (the disk files are .bin), so exactly one drive is added.
  Add_Drives_By_Mask(dir_ / "*.img", Class_Of<TImgFileDrive>(), nullptr);
  EXPECT_EQ(g.Count(), 4);
}

}  // namespace rq::test
