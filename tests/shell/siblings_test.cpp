/*
 * Tests for opening a destination in a sibling program. The plain tests check pure functions: the
 * argument list each program gets, and the label, links and click target that TOpenOptions builds
 * from a destination. The Siblings fixture swaps in its own settings file, maker's folder and
 * program starter. Launches and anchor clicks can then be checked through the recorded
 * TProgramStart values and the dialogs that ScriptedUi answered, and each of these is put back in
 * TearDown.
 */
#include "shell/siblings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "foundation/Subs.h"
#include "support/program_places.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

namespace fs = std::filesystem;

// A private settings file, a private maker's folder and a starter that records every start
// and answers startResult, all restored at the end. Nothing is ever started.
class Siblings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the program's settings at a file in the scratch folder, so the record that
    // Reg_Write_Str writes in Install_Registered is kept there.
    setenv("RAIDQ_SETTINGS", (dir_ / "settings.ini").c_str(), 1);
    // Use_Maker_Folder answers the lookup places that were in force before; TearDown puts them
    // back from places_.
    places_ = test::Use_Maker_Folder(dir_);
    // The replacement starter starts nothing: it records each request and returns startResult_, so
    // a test can make a start fail by setting it to a nonzero value, as the tests with 5 and 2 do.
    previous_ = Set_Program_Starter([this](const TProgramStart& s) {
      starts_.push_back(s);
      return startResult_;
    });
  }
  void TearDown() override {
    // Undoes SetUp's three changes, so later tests see the previous starter, settings and lookup
    // places.
    Set_Program_Starter(previous_);
    unsetenv("RAIDQ_SETTINGS");
    Set_Program_Lookup_Places(places_);
  }
  // Puts an executable file at folder/exe and answers its path.
  std::string Install(const std::string& folder, const std::string& exe) {
    return test::Put_Executable(dir_, folder, exe);
  }
  // Installs a program through its settings record.
  std::string Install_Registered(const std::string& key, const std::string& exe) {
    std::string path = Install("inst_" + exe, exe);
    // The InstallDir value names the folder that holds the executable, and the program is found
    // through this record.
    EXPECT_TRUE(Reg_Write_Str(HKEY_LOCAL_MACHINE, key, "InstallDir", dir_ / ("inst_" + exe)));
    chmod((dir_ / "settings.ini").c_str(), 0644);
    return path;
  }

  test::ScratchDir dir_;
  test::ScriptedUi ui_;
  TProgramLookupPlaces places_;
  TProgramStarter previous_;
  std::vector<TProgramStart> starts_;
  int startResult_ = 0;
};

using Args = std::vector<std::string>;

TEST(SiblingArgs, TableOfArgumentLists) {
  EXPECT_EQ(Sectorium_Args("HD129:"), (Args{"/DHD129:", "/W"}));
  EXPECT_EQ(Salvora_Args("/x/a b.img"), (Args{"/d/x/a b.img"}));
  // A physical disk's range is the offset to offset plus 1000: 2048 gives "/s2048-3048". An image
  // ignores the offset and always gets "/s0-1000", as the next line shows.
  EXPECT_EQ(Mountwell_Args("HD129:", dt_Physical, 0), (Args{"/dHD129:", "/s0-1000"}));
  EXPECT_EQ(Mountwell_Args("HD129:", dt_Physical, 2048), (Args{"/dHD129:", "/s2048-3048"}));
  EXPECT_EQ(Mountwell_Args("/x/a.img", dt_Image, 2048), (Args{"/d/x/a.img", "/s0-1000"}));
  EXPECT_EQ(Notepad_Args("/x/a.vim"), (Args{"/x/a.vim"}));
  // An empty target gives no arguments from any builder, even Mountwell with a nonzero offset.
  for (const auto& empty : {Sectorium_Args(""), Salvora_Args(""), Mountwell_Args("", dt_Physical, 5), Notepad_Args("")})
    EXPECT_TRUE(empty.empty());
}

// The range end of an offset near the top of Int64 must not wrap to a negative number.
TEST(SiblingArgs, MountwellRangeEndDoesNotOverflow) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  // The end would be max-10+1000, which passes Int64's top, so the expected end is clamped to max
  // itself.
  EXPECT_EQ(Mountwell_Args("HD129:", dt_Physical, max - 10)[1],
            "/s" + std::to_string(max - 10) + "-" + std::to_string(max));
}

