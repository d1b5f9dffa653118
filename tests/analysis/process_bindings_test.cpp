// The member rows, the RAID-type switch, saving an edit, and the member names.
#include "analysis/process_bindings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "analysis/member_open.h"
#include "analysis/recovery.h"
#include "analysis/u_chkorder.h"
#include "drives/drivefactory.h"
#include "foundation/errdef.h"
#include "platform/settings.h"
#include "support/fake_raid_controls.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

// Per-member controls are numbered from 1: Row("Edit_Drive", 3) gives "Edit_Drive3".
std::string Row(const char* c, int i) { return c + std::to_string(i); }

// Every test starts and ends with Reset_Recovery, so the global recovery state (member count, RAID
// type, names, open count) does not carry from one test to the next. RAIDQ_SETTINGS sends saved
// values to a file in the scratch directory.
class Bindings : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Recovery();
    dir_ = scratch_.Path();
    setenv("RAIDQ_SETTINGS", (dir_ / "settings.ini").c_str(), 1);
    // The main window's change handler of the member count.
    ui.On_Change("Edit_NoDrives", [](const std::string& t) { Set_No_Drives(std::atoi(t.c_str())); });
  }
  void TearDown() override {
    Reset_Recovery();
    unsetenv("RAIDQ_SETTINGS");
  }
  std::string Saved(const std::string& name) {
    std::string v = "<none>";
    Settings_Read(std::string("HKEY_LOCAL_MACHINE\\") + kRaidSettingsKey, name, v);
    return v;
  }
  test::ScratchDir scratch_;
  fs::path dir_;
  // Fake control state looked up by name; On_Change handlers run when a control's text is set.
  test::FakeRaidControls ui;
};

// The grid must be at least as tall as the scroll box. Six members make it 150, and two bring it
// back to the box's 100 instead of below it.
TEST_F(Bindings, RowsBeyondTheCountAreGreyedAndTheGridGrows) {
  ui["Scrollbox_Drives"].Height = 100;
  Set_No_Drives(6);
  EXPECT_EQ(ui["Gridpanel_Drives"].Height, 150);
  Set_No_Drives(2);
  EXPECT_EQ(ui["Gridpanel_Drives"].Height, 100);
  // All 16 rows are checked. Rows up to the count are editable, in window colours, with their size
  // labels shown and buttons enabled. Every other row is read-only and greyed out.
  for (int i = 1; i <= 16; ++i) {
    const bool on = i <= 2;
    SCOPED_TRACE(i);
    EXPECT_EQ(ui[Row("Edit_Drive", i)].ReadOnly, !on);
    EXPECT_EQ(ui[Row("Edit_Drive", i)].Back, on ? TControlColor::clWindow : TControlColor::clBtnFace);
    EXPECT_EQ(ui[Row("Edit_Drive", i)].Font, on ? TControlColor::clWindowText : TControlColor::clGrayText);
    EXPECT_EQ(ui[Row("Label_Drive", i)].Font, on ? TControlColor::clWindowText : TControlColor::clGrayText);
    EXPECT_EQ(ui[Row("Label_Size", i)].Visible, on);
    EXPECT_EQ(ui[Row("Speedbutton_Drive", i)].Enabled, on);  // either spelling finds the button
  }
}

