#include "platform/process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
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

// Reaps pid when it ends, on a thread of its own, so that it never lingers as a zombie. Where the
// system gives no thread the program started all the same: the child then stays a zombie (a
// table entry, nothing more) until this program ends.
void Reap_When_Done(pid_t pid) {
  try {
    std::thread([pid] { Wait_For(pid); }).detach();
  } catch (const std::system_error&) {
  }
}

// The user record of uid or of name (name when not empty); false when unknown.
bool Lookup_User(const std::string& name, uid_t uid, TInvokingUser& user) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  int rc = name.empty() ? getpwuid_r(uid, &pw, buf.data(), buf.size(), &found)
                        : getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found);
  if (rc != 0 || !found) return false;
  user.Uid = found->pw_uid;
  user.Gid = found->pw_gid;
  user.Name = found->pw_name ? found->pw_name : "";
  user.Home = found->pw_dir ? found->pw_dir : "";
  return true;
}

// A decimal user id of an environment variable; false when unset or not a plain number.
bool Env_Uid(const char* var, uid_t& uid) {
  const char* v = std::getenv(var);
  if (!v || !*v) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long n = std::strtoul(v, &end, 10);
  if (errno != 0 || *end != '\0' || *v == '-' || n > 0x7FFFFFFFul) return false;
  uid = static_cast<uid_t>(n);
  return true;
}

// The full path of program: itself when it holds a "/", else the first executable file of that
// name in PATH; "" when there is none.
std::string Resolve_Program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + program;
      struct stat st {};
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return "";
}

}  // namespace

bool Runs_As_Root() { return geteuid() == 0; }

bool Invoking_User(TInvokingUser& User) {
  if (geteuid() != 0) return false;
  uid_t uid = 0;
  bool known = false;
  if (Env_Uid("PKEXEC_UID", uid)) known = Lookup_User("", uid, User);
  else if (const char* name = std::getenv("SUDO_USER"); name && *name) known = Lookup_User(name, 0, User);
  else if (Env_Uid("SUDO_UID", uid)) known = Lookup_User("", uid, User);
  return known && User.Uid != 0;
}

int Start_User_Program(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                       int* exitCode) {
  if (program.empty()) return Win_Error_From_Errno(ENOENT);
  // Everything the child needs is prepared here: after fork it only makes system calls.
  const std::string path = Resolve_Program(program);
  if (path.empty()) return Win_Error_From_Errno(ENOENT);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  TInvokingUser user;
  const bool drop = Invoking_User(user);
  std::vector<gid_t> groups;
  std::vector<std::string> envStrings;
  if (drop) {
    int n = 64;
    groups.resize(static_cast<size_t>(n));
    if (getgrouplist(user.Name.c_str(), user.Gid, groups.data(), &n) < 0) {
      groups.resize(static_cast<size_t>(n));
      if (getgrouplist(user.Name.c_str(), user.Gid, groups.data(), &n) < 0) n = 0;
    }
    groups.resize(static_cast<size_t>(n));
    if (groups.empty()) groups.push_back(user.Gid);
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      if (kv.rfind("HOME=", 0) == 0 || kv.rfind("USER=", 0) == 0 || kv.rfind("LOGNAME=", 0) == 0) continue;
      envStrings.push_back(kv);
    }
    envStrings.push_back("HOME=" + user.Home);
    envStrings.push_back("USER=" + user.Name);
    envStrings.push_back("LOGNAME=" + user.Name);
  }
  std::vector<char*> envp;
  for (auto& kv : envStrings) envp.push_back(kv.data());
  envp.push_back(nullptr);
  char* const* env = drop ? envp.data() : environ;

  // The child reports a failure before exec through this pipe; a successful exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return Win_Error_From_Errno(errno);
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(report[0]);
    close(report[1]);
    return Win_Error_From_Errno(e);
  }
  if (pid == 0) {
    close(report[0]);
    int err = 0;
    if (drop && (setgroups(groups.size(), groups.data()) != 0 || setgid(user.Gid) != 0 || setuid(user.Uid) != 0))
      err = errno ? errno : EPERM;
    if (!err && !folder.empty() && chdir(folder.c_str()) != 0) err = errno;
    if (!err) {
      execve(path.c_str(), argv.data(), env);
      err = errno;
    }
    ssize_t w = write(report[1], &err, sizeof err);
    (void)w;
    _exit(127);
  }
  close(report[1]);
  int err = 0;
  ssize_t got;
  while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err) && err != 0) {
    Wait_For(pid);
    return Win_Error_From_Errno(err);
  }
  if (exitCode) {
    *exitCode = Wait_For(pid);
  } else {
    Reap_When_Done(pid);
  }
  return 0;
}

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
    Reap_When_Done(pid);
  }
  return 0;
}

}  // namespace rq
