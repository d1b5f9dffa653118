// The array read by windows against the array read one sector at a time: for every kind of
// array and every fault the single-sector read knows (a missing member, two missing, bad
// sectors with their questions, a short member, a verify mismatch, an unreadable RAID-0
// sector), the windows must give the same bytes, the same log lines, the same tally and the same
// questions, whatever the windows' lengths and wherever they and the kept spans begin and end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/raidarray.h"
#include "support/random_members.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::MemDrive;

// Everything a pass over the array leaves behind.
struct Pass : test::ArrayPass {
  std::vector<std::pair<int64_t, int64_t>> ranges;
};

struct Case {
  const char* name;
  std::function<void()> make;  // puts the members and the model's values in place
  bool verify = false;
  int answers = 0;  // Ignore answers the members' I/O error questions may take
};

class RaidArrayWindows : public test::RaidReadTest {
 protected:
  using Reader = std::function<void(int64_t end, Pass& p)>;

  // Makes the case afresh and reads the array (and a few sectors past its end) with `read`.
  Pass Run(const Case& c, const Reader& read) {
    Reset_Recovery();
    log.clear();
    c.make();
    Reset_Raid_Read_Tally();
    test::ScriptedUi ui;
    for (int k = 0; k < c.answers; ++k) ui.Answer(mrIgnore);
    Pass p;
    read(Raid_Data_Sectors() + 3, p);
    Close_Raid_Read_Tally();
    p.log = log;
    for (const auto& call : ui.Calls()) p.asked.push_back(call.Text);
    const TRaidReadTally& t = Raid_Read_Tally();
    p.rebuilt = t.Rebuilt;
    p.unrecoverable = t.Unrecoverable;
    for (const TRaidSectorRange& r : t.Ranges) p.ranges.emplace_back(r.First, r.Count);
    return p;
  }

  static void Expect_Same(const Pass& want, const Pass& got) {
    test::Expect_Same_Pass(want, got);
    EXPECT_EQ(want.ranges, got.ranges);
  }
};

void Members(uint8_t type, int n, int64_t sectors, int32_t b, TRotation rot) {
  test::Put_Random_Members(type, n, sectors, b, rot, 11);
  for (int m = 1; m <= n; ++m) static_cast<MemDrive&>(*CurDrives[m]).Set_Name("M" + std::to_string(m) + ":");
}
MemDrive& Member_Drive(int m) { return static_cast<MemDrive&>(*CurDrives[m]); }
void Drop(int m) {
  CurDrives.Set(m, nullptr);
  --CurOpenCount;
}

std::vector<Case> Cases() {
  return {
      {"RAID-5 of 4, member 2 missing, spans of 2048 crossed",
       [] {
         Members(kRaidType5, 4, 2600, 16, rot_backdd);
         Drop(2);
       }},
      {"RAID-5 of 3, blocks larger than a span, start 5",
       [] {
         Members(kRaidType5, 3, 5000, 3000, rot_forward);
         CurRaidStart = 5;
         Drop(3);
       }},
      {"RAID-5 of 3, bad sectors on a present member, asked and rebuilt",
       [] {
         Members(kRaidType5, 3, 300, 8, rot_backward);
         Member_Drive(2).Set_Read_Error(17, 23);
         Member_Drive(2).Set_Read_Error(18, 23);
         Member_Drive(1).Set_Read_Error(200, 23);
       },
       false, 3},
      {"RAID-5 of 4, two members missing",
       [] {
         Members(kRaidType5, 4, 200, 4, rot_forward);
         Drop(1);
         Drop(4);
       }},
      {"RAID-5 of 3, verify finds a flipped parity byte",
       [] {
         Members(kRaidType5, 3, 300, 8, rot_forward);
         Member_Drive(1).Raw(3)[100] ^= 1;  // row 0's parity lies on member 1
       },
       true},
      {"RAID-5 of 3, verify with a missing member",
       [] {
         Members(kRaidType5, 3, 100, 8, rot_backdd);
         Drop(3);
       },
       true},
      {"RAID-5 of 3, a short member counted as missing past its end",
       [] {
         Members(kRaidType5, 3, 300, 8, rot_backward);
         Member_Drive(3).Set_Size(250);
         CurShortMembers = 1u << 2;
       }},
      {"RAID-5 of 3, members of different sizes end in a ragged row",
       [] {
         Members(kRaidType5, 3, 300, 16, rot_forward);
         Member_Drive(1).Set_Size(291);
       }},
      {"RAID-0 of 3, an unreadable sector",
       [] {
         Members(kRaidType0, 3, 300, 8, rot_forward);
         Member_Drive(2).Set_Read_Error(33, 23);
       },
       false, 1},
  };
}

TEST_F(RaidArrayWindows, GiveWhatTheSingleSectorReadGivesWhateverTheWindows) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Pass want = Run(c, [&](int64_t end, Pass& p) {
      for (int64_t s = 0; s < end; ++s) {
        const uint8_t* q = ReadRaidSector(s, c.verify);
        p.has.push_back(q != nullptr);
        if (q)
          p.bytes.insert(p.bytes.end(), q, q + 512);
        else
          p.bytes.resize(p.bytes.size() + 512, 0);
      }
    });
    for (const std::vector<int32_t>& lengths : {std::vector<int32_t>{1}, {7, 64, 5}, {2500, 300}}) {
      SCOPED_TRACE(lengths.front());
      const Pass got = Run(c, [&](int64_t end, Pass& p) {
        TRaidArray array(Current_Geometry());
        p.bytes.resize(static_cast<size_t>(end) * 512);
        std::vector<char> has(static_cast<size_t>(end));
        for (int64_t s = 0, k = 0; s < end; ++k) {
          const auto want_n = static_cast<int32_t>(std::min<int64_t>(lengths[k % lengths.size()], end - s));
          bool h[2500];
          const int32_t n = array.Read_Window(s, want_n, c.verify, p.bytes.data() + s * 512, h);
          ASSERT_GE(n, 1);
          ASSERT_LE(n, want_n);
          for (int32_t i = 0; i < n; ++i) has[static_cast<size_t>(s + i)] = h[i];
          s += n;
        }
        p.has.assign(has.begin(), has.end());
      });
      Expect_Same(want, got);
    }
  }
}

TEST_F(RaidArrayWindows, LeaveAMemberWithAnUnreadableSpanToTheSingleSectorReadOneSectorAtATime) {
  // Rows of two blocks of 8 with parity on member 3, then 2: array sectors 8..15 lie on member
  // 2's sectors 0..7, and its sector 3 (array sector 11) cannot be read.
  Members(kRaidType5, 3, 64, 8, rot_backward);
  Member_Drive(2).Set_Read_Error(3, 23);
  test::ScriptedUi ui;
  ui.Answer(mrIgnore);
  Reset_Raid_Read_Tally();
  TRaidArray array(Current_Geometry());
  std::vector<uint8_t> buf(64 * 512);
  bool has[64];
  std::vector<int32_t> lengths;
  for (int64_t s = 0; s < 40;) {
    const int32_t n = array.Read_Window(s, static_cast<int32_t>(40 - s), false, buf.data() + s * 512, has);
    lengths.push_back(n);
    s += n;
  }
  ASSERT_GE(lengths.size(), 9u);
  EXPECT_EQ(lengths[0], 9);  // member 1's block, then the first sector of member 2's block
  for (size_t k = 1; k < 8; ++k) EXPECT_EQ(lengths[k], 1) << k;
  EXPECT_EQ(Raid_Read_Tally().Rebuilt, 1);
  EXPECT_EQ(ui.Calls().size(), 1u);
}

}  // namespace
}  // namespace rq
