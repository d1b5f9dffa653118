// Feeds arbitrary bytes to the reader of a finish's record (the file a finish keeps beside its
// output while it renames, read back by the next run and by the opener). What it accepts must
// write back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/finishrec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = rq::Parse_Finish_Record(text);
  if (!record) return 0;
  const auto again = rq::Parse_Finish_Record(rq::Finish_Record_Text(*record));
  if (!again || !(*again == *record)) std::abort();
  return 0;
}
