/*
 * Tests the pure helpers behind message and task dialogs. They cover which buttons a set yields
 * and in what order, with their captions, results and default flag. They also cover how link
 * targets are classified and which URLs may open, the text of a report or clipboard copy, and
 * escaping for rich text. The last tests cover the countdown that presses the default button once
 * a timeout runs out. Each test compares exact outputs, so the expectations spell out the rules.
 */
#include "foundation/MyDialogs.h"

#include <gtest/gtest.h>

#include "foundation/errdef.h"

namespace rq {
namespace {

// Keeps list order, so one comparison checks both which buttons appear and where they stand.
std::vector<std::string> Captions(const std::vector<TDlgButton>& b) {
  std::vector<std::string> out;
  for (const auto& x : b) out.push_back(x.Caption);
  return out;
}

TEST(DialogButtons, ModalResultOfEveryButtonKind) {
  // expected[k] belongs to the button kind whose enum ordinal is k, so this table follows the
  // order of TMsgDlgBtn and must change with it.
  const int expected[] = {6, 7, 1, 2, 3, 4, 5, 12, 13, 14, 0, 8};
  for (int k = 0; k < 12; ++k) {
    // Each kind is passed alone, with mbHelp as the default and no All caption, and must yield
    // exactly one button.
    auto b = Message_Dlg_Buttons(Btn(static_cast<TMsgDlgBtn>(k)), mbHelp, "");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].Result, expected[k]) << "button kind " << k;
  }
}

TEST(DialogButtons, MessageBoxKeepsBitOrderAndReplacesAllCaption) {
  struct Case { TMsgDlgButtons Set; TMsgDlgBtn Def; std::string All; std::vector<std::string> Captions; int DefaultAt; };
  const std::string forty(40, 'x');
  // Button order comes from the set's bits, not from the Btns argument order: Btns(mbNo, mbYes)
  // still lists Yes first. A non-empty All caption replaces only the mbAll caption and is cut to
  // 31 characters, so forty x's give thirty-one. DefaultAt -1 expects no default button.
  const Case cases[] = {
      {Btns(mbCancel, mbIgnore, mbAll), mbIgnore, "Ignore &All", {"Cancel", "&Ignore", "Ignore &All"}, 1},
      {Btns(mbCancel, mbIgnore, mbAll), mbHelp, "", {"Cancel", "&Ignore", "&All"}, -1},
      {Btns(mbAll), mbHelp, forty, {std::string(31, 'x')}, -1},
      {Btns(mbNo, mbYes), mbNo, "", {"&Yes", "&No"}, 1},
      {Btns(mbYes, mbNo), mbOK, "", {"&Yes", "&No"}, -1},  // a default outside the set names none
  };
  for (const auto& c : cases) {
    auto b = Message_Dlg_Buttons(c.Set, c.Def, c.All);
    EXPECT_EQ(Captions(b), c.Captions);
    // Only the button at DefaultAt may be default; with -1 no index matches, so every flag must be
    // false.
    for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i].Default, static_cast<int>(i) == c.DefaultAt);
  }
}

TEST(DialogButtons, AllCaptionCutCountsCharactersNotBytes) {
  std::string umlauts;
  for (int i = 0; i < 35; ++i) umlauts += "\xC3\xA4";  // ä
  // 35 two-byte characters cut to 31 characters keep 31 × 2 = 62 bytes, so no character is split;
  // a shorter string comes back whole.
  EXPECT_EQ(Utf8_Left(umlauts, 31).size(), 62u);
  EXPECT_EQ(Utf8_Left("abc", 31), "abc");
}

