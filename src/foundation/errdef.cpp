/*
 * Gives the program's exceptions a stack trace and gives every exception a class name and a
 * readable description. Each Exception records return addresses when it is built, and Stack turns
 * them into demangled function names only when asked. Small raisers wrap notifications, aborts and
 * I/O errors. Error texts come from a fixed table of DOS-style codes or else the platform's
 * Windows error text. Exception_Class_Name maps standard library exceptions onto the program's own
 * class names, so Exception_Description can find a title in one upper-case table.
 */
#include "foundation/errdef.h"

#include "platform/winerror.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>

#include "foundation/logmsg.h"
#include "foundation/strutils.h"

namespace rq {

namespace {
// At most 48 addresses are captured; after skipping the first, up to 47 caller frames remain.
constexpr int kMaxFrames = 48;
constexpr int kSkipFrames = 1;  // the Exception constructor itself

std::string Demangle(const char* mangled) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence free; on failure (status not 0) the raw name
  // is returned.
  std::unique_ptr<char, void (*)(void*)> dem(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && dem ? std::string(dem.get()) : std::string(mangled);
}

// "module(mangled+0x1a) [0x...]" -> the demangled function name, or the raw line.
std::string Frame_Name(const char* raw) {
  std::string line = raw;
  size_t open = line.find('(');
  size_t plus = line.find('+', open == std::string::npos ? 0 : open);
  // The '+' is searched only after the '(', so a '+' in the module path is not taken; an empty
  // symbol as in "module(+0x1a)" keeps the raw line.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  return Demangle(line.substr(open + 1, plus - open - 1).c_str());
}
// The system's text for a Windows error number (the platform layer reports errors by those
// numbers), without a trailing period; "" for a number without a text.
std::string System_Message(int32_t code) {
  std::string text = Win_Error_Text(code);
  // A text beginning "Unknown error" counts as none, so Dos_Error_Text answers "" rather than a
  // bare code.
  if (text.rfind("Unknown error", 0) == 0) return "";
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

Exception::Exception(std::string msg) : msg_(std::move(msg)) {
  void* buf[kMaxFrames];
  int n = backtrace(buf, kMaxFrames);
  // Only the addresses are kept here, so the trace shows where the exception was built rather than
  // where it was caught; names are resolved in Stack.
  if (n > kSkipFrames) frames_.assign(buf + kSkipFrames, buf + n);
}

std::vector<std::string> Exception::Stack() const {
  std::vector<std::string> out;
  if (frames_.empty()) return out;
  // backtrace_symbols returns one malloc'd block holding every string, freed once; a null result
  // gives an empty list.
  std::unique_ptr<char*, void (*)(void*)> syms(backtrace_symbols(frames_.data(), static_cast<int>(frames_.size())), std::free);
  if (!syms) return out;
  for (size_t i = 0; i < frames_.size(); ++i) out.push_back(Frame_Name(syms.get()[i]));
  return out;
}

void Raise_Notify(const std::string& msg) { throw ENotifyException(msg); }
void Raise_Abort() { throw EAbort("Operation aborted"); }
void Raise_IO_Error(int32_t code) { throw EInOutError(System_Message(code), code); }

// Reads the digits after the last "VQ#": "VQ#12 then VQ#345x" gives 345. No tag, no digits or a
// value above INT32_MAX gives 0.
int32_t Error_Tag_Number(const std::string& text) {
  size_t pos = static_cast<size_t>(LastPos("VQ#", text));
  if (pos == 0) return 0;
  int64_t n = 0;
  // LastPos counts from 1, so pos - 1 is the tag's index and + 3 steps over the tag.
  size_t i = pos - 1 + 3, digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    n = n * 10 + (text[i] - '0');
    // Stopping as soon as INT32_MAX is passed keeps the int64 from overflowing however many digits
    // follow.
    if (n > INT32_MAX) return 0;
  }
  return digits == 0 ? 0 : static_cast<int32_t>(n);
}

bool TIgnoreList::FindAddress(int32_t a) const {
  // Zero and negative numbers never match, so the 0 that Error_Tag_Number answers for an untagged
  // text is never ignored.
  if (a <= 0) return false;
  for (int32_t x : items_)
    if (x == a) return true;
  return false;
}

TIgnoreList& Error_Ignore_List() {
  static TIgnoreList list;
  return list;
}

std::string Exception_Class_Name(const std::exception& e) {
  // A derived class must be tested before its base: ios_base::failure derives from system_error,
  // so it comes first.
  if (auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "EOutOfMemory";
  if (dynamic_cast<const std::ios_base::failure*>(&e)) return "EInOutError";
  if (dynamic_cast<const std::system_error*>(&e)) return "EOSError";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "EArgumentOutOfRangeException";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "EArgumentException";
  if (dynamic_cast<const std::length_error*>(&e)) return "ERangeError";
  if (dynamic_cast<const std::domain_error*>(&e)) return "EInvalidOp";
  if (dynamic_cast<const std::range_error*>(&e)) return "ERangeError";
  if (dynamic_cast<const std::overflow_error*>(&e)) return "EIntOverflow";
  if (dynamic_cast<const std::underflow_error*>(&e)) return "EUnderflow";
  if (dynamic_cast<const std::bad_variant_access*>(&e)) return "EVariantError";
  if (dynamic_cast<const std::bad_cast*>(&e)) return "EInvalidCast";
  return Demangle(typeid(e).name());
}

std::string Dos_Error_Text(int32_t code) {
  static const std::map<int, const char*> kTexts = {
      {2, "File not found"},          {3, "Path not found"},
      {4, "Too many open files"},     {5, "Access is denied"},
      {6, "File handle is invalid"},  {12, "The access code is invalid"},
      {13, "The data is invalid"},    {14, "Out of memory"},
      {15, "Drive not found"},        {16, "Directory cannot be removed"},
      {19, "The media is write protected"}, {21, "Device is not ready"},
      {23, "CRC error"},              {25, "Seek error"},
      {26, "No DOS disk"},            {27, "Sector not found"},
      {29, "Device write error"},     {30, "Device read error"},
      {32, "File in use"},            {33, "File area locked"},
      {34, "Wrong diskette"},         {36, "Too many files opened for sharing"},
      {38, "EOF reached"},            {39, "Disk full"},
      {80, "File exists"},            {82, "Cannot create directory or file"},
      {83, "Fail on INT 24"},         {100, "Disk read error"},
      {101, "Disk write error or full"}, {102, "File not assigned"},
      {103, "File not open"},         {104, "File not open for input"},
      {105, "File not open for output"}, {106, "Invalid numeric format"},
  };
  // Only the low 16 bits select a table entry while the full code is printed: 0x10002 gives "File
  // not found (65538)". Codes outside the table fall back to the system text.
  auto it = kTexts.find(code & 0xFFFF);
  std::string text = it != kTexts.end() ? std::string(it->second) : System_Message(code);
  // An empty text stays empty instead of becoming a bare " (code)".
  return text.empty() ? text : text + " (" + std::to_string(code) + ")";
}

TExceptionDescriptions Build_Exception_Descriptions() {
  return {
      {"EARGUMENTEXCEPTION", "Argument error"},
      {"EARGUMENTOUTOFRANGEEXCEPTION", "Argument out of range"},
      {"EARGUMENTNILEXCEPTION", "Argument is NIL"},
      {"EPATHTOOLONGEXCEPTION", "Path too long"},
      {"ENOTSUPPORTEDEXCEPTION", "Not supported"},
      {"EDIRECTORYNOTFOUNDEXCEPTION", "Directory not found"},
      {"EFILENOTFOUNDEXCEPTION", "File not found"},
      {"ELISTERROR", "List error"},
      {"EINVALIDOPEXCEPTION", "Invalid operation"},
      {"ENOCONSTRUCTEXCEPTION", "No construct"},
      {"EABORT", "Abort"},
      {"EHEAPEXCEPTION", "Heap error"},
      {"EOUTOFMEMORY", "Out of memory"},
      {"EINOUTERROR", "I/O error"},
      {"EEXTERNAL", "External error"},
      {"EEXTERNALEXCEPTION", "External exception"},
      {"EINTERROR", "Integer error"},
      {"EDIVBYZERO", "Division by zero"},
      {"ERANGEERROR", "Range error"},
      {"EINTOVERFLOW", "Integer overflow"},
      {"EMATHERROR", "Math error"},
      {"EINVALIDOP", "Invalid math operation"},
      {"EWIN32ERROR", "Win32 error"},
      {"EMONITOR", "Monitor error"},
      {"ENOMONITORSUPPORTEXCEPTION", "Monitor not supported"},
      {"EPROGRAMMERNOTFOUND", "Programmer not found"},
      {"EFILESTREAMERROR", "File stream error"},
      {"EFOPENERROR", "File stream open error"},
      {"EZERODIVIDE", "Math zero divide"},
      {"EOVERFLOW", "Math overflow"},
      {"EUNDERFLOW", "Math underflow"},
      {"EINVALIDPOINTER", "Invalid pointer"},
      {"EINVALIDCAST", "Invalid cast"},
      {"ECONVERTERROR", "Conversion error"},
      {"EACCESSVIOLATION", "Access violation"},
      {"EPRIVILEGE", "Privilege error"},
      {"ESTACKOVERFLOW", "Stack overflow"},
      {"ECONTROLC", "Control-C"},
      {"EQUIT", "Quit"},
      {"ECODESETCONVERSION", "Codeset conversion error"},
      {"EVARIANTERROR", "Variant error"},
      {"EPROPREADONLY", "Property read-only"},
      {"EPROPWRITEONLY", "Property write-only"},
      {"EASSERTIONFAILED", "Assertion failure"},
      {"EABSTRACTERROR", "Abstract error"},
      {"EINTFCASTERROR", "Integer cast error"},
      {"EINVALIDCONTAINER", "Invalid container"},
      {"EINVALIDINSERT", "Invalid insert"},
      {"EPACKAGEERROR", "Package error"},
      {"EOSERROR", "OS error"},
      {"ESAFECALLEXCEPTION", "Safe call error"},
      {"EMONITORLOCKEXCEPTION", "Monitor lock error"},
      {"ENOTIFYEXCEPTION", "Error notification"},
      {"ESTREAMERROR", "Stream error"},
      {"EFCREATEERROR", "File stream create error"},
      {"ENOTIMPLEMENTED", "Not implemented"},
  };
}

const TExceptionDescriptions& Exception_Descriptions() {
  // Built once on first call; its keys are upper case, which is why Exception_Description
  // upper-cases the name.
  static const TExceptionDescriptions descriptions = Build_Exception_Descriptions();
  return descriptions;
}

std::string Exception_Description(const std::string& className) {
  auto it = Exception_Descriptions().find(Upper(className));
  // An unknown class name is its own description.
  return it == Exception_Descriptions().end() ? className : it->second;
}

}  // namespace rq