// A file name starting with "-" reaches the editor as a path, never as an option.
TEST(SiblingArgs, EditorNeverSeesAnOption) {
  // Prefixing "./" keeps a relative name starting with "-" from being read as an option.
  EXPECT_EQ(Notepad_Args("-rf.vim"), (Args{"./-rf.vim"}));
}

TEST(OpenOptions, LabelPerDestinationType) {
  EXPECT_EQ(Open_Options_Label({dt_Virtual, "/x/a.vim", 0, 0}), "Open virtual image '/x/a.vim' in:");
  EXPECT_EQ(Open_Options_Label({dt_Image, "/x/a.img", 0, 0}), "Open image '/x/a.img' in:");
  EXPECT_EQ(Open_Options_Label({dt_Physical, "HD129:Disk 1", 2048, 0}),
            "Open physical disk 'HD129:Disk 1', offset 2048 in:");
  EXPECT_EQ(Open_Options_Label({dt_None, "", 0, 0}), "");
  // No name yet: nothing to open, and the label says where the name is given.
  const std::pair<TDestinationType, const char*> unnamed[] = {
      {dt_Virtual, "No virtual image is named yet: name it in step 5 (Copy)."},
      {dt_Image, "No image file is named yet: name it in step 5 (Copy)."},
      {dt_Physical, "No disk is chosen yet: choose it in step 5 (Copy)."}};
  for (const auto& [type, label] : unnamed) {
    TOpenOptions o;
    // A name of one space counts as no name, and the label points to step 5 instead.
    o.Update_Open_Options({type, " ", 0, 0}, 300);
    EXPECT_EQ(o.Label_Text(), label);
    EXPECT_EQ(o.Html_Text(), "") << label;
  }
  // Named but not there (a stopped copy left only its working file): nothing is offered.
  const std::pair<TDestinationType, const char*> missing[] = {
      {dt_Virtual, "No virtual image '/x/big1.vim' exists: make it in step 5 (Copy)."},
      {dt_Image, "No complete image '/x/big1.img' exists: make it in step 5 (Copy)."}};
  for (const auto& [type, label] : missing) {
    TOpenOptions o;
    // The fifth field of the destination is set false, so the named file is treated as absent: the
    // label says it does not exist and no links are built.
    o.Update_Open_Options({type, type == dt_Image ? "/x/big1.img" : "/x/big1.vim", 0, 0, false}, 300);
    EXPECT_EQ(o.Label_Text(), label);
    EXPECT_EQ(o.Html_Text(), "") << label;
  }
}

TEST(OpenOptions, FiveLinksForAVirtualImageFourOtherwise) {
  auto links = [](const std::string& html) {
    size_t n = 0;
    // Counts each "<a href=" by resuming the search one character past the last match.
    for (size_t p = html.find("<a href="); p != std::string::npos; p = html.find("<a href=", p + 1)) ++n;
    return n;
  };
  std::string vim = Open_Options_Html(dt_Virtual, 300);
  EXPECT_EQ(vim,
            "<a href=\"mountwell\">Mountwell</a><ind x=\"150\"><a href=\"salvora\">Salvora Pro</a><br>"
            "<a href=\"sectnt\">Sectorium for NTFS</a><ind x=\"150\"><a href=\"sectlinux\">Sectorium for Linux</a>"
            "<br><a href=\"edit\">Text editor (edit or view)</a>");
  EXPECT_EQ(links(vim), 5u);
  // Every other type, dt_None included, lacks the text editor link and so has four.
  for (TDestinationType t : {dt_None, dt_Image, dt_Physical}) EXPECT_EQ(links(Open_Options_Html(t, 300)), 4u);
}

TEST(OpenOptions, RebuildsOnlyWhenTheDestinationChanges) {
  TOpenOptions o;
  EXPECT_EQ(o.Last(), TDestination{});
  // A new TOpenOptions is already built for the empty destination, so updating with one reports no
  // change.
  EXPECT_FALSE(o.Update_Open_Options({}, 300));  // the initial state is already built for none
  TDestination d{dt_Physical, "HD129:Disk", 0, 0};
  EXPECT_TRUE(o.Update_Open_Options(d, 300));
  // Repeating the same destination does not rebuild; only a change in some field, such as Skip or
  // Name below, returns true.
  EXPECT_FALSE(o.Update_Open_Options(d, 300));
  EXPECT_FALSE(o.Update_Open_Options(d, 300));
  d.Skip = 1;
  EXPECT_TRUE(o.Update_Open_Options(d, 300));
  // Names compare case-sensitively, so changing only the case still rebuilds, and the label shows
  // the new name.
  d.Name = "hd129:Disk";  // names compare exactly
  EXPECT_TRUE(o.Update_Open_Options(d, 300));
  EXPECT_EQ(o.Label_Text(), "Open physical disk 'hd129:Disk', offset 0 in:");
}

