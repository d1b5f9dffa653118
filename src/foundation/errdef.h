#pragma once
// The program's exceptions. Every one knows the class name its kind had in the original program
// (the error handler describes errors by it) and the call stack where it was raised.
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "foundation/format.h"
#include "platform/uiservice.h"

namespace rq {

class Exception : public std::exception {
 public:
  explicit Exception(std::string msg);
  const char* what() const noexcept override { return msg_.c_str(); }
  const std::string& Message() const { return msg_; }
  // The Delphi-style class name ("ENotifyException", "EInOutError", ...).
  virtual const char* ClassName() const { return "Exception"; }
  // The call stack at construction, innermost first, one demangled function per line.
  // Virtual so that a test double can carry a stack of a known shape.
  virtual std::vector<std::string> Stack() const;

 private:
  std::string msg_;
  std::vector<void*> frames_;
};

// Declares an exception class with the given Delphi class name, deriving from Base.
#define RQ_DECLARE_EXCEPTION(Name, Base)                         \
  class Name : public Base {                                     \
   public:                                                       \
    using Base::Base;                                            \
    const char* ClassName() const override { return #Name; }     \
  }

// An exception that carries a platform or DOS error code with its message.
class ECodedError : public Exception {
 public:
  ECodedError(std::string msg, int32_t code) : Exception(std::move(msg)), code_(code) {}
  int32_t ErrorCode() const { return code_; }

 private:
  int32_t code_;
};

RQ_DECLARE_EXCEPTION(ENotifyException, Exception);    // a message ending in an error tag
RQ_DECLARE_EXCEPTION(EAbort, Exception);              // the silent abort
RQ_DECLARE_EXCEPTION(EInOutError, ECodedError);       // I/O error with a DOS/Windows error number
RQ_DECLARE_EXCEPTION(EOSError, ECodedError);          // failed platform call with its error number
RQ_DECLARE_EXCEPTION(EListError, Exception);
RQ_DECLARE_EXCEPTION(EConvertError, Exception);
RQ_DECLARE_EXCEPTION(EStreamError, Exception);
RQ_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
RQ_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);  // "Cannot create file %s. %s"
RQ_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);    // "Cannot open file %s. %s"
RQ_DECLARE_EXCEPTION(EOutOfMemory, Exception);
RQ_DECLARE_EXCEPTION(EArgumentException, Exception);
RQ_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
RQ_DECLARE_EXCEPTION(ERangeError, Exception);
RQ_DECLARE_EXCEPTION(EIntOverflow, Exception);
RQ_DECLARE_EXCEPTION(EDivByZero, Exception);
RQ_DECLARE_EXCEPTION(EZeroDivide, Exception);
RQ_DECLARE_EXCEPTION(EInvalidOperation, Exception);
RQ_DECLARE_EXCEPTION(ENotSupportedException, Exception);
RQ_DECLARE_EXCEPTION(ENotImplemented, Exception);

// The user's cancel inside a stream or a copy: the error handler stays silent for it.
inline constexpr const char* kUserCancelNoShow = "USER CANCEL NO SHOW";

[[noreturn]] void Raise_Notify(const std::string& msg);
// Raises ENotifyException with Format(fmt, args); EConvertError when fmt does not fit args.
template <typename... A>
[[noreturn]] void Raise_Notify_Fmt(std::string_view fmt, const A&... args);
[[noreturn]] void Raise_Abort();
// Raises EInOutError whose message is the system's text for code and whose ErrorCode() is code.
[[noreturn]] void Raise_IO_Error(int32_t code);

// The text of a DOS/Windows error number: the program's own table by the low 16 bits, else the
// system's message; " (code)" is appended to a non-empty text. Answers "" for an unknown code.
std::string Dos_Error_Text(int32_t code);

// The number of the last "VQ#" tag in text; 0 when there is none or its digits are missing or do
// not fit a signed 32-bit number.
int32_t Error_Tag_Number(const std::string& text);

// Upper-case exception class names and their descriptions, sorted by name.
using TExceptionDescriptions = std::map<std::string, std::string>;
// The table of the 56 class names the program describes.
TExceptionDescriptions Build_Exception_Descriptions();
// The process-wide table, built once by Build_Exception_Descriptions.
const TExceptionDescriptions& Exception_Descriptions();
// The description of an exception class name (any letter case); the name itself when unknown.
std::string Exception_Description(const std::string& className);
// The Delphi-style class name of any caught exception: ClassName() for ours, a mapped name for
// the standard ones (std::bad_alloc -> "EOutOfMemory", ...), else the demangled C++ type name.
std::string Exception_Class_Name(const std::exception& e);

// The tag numbers the user chose to ignore for the rest of the run. Only grows.
class TIgnoreList {
 public:
  // True when a > 0 and a is in the list.
  bool FindAddress(int32_t a) const;
  // Appends a (no duplicate check; 0 is stored but never found).
  void AddAddress(int32_t a) { items_.push_back(a); }
  size_t Count() const { return items_.size(); }

 private:
  std::vector<int32_t> items_;  // in the order added
};
TIgnoreList& Error_Ignore_List();

// Raised by every run of Handle_Error; the application's exception hook reads and lowers it.
extern bool Error_Handler_Entered;
// True when e is the very exception object the last run of Handle_Error dealt with while it was
// being handled (a catching place that reported it and raised it again). An error reported and
// settled locally is not this one, so a later unrelated exception is never taken for it.
bool Error_Already_Handled(const std::exception& e);
// Forgets the exception the handler dealt with and lowers Error_Handler_Entered.
void Clear_Error_Handler_Entered();

// The central error handler. Logs a block for e and info, then answers:
//   mrAll at once when info's tag is in the ignore list;
//   mrCancel silently for an EAbort (or descendant) and for the message kUserCancelNoShow;
//   else the result of the error dialog offering Buttons (mrOk, mrIgnore, mrAll or mrCancel;
//   mrCancel when the dialog is closed). mrAll adds info's tag to the ignore list. The All button
//   is only offered when info carries a tag, since it has no effect otherwise.
// Raises nothing of its own; the log reports its own write failures.
int Handle_Error(const std::exception& e, const std::string& Info, TMsgDlgButtons Buttons);

// The expandable stack part of the error dialog: the first 8 lines, each ending in CRLF, and a
// "more" link counting the rest. Lines are escaped when escape is set.
std::string Error_Stack_Text(const std::vector<std::string>& lines, bool escape);

template <typename... A>
void Raise_Notify_Fmt(std::string_view fmt, const A&... args) {
  Raise_Notify(Format(fmt, args...));
}

}  // namespace rq
