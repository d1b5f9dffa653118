// Double-parity byte recovery: every combination of one or two lost members of random stripes
// must come back, and the malformed term lists must be refused with their messages.
#include "drives/reedsalomon.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/errdef.h"

namespace rq {
namespace {

TEST(ReedSolomon, FieldTablesAndProducts) {
  EXPECT_EQ(GF_Exp(0), 1);
  EXPECT_EQ(GF_Exp(8), 0x1D);  // x^8 reduced by 0x11D
  EXPECT_EQ(GF_Exp(255), 1);
  EXPECT_EQ(GF_Log(0), 0);
  EXPECT_EQ(GF_Log(1), 0);
  for (int a = 1; a < 256; ++a) {
    EXPECT_EQ(GF_Exp(GF_Log(static_cast<uint8_t>(a))), a);
    EXPECT_EQ(GF_Mul(static_cast<uint8_t>(a), GF_Div(1, static_cast<uint8_t>(a))), 1) << a;
    EXPECT_EQ(GF_Mul(static_cast<uint8_t>(a), 0), 0);
  }
  EXPECT_EQ(GF_Div(0, 7), 0);
  EXPECT_EQ(GF_Mul(0x80, 2), 0x1D);
}

TEST(ReedSolomon, BuildRsTable) {
  const struct {
    DynIntArray data;
    int q;
  } cases[] = {{{1, 0, 0}, 1}, {{0, 1}, 2}, {{0, 0, 1}, 4}, {{1, 1}, 3}, {{0x80, 0, 0, 0}, 0x80}, {{0, 0x80}, 0x1D}};
  for (const auto& c : cases) EXPECT_EQ(Build_RS(c.data), c.q);
}

TEST(ReedSolomon, ExamplesOfTwoDataMembers) {
  const int q = Build_RS({7, 9});
  EXPECT_EQ(Evaluate_Reed_Salomon({-1, 9, 14, q}), 7);
  EXPECT_EQ(Evaluate_Reed_Salomon({-1, -2, 14, q}), 9);
  EXPECT_EQ(Evaluate_Reed_Salomon({-1, -1, 14, q}), 7);
  EXPECT_EQ(Evaluate_Reed_Salomon({7, 9, -1, -2}), q);
  EXPECT_EQ(Evaluate_Reed_Salomon({7, 9, -2, -1}), 14);
}

// Every single and double loss of random stripes of 2..6 data members, each position wanted.
TEST(ReedSolomon, RecoversEveryLossOfOneOrTwoMembers) {
  std::mt19937 rng(5);
  for (int n = 2; n <= 6; ++n) {
    for (int round = 0; round < 20; ++round) {
      DynIntArray full;
      int p = 0;
      for (int k = 0; k < n; ++k) {
        full.push_back(static_cast<int>(rng() & 0xFF));
        p ^= full.back();
      }
      const int q = Build_RS(full);
      full.push_back(p);
      full.push_back(q);
      const int count = n + 2;
      for (int a = 0; a < count; ++a) {
        DynIntArray one = full;
        one[a] = -1;
        ASSERT_EQ(Evaluate_Reed_Salomon(one), full[a]) << "n " << n << " lost " << a;
        for (int b = a + 1; b < count; ++b) {
          DynIntArray two = full;
          two[a] = -1;
          two[b] = -2;
          ASSERT_EQ(Evaluate_Reed_Salomon(two), full[b]) << "n " << n << " lost " << a << "," << b;
          two[a] = -2;
          two[b] = -1;
          ASSERT_EQ(Evaluate_Reed_Salomon(two), full[a]) << "n " << n << " lost " << a << "," << b;
        }
      }
    }
  }
}

TEST(ReedSolomon, MalformedListsAreRefusedWithTheirMessages) {
  const struct {
    DynIntArray v;
    const char* msg;
  } cases[] = {
      {{1, -1, 3}, "Evaluate_Reed_Salomon: only 3 drives, minimum is 4"},
      {{1, 2, 3, 4}, "Evaluate_Reed_Salomon: no drive missing, nothing to calculate"},
      {{-1, -1, -2, 4}, "Evaluate_Reed_Salomon: number of missing drives is 3 but is must be 1 or 2"},
  };
  for (const auto& c : cases) {
    try {
      Evaluate_Reed_Salomon(c.v);
      ADD_FAILURE() << c.msg;
    } catch (const ENotifyException& e) {
      EXPECT_EQ(e.Message(), c.msg);
    }
  }
  try {
    Build_RS({1, 256});
    ADD_FAILURE();
  } catch (const ENotifyException& e) {
    EXPECT_EQ(e.Message(), "ERROR in Build_RS([1,256]), invalid value");
  }
}

// More data members than the field has coefficients must not read outside the tables: the
// exponent wraps round, as 2^255 = 1.
TEST(ReedSolomon, CoefficientsBeyond255MembersWrapRound) {
  EXPECT_EQ(RS_Coefficient(256), RS_Coefficient(1));
  EXPECT_EQ(RS_Coefficient(300), RS_Coefficient(45));
  DynIntArray many(300, 0);
  many[299] = 1;
  EXPECT_EQ(Build_RS(many), RS_Coefficient(300));
}

}  // namespace
}  // namespace rq
