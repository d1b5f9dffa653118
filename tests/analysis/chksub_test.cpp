// Member orders, scored candidates and the ranked result list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/chksub.h"
#include "foundation/errdef.h"

namespace rq {
namespace {

std::vector<std::string> All_Orders(TPermutations& p) {
  std::vector<std::string> out;
  for (p.First(); !p.EOP(); p.Next()) {
    out.push_back(p.Cur_Info());
    if (out.size() > 1000) break;  // a generator that never ends fails below, not here
  }
  return out;
}

TEST(Permutations, YieldEveryOrderOnceInLexicographicOrderThenEnd) {
  TPermutations p3(3);
  EXPECT_EQ(All_Orders(p3), (std::vector<std::string>{"0 1 2 ", "0 2 1 ", "1 0 2 ", "1 2 0 ", "2 0 1 ", "2 1 0 "}));
  EXPECT_EQ(p3.Cur_Info(), "2 1 0 ");  // the end leaves the last order in place
  p3.Next();
  EXPECT_TRUE(p3.EOP());
  const int factorial[] = {1, 1, 2, 6, 24, 120};
  for (int n = 0; n <= 5; ++n) {
    TPermutations p(n);
    EXPECT_EQ(All_Orders(p).size(), static_cast<size_t>(factorial[n])) << n;
  }
}

TEST(Permutations, FlipGivesTheReverseWhichIsTheLastOrder) {
  TPermutations p1(1);
  EXPECT_EQ(p1.Get_Elem(0), 0);
  p1.Next();
  EXPECT_TRUE(p1.EOP());
  TPermutations p4(4);
  p4.Next();
  p4.Flip();
  EXPECT_FALSE(p4.EOP());
  EXPECT_EQ(p4.Cur_Info(), "3 2 1 0 ");
  p4.Next();
  EXPECT_TRUE(p4.EOP());
  EXPECT_EQ(p4.Cur_Info(), "3 2 1 0 ");
  EXPECT_THROW(p4.Get_Elem(4), ERangeError);
  EXPECT_THROW(p4.Get_Elem(-1), ERangeError);
}

TEST(ResultItem, TextsAndScore) {
  TOrderResultItem it;
  EXPECT_EQ(it.Get_Entropy(), 1.0);  // no sample
  it.BlockSize = 1;
  EXPECT_EQ(it.Info_BlockSize(), "1 sectors (0 KB)");
  it.BlockSize = 128;
  EXPECT_EQ(it.Info_BlockSize(), "128 sectors (64 KB)");
  it.StartSector = 5000000000LL;
  EXPECT_EQ(it.Info_StartSector(), "Start sector 5000000000");
  const std::pair<int, const char*> rots[] = {{0, "Forward (1-2-3)"}, {1, "Backward (3-2-1)"}, {2, "Backward (dyn. disk)"}, {3, "(out of range)"}};
  for (auto [r, text] : rots) {
    it.ParityRotation = static_cast<TRotation>(r);
    EXPECT_EQ(it.Info_Rotation(), text);
  }
  it.Add_Entropy(0.25);
  it.Add_Entropy(0.75);
  EXPECT_DOUBLE_EQ(it.Get_Entropy(), 0.5);
  it.Reset_Entropy();
  EXPECT_EQ(it.Get_Entropy(), 1.0);
  it.Add("a");
  it.Add("b");
  EXPECT_EQ(it.Get_String(1), "b");
  EXPECT_THROW(it.Get_String(2), ERangeError);
  EXPECT_EQ(Rotation_Name(2), "Backward (dyn. disk)");
  EXPECT_EQ(Rotation_Name(7), "Unknown");
  EXPECT_EQ(Raid_Type_Name(0), "RAID-5");
  EXPECT_EQ(Raid_Type_Name(1), "RAID-0");
  EXPECT_EQ(Raid_Type_Name(2), "Unknown");
}

std::unique_ptr<TOrderResultItem> Cand(int64_t start, double score, int tag = 0) {
  auto it = std::make_unique<TOrderResultItem>();
  it->StartSector = start;
  it->Add_Entropy(score);
  it->BlockSize = tag;
  return it;
}

TEST(OrderResultList, KeepsTenPerStartSectorAndReplacesOnlyStrictlyWorse) {
  TOrderResultList l;
  EXPECT_EQ(l.AddSpecial(nullptr), -1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(l.AddSpecial(Cand(0, 1.0 - i / 10.0)), i);
  // Another start sector has a quota of its own.
  EXPECT_EQ(l.AddSpecial(Cand(5000000000LL, 0.5)), 10);
  // The eleventh of start 0 (0.0) takes the place of the worst (1.0, index 0).
  EXPECT_EQ(l.AddSpecial(Cand(0, 0.0, 99)), 0);
  EXPECT_EQ(l.GetItem(0)->BlockSize, 99);
  // Equal to the current worst (0.9): dropped.
  EXPECT_EQ(l.AddSpecial(Cand(0, 0.9)), -1);
  EXPECT_EQ(l.Count(), 11);
  EXPECT_THROW(l.GetItem(11), EListError);
}

// A candidate whose array holds its file system is kept whatever it scores, and neither takes
// one of the ten places nor loses its own; one with a structure out of place, or too few in
// place (of those its file system names), competes on its score like any other.
TEST(OrderResultList, CandidatesHoldingTheirFileSystemAreAlwaysKept) {
  auto with = [](double score, int32_t level, int32_t failed, int tag) {
    auto it = Cand(0, score, tag);
    it->FsLevel = level;
    it->FsFailed = failed;
    return it;
  };
  TOrderResultList l;
  EXPECT_EQ(l.AddSpecial(with(0.9, TOrderResultList::kHeldStructures, 0, 1)), 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(l.AddSpecial(Cand(0, 0.5)), i + 1);
  EXPECT_EQ(l.AddSpecial(with(0.95, 40, 0, 2)), 11);
  EXPECT_EQ(l.AddSpecial(with(0.99, 40, 1, 3)), -1);
  EXPECT_EQ(l.AddSpecial(with(0.99, TOrderResultList::kHeldStructures - 1, 0, 4)), -1);
  auto few_of_many = with(0.99, 40, 0, 6);  // 40 in place of the 200 its file system names
  few_of_many->FsExpected = 200;
  EXPECT_EQ(l.AddSpecial(std::move(few_of_many)), -1);
  EXPECT_EQ(l.AddSpecial(Cand(0, 0.1, 5)), 1);  // takes the place of a 0.5, not of a held one
  EXPECT_EQ(l.Count(), 12);
  EXPECT_EQ(l.GetItem(0)->BlockSize, 1);
  EXPECT_EQ(l.GetItem(11)->BlockSize, 2);
}

TEST(OrderResultList, AllZeroScoresDropEveryFurtherCandidate) {
  TOrderResultList l;
  for (int i = 0; i < 10; ++i) l.AddSpecial(Cand(0, 0.0));
  EXPECT_EQ(l.AddSpecial(Cand(0, 0.0)), -1);
}

TEST(OrderResultList, SignificanceOfEachStartSectorsHead) {
  struct Case {
    std::vector<std::pair<int64_t, double>> cands;
    bool significant;
    int index;
    std::vector<int> ranks;  // in sorted order
  };
  const Case cases[] = {
      {{{0, 0.40}, {0, 0.30}}, true, 0, {1, 0}},     // 0.30 < 0.32
      {{{0, 0.37}, {0, 0.30}}, false, -1, {0, 0}},   // 0.30 >= 0.296
      {{{0, 0.99}}, true, 0, {1}},                   // alone: always significant
      {{{128, 0.5}, {0, 0.1}, {128, 0.1}, {0, 0.5}}, true, 2, {1, 0, 1, 0}},
      {{{128, 0.5}, {0, 0.1}, {128, 0.45}, {0, 0.5}}, true, 0, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TOrderResultList l;
    for (auto [s, e] : c.cands) l.AddSpecial(Cand(s, e));
    int index = 99;
    EXPECT_EQ(l.Is_Significant(index), c.significant);
    EXPECT_EQ(index, c.index);
    for (int i = 0; i < l.Count(); ++i) {
      EXPECT_EQ(l.GetItem(i)->Rank, c.ranks[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(l.GetItem(i)->Selected, c.ranks[static_cast<size_t>(i)] == 1) << i;
      if (i > 0) {
        const auto *a = l.GetItem(i - 1), *b = l.GetItem(i);
        EXPECT_TRUE(a->StartSector < b->StartSector ||
                    (a->StartSector == b->StartSector && a->Get_Entropy() <= b->Get_Entropy()));
      }
    }
  }
}

}  // namespace
}  // namespace rq
