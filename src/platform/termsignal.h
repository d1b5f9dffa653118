#pragma once
// A request from outside that the program end: SIGTERM (a logout, a service stop), SIGINT,
// SIGHUP or SIGQUIT. The handler only notes the signal and wakes the event loop through a pipe;
// a copy running then ends as a cancel does, with its own end status in the log, and keeps its
// working names. A second such signal while the first is pending ends the program at once, as
// the signal's default does.
#include <string>

namespace rq {

// Installs the handler for those of the four signals that were not ignored when it is called
// (an ignored one stays ignored) and makes the wake-up pipe (once; later calls do nothing).
// Answers false when the pipe or a handler could not be set up.
bool Install_Termination_Handler();
// The number of the signal that asked the program to end; 0 while none did.
int Termination_Signal();
// What the handler does for Signal (async-signal-safe): notes it and wakes the event loop.
void Request_Termination(int Signal);
// Forgets a request (for tests) and empties the pipe.
void Clear_Termination();
// The read end of the wake-up pipe (non-blocking): readable once a request arrived; -1 before
// Install_Termination_Handler.
int Termination_Wake_Fd();
// "SIGTERM", "SIGINT", "SIGHUP", "SIGQUIT", else "signal <n>".
std::string Signal_Name(int Signal);

}  // namespace rq
