#include "platform/termsignal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace rq {
namespace {

// The handler is installed in a child process, which the signals are sent to: the test program
// keeps the signals' own actions. The first signal is noted and wakes the pipe, the program goes
// on; a second one ends it as the signal's default does.
TEST(TerminationSignal, TheFirstIsNotedAndWakesTheLoopTheSecondEndsTheProgram) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(Signal_Name(sig));
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit noCore{0, 0};  // SIGQUIT's default would leave a core file
      ::setrlimit(RLIMIT_CORE, &noCore);
      if (!Install_Termination_Handler() || Termination_Signal() != 0) _exit(10);
      ::raise(sig);
      if (Termination_Signal() != sig) _exit(11);
      pollfd p{Termination_Wake_Fd(), POLLIN, 0};
      if (::poll(&p, 1, 0) != 1) _exit(12);
      ::raise(sig);  // asked twice: the program ends here
      _exit(13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), sig);
  }
  EXPECT_EQ(Signal_Name(SIGTERM), "SIGTERM");
  EXPECT_EQ(Signal_Name(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

// A signal ignored when the program started (nohup sets SIGHUP so; a shell sets SIGINT and
// SIGQUIT so for a background job) stays ignored: the child lives on and no end was requested.
// The same signal at its default action is caught as ever, and an ignored SIGHUP leaves SIGTERM
// caught.
TEST(TerminationSignal, ASignalIgnoredAtStartStaysIgnored) {
  struct Case {
    int sig;
    bool ignored;
  };
  for (const Case c : {Case{SIGHUP, true}, Case{SIGINT, true}, Case{SIGQUIT, true}, Case{SIGHUP, false}}) {
    SCOPED_TRACE(Signal_Name(c.sig) + (c.ignored ? " ignored" : " default"));
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      ::signal(c.sig, c.ignored ? SIG_IGN : SIG_DFL);
      if (!Install_Termination_Handler()) _exit(10);
      ::raise(c.sig);
      if (Termination_Signal() != (c.ignored ? 0 : c.sig)) _exit(11);
      if (c.ignored) {
        pollfd p{Termination_Wake_Fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) != 0) _exit(12);
        ::raise(SIGTERM);  // the others are caught as before
        if (Termination_Signal() != SIGTERM) _exit(13);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace rq
