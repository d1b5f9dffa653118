// The one rule for "two sources hold the same bytes": where it samples, what it counts as
// evidence (only places holding data on both sides), and that it reads a bounded amount however
// long the sources are.
#include "analysis/samecontent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/mem_drive.h"
#include "support/mostly_empty.h"

namespace rq {
namespace {

using Extents = std::vector<std::pair<int64_t, int64_t>>;

// A source that is never held in memory: zeros but for Data (Mostly_Empty_Byte of Seed there),
// with the bytes at Flipped changed, and Bad unreadable. Counts what was read.
struct Virtual {
  int64_t Bytes = 0;
  Extents Data;
  int Seed = 1;
  std::vector<int64_t> Flipped;
  Extents Bad;
  int64_t Reads = 0, BytesRead = 0;

  static bool Meets(int64_t at, int64_t n, const std::pair<int64_t, int64_t>& e) {
    return at < e.first + e.second && e.first < at + n;
  }
  bool Read(int64_t at, int64_t n, uint8_t* buf) {
    ++Reads;
    BytesRead += n;
    if (at < 0 || n < 0 || at + n > Bytes) return false;
    for (const auto& e : Bad)
      if (Meets(at, n, e)) return false;
    std::fill(buf, buf + n, uint8_t{0});
    for (const auto& e : Data)
      if (Meets(at, n, e))
        for (int64_t k = std::max(at, e.first); k < std::min(at + n, e.first + e.second); ++k)
          buf[k - at] = test::Mostly_Empty_Byte(k, Seed);
    for (int64_t k : Flipped)
      if (k >= at && k < at + n) buf[k - at] ^= 0x5A;
    return true;
  }
  TContentSource Source() {
    return TContentSource(Bytes, [this](int64_t at, int64_t n, uint8_t* buf) { return Read(at, n, buf); });
  }
};

constexpr int64_t kMiB = 1 << 20;

Virtual V(int64_t bytes, Extents data = {}, int seed = 1, std::vector<int64_t> flipped = {}, Extents bad = {}) {
  Virtual v;
  v.Bytes = bytes;
  v.Data = std::move(data);
  v.Seed = seed;
  v.Flipped = std::move(flipped);
  v.Bad = std::move(bad);
  return v;
}
Virtual Full(int64_t bytes) { return V(bytes, {{0, bytes}}); }
Virtual Mostly_Empty(int64_t bytes) { return V(bytes, test::Mostly_Empty_Extents(bytes)); }

TEST(SameContent, TheAnswerComesOnlyFromPlacesHoldingDataOnBothSides) {
  const int64_t big = 8 * kMiB, small = 1 * kMiB;  // more places than are compared; fewer
  Virtual imaged = Mostly_Empty(big);              // an image that read zeros for one block
  imaged.Data.erase(imaged.Data.begin() + 5);
  const std::vector<int64_t> order = Sample_Places(big);
  const auto first = [&](size_t n) {  // data in the first sector of the first n places compared
    Extents e;
    for (size_t i = 0; i < n; ++i) e.emplace_back(order[i] * kSamplePlaceBytes, 512);
    return e;
  };
  struct Case {
    const char* what;
    Virtual a, b;
    TSameness answer;
  };
  const Case cases[] = {
      {"a file of data and its copy", Full(big), Full(big), TSameness::Same},
      {"a mostly empty member and its copy", Mostly_Empty(big), Mostly_Empty(big), TSameness::Same},
      {"a short mostly empty member and its copy", Mostly_Empty(small), Mostly_Empty(small), TSameness::Same},
      {"a member with data in its first sector only, and its copy", V(small, {{0, 512}}), V(small, {{0, 512}}),
       TSameness::Same},
      {"its first place unreadable on one side", Mostly_Empty(big), V(big, Mostly_Empty(big).Data, 1, {}, {{0, 512}}),
       TSameness::Same},
      {"a copy with zeros where a block could not be read", Mostly_Empty(big), imaged, TSameness::Unknown},
      {"one byte other in the last place", Full(big), V(big, {{0, big}}, 1, {big - 700}), TSameness::Different},
      {"another member of the set, mostly empty too", Mostly_Empty(big), V(big, Mostly_Empty(big).Data, 2),
       TSameness::Different},
      {"one sector shorter", Full(small), Full(small - 512), TSameness::Different},
      {"as many places with data on one side only as agreeing ones", V(big, first(8)), V(big, first(4)),
       TSameness::Unknown},
      {"one agreeing place more than places with data on one side only", V(big, first(9)), V(big, first(5)),
       TSameness::Unknown},
      {"zeros but the member's first sector", Mostly_Empty(big), V(big, {{0, 512}}), TSameness::Unknown},
      {"zeros but a short member's first sector", Mostly_Empty(small), V(small, {{0, 512}}), TSameness::Unknown},
      {"zeros on both sides", V(big), V(big), TSameness::Unknown},
      {"data against zeros", Mostly_Empty(big), V(big), TSameness::Unknown},
      {"nothing readable on one side", Full(small), V(small, {{0, small}}, 1, {}, {{0, small}}), TSameness::Unknown},
  };
  for (Case c : cases) {
    TContentSource a = c.a.Source(), b = c.b.Source();
    const TContentVerdict v = Compare_Content(a, b);
    EXPECT_EQ(v.Answer, c.answer) << c.what << ": " << v.Reason;
    EXPECT_FALSE(v.Reason.empty()) << c.what;
  }
}

// Two members of a sparse RAID-5 agree wherever a row holds one block of data (its parity equals
// it) and hold data on one side only in the rows beside it; the places spread over them may meet
// only the agreeing rows. The places beside those tell them apart, and still find one member
// given twice the same; a sparse member whose data the places beside do not meet stays a doubt.
TEST(SameContent, ThePlacesBesideAgreeingOnesTellASparseArraysMembersApart) {
  const int64_t bytes = 64 * kMiB;  // places far apart
  const std::vector<int64_t> order = Sample_Places(bytes);
  const std::set<int64_t> spread(order.begin(), order.end());
  Extents both, rowA, rowB;  // data in the first sector of a place
  for (size_t i = 4; i < order.size() && both.size() < 8; ++i) {
    const int64_t k = order[i];
    if (spread.count(k - 2) || spread.count(k - 1) || spread.count(k + 1) || spread.count(k + 2)) continue;
    both.emplace_back(k * kSamplePlaceBytes, 512);
    rowA.emplace_back(k * kSamplePlaceBytes, 512);
    rowA.emplace_back((k + 1) * kSamplePlaceBytes, 512);  // the next row's block: data on a only
    rowB.emplace_back(k * kSamplePlaceBytes, 512);
    rowB.emplace_back((k + 2) * kSamplePlaceBytes, 512);  // and on b only, a row further
  }
  ASSERT_EQ(both.size(), 8u);
  struct Case {
    const char* what;
    Virtual a, b;
    TSameness answer;
    bool cannotTell;  // Samples_Cannot_Tell
  };
  const Case cases[] = {
      {"two members of a sparse RAID-5", V(bytes, rowA), V(bytes, rowB), TSameness::Unknown, false},
      {"one of them given twice", V(bytes, rowA), V(bytes, rowA), TSameness::Same, false},
      {"a member with data at two places only, and its copy", V(bytes, {both[0], both[1]}),
       V(bytes, {both[0], both[1]}), TSameness::Unknown, true},
  };
  for (Case c : cases) {
    TContentSource a = c.a.Source(), b = c.b.Source();
    const TContentVerdict v = Compare_Content(a, b);
    EXPECT_EQ(v.Answer, c.answer) << c.what << ": " << v.Reason;
    EXPECT_EQ(Samples_Cannot_Tell(v), c.cannotTell) << c.what << ": " << v.Reason;
  }
}

// Whether the places compared cannot tell two sources apart, the one rule for asking about two
// members that may be one and for doubting an overwrite: only where places alike outweigh those
// with data on one side only, never where nothing agrees.
TEST(SameContent, TheSamplesCannotTellOnlyWherePlacesAlikeOutweighDataOnOneSide) {
  const int64_t big = 8 * kMiB;
  const std::vector<int64_t> order = Sample_Places(big);
  Virtual imaged = Mostly_Empty(big);  // an image that read zeros for one block, at a place compared
  const auto lost = std::find_if(imaged.Data.begin() + 1, imaged.Data.end(), [&](const auto& e) {
    return std::find(order.begin(), order.end(), e.first / kSamplePlaceBytes) != order.end();
  });
  ASSERT_NE(lost, imaged.Data.end());
  imaged.Data.erase(lost);
  Extents shifted;  // data where a mostly empty member holds zeros: an older image's segment
  for (const auto& [at, n] : Mostly_Empty(big).Data)
    if (at >= test::kMostlyEmptyPeriod) shifted.emplace_back(at - 16 * 1024, n);
  struct Case {
    const char* what;
    Virtual a, b;
    bool cannotTell;
  };
  const Case cases[] = {
      {"data only where the other holds zeros", Mostly_Empty(big), V(big, shifted, 3), false},
      {"data against zeros", Mostly_Empty(big), V(big), false},
      {"zeros but the member's first sector", Mostly_Empty(big), V(big, {{0, 512}}), false},
      {"zeros on both sides", V(big), V(big), false},
      {"a copy with zeros where a block could not be read", Mostly_Empty(big), imaged, true},
  };
  for (Case c : cases) {
    TContentSource a = c.a.Source(), b = c.b.Source();
    const TContentVerdict v = Compare_Content(a, b);
    EXPECT_EQ(v.Answer, TSameness::Unknown) << c.what << ": " << v.Reason;
    EXPECT_EQ(Samples_Cannot_Tell(v), c.cannotTell) << c.what << ": " << v.Reason;
  }
}

// Where the places compared hold too little data to tell anything (an empty member and itself
// through a second mount read zeros at every one), a destination is doubted: only where no place
// holds data on one side only, and fewer than kSampleDoubtPlaces hold the same data on both.
TEST(SameContent, TooLittleDataToTellOnlyWhereNoPlaceHoldsDataOnOneSide) {
  const int64_t big = 8 * kMiB, small = 1 * kMiB;
  const std::vector<int64_t> order = Sample_Places(big);
  const Extents once = {{order[5] * kSamplePlaceBytes, 512}}, twice = {once[0], {order[6] * kSamplePlaceBytes, 512}};
  struct Case {
    const char* what;
    Virtual a, b;
    bool tooLittle;
  };
  const Case cases[] = {
      {"zeros on both sides", V(big), V(big), true},
      {"zeros on both sides, throughout a short source", V(small), V(small), true},
      {"zeros on both sides, a place unreadable on one", V(big), V(big, {}, 1, {}, {{0, 512}}), true},
      {"data at one place, and its copy", V(big, once), V(big, once), true},
      {"data at two places, and its copy (Samples_Cannot_Tell)", V(big, twice), V(big, twice), false},
      {"zeros but the member's first sector", Mostly_Empty(big), V(big, {{0, 512}}), false},
      {"data against zeros", V(big, once), V(big), false},
  };
  for (Case c : cases) {
    TContentSource a = c.a.Source(), b = c.b.Source();
    const TContentVerdict v = Compare_Content(a, b);
    EXPECT_EQ(v.Answer, TSameness::Unknown) << c.what << ": " << v.Reason;
    EXPECT_EQ(Too_Little_Data_To_Tell(v), c.tooLittle) << c.what << ": " << v.Reason;
  }
}

// What is unknown says what was found, for the technician who must decide.
TEST(SameContent, AnUnknownAnswerSaysWhatThePlacesHeld) {
  Virtual a = Mostly_Empty(8 * kMiB), b = V(8 * kMiB, {{0, 512}});
  TContentSource sa = a.Source(), sb = b.Source();
  const TContentVerdict v = Compare_Content(sa, sb);
  ASSERT_EQ(v.Answer, TSameness::Unknown);
  EXPECT_EQ(v.Reason.rfind("256 places compared: 1 with the same data on both sides, ", 0), 0u) << v.Reason;
  Virtual z = V(8 * kMiB), y = V(8 * kMiB);
  TContentSource sz = z.Source(), sy = y.Source();
  EXPECT_EQ(Compare_Content(sz, sy).Reason, "all 256 places compared hold zeros on both sides");
}

// Terabytes of zeros on both sides (the worst case: nothing ever decides) read at most
// kSampleMaxPlaces places of each side, once each, however many others a source is compared with.
TEST(SameContent, ReadsABoundedAmountOfEachSide) {
  const int64_t tb4 = int64_t{4} << 40;
  Virtual a = V(tb4), b = V(tb4), c = V(tb4);
  TContentSource sa = a.Source(), sb = b.Source(), sc = c.Source();
  EXPECT_EQ(Compare_Content(sa, sb).Answer, TSameness::Unknown);
  EXPECT_EQ(Compare_Content(sa, sc).Answer, TSameness::Unknown);
  for (const Virtual* v : {&a, &b, &c}) {
    EXPECT_EQ(v->Reads, kSampleMaxPlaces);
    EXPECT_EQ(v->BytesRead, kSampleMaxPlaces * kSamplePlaceBytes);
  }
  // Data everywhere, the same on both sides: the places beside the agreeing ones add as many again.
  Virtual d = Full(tb4), e = Full(tb4);
  TContentSource sd = d.Source(), se = e.Source();
  EXPECT_EQ(Compare_Content(sd, se).Answer, TSameness::Same);
  for (const Virtual* v : {&d, &e}) EXPECT_EQ(v->Reads, 2 * kSampleMaxPlaces);
}

TEST(SameContent, PlacesAreBoundedDistinctAndSpreadOverTheWholeLength) {
  for (int64_t bytes : {int64_t{1}, int64_t{511}, int64_t{512}, kSamplePlaceBytes, kSamplePlaceBytes + 1,
                        kSampleMaxPlaces * kSamplePlaceBytes, kSampleMaxPlaces * kSamplePlaceBytes + 1, 8 * kMiB,
                        int64_t{1000204886016}, int64_t{1} << 62}) {
    SCOPED_TRACE(bytes);
    const std::vector<int64_t> p = Sample_Places(bytes);
    const int64_t places = (bytes - 1) / kSamplePlaceBytes + 1;
    ASSERT_EQ(static_cast<int64_t>(p.size()), std::min<int64_t>(places, kSampleMaxPlaces));
    EXPECT_EQ(std::set<int64_t>(p.begin(), p.end()).size(), p.size());
    EXPECT_EQ(p.front(), 0);
    EXPECT_EQ(p[std::min<size_t>(1, p.size() - 1)], places - 1);
    std::vector<int64_t> sorted = p;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_GE(sorted.front(), 0);
    EXPECT_LT(sorted.back(), places);
    // No gap wider than four times the even spacing, nor than one place in a short source.
    int64_t gap = 0;
    for (size_t k = 1; k < sorted.size(); ++k) gap = std::max(gap, sorted[k] - sorted[k - 1]);
    EXPECT_LE(gap, std::max<int64_t>(1, 4 * places / kSampleMaxPlaces));
  }
  EXPECT_TRUE(Sample_Places(0).empty());
  EXPECT_TRUE(Sample_Places(-5).empty());
}

// A drive read as bytes: its sectors; a sector it cannot read makes the place unreadable, and
// that tells nothing.
TEST(SameContent, ADriveIsReadByItsSectors) {
  test::MemDrive a(4096), b(4096);
  b.Set_Read_Error(0, 1117);
  TContentSource sa(4096 * 512, Drive_Byte_Reader(a)), sb(4096 * 512, Drive_Byte_Reader(b));
  ASSERT_NE(sa.Place(0), nullptr);
  EXPECT_EQ(sb.Place(0), nullptr);
  ASSERT_NE(sa.Place(1), nullptr);
  EXPECT_EQ((*sa.Place(1))[0], test::Pattern_Byte(kSamplePlaceBytes / 512, 0));
  EXPECT_EQ(Compare_Content(sa, sb).Answer, TSameness::Same);
}

}  // namespace
}  // namespace rq
