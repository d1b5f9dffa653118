/*
 * Exercises the error layer: parsing "VQ#" tags out of info text, the ignore list keyed by those
 * numbers, exception name and description lookup, system error text, the raisers, and
 * Handle_Error. Handle_Error writes a block to the run log and may show a dialog through the
 * scripted UI. An IgnoreAll answer puts the tag into Error_Ignore_List(), which later calls
 * consult before anything else. Each decision row carries its own tag, so the entry added by the
 * "all" row (9005) answers no other row.
 */
#include "foundation/errdef.h"

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "foundation/helpers.h"
#include "foundation/logmsg.h"
#include "log_fixture.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// ETestAbort lets the decision table show that a subclass of EAbort is as silent as EAbort;
// ETestIoError lets the dialog test show that the sector-text detail is added only for an exact
// EInOutError.
RQ_DECLARE_EXCEPTION(ETestAbort, EAbort);
RQ_DECLARE_EXCEPTION(ETestIoError, EInOutError);

// An error whose call stack has a known number of lines.
class EStacked : public ENotifyException {
 public:
  EStacked(std::string msg, size_t lines) : ENotifyException(std::move(msg)), lines_(lines) {}
  // Yields "frame1" to "frameN", so a test can count how many lines are shown and how many are
  // summed up; with 12 lines the summary reads "4 more...".
  std::vector<std::string> Stack() const override {
    std::vector<std::string> out;
    for (size_t i = 1; i <= lines_; ++i) out.push_back("frame" + std::to_string(i));
    return out;
  }

 private:
  size_t lines_;
};

TEST(ErrorTagNumber, Table) {
  const std::pair<std::string, int32_t> rows[] = {
      {"Write failed (VQ#2216)", 2216}, {"a (VQ#1) b (VQ#22)", 22},   {"ends in VQ#", 0},
      {"letter VQ#x12", 0},             {"no tag here", 0},           {"", 0},
      {"VQ#12", 12},                    {"VQ#12)tail", 12},           {"VQ#2147483647", 2147483647},
      {"VQ#2147483648", 0},             {"VQ#99999999999999999999", 0}, {"VQ#7 then VQ#", 0},
  };
  // The last tag decides: "a (VQ#1) b (VQ#22)" gives 22, and "VQ#7 then VQ#" gives 0 because its
  // last tag has no digits. Digits stop at the first non-digit ("VQ#12)tail" gives 12), and a
  // value past int32 (2147483648) gives 0.
  for (const auto& [text, n] : rows) EXPECT_EQ(Error_Tag_Number(text), n) << text;
}

// AddAddress keeps every value, so Count is 3, but FindAddress answers false for anything at or
// below zero, so a tag of 0 from untagged info is never treated as ignored.
TEST(IgnoreList, NothingAtOrBelowZeroIsFound) {
  TIgnoreList list;
  list.AddAddress(0);
  list.AddAddress(-3);
  list.AddAddress(44);
  EXPECT_FALSE(list.FindAddress(0));
  EXPECT_FALSE(list.FindAddress(-3));
  EXPECT_TRUE(list.FindAddress(44));
  EXPECT_FALSE(list.FindAddress(45));
  EXPECT_EQ(list.Count(), 3u);
}

