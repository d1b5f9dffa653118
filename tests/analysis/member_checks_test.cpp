// What Open says about the members it was given: a name that names no file, a member shorter
// than the others or empty, with the array's length it leads to and, for a RAID-5, the choice to
// count a short member as missing past its end. A search reopening the same set asks nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "analysis/member_open.h"
#include "analysis/process_bindings.h"
#include "analysis/recovery.h"
#include "drives/drivefactory.h"
#include "drives/filedriv.h"
#include "foundation/MyDialogs.h"
#include "foundation/finishrec.h"
#include "platform/settings.h"
#include "support/fake_raid_controls.h"
#include "support/mostly_empty.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

class MemberChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Recovery();
    dir_ = scratch_.Path();
    setenv("RAIDQ_SETTINGS", (dir_ / "settings.ini").c_str(), 1);
    Set_Raid_Log_Writer([this](const std::string& t) { log += t + "\n"; });
    Register_Image_Drive_Kind();
  }
  void TearDown() override {
    Reset_Recovery();
    Unregister_Drive_Kind("TImgFileDrive");
    unsetenv("RAIDQ_SETTINGS");
  }
  // A member file of `sectors` sectors of bytes that differ per member.
  std::string Member_File(const std::string& name, int64_t sectors) {
    const std::string path = (dir_ / name).string();
    std::ofstream f(path, std::ios::binary);
    std::vector<char> bytes(static_cast<size_t>(sectors) * 512, static_cast<char>(name[0]));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  void Set_Members(uint8_t type, const std::vector<std::string>& names) {
    CurRaidType = type;
    Set_No_Drives(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) ui["Edit_Drive" + std::to_string(i + 1)].Text = names[i];
  }
  // Names a.img and c.img of `sectors` sectors (c.img only for a RAID-5) around Second as the
  // members of a `type` array.
  std::vector<std::string> Names_Around(uint8_t type, const std::string& Second, int64_t sectors) {
    std::vector<std::string> names = {Member_File("a.img", sectors), Second};
    if (type == kRaidType5) names.push_back(Member_File("c.img", sectors));
    return names;
  }
  // Opens `names` as a `type` array with no earlier answer remembered, answering the one question
  // the open must ask with `answer`; expects the open to answer `opened` and gives the question's
  // text in Text (a fatal failure when the open asked none or more than one).
  void Open_Asking_Once(uint8_t type, const std::vector<std::string>& names, int answer, bool opened,
                        std::string& Text) {
    Reset_Recovery();
    Set_Members(type, names);
    test::ScriptedUi dlg;
    dlg.Answer(answer);
    EXPECT_EQ(OpenRaidMembers(ui.Names()), opened);
    ASSERT_EQ(dlg.Calls().size(), 1u);
    Text = dlg.Calls()[0].Text;
  }
  // A file of the bytes b in the scratch folder.
  std::string Put(const std::string& name, const std::vector<uint8_t>& b) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return (dir_ / name).string();
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  test::ScratchDir scratch_;
  fs::path dir_;
  std::string log;
  test::FakeRaidControls ui;
};

TEST_F(MemberChecks, ShortMemberIsNamedWithTheArrayLengthItLeadsTo) {
  struct Case {
    uint8_t type;
    int answer;
    bool opened;
    int64_t sectors;  // the array's length after the answer
  };
  const Case cases[] = {
      {kRaidType0, mrOk, true, 160},       // 2 x 80: the short member sets the length
      {kRaidType0, mrCancel, false, 0},
      {kRaidType5, mrYes, true, 256},      // short member missing past its end: 2 x 128
      {kRaidType5, mrNo, true, 160},       // 2 x 80
      {kRaidType5, mrCancel, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.type) << " answer " << c.answer);
    const std::vector<std::string> names = Names_Around(c.type, Member_File("b.img", 80), 128);
    std::string text;
    ASSERT_NO_FATAL_FAILURE(Open_Asking_Once(c.type, names, c.answer, c.opened, text));
    EXPECT_TRUE(Has(text, "Member 2 (")) << text;
    EXPECT_TRUE(Has(text, "b.img")) << text;
    EXPECT_TRUE(Has(text, "is shorter than the others: 80 sectors instead of 128.")) << text;
    EXPECT_TRUE(Has(text, "The array becomes 160 sectors long.")) << text;
    EXPECT_EQ(Has(text, "Treat member 2 as missing past its end? The array then keeps 256 sectors"),
              c.type == kRaidType5)
        << text;
    EXPECT_EQ(Raid_Data_Sectors(), c.sectors);
    EXPECT_EQ(CurOpenCount, c.opened ? static_cast<int32_t>(names.size()) : 0);
    CloseRaidMembers();
  }
}

