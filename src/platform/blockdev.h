#pragma once
// Raw devices behind handles, in the shape the program's device logic expects: a device opens
// by its Windows name through the device catalog, a handle has a file position, and failures
// leave a Windows error number (errno mapped: EINVAL 87, EIO 1117, EBUSY 32, ...).
//
// Disks open read-only. The first write takes an exclusive writable handle (O_EXCL on a block
// device), which the kernel refuses while a partition of the disk is mounted or held, so that
// nothing is ever written into a mounted file system. Block devices use O_DIRECT: a transfer
// whose buffer, offset or length is not aligned then fails with 87 (invalid parameter).
// Tests install an opener that hands out fake devices.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/filesys.h"

namespace rq {

// Memory for direct transfers: page-aligned, so that a device opened for direct I/O takes the
// buffer, or a piece of it at a multiple of its sector size, as it is. A buffer of a megabyte or
// more comes in whole huge pages where the system has them: fresh memory costs a fault per page
// on first touch (by the program or by a device pinning it for a transfer), and a copy's span
// buffers would otherwise take thousands of them.
void* Page_Aligned_Alloc(size_t bytes);
template <class T>
struct TPageAllocator {
  using value_type = T;
  TPageAllocator() = default;
  template <class U>
  TPageAllocator(const TPageAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = Page_Aligned_Alloc(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  template <class U>
  bool operator==(const TPageAllocator<U>&) const { return true; }
};
using TPageBuffer = std::vector<uint8_t, TPageAllocator<uint8_t>>;

// The geometry as a disk reports it, in its own (logical) sectors.
struct TDeviceGeometry {
  int64_t Cylinders = 0;
  int32_t TracksPerCylinder = 0, SectorsPerTrack = 0, BytesPerSector = 0;
};

// One open device (or plain file standing in for one).
class TBlockDevice {
 public:
  virtual ~TBlockDevice() = default;
  // Move up to count bytes at offset; answer the count moved, or -1 with the error in err.
  virtual int64_t Read_At(void* buf, int64_t count, int64_t offset, uint32_t& err) = 0;
  // Writes only through a writable handle (see Make_Writable); the same answers.
  virtual int64_t Write_At(const void* buf, int64_t count, int64_t offset, uint32_t& err) = 0;
  // Takes the exclusive writable handle unless held. True when held; else the error in err.
  virtual bool Make_Writable(uint32_t& err) = 0;
  virtual bool Writable() const = 0;
  // The length in bytes (BLKGETSIZE64, or the size of a plain file); -1 with err.
  virtual int64_t Length(uint32_t& err) = 0;
  // The geometry: 255 heads x 63 sectors synthesised over the length and the logical sector
  // size (BLKSSZGET; 512 for plain files). False with err when neither can be had.
  virtual bool Geometry(TDeviceGeometry& geo, uint32_t& err) = 0;
  // The descriptor of a real device node, for pass-through commands; -1 for anything else.
  virtual int Native_Fd() const { return -1; }
  // A reader of the device's bytes with a handle of its own (the same open device, never opened
  // again by name), which another thread may use; nullptr where the device has none. Its
  // transfers are bound by the device's alignment; a refused one leaves errno EINVAL.
  virtual std::unique_ptr<TPositionalReader> Positional_Reader() { return nullptr; }
};

// Answers a new open device for a Windows device name, or null with the error in err.
using TDeviceOpener = std::function<std::unique_ptr<TBlockDevice>(const std::string& winName, uint32_t& err)>;
// Installs an opener and answers the previous one; an empty one restores the real opener.
TDeviceOpener Set_Device_Opener(TDeviceOpener opener);
// The real opener: resolves the name through the catalog (2 when it has no such device) and
// opens the node or file read-only.
std::unique_ptr<TBlockDevice> Open_Real_Device(const std::string& winName, uint32_t& err);

// Why the device of a Windows name does not open, in the system's own words: "" (err 0) when it
// opens, and it is closed again at once. Else err is the Windows number of the refusal (5 for a
// refusal of permission) and the text is the system's message for the failed call's errno
// ("Operation not permitted"), "It is neither a disk nor a file." for such a node, or the
// number's Windows text where only a number is known (an installed opener). Raises nothing.
std::string Device_Open_Refusal(const std::string& winName, uint32_t& err);

// ---- handles ----
using TDevHandle = uintptr_t;
inline constexpr TDevHandle kInvalidDevHandle = ~TDevHandle{0};  // "not open"

// Opens the device by its Windows name; kInvalidDevHandle with the error in err on failure.
TDevHandle Device_Open(const std::string& winName, uint32_t& err);
// Closes the handle; false (6, invalid handle) for a handle that is not open.
bool Device_Close(TDevHandle h, uint32_t& err);
// The open device of a handle, or null.
TBlockDevice* Device_Of(TDevHandle h);
// Sets the handle's position; false (6) for a handle that is not open, 87 for a negative offset.
bool Device_Seek(TDevHandle h, int64_t offset, uint32_t& err);
// Move count bytes at the handle's position and advance it by the count moved. Answer that
// count, or -1 with the error. A write first takes the exclusive writable handle.
int64_t Device_Read(TDevHandle h, void* buf, int64_t count, uint32_t& err);
int64_t Device_Write(TDevHandle h, const void* buf, int64_t count, uint32_t& err);
// The number of handles open now (tests check that nothing leaks).
size_t Open_Device_Count();

// A reader of the device of handle h for another thread (TBlockDevice::Positional_Reader) that
// takes requests of any alignment: one whose buffers, length and offset are multiples of
// SectorSize (the device's logical sector size; 512 at least) goes to the device as it is, in
// one transfer; any other, or one the device refuses as misaligned, is read as whole device
// sectors through page-aligned buffers of the reader's own (up to 1 MiB a transfer) and copied
// out. nullptr when the handle is not open or its device has no reader.
std::unique_ptr<TPositionalReader> Device_Positional_Reader(TDevHandle h, int64_t SectorSize);

}  // namespace rq
