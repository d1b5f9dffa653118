#pragma once
// A child process that holds a file open for writing until it is let go: another run writing an
// output, as the system sees it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace rq::test {

class HolderProcess {
 public:
  // Starts the child and waits until it has the file open (Holding() tells whether it could).
  explicit HolderProcess(const std::string& Path) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {  // only calls that are safe in the child of a threaded process
      ::close(ready[0]);
      ::close(go[1]);  // the parent's end: its closing lets the child go
      const int fd = ::open(Path.c_str(), O_RDWR | O_CLOEXEC);
      char c = fd >= 0 ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(go[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char c = 'n';
    holding_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  // Lets the child go and waits for its end.
  ~HolderProcess() {
    if (go_ >= 0) ::close(go_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;

  bool Holding() const { return holding_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool holding_ = false;
};

}  // namespace rq::test