TEST_F(MemberChecks, EmptyRaid5MemberMayCountAsMissingAndASearchReopeningAsksNothing) {
  const std::string a = Member_File("a.img", 64), b = Member_File("b.img", 0), c = Member_File("c.img", 64);
  Set_Members(kRaidType5, {a, b, c});
  test::ScriptedUi dlg;
  dlg.Answer(mrYes);
  ASSERT_TRUE(OpenRaidMembers(ui.Names()));
  ASSERT_EQ(dlg.Calls().size(), 1u);
  EXPECT_TRUE(Has(dlg.Calls()[0].Text, "Member 2 (")) << dlg.Calls()[0].Text;
  EXPECT_TRUE(Has(dlg.Calls()[0].Text, "Member 2 (" + b + ") is empty.")) << "the file's name, no colon after it";
  EXPECT_EQ(Raid_Data_Sectors(), 128);
  // A search tries another order of the same members: no question, the answer follows the name.
  Set_Members(kRaidType5, {b, c, a});
  ASSERT_TRUE(OpenRaidMembers(ui.Names()));
  EXPECT_EQ(dlg.Calls().size(), 1u);
  EXPECT_EQ(CurShortMembers, 1u);  // b.img is member 1 now
  EXPECT_EQ(Raid_Data_Sectors(), 128);
  EXPECT_TRUE(Has(log, "is empty.")) << log;
}

TEST_F(MemberChecks, AMemberNameThatNamesNoFileIsSaidAtOpen) {
  struct Case {
    uint8_t type;
    int answer;  // 0: no question, only a message
    bool opened;
  };
  const Case cases[] = {
      {kRaidType5, mrYes, true},   // go on without it: rebuilt from parity
      {kRaidType5, mrNo, false},   // a typo is not opened degraded behind the user's back
      {kRaidType0, mrOk, true},    // RAID-0 cannot do without it: said, Copy stays disabled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.type) << " answer " << c.answer);
    const std::string typo = (dir_ / "b.imgg").string();
    const std::vector<std::string> names = Names_Around(c.type, typo, 64);
    std::string text;
    ASSERT_NO_FATAL_FAILURE(Open_Asking_Once(c.type, names, c.answer, c.opened, text));
    EXPECT_TRUE(Has(text, "Member 2: the file '" + typo + "' does not exist.")) << text;
    EXPECT_EQ(Has(text, "Its sectors will be rebuilt from parity."), c.type == kRaidType5) << text;
    EXPECT_EQ(CurOpenCount, c.opened ? static_cast<int32_t>(names.size()) - 1 : 0);
    CloseRaidMembers();
  }
}

