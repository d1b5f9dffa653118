// Member entropy caches: one read per member sector, keyed by physical drive, XOR rebuild only
// where parity exists, quantised values, sparse pages, and probe entropy files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/process.h"
#include "analysis/process_entropy.h"
#include "analysis/recovery.h"
#include "foundation/Subs_entropy.h"
#include "foundation/errdef.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::MemDrive;
namespace fs = std::filesystem;

class EntropyCache : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Recovery();
    Set_Raid_Log_Writer([this](const std::string& t) { log.push_back(t); });
  }
  void TearDown() override {
    Set_Entropy_Probe_Folder_Source(nullptr);
    Reset_Recovery();
  }
  // n members of random bytes; for RAID-5 the last is the XOR of the others.
  void Make_Members(uint8_t type, int n, int64_t sectors) {
    CurRaidType = type;
    CurNoDrives = n;
    CurBlockSize = 4;
    std::mt19937 rng(7);
    for (int m = 1; m <= n; ++m) {
      auto d = std::make_unique<MemDrive>(sectors);
      d->Set_Name("/x/disk" + std::to_string(m) + ".img");
      CurDrives.Set(m, std::move(d));
    }
    for (int64_t s = 0; s < sectors; ++s)
      for (int k = 0; k < 512; ++k) {
        uint8_t x = 0;
        for (int m = 1; m <= n; ++m) {
          uint8_t v = static_cast<uint8_t>(rng() % (m == 1 ? 16 : 256));  // member 1 is less random
          if (type == kRaidType5 && m == n) v = x;
          Member(m).Raw(s)[k] = v;
          x ^= v;
        }
      }
    for (int m = 1; m <= n; ++m) CurDrives[m]->Replace_IoErrorHandler(nullptr);
    CurOpenCount = n;
  }
  MemDrive& Member(int m) { return static_cast<MemDrive&>(*CurDrives[m]); }
  static double Quantised(const uint8_t* p) { return std::floor(Shannon_Entropy(p, 512) * 254) / 254; }
  int Logged(const std::string& part) const {
    int k = 0;
    for (const auto& l : log) k += l.find(part) != std::string::npos;
    return k;
  }
  std::vector<std::string> log;
};