TEST(DialogButtons, ErrorDialogOrderAndTaskButtons) {
  // The error-stack dialog uses its own order, Ignore before Cancel, whatever the bits are.
  EXPECT_EQ(Captions(Error_Stack_Buttons(Btns(mbCancel, mbIgnore))), (std::vector<std::string>{"&Ignore", "&Cancel"}));
  auto all = Error_Stack_Buttons(Btns(mbCancel, mbAll, mbIgnore, mbOK, mbYes));
  // mbYes is left out, the order is Ok, Ignore, Ignore All, Cancel, and the All button gets the
  // Ignore All caption.
  EXPECT_EQ(Captions(all), (std::vector<std::string>{"&Ok", "&Ignore", "Ignore &All", "&Cancel"}));
  for (const auto& b : all) EXPECT_FALSE(b.Default);
  EXPECT_EQ(all[2].Result, 12);

  TaskDlgRequest r;
  // Custom buttons come first and pair Captions, Results and Hints by index; the common buttons
  // follow, OK before Cancel, whatever order the flags are written in.
  r.Captions = {"One", "Two", "Three"};
  r.Results = {100, 101, 102};
  r.Hints = {"first", "second"};
  r.DefaultIndex = 1;
  r.CommonButtons = tcbCancel | tcbOk;
  auto t = Task_Dlg_Buttons(r);
  EXPECT_EQ(Captions(t), (std::vector<std::string>{"One", "Two", "Three", "OK", "Cancel"}));
  EXPECT_EQ(t[2].Hint, "");  // three captions, two hints
  EXPECT_EQ(t[1].Hint, "second");
  EXPECT_TRUE(t[1].Default && !t[0].Default && !t[2].Default);
  EXPECT_EQ(t[2].Result, 102);
  // The common Cancel button gets result 2, whatever the custom results are.
  EXPECT_EQ(t[4].Result, 2);
  r.DefaultIndex = 7;  // out of range: none
  for (const auto& b : Task_Dlg_Buttons(r)) EXPECT_FALSE(b.Default);
}

