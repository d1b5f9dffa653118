// Typed expressions are outside input: any text must evaluate without undefined behaviour, stay
// within the nesting bound and answer a finite number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/calcstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  double v = rq::Evaluate_String(text);
  if (!std::isfinite(v)) __builtin_trap();
  return 0;
}
