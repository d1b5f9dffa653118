// The sector loop without windows: where sectors land on a disk and in an image, unreadable
// RAID-0 sectors, the too-small question, write errors, the precondition, the spare sectors,
// the release of the destination and the guard against copying onto the array's own disks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "foundation/errdef.h"
#include "platform/evidence.h"
#include "shell/copy_fixture.h"
#include "shell/copyjob.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::MemDrive;
using test::ScratchDir;
using test::ScriptedUi;

// Records what the copy shows instead of drawing it: the destination, the member list and every
// sector text in order. Process_Messages is the copy's progress tick, so on_messages is where a
// test cancels or counts ticks.
struct RecordingView : TCopyView {
  void Set_Dest(const std::string& t) override { dest = t; }
  void Set_Members(const std::vector<std::string>& l) override { members = l; }
  void Set_Sector(const std::string& t) override { sectors.push_back(t); }
  void Process_Messages() override {
    if (on_messages) on_messages();
  }
  std::string dest;
  std::vector<std::string> members, sectors;
  std::function<void()> on_messages;
};

// Copy state is global (CurTargetDrive, CurTargetStream, the array model), so it is reset both
// before and after each test to keep one test's destination out of the next. The log writer is
// silenced.
class CopyJob : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Reset_Copy_State();
    Set_Raid_Log_Writer([](const std::string&) {});
  }
  void TearDown() override { test::Reset_Copy_State(); }

  // The array sector s as the model reads it (copied).
  static std::vector<uint8_t> Array_Sector(int64_t s) {
    // A null pointer means the model could not read the sector. Zeros are returned then, which is
    // what an image holds for such a sector.
    const uint8_t* p = ReadRaidSector(s, false);
    return p ? std::vector<uint8_t>(p, p + 512) : std::vector<uint8_t>(512, 0);
  }
  // A disk of n sectors filled with 0xAA, with direct writes and no error prompt.
  static std::unique_ptr<MemDrive> Fresh_Disk(int64_t n) {
    auto d = std::make_unique<MemDrive>(n);
    // The 0xAA fill marks every sector the copy never wrote, so the tests can tell untouched
    // sectors from written ones.
    std::fill(d->Raw(0), d->Raw(0) + n * 512, 0xAA);
    d->Replace_IoErrorHandler(nullptr);
    return d;
  }
  static bool All(const uint8_t* p, uint8_t v) { return std::all_of(p, p + 512, [v](uint8_t b) { return b == v; }); }

  // Running stays true, so these copies cannot be cancelled; only an error or the too-small answer
  // ends them early.
  TCopyResult Run(RecordingView& v) {
    bool running = true;
    return Run_Copy_Job("dest", nullptr, v, running);
  }
};

TEST_F(CopyJob, DiskSectorsLandAtOffsetPlusIFromSkipOnAndNothingElseIsTouched) {
  struct Case {
    int64_t offset, skip;
  };
  // Offset shifts array sector i to disk sector offset + i. Skip leaves array sectors below it
  // unwritten. With {3, 100} the skip is past all 48 sectors, so the disk must stay all 0xAA.
  const Case cases[] = {{0, 0}, {5, 0}, {5, 7}, {0, 23}, {3, 48}, {3, 100}};
  for (const Case& c : cases) {
    test::Make_Raid0(2, 24, 4);  // 48 array sectors
    auto disk = Fresh_Disk(60);
    CurTargetOffset = c.offset;
    CurTargetSkip = c.skip;
    CurTargetDrive = disk.get();
    TDeviceWriteScope writes;
    RecordingView v;
    TCopyResult r = Run(v);
    // The disk's writes are buffered, so they reach Raw only after a flush.
    ASSERT_TRUE(disk->Flush());
    EXPECT_EQ(r.End, TCopyEnd::Completed);
    for (int64_t s = 0; s < 60; ++s) {
      const int64_t i = s - c.offset;
      // Example {5, 7}: disk sector 12 holds array sector 7. Disk sectors 0..11 and 53..59 keep
      // 0xAA.
      if (i >= c.skip && i >= 0 && i < 48)
        EXPECT_EQ(std::memcmp(disk->Raw(s), Array_Sector(i).data(), 512), 0) << "offset " << c.offset << " sector " << s;
      else
        EXPECT_TRUE(All(disk->Raw(s), 0xAA)) << "offset " << c.offset << " skip " << c.skip << " sector " << s;
    }
    // The borrowed disk dies at the end of the iteration, so the global pointer to it is cleared
    // first.
    CurTargetDrive = nullptr;
  }
}