// Per the case comments, type 0 is RAID-5 and type 1 RAID-0. Switching to 0 raises the count to at
// least 3 and shows the parity rotation; switching to 1 hides it.
TEST_F(Bindings, TypeSwitchRaisesTheCountToTheMinimumAndHidesTheRotation) {
  struct Case {
    int32_t from_type, to_type;
    std::string count_before, count_after;
    bool rotation_visible;
  };
  const Case cases[] = {
      {1, 0, "2", "3", true},   // RAID-0 with 2 members switched to RAID-5
      {0, 1, "3", "3", false},  // RAID-5 with 3 members switched to RAID-0
      {1, 0, "", "3", true},    // no number counts as 0
      {1, 0, "5", "5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count_before);
    // The current type is set directly so that each call is a real switch.
    CurRaidType = static_cast<uint8_t>(c.from_type);
    ui["Edit_NoDrives"].Text = c.count_before;
    // Visibility starts opposite to the expected result, so the check proves Set_Raid_Type set it.
    ui["CB_ParityRotation"].Visible = !c.rotation_visible;
    Set_Raid_Type(c.to_type);
    EXPECT_EQ(CurRaidType, c.to_type);
    EXPECT_EQ(ui["Edit_NoDrives"].Text, c.count_after);
    // A raised count is written into Edit_NoDrives. That fires the SetUp handler, which moves
    // CurNoDrives, and the new count is saved.
    if (c.count_before != c.count_after) {
      EXPECT_EQ(CurNoDrives, std::stoi(c.count_after));  // the change handler ran
      EXPECT_EQ(Saved("Edit_NoDrives"), c.count_after);
    }
    EXPECT_EQ(ui["CB_ParityRotation"].Visible, c.rotation_visible);
    EXPECT_EQ(ui["Label_ParityRotation"].Visible, c.rotation_visible);
  }
  // An unchanged type touches nothing.
  ui["CB_ParityRotation"].Visible = true;
  // Switching to the type already set returns before touching any control.
  Set_Raid_Type(CurRaidType);
  EXPECT_TRUE(ui["CB_ParityRotation"].Visible);
}

TEST_F(Bindings, EditSavedStoresTheTextAndClearsModified) {
  Set_Edit_Saved("Edit_BlockSize", "128");
  EXPECT_EQ(ui["Edit_BlockSize"].Text, "128");
  EXPECT_FALSE(ui["Edit_BlockSize"].Modified);
  EXPECT_EQ(Saved("Edit_BlockSize"), "128");
}

// The parameters change as one value: one call sets them, and every watcher is told once what
// to show (the controls show it, stored on request); a removed watcher hears nothing more.
TEST_F(Bindings, ParametersChangeInOneCallThatTheWatchersShow) {
  // Three members but only two names, so row 3 must be blanked.
  CurNoDrives = 3;
  std::vector<std::pair<TRaidParams, TRaidParamsChange>> told;
  // The returned ticket is what Unwatch_Raid_Params takes later.
  const int ticket = Watch_Raid_Params([&](const TRaidParams& p, const TRaidParamsChange& c) { told.emplace_back(p, c); });
  int block_changes = 0;
  ui.On_Change("Edit_BlockSize", [&](const std::string&) { ++block_changes; });
  ApplyRaidParams({"a.img", "b.img"}, 64, rot_backward, 2048, true);
  ASSERT_EQ(told.size(), 1u);
  const TRaidParamsChange& c = told[0].second;
  // Bit i-1 stands for row i, so 0b111 means rows 1 to 3.
  EXPECT_EQ(c.Rows, 0b111u);  // row 3 too: it is blanked
  EXPECT_TRUE(c.BlockSize && c.Rotation && c.Start && c.Save);
  EXPECT_EQ(told[0].first.Names(), (std::vector<std::string>{"a.img", "b.img", ""}));
  EXPECT_EQ(Raid_Params().BlockSize, 64);
  EXPECT_EQ(Raid_Params().Geometry(), Current_Geometry());
  // The block size edit changes exactly once, so handlers see one update, not one per field.
  EXPECT_EQ(block_changes, 1);
  EXPECT_EQ(ui["Edit_Drive2"].Text, "b.img");
  EXPECT_EQ(Saved("Edit_RaidStart"), "2048");
  // rot_backward appears in the combo box as "1".
  EXPECT_EQ(ui["CB_ParityRotation"].Text, "1");
  Unwatch_Raid_Params(ticket);
  // With false, the names are shown without being stored, so the saved Edit_Drive1 is still
  // ApplyRaidParams' "a.img". The removed watcher is not told.
  Set_Member_Names({"x.img"}, false);
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(ui["Edit_Drive1"].Text, "x.img");
  EXPECT_EQ(ui["Edit_Drive2"].Text, "");
  EXPECT_EQ(Saved("Edit_Drive1"), "a.img");  // shown, not stored
}

// The open takes the names it is given, not what the controls hold; a name that loses blanks
// is shown and stored trimmed, the others are left as they are.
TEST_F(Bindings, OpenTakesTheNamesAsAValue) {
  test::ScriptedUi dlg;
  CurNoDrives = 3;
  dlg.Answer(mrCancel);  // rows 1 and 2 name one disk
  // The fourth name is beyond the count of 3 and is dropped. Trimmed and compared without regard
  // to case, names 1 and 2 match, so the dialog asks.
  EXPECT_FALSE(OpenRaidMembers({"hd128:", "  HD128:  ", "", "ignored: beyond the count"}));
  ASSERT_EQ(dlg.Calls().size(), 1u);
  EXPECT_EQ(dlg.Calls()[0].Title, "Drives 1 and 2 are identical!");
  // The stored names keep the given spelling; only the blanks are stripped.
  EXPECT_EQ(Raid_Params().Names(), (std::vector<std::string>{"hd128:", "HD128:", ""}));
  EXPECT_EQ(ui["Edit_Drive1"].Text, "");
  EXPECT_EQ(ui["Edit_Drive2"].Text, "HD128:");
  EXPECT_EQ(Saved("Edit_Drive2"), "HD128:");
  // A reset forgets the names with the rest of the recovery.
  Reset_Recovery();
  EXPECT_TRUE(Raid_Params().Names().empty());
}

// Cancel must leave nothing open: open count 0, every size label "(closed)", the type and count
// controls enabled again and the cursor back to default.
TEST_F(Bindings, IdenticalNamesAskAndCancelLeavesEverythingClosed) {
  test::ScriptedUi dlg;
  CurNoDrives = 3;
  ui["Edit_Drive1"].Text = "hd128:";
  ui["Edit_Drive2"].Text = "  HD128:  ";
  ui["Edit_Drive3"].Text = "";
  dlg.Answer(mrCancel);
  EXPECT_FALSE(OpenRaidMembers(ui.Names()));
  ASSERT_EQ(dlg.Calls().size(), 1u);
  EXPECT_EQ(dlg.Calls()[0].Kind, "task");
  EXPECT_EQ(dlg.Calls()[0].Caption, "Error");
  EXPECT_EQ(dlg.Calls()[0].Title, "Drives 1 and 2 are identical!");
  // Paragraphs are separated by bare \r characters.
  EXPECT_EQ(dlg.Calls()[0].Text,
            "Each field should contain a different member (drive) of your RAID.\r\r"
            "Please cancel and enter the correct members of your RAID.");
  EXPECT_EQ(dlg.Calls()[0].Captions, (std::vector<std::string>{"&Ignore", "Ignore &all"}));
  EXPECT_EQ(ui["Edit_Drive2"].Text, "HD128:");  // trimmed and saved
  EXPECT_EQ(Saved("Edit_Drive2"), "HD128:");
  EXPECT_EQ(Saved("Edit_Drive1"), "<none>");  // already trimmed: not written
  EXPECT_EQ(CurOpenCount, 0);
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(ui[Row("Label_Size", i)].Text, "(closed)") << i;
  EXPECT_TRUE(ui["CB_RaidType"].Enabled);
  EXPECT_TRUE(ui["Edit_NoDrives"].Enabled);
  EXPECT_EQ(Ui().Get_Cursor(), TCursor::crDefault);
}

// Ignored pairs are remembered for a given set of names. Pairs are asked in order, (1,3) then
// (2,4), compared without regard to case.
TEST_F(Bindings, IgnoredIdenticalNamesAreNotAskedAgainUntilTheNamesChange) {
  test::ScriptedUi dlg;
  CurNoDrives = 4;
  const char* names[] = {"a.img", "b.img", "A.IMG", "b.IMG"};
  for (int i = 1; i <= 4; ++i) ui[Row("Edit_Drive", i)].Text = names[i - 1];
  dlg.Answer(mrIgnore).Answer(mrIgnore);  // pairs (1,3) and (2,4)
  OpenRaidMembers(ui.Names());
  ASSERT_EQ(dlg.Calls().size(), 2u);
  EXPECT_EQ(dlg.Calls()[1].Title, "Drives 2 and 4 are identical!");
  OpenRaidMembers(ui.Names());  // a search reopening the same set asks nothing
  EXPECT_EQ(dlg.Calls().size(), 2u);
  ui["Edit_Drive4"].Text = "c.img";
  // Once name 4 changes, only pair (1,3) is left, so "Ignore all" takes one more dialog.
  dlg.Answer(mrAll);  // "Ignore all" skips the rest
  OpenRaidMembers(ui.Names());
  ASSERT_EQ(dlg.Calls().size(), 3u);
  EXPECT_EQ(dlg.Calls()[2].Title, "Drives 1 and 3 are identical!");
  // Cancelled on other names, then back to the ignored ones: the names changed in between.
  ui["Edit_Drive4"].Text = "a.img";
  dlg.Answer(mrCancel);
  EXPECT_FALSE(OpenRaidMembers(ui.Names()));
  ui["Edit_Drive4"].Text = "c.img";
  dlg.Answer(mrAll);
  OpenRaidMembers(ui.Names());
  ASSERT_EQ(dlg.Calls().size(), 5u);
  EXPECT_EQ(dlg.Calls()[4].Title, "Drives 1 and 3 are identical!");
}

// The text is trimmed. Decimal or $-prefixed hex is accepted ($10 is 16). Trailing characters or
// inner blanks give 0, and so does a value outside 32 bits instead of wrapping: 4294967299 is 2^32
// + 3.
TEST(EditValue, TrimmedWholeNumbersWithin32BitsElseZero) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"16", 16},        {"  128 ", 128}, {"-3", -3},  {"$10", 16},   {"", 0},
      {"abc", 0},        {"12x", 0},      {"1 2", 0},  {"2147483647", 2147483647},
      {"4294967299", 0},  // would wrap to 3 in 32 bits
      {"-2147483649", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Edit_Value(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(Bindings, ADriveThatFailsToCreatePassesItsErrorOnWithTheCursorRestored) {
  const fs::path img = dir_ / "bad.img";
  std::ofstream(img) << "x";
  // Replaces the image-file drive kind with a factory that throws; it is unregistered after the
  // call.
  Register_Drive_Kind({"TImgFileDrive",
                       [](const TDriveId&, LogMsgProc) -> std::unique_ptr<TLowLevelDrive> {
                         throw EFOpenError("Cannot open file bad.img. Access denied");
                       },
                       Class_Of<TLowLevelDrive>()});
  CurNoDrives = 3;
  ui["Edit_Drive2"].Text = img.string();
  // The factory's EFOpenError must come out unchanged, with the cursor restored and nothing
  // counted open.
  EXPECT_THROW(OpenRaidMembers(ui.Names()), EFOpenError);
  Unregister_Drive_Kind("TImgFileDrive");
  EXPECT_EQ(Ui().Get_Cursor(), TCursor::crDefault);
  EXPECT_EQ(CurOpenCount, 0);
}

// HD numbers 128 to 255 with a colon are physical, with that BIOS number. FD1: is physical and
// FD2: is missing. Without the colon a name is missing. An existing file with a .vim suffix in any
// case is a virtual image, any other existing file an image file. A trailing colon and outer
// blanks are stripped from the path. Absent files and folders are missing, with an empty path.
TEST(MemberNames, ClassifiedByDescriptorSuffixAndExistence) {
  const test::ScratchDir scratch;
  const fs::path dir = scratch.Path();
  // The files must exist, because classification checks existence.
  for (const char* f : {"x.VIM", "y.vim", "img.bin"}) std::ofstream(dir / f) << "x";
  const std::string d = dir.string() + "/";
  struct Case {
    std::string name;
    TMemberKind kind;
    int32_t bios;
    std::string path;
  };
  const Case cases[] = {
      {"hd128:", TMemberKind::Physical, 128, ""},
      {"HD255:", TMemberKind::Physical, 255, ""},
      {" FD1: ", TMemberKind::Physical, 1, ""},
      {"HD127:", TMemberKind::Missing, 0, ""},
      {"HD256:", TMemberKind::Missing, 0, ""},
      {"HD128", TMemberKind::Missing, 0, ""},
      {"FD2:", TMemberKind::Missing, 0, ""},
      {d + "x.VIM", TMemberKind::VirtualImage, 0, d + "x.VIM"},
      {d + "y.vim:", TMemberKind::VirtualImage, 0, d + "y.vim"},
      {d + "img.bin:", TMemberKind::ImageFile, 0, d + "img.bin"},
      {"  " + d + "img.bin  ", TMemberKind::ImageFile, 0, d + "img.bin"},
      {d + "missing.img", TMemberKind::Missing, 0, ""},
      {d + "gone.vim", TMemberKind::Missing, 0, ""},
      {d, TMemberKind::Missing, 0, ""},  // a folder is no member
      {"", TMemberKind::Missing, 0, ""},
  };
  for (const Case& c : cases) {
    const TMemberDesc m = Classify_Member_Name(c.name);
    EXPECT_EQ(m.Kind, c.kind) << c.name;
    EXPECT_EQ(m.BiosNo, c.bios) << c.name;
    EXPECT_EQ(m.Path, c.path) << c.name;
  }
}

}  // namespace
}  // namespace rq

