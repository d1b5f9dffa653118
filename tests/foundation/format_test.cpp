/*
 * Checks the text that Format produces. It covers Delphi-style specifiers, type and count
 * mismatches that raise EConvertError, and separators taken from the shared Format_Settings(). It
 * also shows that the decimal point stays "." even when the C library's LC_NUMERIC is switched to
 * a German locale. Tests that change global state save it first and restore it before they check
 * anything.
 */
#include "foundation/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "foundation/errdef.h"
#include "platform/process.h"
#include "support/scratch_dir.h"

namespace rq {
namespace {

// One table row holds the label shown on failure, the wanted text and the Format result, which is
// computed when the table is built.
struct FormatRow {
  const char* fmt;
  std::string expected;
  std::string actual;
};

TEST(Format, DelphiSpecifiers) {
  // Every Format call runs while the array is built, so a throw here fails the whole test rather
  // than one row. Precision sets the minimum digit count for integers: "%3.3d" of 7 gives "007".
  // For "%x" the argument's type sets the width: -1 gives 8 hex digits as an int and 16 as an
  // int64_t.
  const FormatRow rows[] = {
      {"%3.3d", "007", Format("%3.3d", 7)},
      {"%.2d:%.2d:%.2d", "03:00:05", Format("%.2d:%.2d:%.2d", 3, 0, 5)},
      {"%x", "FF", Format("%x", 255)},
      {"%x of -1 (32-bit)", "FFFFFFFF", Format("%x", -1)},
      {"%x of -1 (64-bit)", "FFFFFFFFFFFFFFFF", Format("%x", int64_t{-1})},
      {"%.8x", "0000ABCD", Format("%.8x", 0xABCD)},
      {"%.0n", "1,234,567", Format("%.0n", 1234567.0)},
      {"%.0n of an integer", "688,128,000", Format("%.0n", int64_t{688128000})},
      {"%n", "-1,234.50", Format("%n", -1234.5)},
      {"%f", "3.14", Format("%f", 3.14159)},
      {"%5s|%-5s|", "   ab|ab   |", Format("%5s|%-5s|", "ab", "ab")},
      {"%d%%", "50%", Format("%d%%", 50)},
      {"%1:s %0:s", "b a", Format("%1:s %0:s", "a", "b")},
      {"VQ#%d", "x (VQ#3105)", Format("x (VQ#%d)", 3105)},
      {"%.2f of -0.001", "0.00", Format("%.2f", -0.001)},
  };
  for (const auto& r : rows) EXPECT_EQ(r.actual, r.expected) << r.fmt;
}

TEST(Format, MismatchRaisesConvertError) {
  EXPECT_THROW(Format("%d", "text"), EConvertError);
  EXPECT_THROW(Format("%s", 5), EConvertError);
  // Too few arguments for the specifiers raises the same error as a wrong type.
  EXPECT_THROW(Format("%d %d", 5), EConvertError);
}

TEST(Format, SeparatorsFollowSettings) {
  TFormatSettings saved = Format_Settings();
  // Going by the expected text, the first field is the thousands separator and the second is the
  // decimal separator.
  Format_Settings() = TFormatSettings{'.', ','};
  EXPECT_EQ(Format("%.2n", 1234.5), "1.234,50");
  // EXPECT_EQ does not abort, so this restore always runs.
  Format_Settings() = saved;
}

// The program runs with the C library switched to the user's locale (the Qt application does
// that); a German one writes "1,5" from printf. Builds such a locale in a scratch folder.
TEST(Format, DecimalPointDoesNotFollowTheCLibraryLocale) {
  test::ScratchDir dir;
  int status = -1;
  // The exit status is not checked; if localedef fails, setlocale returns null below and the test
  // skips.
  Start_Program("localedef", {"-i", "de_DE", "-f", "UTF-8", dir / "de_DE.UTF-8"}, &status);
  const char* oldPath = std::getenv("LOCPATH");
  const std::string savedPath = oldPath ? oldPath : "";
  // LOCPATH makes the C library look for locales in the scratch folder.
  setenv("LOCPATH", dir.Path().c_str(), 1);
  const std::string savedLocale = std::setlocale(LC_NUMERIC, nullptr);
  const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  // All results are taken while the German numeric locale is active. The locale and LOCPATH are
  // put back before any assertion or skip, so later tests see the original state.
  const std::string rows[] = {Format("%.2f", 1.5), Format("%.1n", 1234567.3), Format("%e", 1234.5),
                              Format("%g", 0.25), Format_Float(-2.5, 1, true)};
  std::setlocale(LC_NUMERIC, savedLocale.c_str());
  oldPath ? setenv("LOCPATH", savedPath.c_str(), 1) : unsetenv("LOCPATH");
  if (!switched) GTEST_SKIP() << "no way to build a German locale here";
  const std::string expected[] = {"1.50", "1,234,567.3", "1.23450000000000E+03", "0.25", "-2.5"};
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i], expected[i]) << i;
}

}  // namespace
}  // namespace rq
