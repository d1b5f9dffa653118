#include "platform/blockdev.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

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
  std::unique_ptr<TPositionalReader> Positional_Reader() override { return Descriptor_Reader(fd_); }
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

// See Device_Positional_Reader. Pieces may be read at once by several threads: each staged read
// takes a buffer of its own from the free list (or a new one) and gives it back after.
class TAlignedReader final : public TPositionalReader {
 public:
  TAlignedReader(std::unique_ptr<TPositionalReader> inner, int64_t align) : inner_(std::move(inner)), align_(align) {}

  bool Read_At(void* buffer, int64_t count, int64_t offset) override {
    const TPiece piece{buffer, count};
    return Read_Pieces_At(&piece, 1, offset);
  }
  bool Read_Pieces_At(const TPiece* Pieces, int Count, int64_t offset) override {
    if (Aligned(Pieces, Count, offset)) {
      errno = 0;
      if (inner_->Read_Pieces_At(Pieces, Count, offset)) return true;
      if (errno != EINVAL) return false;  // the device's own failure, not the alignment's
    }
    return Staged(Pieces, Count, offset);
  }

 private:
  static constexpr int64_t kStageBytes = 1 << 20;  // a multiple of every device sector size
  static constexpr size_t kPage = 4096;
  struct TFree {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  using TStage = std::unique_ptr<uint8_t, TFree>;

  bool Aligned(const TPiece* Pieces, int Count, int64_t offset) const {
    if (offset % align_ != 0) return false;
    for (int k = 0; k < Count; ++k)
      if (Pieces[k].Count % align_ != 0 || reinterpret_cast<uintptr_t>(Pieces[k].Buffer) % align_ != 0) return false;
    return true;
  }
  // Reads the whole device sectors around the pieces' bytes, a stage at a time, and copies the
  // pieces' bytes out of them.
  bool Staged(const TPiece* Pieces, int Count, int64_t offset) {
    int64_t total = 0;
    for (int k = 0; k < Count; ++k) total += Pieces[k].Count;
    TStage stage = Take();
    if (!stage) return false;
    bool ok = true;
    int k = 0;
    int64_t into = 0;  // bytes of piece k filled
    for (int64_t pos = offset, end = offset + total; ok && pos < end;) {
      const int64_t start = pos / align_ * align_;
      const int64_t stop = std::min(end, start + kStageBytes);
      ok = inner_->Read_At(stage.get(), (stop - start + align_ - 1) / align_ * align_, start);
      for (const uint8_t* from = stage.get() + (pos - start); ok && pos < stop;) {
        while (into == Pieces[k].Count) ++k, into = 0;
        const int64_t n = std::min(Pieces[k].Count - into, stop - pos);
        std::memcpy(static_cast<uint8_t*>(Pieces[k].Buffer) + into, from, static_cast<size_t>(n));
        into += n;
        from += n;
        pos += n;
      }
    }
    Give(std::move(stage));
    return ok;
  }
  TStage Take() {
    {
      std::lock_guard lk(mu_);
      if (!free_.empty()) {
        TStage s = std::move(free_.back());
        free_.pop_back();
        return s;
      }
    }
    return TStage(static_cast<uint8_t*>(std::aligned_alloc(std::max<size_t>(kPage, static_cast<size_t>(align_)), kStageBytes)));
  }
  void Give(TStage s) {
    std::lock_guard lk(mu_);
    free_.push_back(std::move(s));
  }

  const std::unique_ptr<TPositionalReader> inner_;
  const int64_t align_;  // the device's sector size: a power of two from 512
  std::mutex mu_;        // guards free_
  std::vector<TStage> free_;
};

TDeviceOpener& Opener() {
  static TDeviceOpener opener;
  return opener;
}

struct THandleEntry {
  std::unique_ptr<TBlockDevice> Device;
  int64_t Position = 0;  // >= 0
};

// The table outlives every other object of the program: a drive list kept in a static object
// closes its handles when that object is destroyed at exit, which may come after a table that was
// itself a static object had gone.
std::map<TDevHandle, THandleEntry>& Handles() {
  static auto* handles = new std::map<TDevHandle, THandleEntry>;
  return *handles;
}

THandleEntry* Entry(TDevHandle h, uint32_t& err) {
  auto it = Handles().find(h);
  if (it != Handles().end()) return &it->second;
  err = ERROR_INVALID_HANDLE;
  return nullptr;
}

}  // namespace

void* Page_Aligned_Alloc(size_t bytes) {
  constexpr size_t kPage = 4096, kHuge = size_t{2} << 20;
  if (bytes < (size_t{1} << 20)) return std::aligned_alloc(kPage, bytes ? (bytes + kPage - 1) / kPage * kPage : kPage);
  if (bytes > SIZE_MAX - kHuge) return nullptr;
  const size_t whole = (bytes + kHuge - 1) / kHuge * kHuge;
  void* p = std::aligned_alloc(kHuge, whole);
  if (p) ::madvise(p, whole, MADV_HUGEPAGE);  // a hint: without huge pages the memory is as good
  return p;
}

namespace {

// Open_Real_Device, with the errno of a failed system call in sysErr (0 where the failure is
// none: a name the catalog does not know, a node that is no disk).
std::unique_ptr<TBlockDevice> Open_Real(const std::string& winName, uint32_t& err, int& sysErr) {
  sysErr = 0;
  const auto entry = Resolve_Device(winName);
  if (!entry) {
    err = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  struct stat st {};
  if (::stat(entry->Path.c_str(), &st) != 0) {
    sysErr = errno;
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
    sysErr = errno;
    err = Errno_Code();
    return nullptr;
  }
  return std::make_unique<TFdDevice>(entry->Path, fd, block, direct);
}

}  // namespace

std::unique_ptr<TBlockDevice> Open_Real_Device(const std::string& winName, uint32_t& err) {
  int sysErr = 0;
  return Open_Real(winName, err, sysErr);
}

std::string Device_Open_Refusal(const std::string& winName, uint32_t& err) {
  err = ERROR_SUCCESS;
  int sysErr = 0;
  const auto dev = Opener() ? Opener()(winName, err) : Open_Real(winName, err, sysErr);
  if (dev) {
    err = ERROR_SUCCESS;
    return "";
  }
  if (err == ERROR_SUCCESS) err = ERROR_GEN_FAILURE;
  if (sysErr != 0) return std::strerror(sysErr);
  if (err == ERROR_ACCESS_DENIED && !Opener()) return "It is neither a disk nor a file.";
  return Win_Error_Text(static_cast<int32_t>(err));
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

std::unique_ptr<TPositionalReader> Device_Positional_Reader(TDevHandle h, int64_t SectorSize) {
  TBlockDevice* dev = Device_Of(h);
  auto inner = dev ? dev->Positional_Reader() : nullptr;
  if (!inner) return nullptr;
  // Device sectors are powers of two from 512 to 4096; any other size is read a page at a time.
  const bool power = SectorSize >= 512 && SectorSize <= 4096 && (SectorSize & (SectorSize - 1)) == 0;
  const int64_t align = power ? SectorSize : 4096;
  return std::make_unique<TAlignedReader>(std::move(inner), align);
}

}  // namespace rq