namespace rq {
namespace {

// One file reached by another path is the same member: "./", "..", a symbolic link, a hard
// link. Two files with equal bytes, or names that differ only in letter case, are two members.
TEST_F(Bindings, IdenticalMembersAreFoundByDeviceAndInodeNotByTheName) {
  fs::create_directories(dir_ / "r5");
  const std::string m1 = (dir_ / "r5" / "m1.img").string();
  std::ofstream(m1) << std::string(1024, 'a');
  // Same bytes, a name differing only in case: a separate file where names are case-sensitive.
  std::ofstream(dir_ / "r5" / "M1.img") << std::string(1024, 'a');  // same bytes, another file
  fs::create_symlink(m1, dir_ / "r5" / "link.img");
  fs::create_hard_link(m1, dir_ / "r5" / "hard.img");
  struct Case {
    std::string other;
    bool identical;
  };
  const Case cases[] = {
      {(dir_ / "r5" / "." / "m1.img").string(), true},
      {(dir_ / "r5" / ".." / "r5" / "m1.img").string(), true},
      {(dir_ / "r5" / "link.img").string(), true},
      {(dir_ / "r5" / "hard.img").string(), true},
      {"  " + m1 + " ", true},
      {(dir_ / "r5" / "M1.img").string(), false},
  };
  // Member opens in the loop go through this factory, which returns nullptr instead of a drive.
  Register_Drive_Kind({"TImgFileDrive", [](const TDriveId&, LogMsgProc) -> std::unique_ptr<TLowLevelDrive> { return nullptr; },
                       Class_Of<TLowLevelDrive>()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    EXPECT_EQ(Same_Member(m1, c.other), c.identical);
    // Each case starts fresh, so no pair ignored in an earlier case hides this one's dialog.
    Reset_Recovery();
    test::ScriptedUi dlg;
    CurNoDrives = 3;
    ui[Row("Edit_Drive", 1)].Text = m1;
    // Member 2 names a file that does not exist, so only pair (1,3) can be identical.
    ui[Row("Edit_Drive", 2)].Text = (dir_ / "r5" / "nothere.img").string();
    ui[Row("Edit_Drive", 3)].Text = c.other;
    if (c.identical) dlg.Answer(mrCancel);
    OpenRaidMembers(ui.Names());
    // Exactly one dialog when the members are the same file, and none otherwise.
    ASSERT_EQ(dlg.Calls().size(), c.identical ? 1u : 0u);
    if (c.identical) {
      EXPECT_EQ(dlg.Calls()[0].Title, "Drives 1 and 3 are identical!");
    }
  }
  Unregister_Drive_Kind("TImgFileDrive");
}

}  // namespace
}  // namespace rq
