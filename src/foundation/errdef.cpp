#include "foundation/errdef.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace rq {

namespace {
constexpr int kMaxFrames = 48;
constexpr int kSkipFrames = 1;  // the Exception constructor itself

// "module(mangled+0x1a) [0x...]" -> the demangled function name, or the raw line.
std::string Frame_Name(const char* raw) {
  std::string line = raw;
  size_t open = line.find('(');
  size_t plus = line.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  std::string mangled = line.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> dem(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && dem ? std::string(dem.get()) : mangled;
}
}  // namespace

Exception::Exception(std::string msg) : msg_(std::move(msg)) {
  void* buf[kMaxFrames];
  int n = backtrace(buf, kMaxFrames);
  if (n > kSkipFrames) frames_.assign(buf + kSkipFrames, buf + n);
}

std::vector<std::string> Exception::Stack() const {
  std::vector<std::string> out;
  if (frames_.empty()) return out;
  std::unique_ptr<char*, void (*)(void*)> syms(backtrace_symbols(frames_.data(), static_cast<int>(frames_.size())), std::free);
  if (!syms) return out;
  for (size_t i = 0; i < frames_.size(); ++i) out.push_back(Frame_Name(syms.get()[i]));
  return out;
}

void Raise_Notify(const std::string& msg) { throw ENotifyException(msg); }
void Raise_Abort() { throw EAbort("Operation aborted"); }

}  // namespace rq
