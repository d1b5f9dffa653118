#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/winerror.h"

extern char** environ;

namespace rq {
namespace {

int Wait_For(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int Start_Program(const std::string& program, const std::vector<std::string>& args, int* exitCode) {
  if (program.empty()) return Win_Error_From_Errno(ENOENT);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return Win_Error_From_Errno(rc);
  if (exitCode) {
    *exitCode = Wait_For(pid);
  } else {
    // Reap the child when it ends so it never lingers as a zombie.
    std::thread([pid] { Wait_For(pid); }).detach();
  }
  return 0;
}

}  // namespace rq
