// The member view: a drive holding a whole RAID-5 read back as each of its members.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "drives/lldrive.h"
#include "foundation/Subs_entropy.h"
#include "foundation/errdef.h"
#include "support/mem_drive.h"

namespace rq::test {
namespace {

using Image = std::vector<uint8_t>;

// A RAID-5 striped here on its own terms: random array contents, and for every row the data
// members in their order (beginning after the parity member for rotations 2 and 4) and the parity
// member holding the XOR of the row.
struct Raid5 {
  // n members, bs sectors per block, rot a rotation code and rows blocks per member; array is the
  // logical contents and members are the images striped from it.
  int32_t n, bs, rot, rows;
  Image array;
  std::vector<Image> members;

  Raid5(int32_t n_, int32_t bs_, int32_t rot_, int32_t rows_) : n(n_), bs(bs_), rot(rot_), rows(rows_) {
    // The seed depends on n and rot, so each case gets repeatable contents; the array holds rows *
    // (n - 1) data blocks.
    std::mt19937 rng(static_cast<uint32_t>(n * 100 + rot));
    array.resize(static_cast<size_t>(rows) * (n - 1) * bs * 512);
    for (auto& b : array) b = static_cast<uint8_t>(rng());
    // Members start zeroed so that the XOR in Stripe_Row builds parity from scratch.
    members.assign(static_cast<size_t>(n), Image(static_cast<size_t>(rows) * bs * 512, 0));
    for (int32_t r = 0; r < rows; ++r) Stripe_Row(r);
  }

  void Stripe_Row(int32_t r) {
    // Rotations 3 and 4 put parity on member r % n, the others on n - 1 - r % n; with n = 3 and
    // rotation 0, row 0 has parity on member 2 and row 1 on member 1.
    const int32_t parity = (rot == 3 || rot == 4) ? r % n : n - 1 - r % n;
    // With rotation 2 or 4 the data order starts after the parity member and wraps, otherwise at
    // member 0; for n = 3, rotation 2 and row 1 (parity 1) the order is 2, 0.
    const int32_t first = (rot == 2 || rot == 4) ? (parity + 1) % n : 0;
    std::vector<int32_t> order;
    for (int32_t i = 0; i < n; ++i)
      if ((first + i) % n != parity) order.push_back((first + i) % n);
    const size_t block = static_cast<size_t>(bs) * 512, rowAt = static_cast<size_t>(r) * block;
    for (size_t k = 0; k < order.size(); ++k) {
      // The k-th data block of row r is array block r * (n - 1) + k.
      const uint8_t* src = array.data() + (static_cast<size_t>(r) * (n - 1) + k) * block;
      std::memcpy(members[static_cast<size_t>(order[k])].data() + rowAt, src, block);
      for (size_t b = 0; b < block; ++b) members[static_cast<size_t>(parity)][rowAt + b] ^= src[b];
    }
  }

  int64_t Member_Sectors() const { return static_cast<int64_t>(rows) * bs; }

