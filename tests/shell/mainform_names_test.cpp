// The main window's widget-free rules: destination names and extensions, step display, limits.
#include <gtest/gtest.h>

#include "analysis/process.h"
#include "shell/main_names.h"

namespace rq {
namespace {

TEST(MainformNames, DestinationNamesAndTheCompressedRule) {
  struct Case {
    const char* typed;
    const char* kept;       // after leaving the image-file edit
    bool compressed, panel;  // what the page then offers
    const char* ticked;     // after the user ticks "Compressed"
    const char* unticked;   // after the user removes the tick
  };
  const Case cases[] = {
      {"/out/raid", "/out/raid.img", false, true, "/out/raid.imc", "/out/raid.img"},
      {"  /out/raid.img:  ", "/out/raid.img", false, true, "/out/raid.imc", "/out/raid.img"},
      {"/out/raid.IMC", "/out/raid.IMC", true, true, "/out/raid.imc", "/out/raid.img"},
      {"/out/raid.imz", "/out/raid.imz", false, false, "/out/raid.imc", "/out/raid.img"},
      // A "." in a folder name is no extension: nothing of the folder is ever cut away.
      {"/data/case.7/raid", "/data/case.7/raid.img", false, true, "/data/case.7/raid.imc", "/data/case.7/raid.img"},
      {"", "", false, true, ".imc", ".img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string kept = Destination_Name(c.typed, ".img");
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(Image_Options(kept).Compressed, c.compressed);
    EXPECT_EQ(Image_Options(kept).PanelShown, c.panel);
    EXPECT_EQ(Compressed_Click_Name(kept, true), c.ticked);
    EXPECT_EQ(Compressed_Click_Name(kept, false), c.unticked);
  }
  EXPECT_EQ(Destination_Name("/v/raid", ".vim"), "/v/raid.vim");
  EXPECT_EQ(Destination_Name("/v/raid.bin", ".vim"), "/v/raid.bin");
}

TEST(MainformNames, StepsOneToThreeAreLitTogether) {
  struct Case {
    int step;
    const char* lit;  // labels 1..6
  };
  for (Case c : {Case{1, "111000"}, Case{3, "111000"}, Case{4, "000100"}, Case{5, "000010"}, Case{6, "000001"}}) {
    std::string got;
    for (int i = 1; i <= 6; ++i) got += Step_Lit(c.step, i) ? '1' : '0';
    EXPECT_EQ(got, c.lit) << "step " << c.step;
  }
}

TEST(MainformNames, AnalyzeAndStepAfterOpenFollowTheCounts) {
  struct Case {
    uint8_t type;
    int open, n;
    bool analyze;
  };
  const Case cases[] = {
      {kRaidType0, 2, 2, true},  {kRaidType0, 1, 1, false}, {kRaidType0, 2, 3, false},
      {kRaidType5, 2, 3, true},  {kRaidType5, 1, 3, false}, {kRaidType5, 16, 17, false},
      {kRaidType5, 1, 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Analyze_Enabled(c.type, c.open, c.n), c.analyze) << int(c.type) << ' ' << c.open << ' ' << c.n;
  EXPECT_EQ(Step_After_Open(1, 3, 16), 4);
  EXPECT_EQ(Step_After_Open(1, 2, 16), 1);   // a 2-member RAID-0 stays at steps 1 to 3
  EXPECT_EQ(Step_After_Open(1, 17, 16), 1);
  EXPECT_EQ(Step_After_Open(1, 3, 0), 1);
  EXPECT_EQ(Min_Drives(kRaidType5), 3);
  EXPECT_EQ(Min_Drives(kRaidType0), 2);
  for (int64_t v : {1, 2, 16, 1 << 30}) EXPECT_TRUE(Is_Power_Of_Two(v)) << v;
  for (int64_t v : {0, -16, 3, 24}) EXPECT_FALSE(Is_Power_Of_Two(v)) << v;
}

}  // namespace
}  // namespace rq
