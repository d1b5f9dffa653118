#pragma once
// The device catalog: which Linux device node or file a Windows device name stands for.
// "\\.\PHYSICALDRIVEn" is the n-th whole disk of /sys/block in natural name order (ram, zram,
// sr, fd and empty devices are no disks), then the attached loop devices (a loop device over an
// image file is Linux's disk made from an image) in the same order: the real disks keep their
// numbers whatever loop devices come and go. "\\.\X:" volumes resolve through the same
// catalog and there are none by default. The environment variable RAIDQ_DEVICE_MAP, e.g.
// "PHYSICALDRIVE0=/tmp/a.img;C:=/tmp/c.img", replaces the catalog while it is set (tests use it
// to make plain files into disks). The sysfs root is injectable so that tests can build a tree.
#include <optional>
#include <string>
#include <vector>

namespace rq {

struct TDeviceEntry {
  std::string Path;     // the device node or plain file to open
  std::string SysName;  // its name under <sysfs>/block ("sda"); empty when it has none there
};

// The sysfs root in use ("/sys" unless a test set another).
std::string Sysfs_Root();
// Sets the sysfs root; "" restores "/sys".
void Set_Sysfs_Root(const std::string& root);

// Natural order of device names: digit runs compare by value, other characters as bytes
// ("sdb" < "sdc", "nvme2n1" < "nvme10n1").
bool Natural_Less(const std::string& a, const std::string& b);
// The whole disks under <root>/block in natural order, without ram, zram, sr and fd devices
// and without devices whose size is 0 or unreadable, followed by the loop devices with a file
// behind them (loop/backing_file), in natural order too. Empty when the folder is missing.
std::vector<std::string> Whole_Disk_Names(const std::string& sysfsRoot);

// The device name without a leading "\\.\" and in upper case ("PHYSICALDRIVE0", "C:").
std::string Device_Key(const std::string& winName);
// The entries of a RAIDQ_DEVICE_MAP text by key (Device_Key form); malformed parts (no "=",
// empty key or path) are skipped.
std::vector<std::pair<std::string, std::string>> Parse_Device_Map(const std::string& text);

// The number n of the "\\.\PHYSICALDRIVEn" that is the block device Path names (directly or
// through links): the catalog's disk of the same device number (its "dev" in sysfs), or under
// RAIDQ_DEVICE_MAP the entry that is a node of the same device. Nothing for a path that is no
// block device, or a block device that is no disk of the catalog (a partition, say).
std::optional<long> Disk_Index_Of_Path(const std::string& Path);

// What winName ("\\.\PHYSICALDRIVE1", "\\.\PhysicalDrive1", "\\.\C:") stands for now; nothing
// when the catalog has no such device.
std::optional<TDeviceEntry> Resolve_Device(const std::string& winName);

// The names of the catalog's disks by number, "" where a number names none now. A disk keeps
// its number while it stays attached: the first call numbers the disks as Whole_Disk_Names
// orders them, and a disk that comes later (a loop device attached at a lower name, a USB
// disk) takes the lowest number free, never one of a disk still there. A number freed by a
// disk that went (or by a loop device given another file) is free for the next newcomer, which
// is why a disk remembered by number is checked by its identity. Setting the sysfs root starts
// the numbering afresh.
std::vector<std::string> Catalog_Disk_Names();
// Numbers the disks afresh at the next look (tests; Set_Sysfs_Root does it too).
void Restart_Catalog_Numbers();

// What identifies the device an entry names, as one text that is equal for the same disk
// whatever number or node reaches it: "loop|<backing file>|<offset>|<bytes>" for a loop
// device, "disk|<model>|<serial or WWN>|<bytes>" for another disk known to sysfs, and
// "file|<full path>|<bytes>" for a plain file standing in for a disk. A disk without model and
// serial is known by what the system keeps for it where it keeps something:
// "dm|<name>|<uuid>|<beneath>|<bytes>" for a device-mapper device, where <beneath> holds the
// identities of the devices it lies on (its slaves, read down to 8 levels and 64 devices; a
// partition as "part|<its disk's identity>|<number>|<first sector>|<bytes>"), so that an
// overlay made again under its old name over another disk is another disk;
// "md|<array uuid>|<bytes>" for an md array, "nbd|<backend>|<bytes>" for a network block device
// whose client named its backend; elsewhere it is "disk|||<bytes>", which tells only its size.
// In the model, serial and every kept value "%" and "|" are written "%25" and "%7C", so that no
// value can pass for two fields. "" when it cannot be read (a device-mapper device whose
// devices beneath cannot all be told included).
std::string Device_Identity(const TDeviceEntry& Entry);
// True when Stored, the identity a disk was remembered by (a member row's, a virtual image's),
// is that of the disk whose identity is Now: the same text; or Stored is "disk|||<bytes>", which
// tells only a size (every disk without model and serial was once remembered so), and Now is of
// a disk without model and serial of its own ("disk|||<bytes>", or a "dm", "md" or "nbd"
// identity) of that size. A device-mapper device remembered without the devices beneath it
// ("dm|<name>|<uuid>|<bytes>") matches no disk: an overlay made again under that name over
// another disk has that name too, so the record cannot tell which disk was chosen; the disk is
// picked again. "" matches only "". Every place that decides by a remembered identity which
// disk to read or write asks this; several disks attached may match one identity.
bool Identity_Matches(const std::string& Stored, const std::string& Now);
// The identity of the disk "\\.\PHYSICALDRIVEn" now; "" when the catalog has none.
std::string Disk_Identity(long n);
// The numbers n, in order, of the catalog's disks whose identity Identity matches now
// (Identity_Matches); empty for "".
std::vector<long> Disk_Indexes_Of_Identity(const std::string& Identity);
// The number n of the catalog's one disk of that identity now; nothing for "", when none is, or
// when more than one is (the identity then names no one disk).
std::optional<long> Disk_Index_Of_Identity(const std::string& Identity);
// An identity in words: "loop device over '/x/m2.img' (offset 0, 12582912 bytes)",
// "disk 'MODEL' serial 'S' (... bytes)", "disk without model or serial (... bytes)",
// "device-mapper device 'name' (uuid 'U', ... bytes) over the disk 'M' serial 'S' (... bytes)",
// "md array uuid 'U' (... bytes)",
// "network block device over 'B' (... bytes)", "file '/x/a.img' (... bytes)".
std::string Identity_Words(const std::string& Identity);
// What the device of an entry holds, for lists: "/dev/loop1 over '/x/m2.img'" (with the offset
// when there is one), "/dev/sda 'MODEL' serial 'S'", "/dev/dm-0 device-mapper 'name'" (with
// " over the " and the identities in words of the devices beneath it, where it has some),
// "/dev/md127 md array uuid 'U'", "/dev/nbd0 over 'B'", or the path of a plain file.
std::string Device_Words(const TDeviceEntry& Entry);

}  // namespace rq
