#include "platform/blockdev.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/devcatalog.h"
#include "platform/winerror.h"

namespace rq {

namespace {

uint32_t Errno_Code() { return static_cast<uint32_t>(Last_Win_Error()); }

// A device node or plain file by its descriptor. Block devices are read with O_DIRECT and
// written only through an exclusive handle.
class TFdDevice : public TBlockDevice {
 public:
  TFdDevice(std::string path, int fd, bool block, bool direct)
      : path_(std::move(path)), fd_(fd), block_(block), direct_(direct) {}
  ~TFdDevice() override { ::close(fd_); }

  int64_t Read_At(void* buf, int64_t count, int64_t offset, uint32_t& err) override {
    return Transfer(count, err, [&](int64_t done) {
      return ::pread(fd_, static_cast<char*>(buf) + done, count - done, offset + done);
    });
  }
  int64_t Write_At(const void* buf, int64_t count, int64_t offset, uint32_t& err) override {
    if (!writable_) {
      err = ERROR_ACCESS_DENIED;
      return -1;
    }
    return Transfer(count, err, [&](int64_t done) {
      return ::pwrite(fd_, static_cast<const char*>(buf) + done, count - done, offset + done);
    });
  }
  bool Make_Writable(uint32_t& err) override {
    if (writable_) return true;
    int flags = O_RDWR | O_CLOEXEC | (block_ ? O_EXCL : 0) | (direct_ ? O_DIRECT : 0);
    const int fd = ::open(path_.c_str(), flags);
    if (fd < 0) {
      err = Errno_Code();
      return false;
    }
    ::close(fd_);
    fd_ = fd;
    writable_ = true;
    return true;
  }
  bool Writable() const override { return writable_; }
  int Native_Fd() const override { return block_ ? fd_ : -1; }
  int64_t Length(uint32_t& err) override {
    uint64_t bytes = 0;
    struct stat st {};
    if (block_ ? ::ioctl(fd_, BLKGETSIZE64, &bytes) == 0 : ::fstat(fd_, &st) == 0)
      return block_ ? static_cast<int64_t>(bytes) : static_cast<int64_t>(st.st_size);
    err = Errno_Code();
    return -1;
  }
  bool Geometry(TDeviceGeometry& geo, uint32_t& err) override {
    int bps = 512;
    if (block_ && ::ioctl(fd_, BLKSSZGET, &bps) != 0) {
      err = Errno_Code();
      return false;
    }
    const int64_t bytes = Length(err);
    if (bytes < 0 || bps <= 0) return false;
    geo = {bytes / bps / (255 * 63), 255, 63, bps};
    return true;
  }

 private:
  // Repeats move (given the bytes done so far) until count bytes moved, the end is reached or
  // it fails; an interrupted call is repeated.
  template <class Move>
  int64_t Transfer(int64_t count, uint32_t& err, Move move) {
    int64_t done = 0;
    while (done < count) {
      const ssize_t n = move(done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = Errno_Code();
        return done > 0 ? done : -1;
      }
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  const std::string path_;
  int fd_;              // open; read-only until writable_
  const bool block_;    // a block device (O_EXCL for writing, BLK* queries)
  const bool direct_;   // opened with O_DIRECT
  bool writable_ = false;
};

TDeviceOpener& Opener() {
  static TDeviceOpener opener;
  return opener;
}

struct THandleEntry {
  std::unique_ptr<TBlockDevice> Device;
  int64_t Position = 0;  // >= 0
};

std::map<TDevHandle, THandleEntry>& Handles() {
  static std::map<TDevHandle, THandleEntry> handles;
  return handles;
}

THandleEntry* Entry(TDevHandle h, uint32_t& err) {
  auto it = Handles().find(h);
  if (it != Handles().end()) return &it->second;
  err = ERROR_INVALID_HANDLE;
  return nullptr;
}

}  // namespace

std::unique_ptr<TBlockDevice> Open_Real_Device(const std::string& winName, uint32_t& err) {
  const auto entry = Resolve_Device(winName);
  if (!entry) {
    err = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  struct stat st {};
  if (::stat(entry->Path.c_str(), &st) != 0) {
    err = Errno_Code();
    return nullptr;
  }
  const bool block = S_ISBLK(st.st_mode);
  if (!block && !S_ISREG(st.st_mode)) {
    err = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  bool direct = block;
  int fd = ::open(entry->Path.c_str(), O_RDONLY | O_CLOEXEC | (direct ? O_DIRECT : 0));
  if (fd < 0 && errno == EINVAL && direct) {  // a node that refuses direct I/O
    direct = false;
    fd = ::open(entry->Path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    err = Errno_Code();
    return nullptr;
  }
  return std::make_unique<TFdDevice>(entry->Path, fd, block, direct);
}

TDeviceOpener Set_Device_Opener(TDeviceOpener opener) {
  TDeviceOpener previous = std::move(Opener());
  Opener() = std::move(opener);
  return previous;
}

TDevHandle Device_Open(const std::string& winName, uint32_t& err) {
  static TDevHandle next = 3;
  auto dev = Opener() ? Opener()(winName, err) : Open_Real_Device(winName, err);
  if (!dev) return kInvalidDevHandle;
  const TDevHandle h = next++;
  Handles()[h] = THandleEntry{std::move(dev), 0};
  err = ERROR_SUCCESS;
  return h;
}

bool Device_Close(TDevHandle h, uint32_t& err) {
  if (!Handles().erase(h)) {
    err = ERROR_INVALID_HANDLE;
    return false;
  }
  err = ERROR_SUCCESS;
  return true;
}

TBlockDevice* Device_Of(TDevHandle h) {
  auto it = Handles().find(h);
  return it == Handles().end() ? nullptr : it->second.Device.get();
}

bool Device_Seek(TDevHandle h, int64_t offset, uint32_t& err) {
  THandleEntry* e = Entry(h, err);
  if (!e) return false;
  if (offset < 0) {
    err = ERROR_INVALID_PARAMETER;
    return false;
  }
  e->Position = offset;
  return true;
}

int64_t Device_Read(TDevHandle h, void* buf, int64_t count, uint32_t& err) {
  THandleEntry* e = Entry(h, err);
  if (!e) return -1;
  const int64_t n = e->Device->Read_At(buf, count, e->Position, err);
  if (n > 0) e->Position += n;
  return n;
}

int64_t Device_Write(TDevHandle h, const void* buf, int64_t count, uint32_t& err) {
  THandleEntry* e = Entry(h, err);
  if (!e || !e->Device->Make_Writable(err)) return -1;
  const int64_t n = e->Device->Write_At(buf, count, e->Position, err);
  if (n > 0) e->Position += n;
  return n;
}

size_t Open_Device_Count() { return Handles().size(); }

}  // namespace rq
