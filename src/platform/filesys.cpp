#include "platform/filesys.h"
#include "platform/renames.h"
#include "platform/winerror.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace rq {

bool TPositionalReader::Read_Pieces_At(const TPiece* Pieces, int Count, int64_t offset) {
  for (int k = 0; k < Count; offset += Pieces[k].Count, ++k)
    if (!Read_At(Pieces[k].Buffer, Pieces[k].Count, offset)) return false;
  return true;
}

namespace {

// True while a TPrivateCreationScope lives on this thread: Create makes files mode 0600.
bool& Private_Creation() {
  thread_local bool on = false;
  return on;
}

int Open_Flags(uint16_t mode) {
  switch (mode & 3) {
    case fmOpenWrite: return O_WRONLY;
    case fmOpenReadWrite: return O_RDWR;
    default: return O_RDONLY;
  }
}

// The iovec's pieces not yet filled after Done bytes landed: the first one cut to what is left.
iovec* Skip_Filled(iovec* v, int& Count, size_t Done) {
  while (Count > 0 && Done >= v->iov_len) {
    Done -= v->iov_len;
    ++v;
    --Count;
  }
  if (Count > 0) {
    v->iov_base = static_cast<char*>(v->iov_base) + Done;
    v->iov_len -= Done;
  }
  return v;
}

// pread over a duplicate of the handle: its own descriptor, so the owner may close its handle
// meanwhile; pread moves no shared position.
class TDupReader final : public TPositionalReader {
 public:
  explicit TDupReader(int fd) : fd_(fd) {}
  ~TDupReader() override { ::close(fd_); }
  bool Read_At(void* buffer, int64_t count, int64_t offset) override {
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
      const ssize_t n = ::pread(fd_, out, static_cast<size_t>(count), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      out += n;
      offset += n;
      count -= n;
    }
    return true;
  }
  bool Read_Pieces_At(const TPiece* Pieces, int Count, int64_t offset) override {
    iovec v[kPiecesPerCall];
    while (Count > 0) {  // at most kPiecesPerCall pieces per transfer
      const int n = std::min(Count, kPiecesPerCall);
      int rest = 0;  // empty pieces ask for nothing: a transfer of none would read as the end
      for (int k = 0; k < n; ++k)
        if (Pieces[k].Count > 0) v[rest++] = {Pieces[k].Buffer, static_cast<size_t>(Pieces[k].Count)};
      iovec* left = v;
      while (rest > 0) {
        const ssize_t got = ::preadv(fd_, left, rest, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        offset += got;
        left = Skip_Filled(left, rest, static_cast<size_t>(got));
      }
      Pieces += n;
      Count -= n;
    }
    return true;
  }

 private:
  static constexpr int kPiecesPerCall = 64;  // within every system's IOV_MAX
  const int fd_;
};

class RealFs final : public FileSystem {
 public:
  int Open(const std::string& path, uint16_t mode) override {
    return Handle_Or_Fail(::open(path.c_str(), Open_Flags(mode) | O_CLOEXEC));
  }
  int Create(const std::string& path) override {
    const mode_t mode = Private_Creation() ? 0600 : 0666;
    return Handle_Or_Fail(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  }
  bool Close(int h) override { return Ok(::close(h) == 0); }
  bool Handle_Identity(int h, uint64_t& Dev, uint64_t& Ino) override {
    struct stat st;
    if (!Ok(::fstat(h, &st) == 0)) return false;
    Dev = st.st_dev;
    Ino = st.st_ino;
    return true;
  }
  int64_t Seek(int h, int64_t distance, int origin) override {
    int whence = origin == fsFromBeginning ? SEEK_SET : origin == fsFromCurrent ? SEEK_CUR
               : origin == fsFromEnd ? SEEK_END : -1;
    if (whence < 0) return Fail(EINVAL);
    off_t r = ::lseek(h, static_cast<off_t>(distance), whence);
    return r < 0 ? Fail(errno) : static_cast<int64_t>(r);
  }
  int64_t Read(int h, void* buffer, int64_t count) override {
    return Transfer(count, [&](int64_t done, int64_t n) {
      return ::read(h, static_cast<char*>(buffer) + done, static_cast<size_t>(n)); });
  }
  int64_t Write(int h, const void* buffer, int64_t count) override {
    return Transfer(count, [&](int64_t done, int64_t n) {
      return ::write(h, static_cast<const char*>(buffer) + done, static_cast<size_t>(n)); });
  }
  int64_t Read_At(int h, void* buffer, int64_t count, int64_t offset) override {
    return Transfer(count, [&](int64_t done, int64_t n) {
      return ::pread(h, static_cast<char*>(buffer) + done, static_cast<size_t>(n), offset + done); });
  }
  int64_t Write_At(int h, const void* buffer, int64_t count, int64_t offset) override {
    return Transfer(count, [&](int64_t done, int64_t n) {
      return ::pwrite(h, static_cast<const char*>(buffer) + done, static_cast<size_t>(n), offset + done); });
  }
  std::unique_ptr<TPositionalReader> Positional_Reader(int h) override { return Descriptor_Reader(h); }
  int64_t Size(int h) override {
    struct stat st;
    return ::fstat(h, &st) != 0 ? Fail(errno) : static_cast<int64_t>(st.st_size);
  }
  bool Truncate(int h, int64_t size) override { return Ok(::ftruncate(h, static_cast<off_t>(size)) == 0); }
  bool Claim(int h, int64_t offset, int64_t length) override {
    return ::fallocate(h, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length)) == 0;
  }
  bool Sync(int h) override { return Ok(::fsync(h) == 0); }
  bool Delete(const std::string& path) override { return Ok(::unlink(path.c_str()) == 0); }
  bool Rename(const std::string& from, const std::string& to) override {
    return Ok(::rename(from.c_str(), to.c_str()) == 0);
  }
  bool Rename_No_Replace(const std::string& from, const std::string& to) override {
    return Ok(Rename_Without_Replacing(System_Rename_Calls(), from, to));
  }
  bool File_Exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  bool Dir_Exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  bool Force_Directories(const std::string& path) override {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return Ok(false, ec.value());
    return Dir_Exists(path) || Ok(false, ENOTDIR);
  }
  int64_t Free_Space(const std::string& folder) override {
    struct statvfs vfs;
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &vfs) != 0) return Fail(errno);
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
  }
  uint32_t Last_Error() const override { return static_cast<uint32_t>(Win_Error_From_Errno(errno_)); }
  std::string Last_Error_Text() const override { return std::strerror(errno_); }

