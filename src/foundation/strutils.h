#pragma once
// String utilities: a token scanner with quote handling, the text between two marks, the
// CRC-32 register, character tests and counts, the temporary folder and a buffer search.
// Stateless; positions are 1-based byte positions.
#include <cstdint>
#include <span>
#include <string>

namespace rq {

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
