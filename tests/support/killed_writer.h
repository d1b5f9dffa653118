#pragma once
// A writer that dies in the middle, as a program killed with SIGKILL would: the body runs in a
// child process that ends through _exit, closing nothing and running no destructor.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace rq::test {

// Calls _exit(0) at once: where a body stands for the kill.
[[noreturn]] inline void Die_Now() { _exit(0); }

// Runs body in a child process and waits for it. The child ends with _exit(0) when body returns
// or calls Die_Now, with _exit(2) when it raises; anything else fails the test.
inline void In_Killed_Writer(const std::function<void()>& body) {
  fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed before it was killed";
}

}  // namespace rq::test
