// String, field and text-layout routines of the toolbox.
#include <QString>
#include <algorithm>
#include <bitset>

#include "foundation/Subs.h"
#include "foundation/format.h"
#include "foundation/helpers.h"
#include "foundation/strutils.h"

namespace rq {
namespace {

// The bitset is indexed by byte value, so each byte of set marks one code from 0 to 255.
std::bitset<256> Char_Set(const std::string& set) {
  std::bitset<256> bits;
  for (unsigned char c : set) bits.set(c);
  return bits;
}

// Keeps the characters whose membership in set equals `keep`; code points above 255 belong to
// no set.
std::string Select_Chars(const std::string& s, const std::string& set, bool keep) {
  auto bits = Char_Set(set);
  QString in = QString::fromStdString(s), out;
  for (QChar c : in) {
    // The set is built from bytes but the text is tested by decoded UTF-16 units. A set written in
    // UTF-8 as "é" marks bytes 0xC3 and 0xA9, so it never matches é (0xE9) in s.
    bool member = c.unicode() < 256 && bits.test(c.unicode());
    if (member == keep) out += c;
  }
  return out.toStdString();
}

int Utf8_Length(const std::string& s) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives the number of
  // code points: "aé" is 3 bytes and counts 2.
  return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Lines of text split at CR, LF or CRLF; a final line break adds no empty line.
std::vector<std::string> Text_Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  // Empty lines between breaks are kept, but a final break adds nothing: "a\n\nb\n" gives "a", "",
  // "b", and an empty text gives no lines.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

}  // namespace

std::string Trim_Leading_Blanks(const std::string& s) {
  // Only the space character counts as a blank, and a string made only of spaces gives "".
  size_t i = s.find_first_not_of(' ');
  return i == std::string::npos ? "" : s.substr(i);
}

std::string Trim_Trailing_Blanks(const std::string& s) {
  size_t i = s.find_last_not_of(' ');
  return i == std::string::npos ? "" : s.substr(0, i + 1);
}

std::string Trim_Label(const std::string& s) {
  std::string t = Trim(s, kBlanks);
  // Drops only one colon after trimming, so "Name :" becomes "Name " with its inner blank kept.
  if (!t.empty() && t.back() == ':') t.pop_back();
  return t;
}

std::string Spaces(int n) { return n < 1 ? "" : std::string(n, ' '); }

std::string Repeat_Char(const std::string& s, int n) {
  std::string r;
  // A count of 0 or less gives "".
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

std::string Right_Str(const std::string& s, int n) {
  if (n <= 0) return "";
  // Counts bytes and keeps the last n of them; an n at or above the length returns s whole.
  return static_cast<size_t>(n) >= s.size() ? s : s.substr(s.size() - n);
}

std::string Pad_Right_With(const std::string& s, int width, char ch) { return Pad_Right_Char(s, width, ch); }

std::string Nth_Field(int n, const std::string& text, const std::string& sep) {
  // With an empty separator the whole text is field 1 and there are no further fields.
  if (sep.empty()) return n < 2 ? text : "";
  size_t start = 0;
  // Fields are 1-based and any n below 2 gives the first field: Nth_Field(2, "a;b;c", ";") skips
  // one separator and returns "b".
  for (int i = 1; i < n; ++i) {
    size_t p = text.find(sep, start);
    if (p == std::string::npos) return "";
    start = p + sep.size();
  }
  size_t end = text.find(sep, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

int32_t Field_Count(const std::string& text, const std::string& sep) {
  if (text.empty()) return 0;
  int32_t n = Split_Count(text, sep);
  // A trailing separator closes the last field instead of opening an empty one: "a,b," splits into
  // 3 and counts 2, and "," counts 1.
  return !sep.empty() && text.ends_with(sep) ? n - 1 : n;
}

// Count_Substr gives 0 for an empty separator, so any text then splits into 1.
int32_t Split_Count(const std::string& text, const std::string& sep) { return Count_Substr(sep, text) + 1; }

std::string Char_Field(const std::string& s, char ch, int n) {
  if (n < 1) return "";
  return Nth_Field(n, s, std::string(1, ch));
}

int32_t Count_Substr(const std::string& sub, const std::string& s) {
  if (sub.empty()) return 0;
  int32_t n = 0;
  // Each search resumes behind the previous match, so matches never overlap: "aa" occurs once in
  // "aaa".
  for (size_t p = s.find(sub); p != std::string::npos; p = s.find(sub, p + sub.size())) ++n;
  return n;
}

int32_t Last_Pos_Before(const std::string& sub, const std::string& s, int32_t index) {
  if (index < 0 || s.empty() || sub.empty() || sub.size() > s.size()) return 0;
  size_t last = s.size() - sub.size();  // 0-based
  // Index 0 searches the whole string. Otherwise a match must start at or before the 1-based
  // index. In "abcabc", "bc" found before index 4 is at 2, and before index 5 it is at 5.
  size_t from = index == 0 ? last : std::min<size_t>(last, static_cast<size_t>(index) - 1);
  size_t p = s.rfind(sub, from);
  return p == std::string::npos ? 0 : static_cast<int32_t>(p) + 1;
}

std::string Replace_All(const std::string& text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) return text;
  std::string out;
  size_t start = 0;
  // The search goes on in the source behind the matched pattern, so replacement text is never
  // scanned again.
  for (size_t p = text.find(pattern); p != std::string::npos; p = text.find(pattern, start)) {
    out.append(text, start, p - start).append(replacement);
    start = p + pattern.size();
  }
  return out.append(text, start, std::string::npos);
}

int32_t Pos_Store(const std::string& sub, const std::string& s, int32_t& p) {
  size_t at = sub.empty() ? std::string::npos : s.find(sub);
  // The 1-based position, or 0, is stored in p and also returned.
  return p = at == std::string::npos ? 0 : static_cast<int32_t>(at) + 1;
}

std::string Remove_Chars(const std::string& s, const std::string& set) { return Select_Chars(s, set, false); }
std::string Filter_Chars(const std::string& s, const std::string& set) { return Select_Chars(s, set, true); }

bool Is_Digit_Char(char c) { return c >= '0' && c <= '9'; }
bool Is_All_Digits(const std::string& s) { return std::all_of(s.begin(), s.end(), Is_Digit_Char); }

std::string Buffer_To_Printable(const uint8_t* bytes, int n) {
  QString out;
  // Bytes below 32 become '.', and every other byte is taken as a Latin-1 code point and
  // re-encoded as UTF-8, so byte 0xE9 yields two output bytes.
  for (int i = 0; i < n; ++i) out += bytes[i] < 32 ? QChar('.') : QChar(bytes[i]);
  return out.toStdString();
}

std::string Bytes_To_Hex_Text(const uint8_t* bytes, int n) {
  std::string out;
  // Each byte gives two lowercase hex digits and a blank, including a blank after the last byte.
  for (int i = 0; i < n; ++i) out += Format("%.2x ", bytes[i]);
  return out;
}

DynByteArray Str_To_Bytes(const std::string& s) { return DynByteArray(s.begin(), s.end()); }

std::string WideChars_To_Str(const char16_t* chars, int n) {
  // Only the low eight bits of n are used as the length, so n = 300 converts 44 units.
  return QString::fromUtf16(chars, n & 0xFF).toStdString();
}

std::string Hex_To_Guid_Text(const std::string& hex32) {
  // Any text that is not exactly 32 characters comes back unchanged.
  if (hex32.size() != 32) return hex32;
  auto pair = [&](int i) { return hex32.substr(2 * (i - 1), 2); };  // digit pair i, 1-based
  // Reverses the first four digit pairs, then swaps pairs 5 and 6 and pairs 7 and 8, and keeps the
  // rest as is: "00112233445566778899aabbccddeeff" becomes "33221100-5544-7766-8899-aabbccddeeff".
  return pair(4) + pair(3) + pair(2) + pair(1) + "-" + pair(6) + pair(5) + "-" + pair(8) + pair(7) + "-" +
         hex32.substr(16, 4) + "-" + hex32.substr(20, 12);
}

std::string Guid_To_Hex(std::span<const uint8_t, 16> bytes) {
  std::string hex;
  for (uint8_t b : bytes) hex += Format("%.2x", b);
  return Hex_To_Guid_Text(hex);
}

void Parse_Range(const std::string& text, int64_t& from, int64_t& to) {
  std::string t = Trim(text, kBlanks);
  size_t dash = t.find('-');
  // A missing part leaves its output as it was. "5-" sets only from, "-9" only to, and "7" only
  // from. Because the first '-' splits the text, a negative bound cannot be written.
  std::string first = Trim(t.substr(0, dash), kBlanks);
  if (!first.empty()) from = Str_To_Int64_Def0(first);
  if (dash == std::string::npos) return;
  std::string second = Trim(t.substr(dash + 1), kBlanks);
  if (!second.empty()) to = Str_To_Int64_Def0(second);
}

std::string Ascii_Box(const std::string& text, int minWidth, int minHeight) {
  std::vector<std::string> lines = Text_Lines(text);
  int width = std::max(minWidth, 0);
  // The inner width is the larger of minWidth and the longest line counted in code points.
  for (const auto& l : lines) width = std::max(width, Utf8_Length(l));
  const std::string border = "+" + std::string(width, '-') + "+";
  std::string box = border;
  // Text with no lines gives only the two borders, and minHeight is then ignored.
  if (!lines.empty()) {
    for (const auto& l : lines) box += "\r\n|" + l + std::string(width - Utf8_Length(l), ' ') + "|";
    // Blank rows are added until there are minHeight rows.
    for (int row = static_cast<int>(lines.size()); row < minHeight; ++row) box += "\r\n|" + std::string(width, ' ') + "|";
  }
  return box + "\r\n" + border;
}

std::string Format_Str1(const std::string& fmt, const std::string& s) { return Format(fmt, s); }

void Append_Strings(DynStringArray& arr, const std::vector<std::string>& values) {
  arr.insert(arr.end(), values.begin(), values.end());
}

}  // namespace rq
