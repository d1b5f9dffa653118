/*
 * Tests how the text editor for a file is chosen. The text/plain defaults are read from a
 * mimeapps.list. A desktop entry's Exec line is taken and turned into a program and its arguments.
 * Text_Editor_Command searches the XDG config and data folders and falls back to xdg-open. The
 * last test points four XDG variables at a scratch folder and restores each one at its end.
 */
#include "platform/texteditor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/scratch_dir.h"

namespace rq {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(TextEditor, DefaultsForPlainTextInOrder) {
  const std::string list =
      "[Added Associations]\ntext/plain=added.desktop;\n"
      "[Default Applications]\n# comment\ntext/html=web.desktop\n"
      "text/plain = first.desktop;../escape.desktop;sub/x.desktop; second.desktop ;\n";
  // Only the [Default Applications] group counts, and spaces around the key and each name are
  // trimmed. The two names with a path part are dropped, so of four names, first and second remain
  // in their order.
  EXPECT_EQ(Mimeapps_Defaults(list, "text/plain"), (Args{"first.desktop", "second.desktop"}));
  EXPECT_TRUE(Mimeapps_Defaults("text/plain=a.desktop\n", "text/plain").empty());  // no group
}

TEST(TextEditor, DesktopEntryExec) {
  std::string exec;
  // The \s escape in the value becomes a space. Only the [Desktop Entry] group's Exec is taken,
  // not the one under a desktop action.
  EXPECT_TRUE(Desktop_Entry_Exec("[Desktop Entry]\nType=Application\nExec=ed\\s1 %U\n[Desktop Action x]\nExec=no\n", exec));
  EXPECT_EQ(exec, "ed 1 %U");
  // A non-Application type, Hidden=true and a missing Exec each give false.
  EXPECT_FALSE(Desktop_Entry_Exec("[Desktop Entry]\nType=Link\nExec=ed\n", exec));
  EXPECT_FALSE(Desktop_Entry_Exec("[Desktop Entry]\nType=Application\nHidden=true\nExec=ed\n", exec));
  EXPECT_FALSE(Desktop_Entry_Exec("[Desktop Entry]\nType=Application\n", exec));
}

// The file is always one argument, whatever it holds; no shell ever reads the line.
TEST(TextEditor, ExecArgumentsTable) {
  const std::string file = "/x/a b;$(rm -rf ~)%f.vim";
  // The %U, %u, %f and %F codes each put the file once, even inside a word; %i, %c and %k vanish.
  // A line with no file code gets the file appended, and %% becomes %. An unclosed quote, a line
  // with no program and an empty line give no arguments.
  const std::pair<std::string, Args> rows[] = {
      {"gedit %U", {"gedit", file}},
      {"kate -b %u", {"kate", "-b", file}},
      {"\"/opt/my editor/ed\" --icon %i %f %F", {"/opt/my editor/ed", "--icon", file}},
      {"ed --file=%f", {"ed", "--file=" + file}},
      {"ed", {"ed", file}},
      {"ed \"a\\\"b\" 100%%", {"ed", "a\"b", "100%", file}},
      {"ed %c %k", {"ed", file}},
      {"\"ed", {}},
      {"%f", {}},
      {"", {}},
  };
  for (const auto& [exec, args] : rows) EXPECT_EQ(Exec_Arguments(exec, file), args) << exec;
  // With an empty file name, only the program remains.
  EXPECT_EQ(Exec_Arguments("gedit %U", ""), (Args{"gedit"}));
}

// The editor the desktop names comes from the user's folders first, then the system's; without
// one the file goes to xdg-open.
TEST(TextEditor, CommandFollowsTheDesktopsFolders) {
  test::ScratchDir dir;
  const char* vars[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
  // Each variable's old value or its absence is kept, so the end of the test can set it back or
  // unset it.
  std::vector<std::optional<std::string>> saved;
  for (const char* v : vars) {
    const char* old = std::getenv(v);
    saved.push_back(old ? std::optional<std::string>(old) : std::nullopt);
  }
  setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir / "etc").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir / "share").c_str(), 1);
  for (const char* d : {"cfg", "etc", "data/applications", "share/applications"}) fs::create_directories(dir / d);
  auto put = [&](const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; };

  // No mimeapps.list exists yet, so xdg-open gets the file as its only argument.
  EXPECT_EQ(Text_Editor_Command("/x/a.vim").Program, "xdg-open");
  EXPECT_EQ(Text_Editor_Command("/x/a.vim").Args, (Args{"/x/a.vim"}));

  put("share/applications/sys.desktop", "[Desktop Entry]\nType=Application\nExec=sysed %F\n");
  put("share/applications/mimeapps.list", "[Default Applications]\ntext/plain=sys.desktop\n");
  EXPECT_EQ(Text_Editor_Command("/x/a.vim").Program, "sysed");
  // The user's choice comes first; a named entry that is not installed is passed over.
  put("data/applications/mine.desktop", "[Desktop Entry]\nType=Application\nExec=mine --tab %f\n");
  put("cfg/mimeapps.list", "[Default Applications]\ntext/plain=gone.desktop;mine.desktop\n");
  TEditorCommand c = Text_Editor_Command("/x/a.vim");
  EXPECT_EQ(c.Program, "mine");
  // Args holds only what follows the program, with %f replaced by the file.
  EXPECT_EQ(c.Args, (Args{"--tab", "/x/a.vim"}));

  for (size_t i = 0; i < std::size(vars); ++i)
    saved[i] ? (void)setenv(vars[i], saved[i]->c_str(), 1) : (void)unsetenv(vars[i]);
}

}  // namespace
}  // namespace rq