  std::unique_ptr<MemDrive> Drive() const {
    // The drive holds the array contents, not the member images, so each member must be rebuilt by
    // the view.
    auto d = std::make_unique<MemDrive>(static_cast<int64_t>(array.size() / 512));
    std::memcpy(d->Raw(0), array.data(), array.size());
    return d;
  }
};

struct ViewCase {
  int32_t n, rot;
};

class MemberViewRoundTrip : public ::testing::TestWithParam<ViewCase> {};

TEST_P(MemberViewRoundTrip, EveryMemberReadsBackParityIncluded) {
  // Blocks of 4 sectors and 2n rows, so every parity position comes up twice.
  const Raid5 raid(GetParam().n, 4, GetParam().rot, 2 * GetParam().n);
  auto d = raid.Drive();
  for (int32_t m = 0; m < raid.n; ++m) {
    SCOPED_TRACE(testing::Message() << "member " << m);
    // Member sector 0 is never read here; the 0xCC fill and the comparison from offset 512 keep it
    // out of the check.
    Image got(raid.members[0].size(), 0xCC);
    // Starts nonzero so that the check below shows the read cleared it.
    uint16_t err = 1;
    // Starting off a block border, so that runs cross blocks and rows.
    ASSERT_TRUE(d->Read_RAID_Member(1, static_cast<int32_t>(raid.Member_Sectors() - 1), got.data() + 512, err, true,
                                    raid.n, m, raid.bs, raid.rot));
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(std::equal(got.begin() + 512, got.end(), raid.members[static_cast<size_t>(m)].begin() + 512));

    // This call takes the member as m + 1, while the calls above take m.
    d->Set_RAID_Mode(5, raid.n, raid.bs, raid.rot, m + 1);
    for (int64_t s : {int64_t{0}, raid.Member_Sectors() - 1}) {
      const uint8_t* p = d->Get_Read_Ptr_For_RAID_Member(s, err);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::memcmp(p, raid.members[static_cast<size_t>(m)].data() + s * 512, 512), 0) << "sector " << s;
    }

    // The entropy of the first 8 member sectors must match the measure taken directly on the
    // member image.
    const std::vector<double> e = d->Get_Sector_Entropy(0, 8, true, raid.n, m, raid.bs, raid.rot);
    for (size_t i = 0; i < e.size(); ++i)
      EXPECT_EQ(e[i], CurEntropyMeasure(raid.members[static_cast<size_t>(m)].data() + i * 512, 512)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Rotations, MemberViewRoundTrip,
                         ::testing::Values(ViewCase{3, 0}, ViewCase{3, 2}, ViewCase{3, 3}, ViewCase{3, 4},
                                           ViewCase{4, 0}, ViewCase{4, 2}, ViewCase{4, 3}, ViewCase{4, 4},
                                           ViewCase{5, 1}),
                         [](const auto& info) {
                           return "n" + std::to_string(info.param.n) + "_rot" + std::to_string(info.param.rot);
                         });

TEST(MemberView, FailuresAndTheirCodes) {
  const Raid5 raid(3, 4, 0, 6);  // row 0: parity on member 2
  auto d = raid.Drive();
  // 6 rows of 4 sectors make each member 24 sectors long.
  const int64_t end = raid.Member_Sectors();
  struct {
    const char* name;
    int64_t sector;
    int32_t member, bs;
    uint16_t code;
  } const cases[] = {
      {"data_past_the_array", end, 0, 4, errOutOfRange},
      {"parity_past_the_array", end, 2, 4, errOutOfRange},  // row 6 has its parity on member 2
      {"negative_sector", -1, 0, 4, errOutOfRange},
      {"member_equals_count", 0, 3, 4, errOutsideArray},
      {"block_size_zero", 0, 0, 0, errOutsideArray},
      {"block_size_negative", 0, 0, -8, errOutsideArray},
  };
  for (const auto& c : cases) {
    Image buf(512);
    uint16_t err = 0;
    // Sectors outside the member give errOutOfRange, while a bad member index or block size gives
    // errOutsideArray.
    EXPECT_FALSE(d->Read_RAID_Member(c.sector, 1, buf.data(), err, true, 3, c.member, c.bs, 0)) << c.name;
    EXPECT_EQ(err, c.code) << c.name;
  }
  Image buf(512);
  uint16_t err = 0;
  // A negative count throws instead of returning an error code, while a count of zero succeeds.
  EXPECT_THROW(d->Read_RAID_Member(0, -1, buf.data(), err, true, 3, 0, 4, 0), ENotifyException);
  EXPECT_TRUE(d->Read_RAID_Member(0, 0, buf.data(), err, true, 3, 0, 4, 0));
}

TEST(MemberView, UnreadableTermFailsTheParityRebuild) {
  const Raid5 raid(3, 4, 0, 6);
  auto d = raid.Drive();
  d->Set_Read_Error(5, 23);  // member 1, sector 1 (row 0): a term of member 2's parity sector 1
  Image buf(512);
  uint16_t err = 0;
  // Member 2's sector 1 is parity, so it is rebuilt from the row's other sectors; the unreadable
  // one fails the read with its own code, 23.
  EXPECT_FALSE(d->Read_RAID_Member(1, 1, buf.data(), err, true, 3, 2, 4, 0));
  EXPECT_EQ(err, 23);
  EXPECT_TRUE(d->Read_RAID_Member(2, 1, buf.data(), err, true, 3, 2, 4, 0));  // its neighbour is fine
}

TEST(MemberView, WithoutRaid5TheDriveReadsAsItIs) {
  const Raid5 raid(3, 4, 0, 6);
  auto d = raid.Drive();
  Image buf(2 * 512);
  uint16_t err = 0;
  // With the RAID-5 flag off, the member arguments have no effect and array sectors 5 and 6 come
  // back unchanged.
  ASSERT_TRUE(d->Read_RAID_Member(5, 2, buf.data(), err, false, 3, 2, 4, 0));
  EXPECT_TRUE(std::equal(buf.begin(), buf.end(), raid.array.begin() + 5 * 512));
}

}  // namespace
}  // namespace rq::test