TEST_F(Siblings, FindsTheProgramThroughItsSettingsRecordAndStartsItInItsFolder) {
  std::string exe = Install_Registered("\\SOFTWARE\\Velmora Software\\Mountwell", "mountwell.exe");
  TOpenOptions o;
  o.Update_Open_Options({dt_Physical, "HD129:WDC 500 GB:x", 2048, 0}, 300);
  // The click target is the disk name up to and including its first colon.
  EXPECT_EQ(o.Click_Target(), "HD129:");
  EXPECT_TRUE(o.HTMLabel_OpenOptionsAnchorClick("MountWell"));  // anchors compare without case
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].Program, exe);
  // The offset 2048 from the destination reaches Mountwell as the range "/s2048-3048".
  EXPECT_EQ(starts_[0].Args, (Args{"/dHD129:", "/s2048-3048"}));
  // The program is started in the folder that holds its executable.
  EXPECT_EQ(starts_[0].Folder, fs::path(exe).parent_path().string());
}

TEST_F(Siblings, FindsTheProgramInTheMakersFolder) {
  // No settings record is written here: the program is found only because it sits under the
  // maker's folder.
  std::string exe = Install("maker/Salvora Pro", "salvorapro.exe");
  EXPECT_TRUE(Launch_Salvora("/x/a b.img"));
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].Program, exe);
  EXPECT_EQ(starts_[0].Args, (Args{"/d/x/a b.img"}));
}

TEST_F(Siblings, MissingViewerShowsTheInstallHint) {
  // Queues Cancel for the "Program not found" box that the missing program brings up.
  ui_.Answer(mrCancel);
  EXPECT_FALSE(Launch_SectLinux("HD129:"));
  EXPECT_TRUE(starts_.empty());
  ASSERT_EQ(ui_.Calls().size(), 1u);
  EXPECT_EQ(ui_.Calls()[0].Caption, "Error");
  EXPECT_NE(ui_.Calls()[0].Text.find("Program not found"), std::string::npos);
  EXPECT_NE(ui_.Calls()[0].Text.find("<p>Please install Sectorium for Linux version 3.31 (or up).</p>"),
            std::string::npos);
}

TEST_F(Siblings, MissingSalvoraShowsItsTaskDialog) {
  ui_.Answer(mrCancel);
  EXPECT_FALSE(Launch_Salvora("HD129:"));
  ASSERT_EQ(ui_.Calls().size(), 1u);
  // Unlike the Sectorium box above, Salvora's missing-program notice is a task dialog with
  // separate caption, title and text.
  EXPECT_EQ(ui_.Calls()[0].Kind, "task");
  EXPECT_EQ(ui_.Calls()[0].Caption, "Program not found");
  EXPECT_EQ(ui_.Calls()[0].Title, "Please install Salvora Pro version 5.00 (or up).");
  EXPECT_EQ(ui_.Calls()[0].Text, "This program is required for this option.");
}

TEST_F(Siblings, StartFailureIsReportedWithTheProgramsPath) {
  std::string exe = Install_Registered("\\SOFTWARE\\Velmora Software\\SectNt", "SectNt.EXE");
  // The starter now returns 5, so the start counts as failed and an error box with Cancel and Help
  // names the executable's path.
  startResult_ = 5;
  ui_.Answer(mrCancel);
  EXPECT_FALSE(Action_CallSectoriumExecute(std::string("HD128:")));
  ASSERT_EQ(ui_.Calls().size(), 1u);
  EXPECT_EQ(ui_.Calls()[0].Buttons, Btns(mbCancel, mbHelp));
  EXPECT_NE(ui_.Calls()[0].Text.find("' while trying to open '" + exe + "'"), std::string::npos);
  ui_.Answer(mrOk);
  // nullopt stands for no active edit. The starter is not called again, so starts_ still holds
  // only the failed start from above.
  EXPECT_FALSE(Action_CallSectoriumExecute(std::nullopt));  // no edit active: nothing started, and said
  EXPECT_EQ(starts_.size(), 1u);
  ASSERT_EQ(ui_.Calls().size(), 2u);
  EXPECT_NE(ui_.Calls()[1].Text.find("was not started"), std::string::npos);
}

