#pragma once
// The program's exceptions. Every one knows the class name its kind had in the original program
// (the error handler describes errors by it) and the call stack where it was raised.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace rq {

class Exception : public std::exception {
 public:
  explicit Exception(std::string msg);
  const char* what() const noexcept override { return msg_.c_str(); }
  const std::string& Message() const { return msg_; }
  // The Delphi-style class name ("ENotifyException", "EInOutError", ...).
  virtual const char* ClassName() const { return "Exception"; }
  // The call stack at construction, innermost first, one demangled function per line.
  std::vector<std::string> Stack() const;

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
[[noreturn]] void Raise_Abort();

}  // namespace rq
