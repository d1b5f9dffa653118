// Feeds arbitrary bytes to the run-length decoder as a packed stream: it must either decode
// within the header's length or raise ERunLengthError.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/runlength.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Bound the output the header may ask for (four blocks), so the target tests the decoder, not
  // the allocator; the buffer is not cleared, which a megabyte per input made slow.
  size_t n = rq::RunLengthUnpackedSize(data, size) & 0x3FFFF;
  auto out = std::make_unique_for_overwrite<uint8_t[]>(n + 1);
  try {
    size_t got = rq::RunLengthUnpack(data + 4, out.get(), size - 4, n);
    if (got > n) __builtin_trap();
  } catch (const rq::ERunLengthError&) {
  }
  return 0;
}