TEST_F(Siblings, MissingFileCancelStartsNothingIgnoreStartsAnyway) {
  // The desktop names an editor for plain text; the description goes to it as one argument.
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"})
    setenv(v, (dir_ / "xdg").c_str(), 1);
  fs::create_directories(dir_ / "xdg/applications");
  std::ofstream(dir_ / "xdg/mimeapps.list") << "[Default Applications]\ntext/plain=writer.desktop;\n";
  // From this Exec line the program is /opt/w/writer; "--new" is kept and %F is replaced by the
  // one file path.
  std::ofstream(dir_ / "xdg/applications/writer.desktop") << "[Desktop Entry]\nType=Application\nExec=/opt/w/writer --new %F\n";
  TOpenOptions o;
  // The file name starts with "-", but the path is absolute, so it reaches the editor unchanged.
  std::string missing = dir_ / "-gone.vim";
  o.Update_Open_Options({dt_Virtual, missing, 0, 0}, 300);
  // The first click gets Cancel at the missing-file box and starts nothing; the second gets Ignore
  // and starts the editor anyway.
  ui_.Answer(mrCancel).Answer(mrIgnore);
  EXPECT_FALSE(o.HTMLabel_OpenOptionsAnchorClick("edit"));
  EXPECT_TRUE(starts_.empty());
  EXPECT_TRUE(o.HTMLabel_OpenOptionsAnchorClick("EDIT"));
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(ui_.Calls()[0].Text, "The file '" + missing + "' does not exist.");
  EXPECT_EQ(starts_[0].Program, "/opt/w/writer");
  EXPECT_EQ(starts_[0].Args, (Args{"--new", missing}));
  // The start folder is the scratch folder, the missing file's parent.
  EXPECT_EQ(starts_[0].Folder, dir_.Path());
  // A failed start names the editor that was tried, never a program of another system.
  startResult_ = 2;
  // Ignore passes the missing-file box, and the start fails with result 2. Cancel closes the error
  // box, which is the fourth dialog after the two earlier ones.
  ui_.Answer(mrIgnore).Answer(mrCancel);
  EXPECT_FALSE(o.HTMLabel_OpenOptionsAnchorClick("edit"));
  ASSERT_EQ(ui_.Calls().size(), 4u);
  EXPECT_NE(ui_.Calls()[3].Text.find("' while trying to open '/opt/w/writer'"), std::string::npos) << ui_.Calls()[3].Text;
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) unsetenv(v);
}

// A folder as the destination is called a folder, not a missing file; Cancel starts nothing.
TEST_F(Siblings, AFolderAsTheImageIsCalledAFolder) {
  TOpenOptions o;
  const std::string folder = dir_ / "out";
  fs::create_directory(folder);
  // An existing folder is given as an image destination, so the click yields the folder message
  // instead of the missing-file one.
  o.Update_Open_Options({dt_Image, folder, 0, 0}, 300);
  ui_.Answer(mrCancel);
  EXPECT_FALSE(o.HTMLabel_OpenOptionsAnchorClick("salvora"));
  EXPECT_TRUE(starts_.empty());
  ASSERT_EQ(ui_.Calls().size(), 1u);
  EXPECT_EQ(ui_.Calls()[0].Text, "'" + folder + "' is a folder, not an image file.");
}

// A disk line without a name gives no target at all (not a bare ":" the program would misread).
TEST(OpenOptions, ClickTargetPerDestination) {
  // "HD130" has no colon, so one is added; an image path keeps its colon and is used whole.
  const std::pair<TDestination, std::string> rows[] = {
      {{dt_Physical, "HD129:WDC:x", 0, 0}, "HD129:"},
      {{dt_Physical, "HD130", 0, 0}, "HD130:"},
      {{dt_Physical, "", 0, 0}, ""},
      {{dt_Image, "/x/a:b.img", 0, 0}, "/x/a:b.img"},
  };
  for (const auto& [dest, target] : rows) {
    TOpenOptions o;
    o.Update_Open_Options(dest, 300);
    EXPECT_EQ(o.Click_Target(), target) << dest.Name;
  }
}

TEST_F(Siblings, UnknownAnchorDoesNothing) {
  TOpenOptions o;
  o.Update_Open_Options({dt_Physical, "HD129:x", 0, 0}, 300);
  // An anchor that names no sibling returns false and starts nothing.
  EXPECT_FALSE(o.HTMLabel_OpenOptionsAnchorClick("http://elsewhere"));
  EXPECT_TRUE(starts_.empty());
}

}  // namespace
}  // namespace rq
