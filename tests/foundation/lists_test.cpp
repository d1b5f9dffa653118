/*
 * Tests TList2, a list of 64-bit integers, and TList64, which adds a name and a sorted flag. It
 * covers how Add widens each integer type and how capacity grows, then bounds errors and binary
 * search in signed, unsigned and custom order. It also covers extremes, a percentile Median taken
 * in list order, duplicate removal, the sorted flag and text forms. It ends with a bit view in
 * which item 0 holds the bit count, and the stream form.
 */
#include "foundation/lists.h"

#include <gtest/gtest.h>

#include "foundation/errdef.h"
#include "foundation/runlength.h"
#include "foundation/xmlwriter.h"

namespace rq {
namespace {

// Builds a named TList64 holding the given items.
TList64 Make(std::vector<int64_t> items, std::string name = "") {
  TList64 l(std::move(name));
  l.Add(items);
  return l;
}

// Runs f and returns the message of the Exception it throws, or "(no exception)", so tests can
// compare exact error texts.
std::string Message_Of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

TEST(TList2, AddExtendsByTypeAndGrowsCapacity) {
  TList2 l;
  // An int32 is sign-extended, a uint32 is zero-extended, and a uint64 is stored bit for bit, so
  // all ones reads back as -1.
  l.Add(int32_t{-1});
  l.Add(uint32_t{0xFFFFFFFF});
  l.Add(uint64_t{0xFFFFFFFFFFFFFFFF});
  EXPECT_EQ(l.Items(), (std::vector<int64_t>{-1, 0xFFFFFFFF, -1}));
  // Capacity is 4 after three adds and 8 after five.
  EXPECT_EQ(l.Capacity(), 4);
  for (int i = 0; i < 2; ++i) l.Add(int64_t{i});
  EXPECT_EQ(l.Capacity(), 8);
  EXPECT_EQ(Message_Of([&] { l.Get(5); }), "List index out of bounds (5)");
  // Text that does not parse stores 0 rather than raising; "-34" parses normally.
  l.PutNativeIntString(0, "12x");
  l.PutNativeIntString(1, "-34");
  EXPECT_EQ(l.GetNativeIntString(0), "0");
  EXPECT_EQ(l.GetNativeInt(1), -34);
  // GetCount is static and accepts null, which gives 0.
  EXPECT_EQ(TList2::GetCount(nullptr), 0);
}

TEST(TList2, BinarySearchTable) {
  struct Case {
    std::vector<int64_t> items;
    int64_t item;
    bool found;
    int idx;
  };
  // A miss returns false with idx at the insertion point: 5 in {1,4,4,9} gives 3, a value below
  // all items gives 0, and one above all gives the count. Among duplicates, idx is the first equal
  // item.
  const Case cases[] = {
      {{1, 4, 4, 9}, 4, true, 1}, {{1, 4, 4, 9}, 5, false, 3}, {{}, 3, false, 0},
      {{2, 2, 2, 2, 2}, 2, true, 0}, {{5, 6}, 1, false, 0}, {{5, 6}, 7, false, 2},
      {{-5, -1, 0, 3}, -1, true, 1},
  };
  for (const auto& c : cases) {
    TList64 l = Make(c.items);
    // idx starts at -7 to show that every case writes it.
    int idx = -7;
    EXPECT_EQ(l.FindFirstNativeInt(c.item, idx), c.found) << c.item;
    EXPECT_EQ(idx, c.idx) << c.item;
  }
  // Unsigned order puts values from 2^63 on after the positive ones.
  TList2 u;
  for (uint64_t v : {uint64_t{1}, uint64_t{1} << 63, ~uint64_t{0}}) u.Add(v);
  int idx = 0;
  EXPECT_TRUE(u.FindFirstNativeUInt(uint64_t{1} << 63, idx));
  EXPECT_EQ(idx, 1);
  EXPECT_FALSE(u.FindFirstNativeUInt(2, idx));
  // An unsigned miss also sets idx to the insertion point: 2 falls between 1 and 2^63, at index 1.
  EXPECT_EQ(idx, 1);
  // A custom order (descending) through CompFunc.
  TList64 d = Make({9, 7, 7, 3});
  // The comparator returns a negative value when a comes first; in descending order the first 7 is
  // at index 1.
  EXPECT_TRUE(d.FindFirst(7, idx, [](int64_t a, int64_t b) { return a > b ? -1 : a < b ? 1 : 0; }));
  EXPECT_EQ(idx, 1);
}

TEST(TList2, ExtremesPreferTheLowestIndex) {
  TList64 l = Make({3, 9, 9, -2, -2});
  int idx = 0;
  EXPECT_EQ(l.LargestNativeInt(idx), 9);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(l.SmallestInt64(idx), -2);
  EXPECT_EQ(idx, 3);
  // Read as unsigned, -2 is 2^64 - 2, the largest value, first found at index 3.
  EXPECT_EQ(l.LargestNativeUInt(idx), static_cast<uint64_t>(-2));
  EXPECT_EQ(idx, 3);
  EXPECT_EQ(l.SmallestNativeUInt(idx), 3u);
  EXPECT_EQ(idx, 0);
  TList2 e;
  // An empty list returns the starting value of the search (INT64_MIN, 0, INT64_MAX, UINT64_MAX)
  // and sets idx to -1.
  EXPECT_EQ(e.LargestNativeInt(idx), INT64_MIN);
  EXPECT_EQ(idx, -1);
  EXPECT_EQ(e.LargestNativeUInt(idx), 0u);
  EXPECT_EQ(e.SmallestNativeInt(idx), INT64_MAX);
  EXPECT_EQ(e.SmallestNativeUInt(idx), UINT64_MAX);
}

TEST(TList64, MedianUsesListOrder) {
  TList64 l = Make({10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  // Median(perc, minIndex) picks an item by position in list order. Of ten items, 50 picks index 5
  // (15), while 99 and 100 pick the last. At 0, minIndex 3 picks index 3, and a minIndex past the
  // end picks the last item.
  const std::tuple<int, int, int64_t> cases[] = {{50, 0, 15}, {99, 0, 19}, {0, 3, 13}, {100, 0, 19}, {0, 20, 19}};
  for (const auto& [perc, minIndex, want] : cases) EXPECT_EQ(l.Median(perc, minIndex), want) << perc;
  EXPECT_EQ(Make({5, 1, 3}).Median(50, 0), 1);  // no sorting
  EXPECT_EQ(TList64().Median(50, 0), 0);
}

TEST(TList64, SortingDuplicatesAndClones) {
  TList64 l = Make({3, 1, 3, 3, 2}, "x");
  // Only neighbouring repeats merge, so the separate 3 stays; the clone keeps the name.
  auto c = l.GetCloneWithoutDuplicates();
  EXPECT_EQ(c->Items(), (std::vector<int64_t>{3, 1, 3, 2}));
  EXPECT_EQ(c->Name, "x");
  l.Sort_By_Int64_and_Remove_Duplicates();
  EXPECT_EQ(l.Items(), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_TRUE(l.fSorted);
  l.Add(int64_t{0});
  EXPECT_TRUE(l.fSorted);  // adding does not clear it
  EXPECT_TRUE(l.GetClone()->fSorted);
  // Writing an item clears fSorted.
  l.PutInt64(0, 5);
  EXPECT_FALSE(l.fSorted);
  // Add of a vector returns the index of the first new item, 5 here; an empty vector returns 0.
  EXPECT_EQ(l.Add(std::vector<int64_t>{}), 0);
  EXPECT_EQ(l.Add(std::vector<int64_t>{7, 8}), 5);
}

TEST(TList2, TextForms) {
  TList64 l = Make({1, -1, 255}, "Runs");
  EXPECT_EQ(l.AllNativeIntAsString(","), "1,-1,255");
  EXPECT_EQ(l.AllInt64AsHex(" "), "1 FFFFFFFFFFFFFFFF FF");
  // The second argument limits the output to the first two items.
  EXPECT_EQ(l.AllInt64AsString(";", 2), "1;-1");
  // DebugInfo separates lines with "\r" and writes the items in hex, joined by "-".
  EXPECT_EQ(l.DebugInfo(), "Name: Runs\rCount: 3\rSorted: FALSE\r[1-FFFFFFFFFFFFFFFF-FF]");
  TList2 base;
  for (int i = 0; i < 20; ++i) base.Add(int32_t{i});
  EXPECT_EQ(base.GetInfoItems(false, 2), "TList2 (20): 0 1...(12 more)...");
  EXPECT_EQ(base.GetInfoItems(true, 30).substr(0, 20), "TList2 (14): 0 1 2 3");
  EXPECT_EQ(l.GetInfoItems(false, 1), "Runs (3): 1...(2 more)...");
  // The static form given null returns "nil".
  EXPECT_EQ(TList2::GetInfoItems(nullptr, false, 1), "nil");
}

TEST(TList2, BitView) {
  TList2 l;
  // Item 0 holds the bit count and each further item holds 64 bits, so 64 bits take two items and
  // 65 bits take three.
  l.PutBitCount(64);
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.GetBitCount(), 64);
  l.PutBit(63, true);
  l.PutBit(0, true);
  EXPECT_TRUE(l.GetBit(63));
  EXPECT_FALSE(l.GetBit(62));
  // Bits 0 and 63 land in the lowest and highest bit of item 1.
  EXPECT_EQ(static_cast<uint64_t>(l.Get(1)), 0x8000000000000001u);
  EXPECT_EQ(Message_Of([&] { l.GetBit(64); }), "TList2.GetBit: Index out of range");
  // PutBit reports the same message text as GetBit.
  EXPECT_EQ(Message_Of([&] { l.PutBit(-1, true); }), "TList2.GetBit: Index out of range");
  l.PutNativeInt(0, 1000);  // a bit count the items do not back
  // Item 0 now claims 1000 bits, which the items do not hold; reading bit 200 raises EListError
  // instead of reading past the items.
  EXPECT_THROW(l.GetBit(200), EListError);
  l.ClearAllBits();
  EXPECT_EQ(l.Get(1), 0);
  l.PutBitCount(65);
  EXPECT_EQ(l.Count(), 3);
  // An empty list has no count item, so any bit read raises.
  EXPECT_THROW(TList2().GetBit(0), EListError);
}

TEST(TList2, StreamForm) {
  TList64 l = Make({1, -2, INT64_MIN});
  TMemoryStream s;
  l.SaveToStream(s);
  // The stream form is a 4-byte count followed by 8 bytes per item.
  EXPECT_EQ(s.Size(), 4 + 3 * 8);
  s.SetPosition(0);
  EXPECT_EQ(TList2::CreateFromStream(s)->Items(), l.Items());
  // Dropping the last byte makes the read fail with "Stream read error".
  s.SetSize(s.Size() - 1);
  s.SetPosition(0);
  EXPECT_EQ(Message_Of([&] { TList2::CreateFromStream(s); }), "Stream read error");
  // A huge count in a short stream is refused before anything is allocated.
  TMemoryStream big;
  int32_t n = 0x7FFFFFFF;
  big.WriteBuffer(&n, 4);
  big.SetPosition(0);
  EXPECT_THROW(TList2::CreateFromStream(big), EStreamError);
}

}  // namespace
}  // namespace rq
