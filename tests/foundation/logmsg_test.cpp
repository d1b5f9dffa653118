/*
 * Tests the log through the LogFolder fixture, which resets the log and gives each test a private
 * temporary folder. It covers the exact bytes of an entry, the !divert! marker that also keeps
 * text in memory, and when a log file is continued or started afresh. It also covers numbered run
 * logs and the dialogs shown when writing fails. It ends with the position rules of PosFrom,
 * LastPos and NextToken, and the boxed entry from Subs.h.
 */
#include "foundation/logmsg.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/errdef.h"
#include "log_fixture.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

namespace fs = std::filesystem;
using LogFile = test::LogFolder;

TEST_F(LogFile, EntryBytes) {
  struct Row {
    std::string text;
    int indent;
    std::string bytes;
  };
  // Each entry starts with CRLF, any line break becomes CRLF, and the indent goes before every
  // line, so "a\n" with indent 1 ends in "\r\n ". Tag pairs such as <b> are removed, "<br>"
  // becomes a break, and a lone "<" stays.
  const Row rows[] = {
      {"a\r\nb", 2, "\r\n  a\r\n  b"},
      {"a\rb\nc", 0, "\r\na\r\nb\r\nc"},
      {"a\n", 1, "\r\n a\r\n "},
      {"", 0, "\r\n"},
      {"<b>bold</b> 3 < 4", 0, "\r\nbold 3 < 4"},
      {"one<br>two", 2, "\r\n  one\r\n  two"},
      {"x\n\ny", 0, "\r\nx\r\n\r\ny"},
  };
  for (const Row& r : rows) {
    const std::string name = Path("bytes.log");
    // The file is removed for each row, so every row starts from an empty log.
    fs::remove(name);
    SetLogFile(name, true);
    LogIndent(r.indent);
    LogMessage(r.text);
    LogUnindent(r.indent);
    EXPECT_EQ(Read(name), r.bytes) << r.text;
  }
}

TEST_F(LogFile, DivertAlsoKeepsTheTextInMemory) {
  SetLogFile(Path("d.log"), false);
  LogIndent(2);
  // Text after !divert! goes to the file like the rest and is also kept in memory. There, only its
  // first line carries the indent, and the <br> becomes a CRLF with no indent after it.
  LogMessage("plain\r\n!divert!Bad sectors >= 10<br>more");
  EXPECT_EQ(Read(Path("d.log")), "\r\n  plain\r\n  Bad sectors >= 10\r\n  more");
  EXPECT_EQ(Log_Memory(), (std::vector<std::string>{"  Bad sectors >= 10\r\nmore"}));
}

TEST_F(LogFile, IndentationNeverGoesBelowZero) {
  LogIndent(2);
  // Unindenting past zero stops at zero, so later indents count from zero.
  LogUnindent(5);
  EXPECT_EQ(Log_Indent(), 0);
  LogIndent(3);
  EXPECT_EQ(Log_Indent(), 3);
}

