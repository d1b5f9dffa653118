#pragma once
// String utilities: case mapping and trimming, a token scanner with quote handling, the text
// between two marks, the CRC-32 register, character tests and counts, the temporary folder and a
// buffer search. Stateless; positions are 1-based byte positions.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rq {

// Case mapping of ASCII letters only: 'a'..'z' and 'A'..'Z' change, every other byte (digits,
// punctuation, the bytes of UTF-8 sequences) stays, whatever the C library's locale says.
char Upper_Char(char c);
char Lower_Char(char c);
std::string Upper(std::string_view s);
std::string Lower(std::string_view s);

// The sets of characters Trim removes. Each caller names the set its text needs.
inline constexpr std::string_view kBlanks = " ";
inline constexpr std::string_view kBlanksTabs = " \t";
inline constexpr std::string_view kWhiteSpace = " \t\r\n";
// Blanks and every control character (codes 0..32).
inline constexpr std::string_view kBlanksControls{
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F ",
    33};
// s without the characters of Chars at both ends; "" when nothing else is left.
std::string Trim(std::string_view s, std::string_view Chars);

// The next token of S from Cursor (1-based; 0 means finished). Leading delimiters are skipped;
// a delimiter inside quotes does not end the token and the quotes stay in it. Cursor moves
// behind the ending delimiter, or to 0 when that lies beyond the text. Answers "" with Cursor 0
// when Cursor is out of range or Delims is empty.
std::string Next_Quoted_Token(const std::string& S, const std::string& Delims, int& Cursor, char OpenQuote,
                              char CloseQuote);
// The text between the next Opening from Cursor and the first Closing after it; Cursor moves
// behind Closing. Answers "" and sets Cursor to 0 unless 0 < Cursor < length(S), both marks
// are non-empty and both are found.
std::string Text_Between(const std::string& S, const std::string& Opening, const std::string& Closing, int& Cursor);
// The CRC-32 register (reflected, polynomial EDB88320) after the bytes, with neither the start
// value nor the result inverted: "abc" from FFFFFFFF gives CADBBE3D.
uint32_t Crc32_Update(uint32_t Crc, std::span<const uint8_t> Buffer);
uint32_t Crc32_Update(uint32_t Crc, const void* Buffer, uint32_t Count);
// True when every character of Chars occurs in S (True for an empty Chars).
bool All_Chars_In(const std::string& Chars, const std::string& S);
// The number of positions Start..length(S) that hold Ch; 0 when Start is out of 1..length(S).
int Count_Char_From(const std::string& S, char Ch, int Start);
// The temporary folder with a trailing "/".
std::string Temp_Path();
// The address of the first occurrence of Pattern that lies wholly within the first Length bytes
// of Buffer; nullptr when Buffer is null, Length <= 0, Pattern is empty or absent.
const uint8_t* Find_In_Buffer(const uint8_t* Buffer, const std::string& Pattern, int32_t Length);

}  // namespace rq
