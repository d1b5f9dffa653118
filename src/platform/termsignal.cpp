#include "platform/termsignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace rq {
namespace {

volatile sig_atomic_t g_signal = 0;  // the first termination signal; 0: none
int g_pipe[2] = {-1, -1};            // wake-up pipe, both ends non-blocking and close-on-exec

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void On_Signal(int Signal) {
  if (g_signal != 0) {
    // Asked twice: whatever holds the program up must not keep it from ending.
    ::signal(Signal, SIG_DFL);
    ::raise(Signal);
    return;
  }
  Request_Termination(Signal);
}

}  // namespace

void Request_Termination(int Signal) {
  const int saved = errno;
  g_signal = Signal;
  if (g_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);  // a full pipe wakes anyway
  }
  errno = saved;
}

int Termination_Signal() { return g_signal; }

void Clear_Termination() {
  g_signal = 0;
  char buf[64];
  if (g_pipe[0] >= 0)
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
}

int Termination_Wake_Fd() { return g_pipe[0]; }

bool Install_Termination_Handler() {
  if (g_pipe[0] >= 0) return true;
  if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  struct sigaction sa {};
  sa.sa_handler = On_Signal;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = SA_RESTART;  // a read or write the signal interrupts goes on
  bool ok = true;
  for (int s : kSignals) {
    // A signal ignored when the program started (nohup ignores SIGHUP; a shell ignores SIGINT
    // and SIGQUIT for a job it starts in the background) was set aside on purpose: it stays
    // ignored, and a long run is not stopped by it.
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) != 0) {
      ok = false;
      continue;
    }
    if (old.sa_handler == SIG_IGN) continue;
    ok = ::sigaction(s, &sa, nullptr) == 0 && ok;
  }
  return ok;
}

std::string Signal_Name(int Signal) {
  switch (Signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
  }
  return "signal " + std::to_string(Signal);
}

}  // namespace rq