// The final name of an image whose finish was stopped part-way (killed between setting the older
// image aside and giving the new one its name), typed as a member: the message in the window says
// which image stands where and what the next run does, not only that the file is missing.
TEST_F(MemberChecks, ANameOfAStoppedFinishSaysWhereTheImagesStand) {
  const std::string older = Member_File("x.older.img", 64), fresh = Member_File("x.img.incomplete", 64);
  TFinishRecord r;
  for (const auto& [path, list] : {std::pair{older, &r.Older}, std::pair{fresh, &r.New}}) {
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    list->push_back({0, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
  }
  const std::string image = (dir_ / "x.img").string(), text = Finish_Record_Text(r);
  Put("x.img.finishing", std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(::chmod(Finish_Record_Name(image).c_str(), 0600), 0);
  std::string said;
  ASSERT_NO_FATAL_FAILURE(Open_Asking_Once(kRaidType0, Names_Around(kRaidType0, image, 64), mrOk, true, said));
  EXPECT_TRUE(Has(said, "Member 2: the file '" + image + "' does not exist. An earlier run was stopped while it gave "
                        "a complete new image the names of '" + image + "'. Under that name stands no image now."))
      << said;
  EXPECT_TRUE(Has(said, "are set aside as '" + older + "'") || Has(said, "is set aside as '" + older + "'")) << said;
  EXPECT_TRUE(Has(said, "The next run to '" + image + "' completes it.")) << said;
  CloseRaidMembers();
}

// A folder in a row is a slip of the picker, not a lost member: it is called a folder, nothing
// is offered, and the set stays closed.
TEST_F(MemberChecks, AFolderGivenAsAMemberIsCalledAFolder) {
  const std::string folder = (dir_ / "small").string();
  fs::create_directory(folder);
  for (uint8_t type : {kRaidType5, kRaidType0}) {
    for (const std::string& name : {folder, folder + "/", folder + ":"}) {
      SCOPED_TRACE(::testing::Message() << int(type) << " " << name);
      std::string text;
      ASSERT_NO_FATAL_FAILURE(Open_Asking_Once(type, Names_Around(type, name, 64), mrOk, false, text));
      EXPECT_TRUE(Has(text, "Member 2: '" + Trim_Blanks(name) + "' is a folder, not a member.")) << text;
      EXPECT_FALSE(Has(text, "does not exist")) << text;
      EXPECT_FALSE(Has(text, "rebuilt from parity")) << text;
      EXPECT_EQ(CurOpenCount, 0);
    }
  }
}

// Two rows whose members hold the same sectors, under names that are not one file, are warned of
// as identical rows are, naming both; members that merely share blank places, or differ at one
// sampled place, are not.
TEST_F(MemberChecks, TwoMembersWithTheSameContentAreWarnedOf) {
  std::vector<char> bytes(2048 * 512);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 131 + k / 512 * 7) & 0xFF);
  auto put = [&](const std::string& name, const std::vector<char>& b) {
    std::ofstream(dir_ / name, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    return (dir_ / name).string();
  };
  std::vector<char> other = bytes;
  other[2047 * 512 + 3] ^= 1;  // the last sector: always among the sampled places
  const std::string a = put("a.img", bytes), copy = put("copy-of-a.img", bytes), near = put("near-a.img", other);
  const std::string blank1 = put("blank1.img", std::vector<char>(bytes.size())),
                    blank2 = put("blank2.img", std::vector<char>(bytes.size()));
  struct Case {
    std::vector<std::string> names;
    int answer;  // 0: no question
    bool opened;
  };
  const Case cases[] = {
      {{a, near, copy}, mrIgnore, true}, {{a, near, copy}, mrCancel, false},
      {{a, near, blank1}, 0, true},      {{blank1, near, blank2}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.names[0] << " " << c.names[2] << " answer " << c.answer);
    Reset_Recovery();
    Set_Raid_Log_Writer([this](const std::string& t) { log += t + "\n"; });
    Set_Members(kRaidType5, c.names);
    test::ScriptedUi dlg;
    if (c.answer) dlg.Answer(c.answer);
    EXPECT_EQ(OpenRaidMembers(ui.Names()), c.opened);
    EXPECT_EQ(CurOpenCount, c.opened ? 3 : 0);
    if (!c.answer) {
      EXPECT_TRUE(dlg.Calls().empty());
      continue;
    }
    ASSERT_EQ(dlg.Calls().size(), 1u);
    EXPECT_EQ(dlg.Calls()[0].Title, "Drives 1 and 3 are identical!");
    EXPECT_TRUE(Has(dlg.Calls()[0].Text, "'" + a + "'")) << dlg.Calls()[0].Text;
    EXPECT_TRUE(Has(dlg.Calls()[0].Text, "'" + copy + "'")) << dlg.Calls()[0].Text;
    EXPECT_TRUE(Has(log, "hold the same sectors")) << log;
    // A search reopening the accepted set in another order asks nothing.
    if (c.opened) {
      Set_Members(kRaidType5, {copy, a, near});
      EXPECT_TRUE(OpenRaidMembers(ui.Names()));
      EXPECT_EQ(dlg.Calls().size(), 1u);
    }
    CloseRaidMembers();
  }
}

// The same member of a mostly empty array given twice, under two paths that are not one file (a
// second mount stands as a copy), holds zeros at every place the check used to compare: it is
// warned of all the same. A member that cannot be told from another (it holds only the other's
// first sector among zeros) is no reason to ask, but the log says it could not be told.
TEST_F(MemberChecks, TheSameMostlyEmptyMemberUnderTwoPathsIsWarnedOf) {
  constexpr int64_t kBytes = 8 << 20;  // more places than a comparison reads
  const std::vector<uint8_t> one = test::Mostly_Empty_Member(kBytes, 1, false);
  const std::vector<uint8_t> two = test::Mostly_Empty_Member(kBytes, 2);
  std::vector<uint8_t> firstSector(kBytes);
  std::copy(two.begin(), two.begin() + 512, firstSector.begin());
  const std::string a = Put("a.img", one), copy = Put("mount2-a.img", one), zeros = Put("zeros.img", firstSector),
                    b = Put("b.img", two);
  struct Case {
    std::string third;
    bool asked;
  };
  for (const Case& c : {Case{copy, true}, Case{zeros, false}}) {
    SCOPED_TRACE(c.third);
    Reset_Recovery();
    log.clear();
    Set_Raid_Log_Writer([this](const std::string& t) { log += t + "\n"; });
    Set_Members(kRaidType5, {a, b, c.third});
    test::ScriptedUi dlg;
    if (c.asked) dlg.Answer(mrCancel);
    EXPECT_EQ(OpenRaidMembers(ui.Names()), !c.asked);
    ASSERT_EQ(dlg.Calls().size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(dlg.Calls()[0].Title, "Drives 1 and 3 are identical!");
      EXPECT_TRUE(Has(log, "Drive 1 ('" + a + "') and drive 3 ('" + copy + "') hold the same sectors")) << log;
    } else {
      EXPECT_TRUE(Has(log, "Drive 2 ('" + b + "') and drive 3 ('" + zeros + "') are of one size, and whether they "
                           "are one member could not be told: 256 places compared: 1 with the same data"))
          << log;
    }
    EXPECT_FALSE(Has(log, "Drive 1 ('" + a + "') and drive 2")) << log;  // told apart
    CloseRaidMembers();
  }
}

// A member with data at too few sampled places to tell it from its copy, given twice (a second
// mount of its folder stands as a copy), is asked about as a doubt: nothing the samples show
// speaks against one member given twice. Members with data at other places only are told apart
// in the log alone.
TEST_F(MemberChecks, AMemberThatMayBeGivenTwiceIsAskedAbout) {
  constexpr int64_t kBytes = 8 << 20;  // more places than a comparison reads
  const std::vector<uint8_t> one = test::Sparse_Member(kBytes, {0, 5}, 1);
  const std::string a = Put("a.img", one), copy = Put("mount2-a.img", one),
                    b = Put("b.img", test::Sparse_Member(kBytes, {6, 7}, 2));
  for (int answer : {mrCancel, mrIgnore}) {
    SCOPED_TRACE(answer);
    Reset_Recovery();
    log.clear();
    Set_Raid_Log_Writer([this](const std::string& t) { log += t + "\n"; });
    Set_Members(kRaidType5, {a, b, copy});
    test::ScriptedUi dlg;
    dlg.Answer(answer);
    EXPECT_EQ(OpenRaidMembers(ui.Names()), answer != mrCancel);
    ASSERT_EQ(dlg.Calls().size(), 1u);
    EXPECT_EQ(dlg.Calls()[0].Title, "Drives 1 and 3 may be identical!");
    const std::string said = "Drive 1 ('" + a + "') and drive 3 ('" + copy + "') may be one member given twice: they "
                             "are of one size, and the places compared could not tell (256 places compared: 2 with the "
                             "same data on both sides, 0 with data on one side only";
    EXPECT_EQ(dlg.Calls()[0].Text.rfind(said, 0), 0u) << dlg.Calls()[0].Text;
    EXPECT_TRUE(Has(log, said)) << log;
    EXPECT_TRUE(Has(log, "Drive 1 ('" + a + "') and drive 2 ('" + b + "') are of one size, and whether they are one "
                         "member could not be told"))
        << log;
    CloseRaidMembers();
  }
}

TEST_F(MemberChecks, ALeftOutRaid5MemberIsLoggedAsRebuiltWithoutAQuestion) {
  Set_Members(kRaidType5, {Member_File("a.img", 64), "", Member_File("c.img", 64)});
  test::ScriptedUi dlg;
  ASSERT_TRUE(OpenRaidMembers(ui.Names()));
  EXPECT_TRUE(dlg.Calls().empty());
  EXPECT_TRUE(Has(log, "Member 2 is missing: its sectors are rebuilt from parity")) << log;
  EXPECT_EQ(Raid_Data_Sectors(), 128);
}

}  // namespace
}  // namespace rq
