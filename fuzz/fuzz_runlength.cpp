// Feeds arbitrary bytes to the run-length decoder as a packed stream: it must either decode
// within the header's length or raise ERunLengthError.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/runlength.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Bound the output the header may ask for, so the target tests the decoder, not the allocator.
  size_t n = rq::RunLengthUnpackedSize(data, size) & 0xFFFFF;
  std::vector<uint8_t> out(n);
  try {
    size_t got = rq::RunLengthUnpack(data + 4, out.data(), size - 4, out.size());
    if (got > n) __builtin_trap();
  } catch (const rq::ERunLengthError&) {
  }
  return 0;
}
