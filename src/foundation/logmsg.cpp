#include "foundation/logmsg.h"

namespace rq {

void LogMessage(const std::string&) {}

}  // namespace rq