TEST_F(CopyJob, UnreadableRaid0SectorIsZerosInAnImageAndLeftAloneOnADisk) {
  test::Make_Raid0(2, 16, 4);
  // Array sector 5 is member 2's sector 1 (block 0 of member 1 holds 0..3, of member 2 4..7).
  static_cast<MemDrive*>(CurDrives[2])->Set_Read_Error(1, 23);
  {
    ScratchDir dir;
    ScriptedUi ui;
    ASSERT_TRUE(CreateImageStream(dir / "r0.img", false, false, 1));
    RecordingView v;
    EXPECT_EQ(Run(v).End, TCopyEnd::Completed);
    Release_Copy_Destination(true);
    std::vector<uint8_t> img = dir.Get("r0.img");
    // 2 members of 16 sectors give 32 array sectors. The unreadable one still takes its 512 bytes,
    // so later sectors keep their offsets.
    ASSERT_EQ(img.size(), 32u * 512);
    EXPECT_TRUE(All(img.data() + 5 * 512, 0));
    EXPECT_EQ(std::memcmp(img.data() + 6 * 512, Array_Sector(6).data(), 512), 0);  // the offsets hold
  }
  // On a disk the unreadable sector is not written at all: sector 5 keeps its 0xAA while its
  // neighbour 4 is copied.
  auto disk = Fresh_Disk(32);
  CurTargetDrive = disk.get();
  TDeviceWriteScope writes;
  RecordingView v;
  EXPECT_EQ(Run(v).End, TCopyEnd::Completed);
  Release_Copy_Destination(true);
  EXPECT_TRUE(All(disk->Raw(5), 0xAA));
  EXPECT_EQ(std::memcmp(disk->Raw(4), Array_Sector(4).data(), 512), 0);
}

// A copy is "Ready!" only for an image its own name opens whole: a file beside it that the opener
// reads on into after the full last segment makes the release a failure that says so.
TEST_F(CopyJob, AnImageItsNameDoesNotOpenWholeIsNoFinishedCopy) {
  test::Make_Raid0(2, 16, 4);  // 32 array sectors: two full segments of 8 KiB
  // The fragment size is global, so it is saved here and put back at the end. 8,192 bytes is 16
  // sectors, so the 32-sector array fills exactly two segments.
  const int64_t fragment = Image_Fragment_Size();
  Set_Image_Fragment_Size(8192);
  ScratchDir dir;
  // A stray 3-byte file that the opener reads on into makes the image open as 16,384 + 3 = 16,387
  // bytes.
  dir.Put("r0.002", {1, 2, 3});
  ScriptedUi ui;
  ASSERT_TRUE(CreateImageStream(dir / "r0.img", true, false, 1));
  RecordingView v;
  EXPECT_EQ(Run(v).End, TCopyEnd::Completed);
  try {
    Release_Copy_Destination(true);
    ADD_FAILURE() << "released as a finished image";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find("The image '" + (dir / "r0.img") + "' was written whole, 16,384 bytes, but opened by "
                               "its name it opens as 16,387 bytes"),
              std::string::npos)
        << e.Message();
  }
  // Even when the release fails, it drops the stream and leaves the stray file as it was.
  EXPECT_EQ(CurTargetStream, nullptr);
  EXPECT_EQ(dir.Get("r0.002"), (std::vector<uint8_t>{1, 2, 3}));
  Set_Image_Fragment_Size(fragment);
}

TEST_F(CopyJob, TooSmallDiskIsAskedAboutIgnoringSkip) {
  test::Make_Raid0(2, 8, 4);  // 16 array sectors
  auto disk = Fresh_Disk(16);
  // The size check counts from the offset and ignores skip: 16 - 1 = 15 sectors cannot hold 16,
  // even though only sectors 8..15 would be written.
  CurTargetOffset = 1;  // 15 sectors left; skip does not make it fit
  CurTargetSkip = 8;
  CurTargetDrive = disk.get();
  TDeviceWriteScope writes;
  {
    ScriptedUi ui;
    // Cancel refuses the copy before any write, as the zero WriteCalls and the all-0xAA disk
    // confirm.
    ui.Answer(mrCancel);
    RecordingView v;
    EXPECT_EQ(Run(v).End, TCopyEnd::Refused);
    EXPECT_EQ(ui.Calls().at(0).Text, "Destination drive is too small");
    EXPECT_EQ(ui.Calls()[0].Buttons, Btns(mbCancel, mbIgnore));
  }
  ASSERT_TRUE(disk->Flush());
  EXPECT_EQ(disk->WriteCalls, 0);
  for (int64_t s = 0; s < 16; ++s) EXPECT_TRUE(All(disk->Raw(s), 0xAA));
  {
    ScriptedUi ui;
    // Ignore lets the copy run on. The last sector lands past the disk's end, and that must
    // surface as a WRITE ERROR, either from the job or from the flush at release.
    ui.Answer(mrIgnore);
    RecordingView v;
    try {
      Run(v);
      Release_Copy_Destination(true);
      ADD_FAILURE() << "a write past the disk's end went unreported";
    } catch (const ENotifyException& e) {
      EXPECT_EQ(e.Message().rfind("WRITE ERROR ", 0), 0u) << e.Message();
    }
  }
  CurTargetDrive = nullptr;
}