TEST_F(EntropyCache, ReadsEachMemberSectorOnceAlsoAfterTheMemberIsReopened) {
  Make_Members(kRaidType5, 3, 16);
  CurRaidStart = 2;
  const double want = Quantised(Member(2).Raw(7));  // member sector 5 is absolute sector 7
  EXPECT_DOUBLE_EQ(MemberSectorEntropy(2, 5), want);
  const int reads = Member(2).ReadCalls;
  EXPECT_GE(reads, 1);
  EXPECT_DOUBLE_EQ(MemberSectorEntropy(2, 5), want);
  // A fresh drive object over the same bytes (the search reopens members per candidate).
  auto again = Member(2).Duplicate_Instance();
  CurDrives.Set(2, std::move(again));
  EXPECT_DOUBLE_EQ(MemberSectorEntropy(2, 5), want);
  EXPECT_EQ(Member(2).ReadCalls, 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(EntropyCache, CacheFollowsThePhysicalDriveNotThePosition) {
  Make_Members(kRaidType5, 3, 16);
  const double d2 = MemberSectorEntropy(2, 3);  // drive slot 1 (0-based) at position 2
  // The candidate order puts that drive at position 1: its cached value serves position 1.
  CurDriveIndex[1] = 1;
  Member(1).ReadCalls = 0;
  EXPECT_DOUBLE_EQ(MemberSectorEntropy(1, 3), d2);
  EXPECT_EQ(Member(1).ReadCalls, 0);
  Reset_Entropy_Caches();
  EXPECT_EQ(CurDriveIndex[1], 0);
  EXPECT_EQ(CurDriveIndex[16], 15);
  EXPECT_DOUBLE_EQ(MemberSectorEntropy(1, 3), Quantised(Member(1).Raw(3)));
  EXPECT_GE(Member(1).ReadCalls, 1);
}

TEST_F(EntropyCache, UnreadableSectorIsRebuiltOnlyWhereParityExists) {
  struct Case {
    uint8_t type;
    bool second_bad;  // another member unreadable at the same sector
    bool rebuilt;
  };
  const Case cases[] = {{kRaidType5, false, true}, {kRaidType5, true, false}, {kRaidType0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << " second " << c.second_bad);
    log.clear();
    Reset_Entropy_Caches();
    Make_Members(c.type, 3, 8);
    Member(2).Set_Read_Error(4, 23);
    if (c.second_bad) Member(3).Set_Read_Error(4, 23);
    std::vector<uint8_t> x(512);
    for (int k = 0; k < 512; ++k) x[k] = Member(1).Raw(4)[k] ^ Member(3).Raw(4)[k];
    const double want = c.rebuilt ? Quantised(x.data()) : 127 / 254.0;
    EXPECT_DOUBLE_EQ(MemberSectorEntropy(2, 4), want);
    EXPECT_DOUBLE_EQ(MemberSectorEntropy(2, 4), want);  // cached: no second attempt
    EXPECT_EQ(Logged("Entering recovery mode"), 0);  // one message per rebuilt sector, not two
    EXPECT_EQ(Logged("Recovery mode SUCCESSFUL for local sector 4 on drive 2..."), c.rebuilt ? 1 : 0);
    EXPECT_EQ(Logged("Recovery mode FAILED for local sector 4 on drive 2..."), c.rebuilt ? 0 : 1);
  }
}

// The batch answers, sector by sector, what MemberSectorEntropy answers one at a time, to the
// last bit: over every kind of sector (zeros, one byte value, random, text), a value cached
// before, an unreadable sector rebuilt from parity, the array's end and a member's end; with the
// same reads, the same log and the same cache afterwards. Enough sectors that the measuring is
// shared out among threads.
TEST_F(EntropyCache, BatchGivesTheValuesReadsLogAndCacheOfOneByOne) {
  const int64_t sectors = 6000;
  Make_Members(kRaidType5, 3, sectors);
  const char* text = "The quick brown fox jumps over the lazy dog; parity rotates left.\n";
  for (int64_t s = 0; s < sectors; ++s) {
    uint8_t* b = Member(2).Raw(s);
    switch (s % 5) {
      case 0: std::fill(b, b + 512, uint8_t{0}); break;
      case 1: std::fill(b, b + 512, static_cast<uint8_t>(s)); break;
      case 2: for (int k = 0; k < 512; ++k) b[k] = static_cast<uint8_t>(text[(k + s) % 66]); break;
      default: break;  // random bytes
    }
  }
  for (int64_t s = 0; s < sectors; ++s)  // parity again over the changed member
    for (int k = 0; k < 512; ++k) Member(3).Raw(s)[k] = Member(1).Raw(s)[k] ^ Member(2).Raw(s)[k];
  Member(2).Set_Read_Error(3001, 23);
  CurRaidStart = 2;
  const int64_t from = -3, count = sectors + 10;  // past the array's and the member's end
  auto run = [&](bool batch) {
    log.clear();
    Reset_Entropy_Caches();
    MemberSectorEntropy(2, 40);  // a value the cache knows before
    const int reads = Member(2).ReadCalls;
    std::vector<double> v(static_cast<size_t>(count));
    if (batch)
      MemberSectorEntropies(2, from, count, v.data());
    else
      for (int64_t i = 0; i < count; ++i) v[static_cast<size_t>(i)] = MemberSectorEntropy(2, from + i);
    return std::make_tuple(v, Member(2).ReadCalls - reads, log);
  };
  const auto [want, want_reads, want_log] = run(false);
  const auto [got, got_reads, got_log] = run(true);
  for (int64_t i = 0; i < count; ++i)
    ASSERT_EQ(std::memcmp(&got[static_cast<size_t>(i)], &want[static_cast<size_t>(i)], sizeof(double)), 0)
        << "member sector " << from + i << ": " << got[static_cast<size_t>(i)] << " vs " << want[static_cast<size_t>(i)];
  EXPECT_EQ(got_reads, want_reads);
  EXPECT_EQ(got_log, want_log);
  EXPECT_EQ(Logged("Recovery mode SUCCESSFUL for local sector 2999 on drive 2..."), 1);
  // Everything it measured is cached: asked again, nothing is read.
  const int reads = Member(2).ReadCalls;
  for (int64_t i = 0; i < count; ++i) EXPECT_EQ(MemberSectorEntropy(2, from + i), want[static_cast<size_t>(i)]);
  EXPECT_EQ(Member(2).ReadCalls, reads);
}

TEST_F(EntropyCache, ValuesAreQuantisedToSteps_Of_1_254) {
  Make_Members(kRaidType0, 2, 4);
  for (int k = 0; k < 512; ++k) {
    Member(1).Raw(0)[k] = static_cast<uint8_t>(k % 256);  // every byte twice: entropy 1.0
    Member(1).Raw(1)[k] = static_cast<uint8_t>(k % 16);   // 16 values alike: entropy 0.5
    Member(1).Raw(2)[k] = 0;
  }
  EXPECT_EQ(MemberSectorEntropy(1, 0), 1.0);
  EXPECT_EQ(MemberSectorEntropy(1, 1), 127 / 254.0);
  EXPECT_EQ(MemberSectorEntropy(1, 2), 0.0);
  EXPECT_EQ(MemberSectorEntropy(0, 0), 0.5);  // no such position
  EXPECT_EQ(MemberSectorEntropy(17, 0), 0.5);
  EXPECT_EQ(MemberSectorEntropy(1, -1), 0.5);
}

TEST_F(EntropyCache, FarSectorsCostOnlyTheirOwnPage) {
  Make_Members(kRaidType5, 3, 8);
  CurDrives.Set(1, nullptr);  // a missing member
  Member(2).Set_Read_Error(5, 23);
  Member(3).Set_Read_Error(5, 23);
  EXPECT_EQ(MemberSectorEntropy(1, 5), 0.5);  // not rebuildable: counted 0.5
  EXPECT_EQ(Logged("Recovery mode FAILED"), 1);
  EXPECT_EQ(MemberSectorEntropy(1, 5), 0.5);  // cached
  EXPECT_EQ(Logged("Recovery mode FAILED"), 1);
  EXPECT_EQ(Entropy_Cache_Bytes(1), 65536);
  // Far past the array's end every slot, the missing one too, reads zeros: no page, no message.
  CurRaidStart = 1000000000;
  EXPECT_EQ(MemberSectorEntropy(1, 3000000000LL), 0.0);
  EXPECT_EQ(MemberSectorEntropy(2, 3000000000LL), 0.0);
  EXPECT_EQ(Entropy_Cache_Bytes(1), 65536);
  EXPECT_EQ(Logged("Recovery mode FAILED"), 1);
  Reset_Entropy_Caches();
  EXPECT_EQ(Entropy_Cache_Bytes(1), 0);
}

TEST_F(EntropyCache, AMissingMembersRebuiltSectorsLogNothingAndPastTheEndEverySlotReadsZeros) {
  Make_Members(kRaidType5, 3, 64);
  std::vector<double> want;
  for (int64_t s = 0; s < 64; ++s) want.push_back(MemberSectorEntropy(2, s));
  Reset_Entropy_Caches();
  CurDrives.Set(2, nullptr);
  for (int64_t s = 0; s < 64; ++s) EXPECT_EQ(MemberSectorEntropy(2, s), want[static_cast<size_t>(s)]) << s;
  EXPECT_TRUE(log.empty());  // a known-missing member is rebuilt by design: no message per sector
  for (int64_t s = 64; s < 80; ++s)
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(MemberSectorEntropy(p, s), 0.0) << p << " " << s;
  EXPECT_TRUE(log.empty());
}

TEST_F(EntropyCache, PastAMembersEndReadsAsZerosWithoutRecoveryMessages) {
  Make_Members(kRaidType5, 3, 8);
  for (int64_t s = 8; s < 3000; ++s) EXPECT_EQ(MemberSectorEntropy(2, s), 0.0) << s;
  EXPECT_TRUE(log.empty());  // the capped log would otherwise ask after 500 sectors
  // A missing member is still rebuilt from the others.
  CurDrives.Set(2, nullptr);
  std::vector<uint8_t> x(512);
  for (int k = 0; k < 512; ++k) x[k] = Member(1).Raw(3)[k] ^ Member(3).Raw(3)[k];
  EXPECT_DOUBLE_EQ(MemberSectorEntropy(2, 3), Quantised(x.data()));
}

TEST_F(EntropyCache, RaidSectorEntropyMapsThroughTheCurrentParameters) {
  Make_Members(kRaidType0, 2, 8);
  // RAID-0, b = 4: array sector 5 is block 1, on member 2 at member sector 1.
  EXPECT_DOUBLE_EQ(Raid_Sector_Entropy(5), Quantised(Member(2).Raw(1)));
  CurBlockSize = 0;
  EXPECT_EQ(Raid_Sector_Entropy(5), 0.5);
}

class ProbeFiles : public EntropyCache {
 protected:
  void SetUp() override {
    EntropyCache::SetUp();
    dir_ = scratch_.Path();
  }
  void TearDown() override {
    EntropyCache::TearDown();
  }
  void Write_Ent(const std::string& name, std::vector<uint8_t> bytes) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  test::ScratchDir scratch_;
  fs::path dir_;
};

TEST_F(ProbeFiles, ProbeBytesServeFirstAndAShortFileFallsBackToTheDrive) {
  Make_Members(kRaidType5, 3, 8);
  Write_Ent("disk1.ent", {0, 10, 20, 254});
  Write_Ent("disk3.ent", {1, 2, 3, 4, 5, 6, 7, 8});
  test::ScriptedUi ui;
  ui.Answer(mrIgnore);  // disk2.ent is missing
  Set_Entropy_Probe_Folder_Source([this] { return "  " + dir_.string() + " "; });
  CurRaidStart = 1;
  EXPECT_DOUBLE_EQ(MemberSectorEntropy(1, 2), 254 / 254.0);  // absolute sector 3
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "Not found: " + (dir_ / "disk2.ent").string());
  EXPECT_EQ(Member(1).ReadCalls, 0);
  // Past the probe file's end and for the skipped member: the drive.
  EXPECT_DOUBLE_EQ(MemberSectorEntropy(1, 5), Quantised(Member(1).Raw(6)));
  EXPECT_DOUBLE_EQ(MemberSectorEntropy(2, 0), Quantised(Member(2).Raw(1)));
  EXPECT_EQ(CurEnts.size(), 3u);
  Reset_Entropy_Caches();
  EXPECT_TRUE(CurEnts.empty());

  double e = -1;
  TEnts ents;
  ui.Answer(mrIgnore);
  ents = Open_Entropy_Files(dir_.string() + "/");
  EXPECT_TRUE(Drive_Sector_Entropy(ents, 2, 1, e, false));
  EXPECT_DOUBLE_EQ(e, 2 / 254.0);
  EXPECT_TRUE(Drive_Sector_Entropy(ents, 1, 3, e, true));  // no stream: the drive, unquantised
  EXPECT_DOUBLE_EQ(e, Shannon_Entropy(Member(2).Raw(3), 512));
  EXPECT_FALSE(Drive_Sector_Entropy(ents, 1, 99, e, false));
  EXPECT_EQ(e, 0);
  EXPECT_FALSE(Drive_Sector_Entropy(ents, 5, 0, e, true));  // no member there
  Free_Entropy_Files(ents);
  EXPECT_TRUE(ents.empty());
  EXPECT_TRUE(Open_Entropy_Files("   ").empty());
}

TEST_F(ProbeFiles, CancelOnAMissingFileAbortsSilently) {
  Make_Members(kRaidType5, 3, 8);
  test::ScriptedUi ui;
  ui.Answer(mrCancel);
  EXPECT_THROW(Open_Entropy_Files(dir_.string()), EAbort);
}

}  // namespace
}  // namespace rq
