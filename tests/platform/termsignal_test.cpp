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

}  // namespace
}  // namespace rq
