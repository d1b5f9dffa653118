#pragma once
// Where the data of a device node or a file lies, so that a write can be told whether it
// reaches something being read, whatever names either goes by. A file lies on the device of its
// file system; sysfs (under Sysfs_Root(), injectable) tells what a block device lies on: a
// partition on its whole disk, a mapped or RAID device on the devices it is built from (its
// "slaves"), a loop device on the file behind it (loop/backing_file), and so on down.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rq {

struct TFileIdentity {
  uint64_t Dev = 0;     // st_dev of a file; st_rdev of a device node
  uint64_t Ino = 0;     // st_ino of a file; 0 for a device node
  bool Device = false;  // a block or character device node
  bool operator==(const TFileIdentity&) const = default;
  auto operator<=>(const TFileIdentity&) const = default;
};

// The identity of the file at Path, symbolic links followed; nothing when it does not exist or
// cannot be examined.
std::optional<TFileIdentity> File_Identity(const std::string& Path);
// File_Identity, or for a path "/dev/<name>" that cannot be examined the device sysfs knows by
// that name (its "dev" file under class/block/<name> or block/<name>).
std::optional<TFileIdentity> Storage_Identity(const std::string& Path);

// One place the data of a thing lies in.
struct TStoragePlace {
  TFileIdentity Id;
  bool Whole = false;    // the thing covers all of it: the thing itself, a loop device's file
  bool Written = false;  // a write to the thing changes it: reached without passing from a file to
                         // its file system's device (a file system keeps its files apart)
};

// The device the file system that holds Path lies on: that of Path, or of its nearest existing
// folder while Path does not exist yet. A file system whose number is no block device sysfs
// knows (btrfs gives each a number of its own) lies on the device its line in the mount table
// names as its source. Nothing when not even a folder of Path can be examined.
std::optional<TFileIdentity> File_System_Device(const std::string& Path);
// The mount table File_System_Device reads (lines as in /proc/self/mountinfo); "" restores
// "/proc/self/mountinfo".
void Set_Mount_Table(const std::string& Path);

// True when Path names a device rather than a file: a block or character device node (links
// followed), or a name in the kernel's device file system (devtmpfs, the file system of /dev),
// judged by the file system of Path or of its nearest existing folder as the mount table names
// it. A memory file system mounted inside /dev (/dev/shm) holds files. False when not even a
// folder of Path can be examined.
bool Names_Device(const std::string& Path);

// The places of things, worked out once per device for as long as it lives.
class TStorageMap {
 public:
  // The places of the thing at Path, itself first; empty when Path is nothing Storage_Identity
  // knows.
  std::vector<TStoragePlace> Places(const std::string& Path);
  // The places of every path, merged.
  std::vector<TStoragePlace> Places(const std::vector<std::string>& Paths);
  // The places of the thing of identity Id, itself first.
  std::vector<TStoragePlace> Places(const TFileIdentity& Id);
  // The places a file written at Path changes besides itself: the device of its file system
  // (File_System_Device) and what that lies on, written but none whole (a file system writes its
  // own device, here and there). Empty when there is no such device.
  std::vector<TStoragePlace> File_System_Places(const std::string& Path);

 private:
  // What device Dev lies on, relative to Dev (Dev itself first, whole and written).
  const std::vector<TStoragePlace>& Device_Places(uint64_t Dev, int Depth);
  std::map<uint64_t, std::vector<TStoragePlace>> devices_;
};

// Where a loop device reads the file behind it: from byte Offset of File on (the device's own
// length says how far: the kernel limits it to the loop's size limit and to whole sectors).
struct TLoopBacking {
  std::string File;             // the file, as sysfs names it
  std::optional<int64_t> Offset;  // nothing when sysfs gives no whole number
};
// What the loop device of identity Id reads (its loop/backing_file and loop/offset in sysfs);
// nothing for anything else.
std::optional<TLoopBacking> Loop_Backing(const TFileIdentity& Id);

// True when a write through the thing of places Written may change what is read through the
// thing of places Read: they share a place the write changes and that one of them covers whole
// (one device under two names, a disk and a file on it, a loop device and its file, a disk and
// its partition; never two files on one file system, nor two partitions of one disk).
bool Write_Reaches(const std::vector<TStoragePlace>& Written, const std::vector<TStoragePlace>& Read);

}  // namespace rq
