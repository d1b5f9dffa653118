// The one recovery state: the program's names are views of it, and one reset empties it all.
#include "analysis/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/stream64.h"
#include "support/mem_drive.h"
#include "support/recovery_fixture.h"

namespace rq {
namespace {

using Recovery = test::RecoveryTest;

// A destination stream that notes its destruction.
struct NoteStream : TStream64 {
  // The stream keeps a reference to the caller's flag, so that flag must outlive the stream.
  explicit NoteStream(bool& f) : freed(f) {}
  // Setting the flag on destruction lets the test see that the reset destroyed the stream the
  // state owned.
  ~NoteStream() override { freed = true; }
  // Reads give nothing and writes claim all n bytes without keeping them, so the stream is only
  // there to be owned and freed.
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t n) override { return n; }
  std::string GetSegmentName(int64_t) override { return ""; }
  int64_t GetSegmentSize(int64_t) override { return 0; }
  bool& freed;
};

// Values go in through the program's names and are read back through Recovery_State, and the other
// way round, so both must reach the same storage.
TEST_F(Recovery, ProgramNamesAreViewsOfTheOneState) {
  CurNoDrives = 5;
  CurBlockSize = 64;
  CurRotation = rot_backdd;
  CurRaidStart = 2048;
  EXPECT_EQ(Recovery_State.NoDrives, 5);
  EXPECT_EQ(Recovery_State.BlockSize, 64);
  Recovery_State.RaidType = kRaidType0;
  EXPECT_EQ(CurRaidType, kRaidType0);
  // The geometry is built from the state: RAID-0 gives the Stripe level, 5 members, blocks of 64
  // and start 2048.
  const TRaidGeometry g = Current_Geometry();
  EXPECT_EQ(g.Level, TGeometryLevel::Stripe);
  EXPECT_EQ(g.Members, 5);
  EXPECT_EQ(g.BlockSize, 64);
  EXPECT_EQ(g.Start, 2048);
  // Set takes the unique_ptr, and the state's slot 2 must then point at the same drive.
  CurDrives.Set(2, std::make_unique<test::MemDrive>(100));
  EXPECT_EQ(Recovery_State.Drives[2], CurDrives[2]);
  // Equal addresses show that CurEnts refers to the state's field rather than to a copy of it.
  EXPECT_EQ(&CurEnts, &Recovery_State.Ents);
}

TEST_F(Recovery, OneResetEmptiesEverythingOfTheRecovery) {
  bool freed = false, stream_freed = false;
  // A 64-sector drive whose destructor raises the flag, so the reset is seen to destroy the
  // members it holds.
  struct Watched : test::MemDrive {
    explicit Watched(bool& f) : MemDrive(64), flag(f) {}
    ~Watched() override { flag = true; }
    bool& flag;
  };
  CurRaidType = kRaidType0;
  CurNoDrives = 4;
  CurBlockSize = 128;
  CurRaidStart = 63;
  CurRotation = rot_backward;
  CurTargetOffset = 10;
  CurTargetSkip = 20;
  CurDrives.Set(1, std::make_unique<Watched>(freed));
  CurOpenCount = 1;
  CurDriveIndex[1] = 7;
  CurLogCount = 12;
  CurLogLimit = 99;
  // Filling the buffer with 0xEE lets a zero at byte 100 after the reset show that the buffer was
  // cleared.
  RaidSectorBuffer.fill(0xEE);
  Recovery_State.EntropyCaches[3].At(5) = 17;
  Recovery_State.SearchResults = std::make_unique<TOrderResultList>();
  Recovery_State.TargetStream = std::make_unique<NoteStream>(stream_freed);
  test::MemDrive disk(10);
  // The target drive is a local of this test; after the reset the state must hold no pointer to
  // it.
  Recovery_State.TargetDrive = &disk;

  Reset_Recovery();

  EXPECT_TRUE(freed);
  EXPECT_EQ(CurDrives[1], nullptr);
  EXPECT_EQ(Current_Geometry(), TRaidGeometry{});  // RAID-5, 3 members, blocks of 16, forward, start 0
  EXPECT_EQ(CurRotation, rot_forward);
  EXPECT_EQ(CurTargetOffset, 0);
  EXPECT_EQ(CurTargetSkip, 0);
  EXPECT_EQ(CurOpenCount, 0);
  // Each position p maps back to index p - 1, so position 1 returns to 0 from the 7 set above.
  for (int p = 1; p <= kMaxRaidDrives; ++p) EXPECT_EQ(CurDriveIndex[static_cast<size_t>(p)], p - 1);
  EXPECT_EQ(CurLogCount, 0);
  EXPECT_EQ(CurLogLimit, 1000);
  EXPECT_EQ(RaidSectorBuffer[100], 0);
  EXPECT_EQ(Entropy_Cache_Bytes(4), 0);
  EXPECT_EQ(Recovery_State.SearchResults, nullptr);
  EXPECT_EQ(Recovery_State.TargetStream, nullptr);
  EXPECT_TRUE(stream_freed);
  EXPECT_EQ(Recovery_State.TargetDrive, nullptr);
}

// The read path's memos and the answers of the last open belong to the recovery: the one reset
// forgets them with the members they were taken from.
TEST_F(Recovery, ResetForgetsTheReadMemosAndTheAnswersOfTheLastOpen) {
  // Member 3 has the fewest sectors, 32, so the smallest member size is 32.
  CurNoDrives = 3;
  CurDrives.Set(1, std::make_unique<test::MemDrive>(64));
  CurDrives.Set(2, std::make_unique<test::MemDrive>(64));
  CurDrives.Set(3, std::make_unique<test::MemDrive>(32));
  CurOpenCount = 3;
  EXPECT_EQ(Min_Member_Sectors(), 32);
  // Reading one sector fills the memos that the following checks expect to be valid.
  ReadRaidSector(0, false);
  EXPECT_TRUE(Recovery_State.ReadMemos.Min.Valid);
  EXPECT_TRUE(Recovery_State.ReadMemos.Block.Valid);
  const auto& runs = Recovery_State.ReadMemos.Runs;
  EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [](const TMemberRun& r) { return r.Drive != nullptr; }));
  Recovery_State.Tally.Rebuilt = 4;
  Recovery_State.BadRuns[2] = {10, 12};
  // The duplicate names check that the reset empties the list however it was filled.
  Recovery_State.IgnoredSources = {"a.img", "a.img"};
  Recovery_State.OpenAnswers = {{"a.img"}, {"a.img"}, true};
  Recovery_State.Rows = {{"a.img", ""}, {"HD129:", "file|/x/a.img|512"}};
  int written = 0;
  // The writer counts its calls; after the reset a logged message must no longer reach it, so the
  // count stays 0.
  Set_Raid_Log_Writer([&](const std::string&) { ++written; });

  Reset_Recovery();

  EXPECT_FALSE(Recovery_State.ReadMemos.Min.Valid);
  EXPECT_FALSE(Recovery_State.ReadMemos.Block.Valid);
  for (const TMemberRun& r : Recovery_State.ReadMemos.Runs) EXPECT_EQ(r.Drive, nullptr);
  EXPECT_EQ(Raid_Read_Tally().Rebuilt, 0);
  EXPECT_EQ(Recovery_State.BadRuns[2].First, -1);
  EXPECT_TRUE(Recovery_State.IgnoredSources.empty());
  EXPECT_TRUE(Recovery_State.OpenAnswers.Sources.empty());
  EXPECT_FALSE(Recovery_State.OpenAnswers.Accepted);
  EXPECT_TRUE(Recovery_State.Rows.empty());
  Log_Raid_Message("to the program log");
  EXPECT_EQ(written, 0);
}

}  // namespace
}  // namespace rq
