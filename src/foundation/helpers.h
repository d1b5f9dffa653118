#pragma once
// Conversions between the standard types and text, padding, splitting and UTF-8 helpers.
// Stateless; any thread may call them. Texts are UTF-8; widths and positions count bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/datetime.h"

namespace rq {

using DynUtf8StringArray = std::vector<std::string>;

// Decimal digits, "-" for negatives.
std::string Integer_To_Str(int32_t n);
// Upper-case hex without leading zeros; a negative shows its 32-bit two's complement.
std::string Integer_To_Hex(int32_t n);
// Mode 0 decimal, 1 "%.0n" (grouped), 3 eight hex digits, 4 hex without leading zeros;
// mode 2 and modes above 4 give "".
std::string Integer_To_Str_Mode(int32_t n, uint8_t mode);
std::string NativeInt_To_Str(int64_t n);
std::string NativeUInt_To_Hex(uint64_t n);
std::string UInt64_To_Hex(uint64_t n);
// n converted to a double and grouped with "%.0n" (beyond 2^53 the digits of the nearest double).
std::string Int64_To_Thousands(int64_t n);
// "True" or "False".
std::string Boolean_To_Str(bool b);
// The locale's short date, a blank and the time as hh:mm:ss.
std::string DateTime_To_Str(TDateTime t);

// The platform's integer conversion: optional leading blanks, a sign, then decimal digits or
// "$"/"0x" hex digits, nothing after them. Returns false (v untouched) for any other text or a
// value beyond 64 bits.
bool Try_Str_To_Int64(const std::string& s, int64_t& v);

// The 32-bit integer of the text: optional blanks, sign, decimal digits or "$"/"0x" hex.
// Returns 0 for an empty text; raises EConvertError for any other text that is no integer.
int32_t Str_To_Integer(const std::string& s);
// The same for 64 bits.
int64_t Str_To_Int64(const std::string& s);
// Tolerant Boolean: "True"/"False" in any case, or a number (0 is False, anything else True).
// False for any other text.
bool Str_To_Bool(const std::string& s);
// The UTF-8 copy (texts already are UTF-8).
std::string Str_To_Utf8(const std::string& s);
// The first character, or def for an empty text.
char First_Char_Or(const std::string& s, char def);

// (width - length) copies of ch, then s; s unchanged when it is at least width long.
std::string Pad_Left_Char(const std::string& s, int width, char ch);
std::string Pad_Left(const std::string& s, int width);
// s, then (width - length) copies of ch.
std::string Pad_Right_Char(const std::string& s, int width, char ch);
std::string Pad_Right(const std::string& s, int width);
// s without the leading characters that occur in chars.
std::string Trim_Start_Chars(const std::string& s, const std::vector<char>& chars);
// The parts of s between separators. At each step the first separator in array order that
// occurs in the rest is taken (not necessarily the earliest in the text); empty parts are
// dropped when dropEmpty is set; an empty rest is never appended.
std::vector<std::string> Split_By_Separators(const std::string& s, const std::vector<std::string>& separators,
                                             bool dropEmpty);

// Appends the byte c to s.
void Utf8_Append_Char(std::string& s, char c);
// values[i] for the first i whose key equals key byte for byte; def when none matches.
// values must be at least as long as keys.
std::string Utf8_Lookup(const DynUtf8StringArray& keys, const std::string& key, const std::vector<std::string>& values,
                        const std::string& def);

}  // namespace rq
