// The framed log entry lives apart from the log itself: the box drawing comes from the general
// utilities, which build on the log in turn.
#include "foundation/Subs.h"
#include "foundation/logmsg.h"

namespace rq {

void LogBoxed(const std::string& Text, int Width, int Height) {
  LogMessage(Text);
  LogToMemory(Width < 0 ? Text : Ascii_Box(Text, Width, Height));
}

}  // namespace rq
