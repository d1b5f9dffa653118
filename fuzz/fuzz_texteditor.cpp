// The desktop's settings files the text-editor lookup reads: a MIME defaults list and a desktop
// entry, each from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/texteditor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& id : rq::Mimeapps_Defaults(text, "text/plain"))
    if (id.find('/') != std::string::npos) __builtin_trap();
  std::string exec;
  if (rq::Desktop_Entry_Exec(text, exec)) rq::Exec_Arguments(exec, "/x/a b.vim");
  rq::Exec_Arguments(text, "-f");
  return 0;
}
