#pragma once
// The program's common toolbox: shared buffer and array types, progress and stop callbacks,
// number and size texts, string and field routines, memory routines, file and path routines,
// time texts and the shared throttle, settings access and small system queries.
// Texts are UTF-8; positions are 1-based byte positions unless a routine says otherwise.
// Paths use "/" and have no drive part.
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "foundation/Subs_tags.h"
#include "foundation/datetime.h"

namespace rq {

// ---- Shared types ----
using TBuf512 = std::array<uint8_t, 512>;  // one sector
using pBuf512 = TBuf512*;
using pBMemory = uint8_t*;  // raw memory of any length, addressed by byte index
using DynByteArray = std::vector<uint8_t>;
using DynIntArray = std::vector<int32_t>;
using DynInt64Array = std::vector<int64_t>;
using DynDoubleArray = std::vector<double>;
using DynStringArray = std::vector<std::string>;
// Progress of a copy: bytes done, percent 0..100.
using TChangeProgressEvent = std::function<void(int64_t CurByte, int32_t Perc)>;
// Progress with a message.
using TChangeStringProgressEvent = std::function<void(const std::string& AMsg, int32_t Perc)>;
// Stop poll of a copy: true means stop now.
using TCheckStopEvent = std::function<bool()>;

// Milliseconds of the monotonic clock.
struct RStopwatch {
  int64_t StartMS = 0;     // when the watch was started
  int64_t TotalMS = 0;     // sum of the finished laps
  int64_t LapStartMS = 0;  // start of the running lap; 0 while no lap runs
};

// ---- Number and size texts ----
std::string Str_Of_Int(int32_t n);
std::string Int_To_Str(int32_t n);
std::string Int64_To_Str(int64_t n);
// n as a double with "%.0n" (grouped, no decimals).
std::string Format_Thousands(int64_t n);
// Fixed-point text with `decimals` digits ("." always), blanks on the left up to width.
std::string Float_To_Str(double x, int width, int decimals);
// x with as many decimals as make k-1 digits while its integer part is short, grouped.
std::string Format_Digits(double x, int k);
// "1,024 B", "1.00 KB", "1.50 KB": divided by 1024 while above 1024, then Format_Digits.
std::string Size_Str(double bytes, int k);
// Upper-case hex of n (32-bit, no leading zeros), blanks on the left up to width.
std::string Int_To_Hex_Padded(int32_t n, int width);
// Upper-case hex of n with at least `digits` digits.
std::string Int64_To_Hex(int64_t n, int digits);
// The 32-bit value of 1..8 hex digits without prefix ("FFFFFFFF" is -1); 0 for anything else.
int32_t Hex_To_Int(const std::string& text);
std::string Bool_To_Str(bool b);  // "TRUE"/"FALSE"
std::string Yes_No_Str(bool b);   // "Yes"/"No"
// n followed by "st"/"nd"/"rd"/"th" by its last digit alone (11st, 12nd, 13rd); negatives "th".
std::string Ordinal_Str(int32_t n);
std::string Plural_S(int64_t n);  // "" for 1, "s" otherwise
// The 64-bit value of the text; 0 when it does not convert wholly.
int64_t Str_To_Int64_Def0(const std::string& text);
int64_t Str_To_Int64_Safe(const std::string& text);
// "," read as ".", blanks and control characters trimmed; 0 when it does not convert wholly.
double Str_To_Float_Dot(const std::string& text);
// base^exponent in floating point, truncated. Raises ERangeError beyond 64 bits.
int64_t Int_Power(int64_t base, int32_t exponent);
// n! (1 for n <= 1); wraps beyond 20!.
int64_t Factorial(int32_t n);
// a div b, plus 1 when a mod b is positive. Raises EDivByZero for b = 0.
int64_t Ceil_Div(int64_t a, int64_t b);
// 100 at or beyond to, 0 at or below from, else the nearest integer percent (half to even).
int32_t Percent_Of_Range(int64_t from, int64_t to, int64_t pos);
// The nearest integer percent (half to even), unclamped; 0 when from = to.
int32_t Percent_Of(int64_t from, int64_t to, int64_t pos);
int32_t Compare_Int64(int64_t a, int64_t b);
int32_t Compare_NativeInt(intptr_t a, intptr_t b);
// Closed ranges: a2 or b2 in [a1, b1], or [a2, b2] covering [a1, b1].
bool Ranges_Overlap(int64_t a1, int64_t b1, int64_t a2, int64_t b2);
std::string Iif_Str(bool cond, const std::string& a, const std::string& b);
int32_t Iif_Int(bool cond, int32_t a, int32_t b);
uint8_t Iif_Byte(bool cond, uint8_t a, uint8_t b);
int32_t Assign_Int(int32_t& v, int32_t n);
std::string Assign_Str_Both(std::string& a, std::string& b, const std::string& s);

// ---- String and field routines ----
std::string Trim_Leading_Blanks(const std::string& s);   // blanks (char 32) only
std::string Trim_Trailing_Blanks(const std::string& s);
// Blanks trimmed on both sides, then one trailing ":" removed.
std::string Trim_Label(const std::string& s);
std::string Spaces(int n);
std::string Repeat_Char(const std::string& s, int n);
std::string Right_Str(const std::string& s, int n);
std::string Pad_Right_With(const std::string& s, int width, char ch);
// Field n (1-based, n < 2 gives the first) of text split at sep; "" beyond the last.
std::string Nth_Field(int n, const std::string& text, const std::string& sep);
// Fields of text: 0 for "", a trailing separator adds none ("a," 1, ",a" 2, "a,,b" 3).
int32_t Field_Count(const std::string& text, const std::string& sep);
// Separators found without overlap, plus 1 ("" 1, "a," 2).
int32_t Split_Count(const std::string& text, const std::string& sep);
// Field n (1-based) of s split at ch; "" when n < 1 or beyond the last.
std::string Char_Field(const std::string& s, char ch, int n);
int32_t Count_Substr(const std::string& sub, const std::string& s);
// The last position p <= index (index 0: the end) where sub occurs in s; 0 when none.
int32_t Last_Pos_Before(const std::string& sub, const std::string& s, int32_t index);
// Every pattern replaced left to right; inserted text is never searched again.
std::string Replace_All(const std::string& text, const std::string& pattern, const std::string& replacement);
int32_t Pos_Store(const std::string& sub, const std::string& s, int32_t& p);
// s without / with only the characters (code points 0..255) listed in set.
std::string Remove_Chars(const std::string& s, const std::string& set);
std::string Filter_Chars(const std::string& s, const std::string& set);
bool Is_Digit_Char(char c);
bool Is_All_Digits(const std::string& s);  // true for ""
// Each byte from 32 up as the character of that code, below 32 as ".".
std::string Buffer_To_Printable(const uint8_t* bytes, int n);
// Each byte as two upper-case hex digits and a blank.
std::string Bytes_To_Hex_Text(const uint8_t* bytes, int n);
DynByteArray Str_To_Bytes(const std::string& s);
// n (taken as a byte) 16-bit characters as text.
std::string WideChars_To_Str(const char16_t* chars, int n);
// 32 hex digits of 16 GUID bytes as 8-4-4-4-12, the first three groups byte-reversed.
std::string Hex_To_Guid_Text(const std::string& hex32);
std::string Guid_To_Hex(std::span<const uint8_t, 16> bytes);
// "from-to": a non-empty part sets its variable; a missing part leaves it alone.
void Parse_Range(const std::string& text, int64_t& from, int64_t& to);
// The lines of text framed by "+", "-" and "|", CRLF between lines, none after the last.
std::string Ascii_Box(const std::string& text, int minWidth, int minHeight);
// Format(fmt, s). Raises EConvertError for a bad format.
std::string Format_Str1(const std::string& fmt, const std::string& s);
void Append_Strings(DynStringArray& arr, const std::vector<std::string>& values);

// ---- Array routines ----
std::string Int_Array_To_Str(const DynIntArray& arr, const std::string& encoding, const std::string& sep);
std::string Double_Array_To_Str(const DynDoubleArray& arr, bool withIndex, const std::string& fmt,
                                const std::string& sep);
int32_t Int_Array_Arg_Max(const DynIntArray& arr);  // -1 for an empty array; first on ties
int32_t Double_Array_Arg_Max(const DynDoubleArray& arr);
int32_t Double_Array_Arg_Min(const DynDoubleArray& arr);
int32_t Int_Array_Count(const DynIntArray& arr, int32_t v);

// ---- Memory routines ----
// The sign of the first differing byte (unsigned), 0 when equal.
int32_t Compare_Memory(const void* p1, const void* p2, size_t n);
int32_t Same_Memory(const void* p1, const void* p2, size_t n);
// First index >= start (a negative start counts as 0) of pattern in buffer; -1 when none.
int64_t Find_Bytes(const DynByteArray& pattern, const DynByteArray& buffer, int64_t start);
int64_t Find_Bytes_In(const uint8_t* pattern, int64_t patternLen, const uint8_t* buffer, int64_t bufferLen,
                      int64_t start);
void Swap_Memory(void* a, void* b, int64_t n);
int32_t Get_Int32(const void* p);
void Put_Int32(void* p, int32_t v);
// A page-aligned, zero-filled block of size bytes, also stored in p; nullptr when refused.
// Free it with Free_Virtual.
void* Alloc_Virtual(void*& p, size_t size);
void Free_Virtual(void* p);

// ---- File, folder and path routines ----
void Add_Backslash(std::string& path);  // appends "/" unless empty or already there
// folder up to and including the last "/", ext from the last "." on, name between.
void Split_File_Name(const std::string& path, std::string& folder, std::string& name, std::string& ext);
// The absolute path folder + name + n + ext for the first n = 1, 2, ... that can be created
// as a new file. The file is created (mode 0600, never through a symlink) so nobody can plant
// a link in its place. Returns "" when no name can be created.
std::string Unique_File_Name(const std::string& path);
// Opens Path as a new private output file (Create_Private_File: mode 0600, a file of that name
// replaced, a symbolic link in its place refused and never followed) for buffered writing.
// Raises EFCreateError "Cannot create file <Path>. <reason>".
FILE* Create_Private_Output(const std::string& Path);
std::string Safe_File_Name(const std::string& name);
bool Is_Reserved_Device_Name(const std::string& name);
// "/" for an absolute path, then each folder and the file name.
std::vector<std::string> Split_Path_Folders(const std::string& path);
// Part index of step k when a path of count parts is shortened from the middle out.
int Middle_Out_Index(int count, int k);
// The path shortened to fit width pixels in the font, "..." standing for middle folders.
std::string Shorten_Path(const std::string& fontName, int fontSize, const std::string& path, int width);
// Full paths of the entries matching the mask, dot entries included.
std::vector<std::string> List_Files(const std::string& mask);
int64_t File_Size_By_Name(const std::string& path);  // 0 when not found
int64_t Handle_File_Size(int fd);                    // 0 on error
// A new empty file "$XXXXXX" (mode 0600) in the temporary folder; "" on failure.
std::string Temp_File_Name();
// Raises Exception "Could not find MyDocuments folder location." when unknown.
std::string My_Documents_Path();
// Appends line and CRLF to "log" in the current folder. Raises EInOutError.
void Append_To_Log_File(const std::string& line);

// ---- Time routines ----
// The shared throttle: true (and restarted) when more than ms passed since the last restart.
bool Interval_Elapsed(uint32_t ms);
bool Interval_Elapsed_Ex(uint32_t ms, bool noRestart, bool reset);
int64_t MSecs_Since_Last();  // 0 on the first call
// Forgets every time stamp (program-start state); for tests.
void Reset_Time_Stamps();
void Stopwatch_Start(RStopwatch& w);
int64_t Stopwatch_Lap_Start(RStopwatch& w);
void Stopwatch_Lap_Stop(RStopwatch& w);
// elapsed / (pos - from) * (to - pos) when from < pos < to, else 0 (days).
double Remaining_Time(double elapsed, int64_t from, int64_t to, int64_t pos);
std::string Days_To_HMS_Str(double days);  // "%.2d:%.2d:%.2d"
std::string Remaining_Time_Str(double elapsed, int64_t from, int64_t to, int64_t pos);
// A file time (100 ns since 1601) as a date-time, unchanged in zone; 0 when out of range.
TDateTime FileTime_To_DateTime(uint64_t ft);
// Seconds since 1970 (UTC) as local date-time by the standard zone offset (no daylight saving).
TDateTime UnixTime_To_Local(uint32_t secs);

// ---- Settings and system ----
enum THKey : uint32_t {
  HKEY_CLASSES_ROOT = 0x80000000u,
  HKEY_CURRENT_USER = 0x80000001u,
  HKEY_LOCAL_MACHINE = 0x80000002u,
  HKEY_USERS = 0x80000003u,
};
// The string value; "" on any failure.
std::string Reg_Read_Str(THKey root, const std::string& key, const std::string& name);
// True when stored; false on any failure. Raises nothing.
bool Reg_Write_Str(THKey root, const std::string& key, const std::string& name, const std::string& value);
bool Is_WinPE();
std::string Computer_Name();       // host name, at most 15 characters
uint64_t Process_Working_Set();    // resident bytes of this process; 0 on failure
std::string Memory_Status_Str();   // "%dMB tot / %dMB avl / %dMB prc"

}  // namespace rq
