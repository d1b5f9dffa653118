#pragma once
// The system's message text for an error number. The platform layer reports Windows error
// numbers (errno is mapped onto the number of the same meaning), so the texts are the ones the
// program's users know from those numbers.
#include <cstdint>
#include <string>

namespace rq {

// The system message for code, without a trailing period; "" when the
// platform has no text for it.
std::string SysErrorMessage(int32_t code);

}  // namespace rq