 private:
  int Handle_Or_Fail(int fd) { return fd < 0 ? static_cast<int>(Fail(errno)) : fd; }
  int64_t Fail(int e) {
    errno_ = e;
    return -1;
  }
  bool Ok(bool ok, int e = 0) {
    if (!ok) errno_ = e ? e : errno;
    return ok;
  }
  // Repeats step until count bytes moved, the end of the file, or a failure; answers the count
  // moved, or -1 when the first step failed.
  template <typename Step>
  int64_t Transfer(int64_t count, Step step) {
    int64_t done = 0;
    while (done < count) {
      ssize_t n = step(done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return done > 0 ? done : Fail(errno);
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  int errno_ = 0;  // errno of the last failure
};

FileSystem* g_fs = nullptr;

}  // namespace

std::unique_ptr<TPositionalReader> Descriptor_Reader(int fd) {
  const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return nullptr;
  return std::make_unique<TDupReader>(dup);
}

FileSystem& Real_Fs() {
  static RealFs real;
  return real;
}

FileSystem& Fs() { return g_fs ? *g_fs : Real_Fs(); }

FileSystem* Set_Fs(FileSystem* fs) {
  FileSystem* old = g_fs;
  g_fs = fs;
  return old;
}

int Create_Private_File(const std::string& Path) {
  struct stat st;
  if (::lstat(Path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      errno = ELOOP;
      return -1;
    }
    if (!S_ISREG(st.st_mode)) {
      errno = EEXIST;
      return -1;
    }
    if (::unlink(Path.c_str()) != 0 && errno != ENOENT) return -1;
  }
  // O_EXCL with O_NOFOLLOW: whatever took the name since the look above is refused, not opened.
  const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd;
}

TPrivateCreationScope::TPrivateCreationScope() : previous_(Private_Creation()) { Private_Creation() = true; }
TPrivateCreationScope::~TPrivateCreationScope() { Private_Creation() = previous_; }

const TRenameCalls& System_Rename_Calls() {
  static const TRenameCalls calls{
      [](const char* from, const char* to) { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); },
      [](const char* from, const char* to) { return ::link(from, to); },
      [](const char* path) {
        struct stat st;
        return ::lstat(path, &st);
      },
      [](const char* from, const char* to) { return ::rename(from, to); },
      [](const char* path) { return ::unlink(path); }};
  return calls;
}

namespace {
// True for the answers of a file system that lacks a call rather than refusing this rename.
bool Lacks_Call(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EPERM; }
}  // namespace

bool Rename_Without_Replacing(const TRenameCalls& Calls, const std::string& from, const std::string& to) {
  if (Calls.Rename_No_Replace(from.c_str(), to.c_str()) == 0) return true;
  if (!Lacks_Call(errno)) return false;
  // Without the flag: a second link fails on any name in the way, then the first name goes.
  if (Calls.Link(from.c_str(), to.c_str()) == 0) {
    Calls.Unlink(from.c_str());
    return true;
  }
  // A read-only answer from link() where the file system took the files being renamed is one
  // without hard links (the default of common user-space file systems); a truly read-only one
  // refuses the plain rename too.
  if (!Lacks_Call(errno) && errno != EROFS) return false;
  // Neither (some shared-folder and user-space file systems): the name is looked at right before
  // a plain rename. Only what appears there in between would be replaced; the names this program
  // gives were free or agreed to before its output was written, and it takes none of them twice.
  if (Calls.Look(to.c_str()) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return Calls.Rename(from.c_str(), to.c_str()) == 0;
}

bool Sync_Folder(const std::string& folder) { return Fs().Sync_Dir(folder); }

bool FileSystem::Sync_Dir(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::string Path_Folder_Part(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Path_Name_Part(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace rq