TEST(ExceptionDescription, TableAndUnknownNames) {
  const std::pair<std::string, std::string> rows[] = {
      {"EAccessViolation", "Access violation"}, {"eaccessviolation", "Access violation"},
      {"ENotifyException", "Error notification"}, {"EProgrammerNotFound", "Programmer not found"},
      {"EFCreateError", "File stream create error"}, {"EInOutError", "I/O error"},
      {"EMadeUpError", "EMadeUpError"},          {"", ""},
  };
  // Lookup ignores case ("eaccessviolation"), an unknown name comes back unchanged, and an empty
  // name gives an empty text.
  for (const auto& [name, text] : rows) EXPECT_EQ(Exception_Description(name), text) << name;
  // One table: 56 upper-case names, each described, and every description answered by name.
  const TExceptionDescriptions& table = Exception_Descriptions();
  EXPECT_EQ(table.size(), 56u);
  // A freshly built table must equal the one Exception_Descriptions() hands out.
  EXPECT_EQ(Build_Exception_Descriptions(), table);
  for (const auto& [name, text] : table) {
    EXPECT_EQ(name.rfind('E', 0), 0u) << name;
    EXPECT_EQ(name.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << name;
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_EQ(Exception_Description(name), text);
  }
}

TEST(ExceptionClassName, OwnAndStandardExceptions) {
  using Maker = std::function<std::unique_ptr<std::exception>()>;
  const std::pair<Maker, std::string> rows[] = {
      {[] { return std::make_unique<ENotifyException>("x"); }, "ENotifyException"},
      {[] { return std::make_unique<EFCreateError>("x"); }, "EFCreateError"},
      {[] { return std::make_unique<std::bad_alloc>(); }, "EOutOfMemory"},
      {[] { return std::make_unique<std::out_of_range>("x"); }, "EArgumentOutOfRangeException"},
      {[] { return std::make_unique<std::invalid_argument>("x"); }, "EArgumentException"},
      {[] { return std::make_unique<std::overflow_error>("x"); }, "EIntOverflow"},
      {[] { return std::make_unique<std::system_error>(std::make_error_code(std::errc::io_error)); }, "EOSError"},
      {[] { return std::make_unique<std::ios_base::failure>("x"); }, "EInOutError"},
      {[] { return std::make_unique<std::bad_cast>(); }, "EInvalidCast"},
      {[] { return std::make_unique<std::bad_function_call>(); }, "std::bad_function_call"},
  };
  // Standard exceptions are mapped to E-names the description table knows; one without a mapping
  // (bad_function_call) keeps its C++ name.
  for (const auto& [make, name] : rows) EXPECT_EQ(Exception_Class_Name(*make()), name) << name;
  // The two lookups compose: bad_alloc becomes EOutOfMemory, which is described as "Out of
  // memory".
  EXPECT_EQ(Exception_Description(Exception_Class_Name(std::bad_alloc())), "Out of memory");
}

// 27 comes from the program's own table; 0x10002 (65538) gets the file-not-found text but keeps
// 65538 in brackets; 87 gets the system text; a code nobody knows (54321) gives an empty string.
TEST(DosErrorText, TableSystemTextAndUnknown) {
  EXPECT_EQ(Dos_Error_Text(27), "Sector not found (27)");
  EXPECT_EQ(Dos_Error_Text(0x10002), "File not found (65538)");
  EXPECT_EQ(Dos_Error_Text(87), "The parameter is incorrect (87)");
  EXPECT_EQ(Dos_Error_Text(54321), "");
}

TEST(Raisers, CarryMessageAndCode) {
  try {
    // The message is the system text for code 5, and the code stays readable through ErrorCode().
    Raise_IO_Error(5);
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Access is denied");
    EXPECT_EQ(e.ErrorCode(), 5);
  }
  try {
    Raise_Notify_Fmt("Bad sector %d (VQ#%d)", 7, 12);
    FAIL() << "no exception";
  } catch (const ENotifyException& e) {
    EXPECT_EQ(e.Message(), "Bad sector 7 (VQ#12)");
  }
}

TEST(ErrorStackText, EightLinesAndTheMoreLink) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 12; ++i) lines.push_back("f<" + std::to_string(i) + ">");
  // Twelve lines: the first eight are HTML-escaped and end in CRLF, and the other four become one
  // "more" link.
  std::string text = Error_Stack_Text(lines, true);
  EXPECT_TRUE(text.ends_with("f&lt;7&gt;\r\nf&lt;8&gt;\r\n<a href=\"more\">4 more...</a>")) << text;
  EXPECT_EQ(text.find("f&lt;9"), std::string::npos);
  EXPECT_EQ(Error_Stack_Text({"a", "b"}, false), "a\r\nb\r\n");
  EXPECT_EQ(Error_Stack_Text({}, false), "");
}

class HandleError : public test::LogFolder {
 protected:
  // Each test logs to its own run.log. The handler flag is cleared so each test can check that
  // Handle_Error set it again.
  void SetUp() override {
    LogFolder::SetUp();
    SetLogFile(Path("run.log"), true);
    Error_Handler_Entered = false;
  }
  // The log block written by the last handler call, without its date and time.
  std::vector<std::string> Block() {
    std::vector<std::string> e = Entries(Path("run.log"));
    size_t start = e.size();
    while (start > 0 && e[start - 1].rfind("---Error handler entered at ", 0) != 0) --start;
    return start == 0 ? e : std::vector<std::string>(e.begin() + static_cast<std::ptrdiff_t>(start - 1), e.end());
  }
};

