/*
 * Checks the MostOftenValue and Median of TGenList2 and the key counting of TStatistic. Ties go to
 * the value met or fed first, and an empty TStatistic raises an Exception.
 */
#include "foundation/lists_generic.h"

#include <gtest/gtest.h>

#include <string>

namespace rq {
namespace {

TEST(TGenList2, MostOftenValueAndMedianTable) {
  struct Case {
    std::vector<int32_t> items;
    int32_t most, median;
  };
  // With two middle items the median is their mean rounded half to even: {1,2} gives 2, {2,3}
  // gives 2, {1,4} gives 2 and {-1,-2} gives -2. An empty list gives 0 for both results.
  const Case cases[] = {
      {{7}, 7, 7},          {{3, 1, 2, 2}, 2, 2},    {{1, 2}, 1, 2},      {{2, 3}, 2, 2},
      {{3, 4}, 3, 4},       {{-1, -2}, -1, -2},      {{1, 4}, 1, 2},      {{}, 0, 0},
      {{INT32_MAX, INT32_MAX - 1}, INT32_MAX, INT32_MAX - 1},  // 2^31 - 1.5 rounds to the even one
      {{INT32_MIN, INT32_MIN + 1}, INT32_MIN, INT32_MIN},
      {{5, 9, 9, 5}, 5, 7}, {{9, 5, 5, 9}, 9, 7},  // ties: the first met wins
  };
  for (const auto& c : cases) {
    TGenList2<int32_t> l;
    for (int32_t v : c.items) l.Add(v);
    EXPECT_EQ(l.MostOftenValue(), c.most) << ::testing::PrintToString(c.items);
    EXPECT_EQ(l.Median(), c.median) << ::testing::PrintToString(c.items);
  }
  // A constructor argument adds one item.
  TGenList2<int32_t> seeded(7);
  EXPECT_EQ(seeded.Count(), 1);
  EXPECT_EQ(seeded.Median(), 7);
}

TEST(TStatistic, MostOftenKey) {
  TStatistic<int32_t> s;
  try {
    // MostOftenKey on an empty statistic must throw; if it returns instead, ADD_FAILURE marks the
    // test failed.
    s.MostOftenKey();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "MostOfenKey() called for empty TStatistic");
  }
  for (int32_t k : {5, 5, 9}) s.Feed(k);
  EXPECT_EQ(s.MostOftenKey(), 5);
  EXPECT_EQ(s.Occurrences(9), 1);
  // Ties go to the key fed first, whatever the hash order.
  TStatistic<std::string> t;
  for (const char* k : {"zeta", "alpha", "alpha", "zeta", "mid"}) t.Feed(k);
  EXPECT_EQ(t.MostOftenKey(), "zeta");
  // Keys come back in the order in which they were first fed.
  EXPECT_EQ(t.Keys(), (std::vector<std::string>{"zeta", "alpha", "mid"}));
}

}  // namespace
}  // namespace rq