TEST_F(LogFile, NothingIsWrittenBeforeALogIsSet) {
  LogMessage("nowhere");
  EXPECT_TRUE(Log_File_Name().empty());
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(LogFile, SameNameContinuesOtherNameStartsAfresh) {
  const std::string a = Path("a.log"), b = Path("b.log");
  Write(a, "old a");
  Write(b, "old b");
  SetLogFile(a, true);
  // Starting afresh deletes the old file at once, before any entry is written.
  EXPECT_FALSE(fs::exists(a));
  LogMessage("1");
  // Setting the same name again continues the file even with true.
  SetLogFile(a, true);
  LogMessage("2");
  EXPECT_EQ(Read(a), "\r\n1\r\n2");
  // A different name starts afresh even with false: b's old text is gone, and a is left as it was.
  SetLogFile(b, false);
  LogMessage("3");
  EXPECT_EQ(Read(b), "\r\n3");
  EXPECT_EQ(Read(a), "\r\n1\r\n2");
}

TEST_F(LogFile, StartingAfreshRemovesAPlantedLinkButNotItsTarget) {
  const std::string target = Path("precious"), link = Path("link.log");
  Write(target, "keep");
  fs::create_symlink(target, link);
  // The link itself is replaced by a regular file, and its target keeps its bytes.
  SetLogFile(link, true);
  LogMessage("entry");
  EXPECT_EQ(Read(target), "keep");
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(Read(link), "\r\nentry");
}

TEST_F(LogFile, AfterCloseEntriesReopenAndAppend) {
  SetLogFile(Path("c.log"), true);
  LogMessage("1");
  // After CloseLogFile the name stays set, and entry 2 reopens the file and appends.
  CloseLogFile();
  LogMessage("2");
  fs::rename(Path("c.log"), Path("moved.log"));  // not held open: the next entry starts a new file
  LogMessage("3");
  EXPECT_EQ(Read(Path("moved.log")), "\r\n1\r\n2");
  EXPECT_EQ(Read(Path("c.log")), "\r\n3");
}

TEST_F(LogFile, RunLogTakesTheSmallestFreeNumberPrivately) {
  Write(Path("log1.txt"), "other run");
  Write(Path("log2.txt"), "other run");
  // log1 and log2 are taken, so log3 is chosen; it is created with mode 0600 and becomes the
  // current log.
  const std::string name = Create_Run_Log(dir_.string());
  EXPECT_EQ(name, Path("log3.txt"));
  EXPECT_EQ(Log_File_Name(), name);
  struct stat sb {};
  ASSERT_EQ(::stat(name.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  LogMessage("started");
  EXPECT_EQ(Read(name), "\r\nstarted");
  EXPECT_EQ(Read(Path("log1.txt")), "other run");
}

TEST_F(LogFile, RunLogNeverFollowsAPlantedLink) {
  const std::string target = Path("system-file");
  Write(target, "root owned");
  fs::create_symlink(target, Path("log1.txt"));
  fs::create_symlink(Path("missing"), Path("log2.txt"));  // a dangling link is no free name either
  // A link counts as a taken name even when it dangles, and writing never creates the link's
  // missing target.
  EXPECT_EQ(Create_Run_Log(dir_.string()), Path("log3.txt"));
  LogMessage("entry");
  EXPECT_EQ(Read(target), "root owned");
  EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(LogFile, RunLogsKeepTheNewestTwentyAndNothingElseIsTouched) {
  // 25 logs of earlier runs, log25.txt the oldest; a link and a look-alike name stay.
  for (int n = 1; n <= 25; ++n) {
    Write(Path("log" + std::to_string(n) + ".txt"), "\r\nrun");
    fs::permissions(Path("log" + std::to_string(n) + ".txt"), fs::perms::owner_read | fs::perms::owner_write);
    // Each file's time is 1000000 + (25 - n) * 60, so log25 is the oldest and log1 the newest.
    const timespec when[2] = {{1000000 + (25 - n) * 60, 0}, {1000000 + (25 - n) * 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("log" + std::to_string(n) + ".txt").c_str(), when, 0), 0);
  }
  Write(Path("logbook.txt"), "mine");
  // log30 is older than every run log, but unlike them its permissions are not set to owner read
  // and write; it must survive.
  Write(Path("log30.txt"), "another program's");  // the right name, not a run's log: it stays
  const timespec ancient[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("log30.txt").c_str(), ancient, 0), 0);
  Write(Path("target"), "kept");
  fs::create_symlink(Path("target"), Path("log99.txt"));
  const std::string name = Create_Run_Log(dir_.string());
  EXPECT_EQ(name, Path("log20.txt"));  // the six oldest (log20..log25) went; the new one takes 20
  for (int n = 1; n <= 25; ++n) EXPECT_EQ(fs::exists(Path("log" + std::to_string(n) + ".txt")), n <= 20) << n;
  EXPECT_TRUE(fs::is_symlink(Path("log99.txt")));
  EXPECT_TRUE(fs::exists(Path("logbook.txt")));
  EXPECT_EQ(Read(Path("log30.txt")), "another program's");
  EXPECT_EQ(Read(Path("target")), "kept");
}

TEST_F(LogFile, RunLogInAMissingFolderRaises) {
  // The folder does not exist, so no log file can be created and EFCreateError is raised.
  EXPECT_THROW(Create_Run_Log(Path("no/such")), EFCreateError);
}

// A directory at the log's name makes every open fail, also as root.
class LogWriteFailure : public test::LogFolder {
 protected:
  // Opening a directory as a file fails for any user, so every write to "blocked" fails.
  void SetUp() override {
    LogFolder::SetUp();
    fs::create_directory(Path("blocked"));
    SetLogFile(Path("blocked"), false);
  }
};

TEST_F(LogWriteFailure, CancelSwitchesTheLogOffOnce) {
  test::ScriptedUi ui;
  // Answers are used in call order: Cancel for the write-error dialog, then Ok for the notice that
  // follows.
  ui.Answer(mrCancel).Answer(mrOk);
  LogMessage("first");
  // After Cancel the log is off, so this entry writes nothing and shows no dialog, leaving exactly
  // two calls.
  LogMessage("dropped");
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[0].Kind, "error");
  EXPECT_EQ(ui.Calls()[0].Title, "Error writing to log  (VQ#317)");
  EXPECT_EQ(ui.Calls()[0].Buttons, Btns(mbCancel, mbIgnore));
  EXPECT_EQ(ui.Calls()[1].Kind, "message");
  EXPECT_EQ(ui.Calls()[1].Text, "Log switched off!");
  EXPECT_TRUE(Log_File_Name().empty());
  EXPECT_TRUE(fs::is_directory(Path("blocked")));
}

TEST_F(LogWriteFailure, IgnoreKeepsTheLogAndRetriesTheNextEntry) {
  test::ScriptedUi ui;
  ui.Answer(mrIgnore);
  LogMessage("lost");
  // Ignore keeps the name set. Once the directory is gone, the next entry creates the file, and
  // "lost" never appears in it.
  fs::remove(Path("blocked"));
  LogMessage("kept");
  EXPECT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(Read(Path("blocked")), "\r\nkept");
}

TEST_F(LogWriteFailure, HandlerLoggingIntoABrokenLogDoesNotRecurse) {
  test::ScriptedUi ui;
  ui.Answer(mrCancel).Answer(mrOk).Answer(mrIgnore);
  // Handle_Error's own log write fails and shows the log dialogs first (Cancel, then Ok). With the
  // log now off, the handler's dialog appears once, and its answer, Ignore, is returned.
  EXPECT_EQ(Handle_Error(ENotifyException("disk gone"), "Reading (VQ#5)", Btns(mbCancel, mbIgnore)), mrIgnore);
  ASSERT_EQ(ui.Calls().size(), 3u);
  EXPECT_EQ(ui.Calls()[0].Title, "Error writing to log  (VQ#317)");
  EXPECT_EQ(ui.Calls()[1].Text, "Log switched off!");
  EXPECT_EQ(ui.Calls()[2].Title, "Reading (VQ#5)");
}

TEST(TextRoutines, PosFromAndLastPos) {
  const std::string s = "abcVQ#defghiVQ#9";
  // Positions are 1-based, and 0 means not found; the last "VQ#" starts at 13.
  EXPECT_EQ(LastPos("VQ#", s), 13);
  EXPECT_EQ(PosFrom("VQ#", s, 5), 13);
  EXPECT_EQ(PosFrom("VQ#", s, 4), 4);
  EXPECT_EQ(PosFrom("VQ#", s, 0), 4);
  // No three-character match can start at 16 in a 16-character string, while "9" at 16 is found;
  // 17 is past the end.
  EXPECT_EQ(PosFrom("VQ#", s, 16), 0);
  EXPECT_EQ(PosFrom("9", s, 16), 16);
  EXPECT_EQ(PosFrom("9", s, 17), 0);
  // An empty needle never matches, and neither does a search in empty text.
  EXPECT_EQ(PosFrom("", s, 1), 0);
  EXPECT_EQ(PosFrom("x", "", 1), 0);
  EXPECT_EQ(PosFrom("VQ#", std::string("ab\0VQ#", 6), 1), 0);  // nothing after a NUL counts
  EXPECT_EQ(LastPos("VQ#", "VQ#12"), 1);   // a match at the very start is not stepped over
  EXPECT_EQ(LastPos("aba", "ababaX"), 1);  // steps back by the length: not the rightmost overlap
  EXPECT_EQ(LastPos("abc", "ab"), 0);
  EXPECT_EQ(LastPos("", "ab"), 0);
}

TEST(TextRoutines, NextToken) {
  struct Row {
    std::string s;
    bool skip;
    std::vector<std::string> tokens;
  };
  const Row rows[] = {
      {"a,,b", false, {"a", "", "b"}},
      {"a,,b", true, {"a", "b"}},
      {",a,", true, {"a"}},
      {",a,", false, {"", "a"}},
      {"", false, {}},
  };
  for (const Row& r : rows) {
    std::vector<std::string> got;
    // pos is 1-based. NextToken returns the text up to the next ',' and moves pos past it, so a
    // trailing comma yields no final empty token.
    int pos = 1;
    while (pos <= static_cast<int>(r.s.size())) {
      got.push_back(NextToken(r.s, ',', pos, r.skip));
      // With skip set, a call can still return an empty token at the end, and it is dropped here.
      if (r.skip && got.back().empty()) got.pop_back();
    }
    EXPECT_EQ(got, r.tokens) << r.s << " skip " << r.skip;
    const int end = pos;
    // Once pos is past the end, NextToken returns "" and leaves pos unchanged.
    EXPECT_EQ(NextToken(r.s, ',', pos, r.skip), "");
    EXPECT_EQ(pos, end);
  }
}

}  // namespace
}  // namespace rq

#include "foundation/Subs.h"

namespace rq {
namespace {

TEST_F(LogFile, BoxedEntryIsLoggedPlainAndKeptFramed) {
  SetLogFile(Path("box.log"), true);
  // The file gets the text without a frame, while memory gets Ascii_Box's framed form built from
  // the same arguments.
  LogBoxed("a\r\nbb", 10, 3);
  EXPECT_EQ(Read(Path("box.log")), "\r\na\r\nbb");
  std::vector<std::string> framed;
  const std::string box = Ascii_Box("a\r\nbb", 10, 3);
  // Splits the box at each CRLF to match the one-line-per-item form of Log_Memory.
  for (size_t a = 0, b;; a = b + 2) {
    b = box.find("\r\n", a);
    framed.push_back(box.substr(a, b == std::string::npos ? std::string::npos : b - a));
    if (b == std::string::npos) break;
  }
  EXPECT_EQ(Log_Memory(), framed);
  Reset_Log();
  // With -1 and 0, memory holds the text as given, with no frame.
  LogBoxed("plain", -1, 0);
  EXPECT_EQ(Log_Memory(), (std::vector<std::string>{"plain"}));
}

}  // namespace
}  // namespace rq