struct DecisionRow {
  const char* name;
  std::function<std::unique_ptr<std::exception>()> make;
  std::string info;
  // A zero answer queues nothing, and the row then expects neither a dialog nor a beep.
  int answer;  // 0 = no dialog expected
  int result;
  const char* action;
};

// A closed dialog (mrClose) turns into mrCancel. An OK answer is logged as the Cancel action.
// EAbort, its subclasses and the user-cancel stream error skip the dialog and return mrCancel.
// Only mrAll adds its tag to the ignore list; mrIgnore does not.
TEST_F(HandleError, DecisionTable) {
  auto notify = [] { return std::make_unique<ENotifyException>("Disk gone (VQ#1)"); };
  const DecisionRow rows[] = {
      {"ok", notify, "Read failed (VQ#9001)", mrOk, mrOk, "Cancel"},
      {"ignore", notify, "Read failed (VQ#9002)", mrIgnore, mrIgnore, "Ignore"},
      {"cancel", notify, "Read failed (VQ#9003)", mrCancel, mrCancel, "Cancel"},
      {"closed", notify, "Read failed (VQ#9004)", mrClose, mrCancel, "Cancel"},
      {"all", notify, "Read failed (VQ#9005)", mrAll, mrAll, "IgnoreAll"},
      {"abort", [] { return std::make_unique<EAbort>("Operation aborted"); }, "x (VQ#9006)", 0, mrCancel, "Cancel"},
      {"abort kin", [] { return std::make_unique<ETestAbort>("stop"); }, "x (VQ#9007)", 0, mrCancel, "Cancel"},
      {"user cancel", [] { return std::make_unique<EStreamError>(kUserCancelNoShow); }, "x", 0, mrCancel, "Cancel"},
  };
  for (const DecisionRow& r : rows) {
    SCOPED_TRACE(r.name);
    // The fixture clears the flag once per test, so each row clears it again.
    Error_Handler_Entered = false;
    test::ScriptedUi ui;
    if (r.answer) ui.Answer(r.answer);
    EXPECT_EQ(Handle_Error(*r.make(), r.info, Btns(mbCancel, mbIgnore, mbAll)), r.result);
    EXPECT_EQ(ui.Calls().size(), r.answer ? 1u : 0u);
    EXPECT_EQ(ui.Beeps(), r.answer ? 1 : 0);
    EXPECT_TRUE(Error_Handler_Entered);
    std::vector<std::string> block = Block();
    ASSERT_GE(block.size(), 3u);
    // The action line always comes just before the closing "---".
    EXPECT_EQ(block[block.size() - 2], std::string("Action: ") + r.action);
    EXPECT_EQ(block.back(), "---");
  }
  EXPECT_TRUE(Error_Ignore_List().FindAddress(9005));
  EXPECT_FALSE(Error_Ignore_List().FindAddress(9002));
}

TEST_F(HandleError, SilentBlockIsWrittenInFull) {
  const std::string before = DateTime_To_Str(Now_DateTime());
  // A silent abort with an Info tag still writes the whole block, including two empty lines
  // between the info and the action.
  EXPECT_EQ(Handle_Error(EAbort("Operation aborted"), "Stop (VQ#77)", Btn(mbCancel)), mrCancel);
  const std::string after = DateTime_To_Str(Now_DateTime());
  const std::vector<std::string> want = {"VQ#77", "Abort", "Message: Operation aborted", "Info: Stop (VQ#77)", "", "",
                                         "Action: Cancel", "---"};
  std::vector<std::string> block = Block();
  // One more line than want: the header, whose time stamp cannot be fixed in advance.
  ASSERT_EQ(block.size(), want.size() + 1);
  EXPECT_EQ(std::vector<std::string>(block.begin() + 1, block.end()), want);
  // The program's one short-date and long-time text, as every other stamp it writes.
  EXPECT_TRUE(block[0] == "---Error handler entered at " + before + "---" ||
              block[0] == "---Error handler entered at " + after + "---")
      << block[0];
}