TEST_F(CopyJob, FailedDiskWriteRaisesWriteErrorWithTheCode) {
  test::Make_Raid0(2, 8, 4);
  auto disk = Fresh_Disk(16);
  // Sector 3 fails with code 1117. The error may come from the job or from the release, and the
  // drive is dropped either way.
  disk->Set_Write_Error(3, 1117);
  CurTargetDrive = disk.get();
  TDeviceWriteScope writes;
  RecordingView v;
  try {
    Run(v);
    Release_Copy_Destination(true);
    ADD_FAILURE() << "the failed write went unreported";
  } catch (const ENotifyException& e) {
    EXPECT_NE(e.Message().find("WRITE ERROR"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(CurTargetDrive, nullptr);
}

// With neither an image nor a disk as the destination, the job raises "Error 818". Having both at
// once is refused as well.
TEST_F(CopyJob, ExactlyOneDestinationOrError818) {
  test::Make_Raid0(2, 8, 4);
  RecordingView v;
  EXPECT_THROW(
      {
        try {
          Run(v);
        } catch (const ENotifyException& e) {
          EXPECT_EQ(e.Message(), "Error 818");
          throw;
        }
      },
      ENotifyException);
  ScratchDir dir;
  ScriptedUi ui;
  ASSERT_TRUE(CreateImageStream(dir / "x.img", false, false, 1));
  auto disk = Fresh_Disk(16);
  CurTargetDrive = disk.get();
  EXPECT_THROW(Run(v), ENotifyException);
  CurTargetDrive = nullptr;
  // Closes the image stream created above so that TearDown finds no open destination.
  Release_Copy_Destination(false);
}

TEST_F(CopyJob, ProgressShowsOncePerTickAndCancelStopsAfterTheCurrentSector) {
  test::Make_Raid0(2, 50, 4);  // 100 sectors
  // Each clock read moves 100 ms, so a tick comes every ten sectors or so. The second tick
  // cancels, which has to land strictly inside the 100 sectors.
  test::SteppingClock clock(100);  // a tick every ~10 sectors
  ScratchDir dir;
  ScriptedUi ui;
  ASSERT_TRUE(CreateImageStream(dir / "c.img", false, false, 1));
  RecordingView v;
  bool running = true;
  int ticks = 0;
  v.on_messages = [&] {
    if (++ticks == 2) running = false;
  };
  TCopyResult r = Run_Copy_Job("dest", nullptr, v, running);
  Release_Copy_Destination(false);
  EXPECT_EQ(r.End, TCopyEnd::Cancelled);
  EXPECT_GT(r.Next, 1);
  EXPECT_LT(r.Next, 100);
  EXPECT_FALSE(dir.Exists("c.img"));  // a cancelled image keeps its working name
  EXPECT_EQ(dir.Get("c.img.incomplete").size(), static_cast<size_t>(r.Next) * 512);
  // The first progress text comes before any sector is read.
  EXPECT_EQ(v.sectors.front(), "Sector 0 (of 100)");
  EXPECT_EQ(v.dest, "dest");
  EXPECT_EQ(v.members.size(), 2u);
}

TEST_F(CopyJob, SpareSectorsAreMembersLessOneTimes16065) {
  struct Case {
    int n;
    int32_t count;
  };
  // Spare count = 16065 × (n - 1): 3 gives 32,130, 16 gives 240,975 and 2 gives 16,065.
  for (Case c : {Case{3, 32130}, Case{16, 240975}, Case{2, 16065}}) {
    CurNoDrives = c.n;
    EXPECT_EQ(Spare_Sector_Count(), c.count) << c.n;
  }
  ScratchDir dir;
  ScriptedUi ui;
  ASSERT_TRUE(CreateImageStream(dir / "s.img", false, false, 1));
  // Three zero sectors are appended after a 1-byte head, so the file must be 1 + 3 × 512 bytes
  // with nothing but zeros after the head.
  CurTargetStream->WriteBuffer("x", 1);
  Append_Spare_Sectors(*CurTargetStream, 3);
  Release_Copy_Destination(true);
  std::vector<uint8_t> img = dir.Get("s.img");
  ASSERT_EQ(img.size(), 1u + 3 * 512);
  EXPECT_TRUE(std::all_of(img.begin() + 1, img.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(CopyJob, ReleaseFlushesTheBorrowedDiskAndReportsAFailedFlush) {
  auto disk = Fresh_Disk(16);
  TDeviceWriteScope writes;
  uint8_t buf[512] = {1};
  uint16_t code = 0;
  // The buffered write stays in the drive's cache until the release flushes it back to sector 2.
  ASSERT_TRUE(disk->Write_Buffered(2, 1, buf, code));
  CurTargetDrive = disk.get();
  Release_Copy_Destination(true);
  EXPECT_EQ(CurTargetDrive, nullptr);
  EXPECT_EQ(disk->Raw(2)[0], 1);  // written back
  // This time the failure shows only at the flush. The release raises and still clears
  // CurTargetDrive.
  disk->Set_Write_Error(4, 1117);
  ASSERT_TRUE(disk->Write_Buffered(4, 1, buf, code));
  CurTargetDrive = disk.get();
  EXPECT_THROW(Release_Copy_Destination(true), ENotifyException);
  EXPECT_EQ(CurTargetDrive, nullptr);
}

TEST_F(CopyJob, ArrayMembersAndDisksHoldingMemberImagesAreNoDestination) {
  test::Make_Raid0(2, 8, 4);
  MemDrive other(16);
  other.Set_Name("HD130:");
  // An empty string means no conflict; otherwise the text names the member that is in the way.
  EXPECT_EQ(Destination_Conflict(other), "");
  EXPECT_NE(Destination_Conflict(*CurDrives[2]), "");
  MemDrive alias(16);
  alias.Set_Name("m1:");  // the same device under another object, names compared without case
  EXPECT_NE(Destination_Conflict(alias).find("member 1"), std::string::npos);
  // A disk that is member 2's image file by another path (the way RAIDQ_DEVICE_MAP can name it).
  ScratchDir dir;
  // Registering ties member 2 to its image file's path. A disk whose storage path reaches that
  // file as dir/./m2.img is refused as the image of member 2, while a path to an unregistered file
  // is allowed.
  const std::string img = dir.Put("m2.img", std::vector<uint8_t>(512, 2));
  Register_Evidence(CurDrives[2], img, "an image file being read");
  struct FileDisk : MemDrive {
    using MemDrive::MemDrive;
    std::vector<std::string> Storage_Paths() const override { return {path}; }
    std::string path;
  } disk(16);
  disk.Set_Name("HD130:");
  disk.path = dir / "./m2.img";
  EXPECT_NE(Destination_Conflict(disk).find("image of member 2"), std::string::npos);
  disk.path = dir.Put("m3.img", std::vector<uint8_t>(512, 3));
  EXPECT_EQ(Destination_Conflict(disk), "");
  // The registration is global and is removed so that it does not outlive this test.
  Unregister_Evidence(CurDrives[2]);
}

TEST_F(CopyJob, CopyIsEnabledByTypeMembersOpenAndBlockSize) {
  struct Case {
    uint8_t type;
    int open, n, b;
    bool enabled;
  };
  // By this table, RAID-0 needs every member open, a block size above 0 and more than one member,
  // and 17 members are refused. RAID-5 copies with one member missing of at least three and
  // accepts 16 members.
  const Case cases[] = {
      {kRaidType0, 2, 2, 1, true},   {kRaidType0, 1, 2, 1, false}, {kRaidType0, 3, 3, 0, false},
      {kRaidType0, 17, 17, 8, false}, {kRaidType0, 1, 1, 8, false}, {kRaidType5, 2, 3, 16, true},
      {kRaidType5, 1, 3, 16, false}, {kRaidType5, 2, 2, 16, false}, {kRaidType5, 16, 16, 16, true},
      {kRaidType5, 15, 16, -1, false},
  };
  for (const Case& c : cases) {
    CurRaidType = c.type;
    CurOpenCount = c.open;
    EXPECT_EQ(Copy_Enabled(c.n, c.b), c.enabled) << int(c.type) << " open " << c.open << " n " << c.n << " b " << c.b;
  }
}

}  // namespace
}  // namespace rq
