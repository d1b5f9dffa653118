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

}  // namespace rq