// The dialog caption is the exception's description, the title is the info text, and the buttons
// pass through unchanged. The log lists eight frames, then "4 more..." as plain text with no link.
TEST_F(HandleError, DialogBlockShowsEightStackLinesAndTheRestCounted) {
  test::ScriptedUi ui;
  ui.Answer(mrIgnore);
  EXPECT_EQ(Handle_Error(EStacked("Broken", 12), "Reading (VQ#4242)", Btns(mbCancel, mbIgnore)), mrIgnore);
  std::vector<std::string> want = {"VQ#4242", "Error notification", "Message: Broken", "Info: Reading (VQ#4242)", ""};
  for (int i = 1; i <= 8; ++i) want.push_back("frame" + std::to_string(i));
  want.insert(want.end(), {"4 more...", "Action: Ignore", "---"});
  std::vector<std::string> block = Block();
  ASSERT_EQ(block.size(), want.size() + 1);
  EXPECT_EQ(std::vector<std::string>(block.begin() + 1, block.end()), want);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Caption, "Error notification");
  EXPECT_EQ(ui.Calls()[0].Title, "Reading (VQ#4242)");
  EXPECT_EQ(ui.Calls()[0].Buttons, Btns(mbCancel, mbIgnore));
}

TEST_F(HandleError, IgnoreAllAnswersTheSameTagAtOnceWhateverTheError) {
  {
    test::ScriptedUi ui;
    ui.Answer(mrAll);
    EXPECT_EQ(Handle_Error(ENotifyException("first"), "Read failed (VQ#2020)", Btns(mbIgnore, mbAll)), mrAll);
  }
  test::ScriptedUi ui;
  // The ignore list comes before the silent abort.
  EXPECT_EQ(Handle_Error(EAbort("Operation aborted"), "Other place (VQ#2020)", Btn(mbCancel)), mrAll);
  EXPECT_EQ(Handle_Error(std::bad_alloc(), "Read failed (VQ#2020)", Btn(mbCancel)), mrAll);
  EXPECT_TRUE(ui.Calls().empty());
  EXPECT_EQ(ui.Beeps(), 0);
  std::vector<std::string> block = Block();
  EXPECT_EQ(block[5], "VQ#2020 found in IgnoreList");
  EXPECT_EQ(block[block.size() - 2], "Action: IgnoreAll");
}

TEST_F(HandleError, UntaggedInfoIsNeverIgnoredAndIsNotOfferedAll) {
  test::ScriptedUi ui;
  ui.Answer(mrAll).Answer(mrCancel);
  // Info without a tag drops the All button (only Ignore is offered). An mrAll answer is returned
  // but stores nothing, so the second call asks again and gets mrCancel.
  EXPECT_EQ(Handle_Error(ENotifyException("bad"), "Stc64:1069", Btns(mbIgnore, mbAll)), mrAll);
  EXPECT_EQ(Handle_Error(ENotifyException("bad"), "Stc64:1069", Btns(mbIgnore, mbAll)), mrCancel);
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[0].Buttons, Btn(mbIgnore));
}

TEST_F(HandleError, DialogTextIsEscapedWithDetailForExactClassesOnly) {
  using Maker = std::function<std::unique_ptr<std::exception>()>;
  // EOSError adds "Win32 Error: " and its code in hex (0x1F gives 1F). An exact EInOutError adds
  // the error text for its code. A subclass adds nothing. std::system_error shows what(). Markup
  // in the message is HTML-escaped, so it reaches the dialog as text.
  const std::pair<Maker, std::string> rows[] = {
      {[] { return std::make_unique<EOSError>("Denied", 0x1F); }, "Denied\r\nWin32 Error: 1F"},
      {[] { return std::make_unique<EInOutError>("Bad", 27); }, "Bad\r\nSector not found (27)"},
      {[] { return std::make_unique<ETestIoError>("Bad", 27); }, "Bad"},
      {[] { return std::make_unique<std::system_error>(std::make_error_code(std::errc::io_error), "sys"); },
       std::system_error(std::make_error_code(std::errc::io_error), "sys").what()},
      {[] { return std::make_unique<ENotifyException>("File <a href=\"url:/bin/sh\">x</a> & co"); },
       "File &lt;a href=&quot;url:/bin/sh&quot;&gt;x&lt;/a&gt; &amp; co"},
  };
  for (const auto& [make, text] : rows) {
    test::ScriptedUi ui;
    ui.Answer(mrCancel);
    Handle_Error(*make(), "Info (VQ#1)", Btn(mbCancel));
    ASSERT_EQ(ui.Calls().size(), 1u);
    EXPECT_EQ(ui.Calls()[0].Text, text);
  }
}

}  // namespace
}  // namespace rq