TEST(DialogLinks, ClassifyAndAllowOnlyWebAndMail) {
  // Keywords match in any letter case but only as whole words; a URL: prefix, also in any case,
  // marks a link to a URL.
  EXPECT_EQ(Classify_Link("COPY"), TDlgLink::Copy);
  EXPECT_EQ(Classify_Link("Add"), TDlgLink::Add);
  EXPECT_EQ(Classify_Link("more"), TDlgLink::More);
  EXPECT_EQ(Classify_Link("URL:https://x"), TDlgLink::Url);
  EXPECT_EQ(Classify_Link("copyx"), TDlgLink::None);
  // Link_Url returns what follows the prefix as it was written.
  EXPECT_EQ(Link_Url("url:https://example.org/a"), "https://example.org/a");
  struct Case { const char* Url; bool Allowed; };
  // Only http and https in any case and mailto pass; a bare scheme, leading whitespace or an empty
  // string is refused.
  const Case cases[] = {{"https://example.org", true}, {"HTTP://example.org", true}, {"mailto:a@b.c", true},
                        {"file:///etc/passwd", false}, {"/usr/bin/xterm", false}, {"javascript:x", false},
                        {"https://", false}, {" https://x", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(Url_Allowed(c.Url), c.Allowed) << c.Url;
}

TEST(DialogLinks, ReportTextAndClipboardAdd) {
  std::vector<std::string> stack = {"f1", "f2"};
  // Sections are labelled and joined with CRLF. A <br> in any case becomes CRLF in Title and Text
  // but stays in Caption, and each stack frame gets its own line.
  EXPECT_EQ(Dialog_Report_Text("Cap<br>", "T1<BR>T2", "a<Br>b", &stack),
            "Caption:\r\nCap<br>\r\nTitle:\r\nT1\r\nT2\r\nText:\r\na\r\nb\r\nStack:\r\nf1\r\nf2\r\n");
  // With a null stack the Stack section is left out.
  EXPECT_EQ(Dialog_Report_Text("C", "T", "X", nullptr), "Caption:\r\nC\r\nTitle:\r\nT\r\nText:\r\nX\r\n");
  // A CRLF goes before the new report even when the clipboard was empty.
  EXPECT_EQ(Clipboard_Added("", "R"), "\r\nR");
  EXPECT_EQ(Clipboard_Added("old", "R"), "old\r\nR");
  EXPECT_EQ(Stack_Info_Text(stack), "f1<br>f2");
}

TEST(DialogText, EscapeMakesOutsideTextInert) {
  // <, >, & and the double quote become entities; every other character passes through unchanged.
  EXPECT_EQ(Escape_Tag_Text("a<b>&\"x\".img"), "a&lt;b&gt;&amp;&quot;x&quot;.img");
  EXPECT_EQ(Escape_Tag_Text("it's"), "it's");  // the rich-text view knows no &apos;
  EXPECT_EQ(Escape_Tag_Text("plain"), "plain");
}

TEST(Countdown, TicksKeysAndExpiry) {
  // Each step: tick ms, navigation key held, expected click, expected footer ("-" = unchanged).
  struct Tick { uint32_t Ms; bool Key; bool Click; const char* Footer; };
  struct Case { const char* Name; uint32_t Timeout; const char* Text; bool HasDefault; std::vector<Tick> Ticks; };
  // First case: with a 10000 ms timeout, 9800 ms remain at 200 ms and show as 9, so seconds round
  // down. At 9999 ms the footer reads 0, at 10000 ms the default is pressed once, and later ticks
  // do nothing. A held navigation key clears the footer to an empty string and stops the
  // countdown, so its expiry presses nothing.
  const Case cases[] = {
      {"counts down and presses the default", 10000, "Closing in %d s", true,
       {{200, false, false, "Closing in 9 s"}, {9999, false, false, "Closing in 0 s"}, {10000, false, true, "-"},
        {10200, false, false, "-"}}},
      {"no default: nothing pressed, footer kept", 1000, "%d", false,
       {{500, false, false, "0"}, {1000, false, false, "-"}, {2000, false, false, "-"}}},
      {"navigation key stops it for good", 10000, "%d left", true,
       {{100, false, false, "9 left"}, {200, true, false, ""}, {20000, false, false, "-"}}},
      {"empty timer text leaves the footer alone", 1000, "", true,
       {{100, false, false, "-"}, {200, true, false, "-"}, {5000, false, false, "-"}}},
      {"empty timer text still presses", 1000, "", true, {{999, false, false, "-"}, {1000, false, true, "-"}}},
      {"no timeout: nothing", 0, "%d", true, {{0, false, false, "-"}, {5000, true, false, "-"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCountdown cd(c.Timeout, c.Text);
    for (const auto& t : c.Ticks) {
      // On_Tick takes the elapsed milliseconds, whether a navigation key is held and whether a
      // default button exists. It returns whether to click, and an absent Footer means the footer
      // is left as it is.
      auto s = cd.On_Tick(t.Ms, t.Key, c.HasDefault);
      EXPECT_EQ(s.Click, t.Click) << t.Ms;
      EXPECT_EQ(s.Footer.value_or("-"), t.Footer) << t.Ms;
    }
  }
}

TEST(Countdown, InitialFooter) {
  TaskDlgRequest r;
  r.FooterText = "foot";
  EXPECT_EQ(TCountdown::Initial_Footer(r), "foot");
  r.TimeoutMs = 5000;
  EXPECT_EQ(TCountdown::Initial_Footer(r), "foot");  // no timer text: FooterText throughout
  r.TimerText = "%d";
  // With no timeout or no timer text the footer is FooterText; with both set it starts as a single
  // space.
  EXPECT_EQ(TCountdown::Initial_Footer(r), " ");
  // A %s in the timer text passes construction and is refused only at the first tick, with
  // EConvertError.
  TCountdown bad(5000, "%s");
  EXPECT_THROW(bad.On_Tick(1, false, true), EConvertError);
}

}  // namespace
}  // namespace rq
