#include "platform/openholders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace rq {

namespace {

using TDir = std::unique_ptr<DIR, int (*)(DIR*)>;

TDir Open_Dir(const std::string& path) { return TDir(::opendir(path.c_str()), ::closedir); }

// True for a name made of digits only (a process's folder, a descriptor's entry).
bool Is_Number(const char* name) {
  if (*name == '\0') return false;
  for (; *name; ++name)
    if (*name < '0' || *name > '9') return false;
  return true;
}

THolderLooks& Looks() {
  static THolderLooks looks;
  return looks;
}

// "sleep, process 1234" for the process folder ProcRoot/1234; "process 1234" when its name
// cannot be read.
std::string Process_Words(const std::string& root, const std::string& pid) {
  std::string name;
  std::getline(std::ifstream(root + "/" + pid + "/comm"), name);
  return (name.empty() ? "" : name + ", ") + "process " + pid;
}

// Whether the process folder pid has the file of dev and ino open; Unknown when its descriptors
// cannot be listed (it ended meanwhile counts as not having it).
THolders Process_Has(const std::string& pid, dev_t dev, ino_t ino) {
  const std::string fds = pid + "/fd";
  TDir dir = Open_Dir(fds);
  if (!dir) return errno == ENOENT ? THolders::None : THolders::Unknown;
  while (const dirent* e = ::readdir(dir.get())) {
    struct stat st;
    if (!Is_Number(e->d_name) || ::stat((fds + "/" + e->d_name).c_str(), &st) != 0) continue;
    if (st.st_dev == dev && st.st_ino == ino) return THolders::Others;
  }
  return THolders::None;
}

}  // namespace

const THolderLooks& Holder_Looks() { return Looks(); }

THolderLooks Set_Holder_Looks(THolderLooks L) {
  THolderLooks former = Looks();
  Looks() = std::move(L);
  return former;
}

THolders Lease_Holders(const std::string& Path) {
  if (!Looks().Leases) return THolders::Unknown;
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return THolders::Unknown;
  // Should another process open the file in the moment the lease is held, the kernel tells the
  // holder by a signal: one whose default is to be ignored, never the default SIGIO, which ends
  // the process.
  THolders answer = THolders::Unknown;
  if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
      answer = THolders::None;
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN || errno == EBUSY) {
      answer = THolders::Others;
    }
  }
  ::close(fd);
  return answer;
}

THolders Proc_Holders(const std::string& Path, const std::string& ProcRoot, std::string* Who) {
  struct stat file;
  if (::stat(Path.c_str(), &file) != 0) return THolders::Unknown;
  TDir dir = Open_Dir(ProcRoot);
  if (!dir) return THolders::Unknown;
  const std::string self = std::to_string(::getpid());
  THolders answer = THolders::None;
  while (const dirent* e = ::readdir(dir.get())) {
    if (!Is_Number(e->d_name) || e->d_name == self) continue;
    const THolders h = Process_Has(ProcRoot + "/" + e->d_name, file.st_dev, file.st_ino);
    if (h == THolders::Others && Who) *Who = Process_Words(ProcRoot, e->d_name);
    if (h == THolders::Others) return h;
    if (h == THolders::Unknown) answer = h;
  }
  return answer;
}

THolders Other_Holders(const std::string& Path, std::string* Who) {
  const THolders lease = Lease_Holders(Path);
  if (lease == THolders::None) return lease;
  const std::string& root = Looks().ProcRoot;
  if (Proc_Holders(Path, root, Who) == THolders::Others) return THolders::Others;
  // The table may not list the holder (hidepid, another PID namespace): it never overrules the
  // kernel. A refused lease stands unless this process's own handle may be what refused it.
  struct stat file;
  if (lease == THolders::Others && ::stat(Path.c_str(), &file) == 0 &&
      Process_Has(root + "/self", file.st_dev, file.st_ino) == THolders::None)
    return THolders::Others;
  return THolders::Unknown;
}

}  // namespace rq
