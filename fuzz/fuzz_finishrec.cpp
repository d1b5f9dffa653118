// Feeds arbitrary bytes to the reader of a finish's record (the file a finish keeps beside its
// output while it renames, read back by the next run and by the opener). What it accepts must
// write back to the same text. The same bytes are then found as a record on the disk, beside two
// files, and told in words as the opener tells them: nothing is renamed or deleted by that.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "foundation/finishrec.h"

namespace {
// A folder of its own with "o.img" and "o.img.incomplete" in it, made once.
const std::string& Folder() {
  static const std::string folder = [] {
    char tmpl[] = "/tmp/rq-fuzz-finishrec-XXXXXX";
    const std::string made = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    std::ofstream(made + "/o.img") << "older";
    std::ofstream(made + "/o.img.incomplete") << "new";
    return made;
  }();
  return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = rq::Parse_Finish_Record(text);
  if (record) {
    const auto again = rq::Parse_Finish_Record(rq::Finish_Record_Text(*record));
    if (!again || !(*again == *record)) std::abort();
  }
  const std::string first = Folder() + "/o.img", name = rq::Finish_Record_Name(first);
  std::ofstream(name, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(size));
  ::chmod(name.c_str(), 0600);
  (void)rq::Interrupted_Finish_Words(first);
  if (!std::filesystem::exists(first) || !std::filesystem::exists(first + ".incomplete")) std::abort();
  return 0;
}
