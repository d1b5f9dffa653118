// The advanced parity test: expressions over member blocks, the results, the guarded terms and the
// combination search's order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "analysis/process.h"
#include "analysis/recovery.h"
#include "analysis/u_advxor.h"
#include "foundation/errdef.h"
#include "support/mem_drive.h"

namespace rq {
namespace {

using test::MemDrive;

// Three members of blocks of 4 sectors: stripe 0 holds data with parity on member 3, stripe 1
// is all zeros, stripe 2 holds data with parity on member 1.
class AdvXor : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Recovery();
    CurNoDrives = 3;
    for (int m = 1; m <= 3; ++m) {
      auto d = std::make_unique<MemDrive>(int64_t{16});
      std::memset(d->Raw(0), 0, 16 * 512);
      d->Replace_IoErrorHandler(nullptr);
      CurDrives.Set(m, std::move(d));
    }
    for (int64_t s = 0; s < 4; ++s) Row(s, 1, 2, 3);
    for (int64_t s = 8; s < 12; ++s) Row(s, 2, 3, 1);
    P.BlockSize = 4;
    P.Available = {1, 2, 3};
  }
  void TearDown() override { Reset_Recovery(); }
  MemDrive& M(int m) { return static_cast<MemDrive&>(*CurDrives[m]); }
  void Row(int64_t s, int a, int b, int parity) {
    for (int k = 0; k < 512; ++k) {
      const uint8_t x = static_cast<uint8_t>(s * 31 + k), y = static_cast<uint8_t>(k * 7 + 3);
      M(a).Raw(s)[k] = x, M(b).Raw(s)[k] = y, M(parity).Raw(s)[k] = x ^ y;
    }
  }
  TAdvXorParams P;
};

TEST_F(AdvXor, ExpressionResults) {
  struct Case {
    const char* expr;
    TXorState want;
  };
  const Case cases[] = {
      {"1:0,2:0,3:0", xs_Pass},       // a data stripe: "Ok"
      {"1:1,2:1,3:1", xs_Ambiguous},  // the zero stripe
      {"1:0,2:2,3:0", xs_Fail},       // blocks of different stripes
      {"", xs_Ambiguous},             // no terms
      {"1:2,2:2,3:2", xs_Pass},
      {" 1:2, 2:2 ,3:2 ", xs_Pass},   // blanks around the numbers
      {"1:0,1:0", xs_Pass},           // one block twice: each term read on its own, XOR zero
      {"4:0,1:0", xs_Ambiguous},      // a member that is not present
      {"17:0,1:0", xs_Ambiguous},     // a number beyond the member slots
      {"0:0", xs_Ambiguous},
      {"1:99", xs_Ambiguous},         // past the drive's end
      {"1:-1", xs_Ambiguous},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Calculate_XOR(c.expr, P), c.want) << c.expr;
  }
  EXPECT_EQ(Adv_Xor_Result_Text(xs_Pass), "Ok");
  EXPECT_EQ(Adv_Xor_Result_Text(xs_Fail), "Fail");
  EXPECT_EQ(Adv_Xor_Result_Text(0), "Untested");
}

TEST_F(AdvXor, MissingOrUnreadableTermsAreAmbiguousAndBadNumbersRaise) {
  M(2).Set_Read_Error(2, 23);
  EXPECT_EQ(Calculate_XOR("1:0,2:0,3:0", P), xs_Ambiguous);
  CurDrives.Set(2, nullptr);
  P.Available = Available_Drives();
  EXPECT_EQ(Drive_References(P.Available), "1,3");
  EXPECT_EQ(Calculate_XOR("1:0,2:0,3:0", P), xs_Ambiguous);
  EXPECT_THROW(Calculate_XOR("1:x", P), EConvertError);
  EXPECT_THROW(Calculate_XOR("1.5:0", P), EConvertError);
  EXPECT_EQ(Parse_Xor_Expression("1:")[0].Block, 0);
  EXPECT_EQ(Parse_Xor_Expression(":3")[0].Member, 0);
  Reset_Recovery();
  EXPECT_EQ(Drive_References(Available_Drives()), "(none)");
  EXPECT_EQ(Calculate_XOR("1:0,2:0,3:0", P), xs_Ambiguous);  // nothing open: no crash
}

TEST(AdvXorSearch, SubsetsInLexicographicOrder) {
  const std::vector<int32_t> avail{1, 2, 3};
  TSubsetWalker w(9, 3);
  std::vector<std::string> lines;
  for (bool ok = w.First(); ok; ok = w.Next()) {
    std::string expr;
    lines.push_back(Subset_Line(w.Slots(), avail, expr));
  }
  ASSERT_EQ(lines.size(), 84u);
  EXPECT_EQ(lines.front(), "0,1,2   1:0,2:0,3:0");
  EXPECT_EQ(lines[1], "0,1,3   1:0,2:0,1:1");
  EXPECT_EQ(lines.back(), "6,7,8   1:2,2:2,3:2");
  EXPECT_EQ(Binomial(9, 3), 84);
  EXPECT_EQ(Binomial(64, 8), 4426165368);
  EXPECT_EQ(Binomial(256, 16), INT64_MAX);  // saturated: only a bound for the question
  EXPECT_EQ(Binomial(9, 10), 0);

  TSubsetWalker tooMany(9, 10), none(9, 0), one(1, 1);
  EXPECT_FALSE(tooMany.First());
  EXPECT_FALSE(none.First());  // k = 0 lists nothing and cannot loop
  EXPECT_FALSE(none.Next());
  ASSERT_TRUE(one.First());
  EXPECT_FALSE(one.Next());
}

TEST(AdvXorSearch, SlotsNameTheAvailableMembers) {
  const std::vector<int32_t> avail{1, 3};
  EXPECT_EQ(Slot_Term(1, avail).Member, 3);
  EXPECT_EQ(Slot_Term(1, avail).Block, 0);
  EXPECT_EQ(Slot_Term(2, avail).Member, 1);
  EXPECT_EQ(Slot_Term(2, avail).Block, 1);
}

}  // namespace
}  // namespace rq
