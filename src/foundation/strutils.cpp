/*
 * Text helpers over bytes: ASCII-only case mapping, trimming, and two scanners that walk a
 * caller's 1-based Cursor through S and set it to 0 when done, so a caller loops until Cursor is
 * 0. The CRC-32 step uses a 256-entry table built at compile time. The buffer search compares raw
 * bytes.
 */
#include "foundation/strutils.h"

#include <algorithm>
#include <array>

#include "platform/folders.h"

namespace rq {
namespace {

// Each entry is the register after shifting its index through eight bits, xoring the polynomial
// whenever the bit shifted out was 1.
constexpr std::array<uint32_t, 256> Make_Crc_Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr auto kCrcTable = Make_Crc_Table();

bool Is_In(char c, const std::string& set) { return set.find(c) != std::string::npos; }

}  // namespace

char Upper_Char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char Lower_Char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper_Char(c);
  return r;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Lower_Char(c);
  return r;
}

std::string Trim(std::string_view s, std::string_view Chars) {
  const size_t a = s.find_first_not_of(Chars);
  if (a == std::string_view::npos) return "";
  // find_last_not_of cannot fail here, since position a already holds a character outside Chars.
  return std::string(s.substr(a, s.find_last_not_of(Chars) - a + 1));
}

std::string Next_Quoted_Token(const std::string& S, const std::string& Delims, int& Cursor, char OpenQuote,
                              char CloseQuote) {
  const int len = static_cast<int>(S.size());
  if (Cursor < 1 || Cursor > len || Delims.empty()) {
    Cursor = 0;
    return "";
  }
  while (Cursor <= len && Is_In(S[Cursor - 1], Delims)) ++Cursor;
  const int start = Cursor;
  bool quoted = false;
  for (; Cursor <= len; ++Cursor) {
    char c = S[Cursor - 1];
    // Equal quote characters toggle. Distinct ones set and clear without counting nesting.
    // Example: "a,(b,c),d" with ',' and '(' ')' from Cursor 1 gives "a" (Cursor 3), then "(b,c)"
    // (Cursor 9), then "d" (Cursor 0).
    if (OpenQuote == CloseQuote && c == OpenQuote) {
      quoted = !quoted;
    } else if (c == OpenQuote) {
      quoted = true;
    } else if (c == CloseQuote) {
      quoted = false;
    } else if (!quoted && Is_In(c, Delims)) {
      break;
    }
  }
  std::string token = S.substr(start - 1, Cursor - start);
  ++Cursor;  // behind the ending delimiter
  if (Cursor > len) Cursor = 0;
  return token;
}

std::string Text_Between(const std::string& S, const std::string& Opening, const std::string& Closing, int& Cursor) {
  if (Cursor > 0 && Cursor < static_cast<int>(S.size()) && !Opening.empty() && !Closing.empty()) {
    size_t open = S.find(Opening, Cursor - 1);
    if (open != std::string::npos) {
      size_t from = open + Opening.size();
      size_t close = S.find(Closing, from);
      if (close != std::string::npos) {
        // close is 0-based, so adding Closing's length and 1 gives the 1-based position after it:
        // "[x]" from Cursor 1 answers "x" with Cursor 4.
        Cursor = static_cast<int>(close + Closing.size()) + 1;
        return S.substr(from, close - from);
      }
    }
  }
  Cursor = 0;
  return "";
}

uint32_t Crc32_Update(uint32_t Crc, std::span<const uint8_t> Buffer) {
  // The low byte of the register xor the input byte picks the table entry, and the register moves
  // right by eight.
  for (uint8_t b : Buffer) Crc = (Crc >> 8) ^ kCrcTable[(Crc ^ b) & 0xFF];
  return Crc;
}

uint32_t Crc32_Update(uint32_t Crc, const void* Buffer, uint32_t Count) {
  if (Count == 0) return Crc;
  return Crc32_Update(Crc, std::span<const uint8_t>(static_cast<const uint8_t*>(Buffer), Count));
}

bool All_Chars_In(const std::string& Chars, const std::string& S) {
  return std::all_of(Chars.begin(), Chars.end(), [&](char c) { return Is_In(c, S); });
}

int Count_Char_From(const std::string& S, char Ch, int Start) {
  if (Start < 1 || Start > static_cast<int>(S.size())) return 0;
  return static_cast<int>(std::count(S.begin() + (Start - 1), S.end(), Ch));
}

std::string Temp_Path() {
  std::string t = Temp_Folder();
  return t.ends_with('/') ? t : t + "/";
}

const uint8_t* Find_In_Buffer(const uint8_t* Buffer, const std::string& Pattern, int32_t Length) {
  if (!Buffer || Length <= 0 || Pattern.empty()) return nullptr;
  const uint8_t* end = Buffer + Length;
  // Both sides compare as unsigned bytes, so pattern characters above 127 match whatever char's
  // signedness.
  const uint8_t* hit = std::search(Buffer, end, Pattern.begin(), Pattern.end(),
                                   [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
  return hit == end ? nullptr : hit;
}

}  // namespace rq
