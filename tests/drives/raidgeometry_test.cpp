// The one RAID geometry checked against the independent striper for every layout it cuts, and
// for the layouts it does not cut (two parity members, sub-blocks, mirror) by round trips.
#include "drives/raidgeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "support/scratch_dir.h"
#include "support/stripe.h"

namespace rq {
namespace {

// One parameter set: rotation is the name given to the striper and layout the enum value paired
// with it; start is the member sector where data begins.
struct Layout {
  int level, n, block;
  const char* rotation;  // the striper's name
  TParityLayout layout;
  int64_t start;
};

// Test names allow only letters, digits and underscores, so "-" becomes "_"; level 5, 3 members,
// block 8, "forward-dynamic" and start 5 give "r5_n3_b8_forward_dynamic_s5".
std::string Name_Of(const testing::TestParamInfo<Layout>& i) {
  const Layout& l = i.param;
  std::string rotation = l.rotation;
  std::replace(rotation.begin(), rotation.end(), '-', '_');
  return "r" + std::to_string(l.level) + "_n" + std::to_string(l.n) + "_b" + std::to_string(l.block) + "_" +
         rotation + "_s" + std::to_string(l.start);
}

// This gives 9 striped layouts (3 member counts × 3 block sizes) and 36 parity layouts (3 × 2 × 6
// rotations), 45 in all.
std::vector<Layout> All_Layouts() {
  std::vector<Layout> all;
  int64_t start = 0;
  for (int n : {2, 3, 5})
    for (int b : {1, 4, 16}) all.push_back({0, n, b, "forward", TParityLayout::Forward, (start ^= 5)});
  const std::pair<const char*, TParityLayout> rots[] = {{"forward", TParityLayout::Forward},
                                                        {"backward", TParityLayout::Backward},
                                                        {"dynamic", TParityLayout::BackwardDynamic},
                                                        {"forward-dynamic", TParityLayout::ForwardDynamic},
                                                        {"first", TParityLayout::ParityFirst},
                                                        {"last", TParityLayout::ParityLast}};
  for (int n : {3, 4, 5})
    for (int b : {1, 8})
      for (const auto& r : rots) all.push_back({5, n, b, r.first, r.second, (start ^= 5)});
  return all;
}

std::vector<uint8_t> Read_All(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the tag in a sector's first 8 bytes; a sector past the end of the file reads as 0, the
// same as an untagged one.
uint64_t Tag_At(const std::vector<uint8_t>& m, int64_t sector) {
  uint64_t v = 0;
  if ((sector + 1) * 512 <= static_cast<int64_t>(m.size())) std::memcpy(&v, m.data() + sector * 512, 8);
  return v;
}

class GeometryAgainstStriper : public testing::TestWithParam<Layout> {
 protected:
  test::ScratchDir dir_;
};

TEST_P(GeometryAgainstStriper, PlacesEverySectorWhereTheStriperPutIt) {
  const Layout& l = GetParam();
  TRaidGeometry g;
  g.Level = l.level == 0 ? TGeometryLevel::Stripe : TGeometryLevel::Parity;
  g.Members = l.n;
  g.BlockSize = l.block;
  g.Layout = l.layout;
  g.Start = l.start;
  ASSERT_TRUE(g.Mappable());
  // Two cycles of rows and a ragged part row; every sector carries its number + 1.
  const int64_t d = g.Data_Members();
  // Rotation repeats every n rows of d × block data sectors, so two cycles plus block + 1 sectors
  // end in a part row; with 3 members of which 2 hold data and block 8 that is 96 + 9 = 105.
  const int64_t sectors = 2LL * l.n * d * l.block + l.block + 1;
  std::vector<uint8_t> image(static_cast<size_t>(sectors) * 512);
  for (int64_t s = 0; s < sectors; ++s) {
    // Tags start at 1 so that 0 marks a place no array sector was written to.
    const uint64_t tag = static_cast<uint64_t>(s) + 1;
    std::memcpy(image.data() + s * 512, &tag, 8);
  }
  // The striper writes one file per member, read back below at Start plus the member sector.
  const std::vector<std::string> names = test::Stripe(
      {dir_.Put("in.img", image), dir_ / "m", l.level, l.n, l.block, l.start, l.rotation, 0});
  ASSERT_EQ(names.size(), static_cast<size_t>(l.n));
  std::vector<std::vector<uint8_t>> m;
  for (const std::string& f : names) m.push_back(Read_All(f));

  for (int64_t s = 0; s < sectors; ++s) {
    TRaidPlace p;
    ASSERT_TRUE(g.Locate(s, p)) << s;
    // MemberSector counts from the start of the data area, so Start is added to find it in the
    // file.
    ASSERT_EQ(Tag_At(m[static_cast<size_t>(p.Member)], g.Start + p.MemberSector), static_cast<uint64_t>(s) + 1) << s;
    int64_t back = -1;
    // The reverse mapping must call the same place data and give back s.
    ASSERT_EQ(g.Array_Sector_Of(p.Member, p.MemberSector, back), TMemberSectorRole::Data) << s;
    ASSERT_EQ(back, s);
  }
  // The member length in sectors after the start is taken from the first member.
  const int64_t span = static_cast<int64_t>(m[0].size() / 512) - g.Start;
  EXPECT_GE(g.Array_Sectors(span), sectors);
  // Capacity counts whole member sectors, padding of the part row included, so it may exceed
  // sectors.
  EXPECT_EQ(g.Array_Sectors(span), span * d);
  for (int64_t ms = 0; ms < span; ++ms) {
    uint64_t row_xor = 0;
    // The row's tags from every member are XORed; where a parity sector sits, the whole row must
    // cancel to 0.
    for (const auto& member : m) row_xor ^= Tag_At(member, g.Start + ms);
    int32_t P = -1, Q = -1;
    // The row index is the member sector divided by the block size.
    g.Row_Parity(ms / g.BlockSize, P, Q);
    for (int32_t c = 0; c < l.n; ++c) {
      int64_t a = -1;
      const TMemberSectorRole role = g.Array_Sector_Of(c, ms, a);
      const uint64_t tag = Tag_At(m[static_cast<size_t>(c)], g.Start + ms);
      if (role == TMemberSectorRole::Parity) {
        ASSERT_EQ(c, P) << ms;
        ASSERT_EQ(row_xor, 0u) << "parity of member sector " << ms << " is not the XOR of its row";
      } else {
        ASSERT_EQ(role, TMemberSectorRole::Data);
        ASSERT_NE(c, P);
        // A data place beyond the image must hold 0, from padding or the end of the file; any
        // other must hold its array sector + 1.
        ASSERT_EQ(tag, a < sectors ? static_cast<uint64_t>(a) + 1 : 0u) << "member " << c << " sector " << ms;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, GeometryAgainstStriper, testing::ValuesIn(All_Layouts()), Name_Of);

// With no striper the check is self-consistency: each array sector maps to a data place on neither
// parity member, maps back, and no two share a place.
TEST(RaidGeometry, RoundTripsLayoutsTheStriperDoesNotCut) {
  struct Case {
    TGeometryLevel level;
    int32_t n, b;
    TParityLayout layout;
    bool sub;
  };
  const Case cases[] = {
      {TGeometryLevel::DoubleParity, 4, 16, TParityLayout::Backward, false},
      {TGeometryLevel::DoubleParity, 5, 8, TParityLayout::ForwardDynamic, false},
      {TGeometryLevel::DoubleParity, 6, 4, TParityLayout::BackwardDynamic, false},
      {TGeometryLevel::DoubleParity, 5, 8, TParityLayout::ParityFirst, false},
      {TGeometryLevel::DoubleParity, 4, 4, TParityLayout::ParityLast, false},
      {TGeometryLevel::Parity, 4, 32, TParityLayout::ForwardDynamic, true},
      {TGeometryLevel::Parity, 3, 16, TParityLayout::Backward, true},
      {TGeometryLevel::Stripe, 3, 48, TParityLayout::Backward, true},
  };
  for (const Case& c : cases) {
    TRaidGeometry g;
    g.Level = c.level;
    g.Members = c.n;
    g.BlockSize = c.b;
    g.Layout = c.layout;
    g.SubBlocks = c.sub;
    ASSERT_TRUE(g.Mappable());
    const int64_t rows = 3LL * c.n;
    // seen is indexed by member sector × n + member and covers rows × b member sectors on each
    // member.
    std::vector<int> seen(static_cast<size_t>(rows * c.b * c.n), 0);
    for (int64_t s = 0; s < rows * c.b * g.Data_Members(); ++s) {
      TRaidPlace p;
      ASSERT_TRUE(g.Locate(s, p));
      ASSERT_NE(p.Member, p.Parity);
      ASSERT_NE(p.Member, p.Parity2);
      int64_t back = -1;
      ASSERT_EQ(g.Array_Sector_Of(p.Member, p.MemberSector, back), TMemberSectorRole::Data);
      ASSERT_EQ(back, s) << "n " << c.n << " b " << c.b;
      // A count of 2 would mean two array sectors landed on one member sector.
      ASSERT_EQ(++seen[static_cast<size_t>(p.MemberSector * c.n + p.Member)], 1) << "two array sectors share one place";
    }
  }
}

TEST(RaidGeometry, RefusesWhatCannotBeMappedAndSaturatesFarSectors) {
  TRaidGeometry g;
  TRaidPlace p;
  int64_t a = 0;
  g.BlockSize = 0;
  // Block size 0 makes the geometry unmappable: Locate fails and leaves p default, member sectors
  // are Unmappable and capacity is 0.
  EXPECT_FALSE(g.Mappable());
  EXPECT_FALSE(g.Locate(0, p));
  EXPECT_EQ(p, TRaidPlace{});
  EXPECT_EQ(g.Array_Sector_Of(0, 0, a), TMemberSectorRole::Unmappable);
  EXPECT_EQ(g.Array_Sectors(100), 0);
  g.BlockSize = 16;
  // A negative array sector is refused, and a member index past the member count gives
  // NoSuchMember with the output set to -1.
  EXPECT_FALSE(g.Locate(-1, p));
  EXPECT_EQ(g.Array_Sector_Of(3, 0, a), TMemberSectorRole::NoSuchMember);
  EXPECT_EQ(a, -1);
  g.Members = 1;  // a parity array of one member has no data member
  EXPECT_FALSE(g.Mappable());
  g.Members = 3;
  g.SubBlocks = true;
  g.BlockSize = 24;  // sub-blocks of 1 sector would not tile a block of 24
  EXPECT_FALSE(g.Mappable());
  g.SubBlocks = false;
  g.Level = TGeometryLevel::Stripe;
  // With the largest block and a member sector near the int64 limit the array sector saturates at
  // the maximum and is marked Beyond, and capacity saturates the same way.
  g.BlockSize = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(g.Array_Sector_Of(2, std::numeric_limits<int64_t>::max() - 5, a), TMemberSectorRole::Beyond);
  EXPECT_EQ(a, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(g.Array_Sectors(std::numeric_limits<int64_t>::max() / 2), std::numeric_limits<int64_t>::max());
  // In a mirror each member sector is the array sector of the same number, on any member.
  g.Level = TGeometryLevel::Mirror;
  EXPECT_EQ(g.Array_Sector_Of(1, 77, a), TMemberSectorRole::Data);
  EXPECT_EQ(a, 77);
}

// Striping needs every member open and refuses 1 member and 17 even when all are open; single
// parity reads with one member missing but not two, needs more than 2 members and rejects more
// open members than exist; double parity reads with 2 of 4; a mirror of 2 with 1.
TEST(RaidGeometry, MembersThatMustBePresent) {
  struct Case {
    TGeometryLevel level;
    int32_t n, open;
    bool readable;
  };
  const Case cases[] = {
      {TGeometryLevel::Stripe, 2, 2, true},        {TGeometryLevel::Stripe, 3, 2, false},
      {TGeometryLevel::Stripe, 1, 1, false},       {TGeometryLevel::Stripe, 17, 17, false},
      {TGeometryLevel::Parity, 3, 2, true},        {TGeometryLevel::Parity, 3, 1, false},
      {TGeometryLevel::Parity, 2, 2, false},       {TGeometryLevel::Parity, 16, 15, true},
      {TGeometryLevel::Parity, 3, 4, false},       {TGeometryLevel::DoubleParity, 4, 2, true},
      {TGeometryLevel::DoubleParity, 4, 1, false}, {TGeometryLevel::Mirror, 2, 1, true},
  };
  for (const Case& c : cases) {
    TRaidGeometry g;
    g.Level = c.level;
    g.Members = c.n;
    EXPECT_EQ(g.Readable_With(c.open), c.readable) << int(c.level) << " n " << c.n << " open " << c.open;
  }
}

TEST(RaidGeometry, RotationCodesNameTheLayouts) {
  // Code 0 and an unknown 9 both give Backward, while codes 1 through 4 map to layouts whose code
  // reads back unchanged.
  EXPECT_EQ(Parity_Layout_Of_Code(0), TParityLayout::Backward);
  EXPECT_EQ(Parity_Layout_Of_Code(9), TParityLayout::Backward);
  for (int32_t c = 1; c <= 4; ++c) EXPECT_EQ(Code_Of_Parity_Layout(Parity_Layout_Of_Code(c)), c);
  // Parity kept in place has no rotation code: no code reads back as it.
  EXPECT_EQ(Code_Of_Parity_Layout(TParityLayout::ParityFirst), 0);
  EXPECT_EQ(Code_Of_Parity_Layout(TParityLayout::ParityLast), 0);
}

}  // namespace
}  // namespace rq
