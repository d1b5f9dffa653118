#pragma once
// A fake sysfs tree in a scratch folder, installed as the sysfs root while it lives, and a
// guard that sets (or clears) RAIDQ_DEVICE_MAP for one test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/member_open.h"
#include "analysis/recovery.h"
#include "platform/devcatalog.h"
#include "support/scratch_dir.h"

namespace rq::test {

class FakeSysfs {
 public:
  FakeSysfs() { Set_Sysfs_Root(dir_.Path()); }
  ~FakeSysfs() { Set_Sysfs_Root(""); }
  // Writes text into the file rel (folders made as needed).
  void Put(const std::string& rel, const std::string& text) const {
    const std::filesystem::path p = dir_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A whole disk block/<name> of sizeSectors 512-byte sectors.
  void Disk(const std::string& name, long long sizeSectors) const {
    Put("block/" + name + "/size", std::to_string(sizeSectors) + "\n");
  }
  // A disk whose block/<name> entry is a link into a device path (as the kernel lays it out).
  void Linked_Disk(const std::string& name, const std::string& devicePath, long long sizeSectors) const {
    Put(devicePath + "/" + name + "/size", std::to_string(sizeSectors) + "\n");
    std::filesystem::create_directories(std::filesystem::path(dir_ / "block"));
    std::filesystem::create_directory_symlink(dir_ / (devicePath + "/" + name), dir_ / ("block/" + name));
  }
  // A block device block/<name> (also class/block/<name>) of number dev ("7:0"), as the kernel
  // links it from dev/block/<dev>.
  void Block_Device(const std::string& name, const std::string& dev) const { Device_At("block/" + name, name, dev); }
  // Partition part of the disk block/<disk>.
  void Partition(const std::string& disk, const std::string& part, const std::string& dev) const {
    Device_At("block/" + disk + "/" + part, part, dev);
    Put("block/" + disk + "/" + part + "/partition", "1\n");
  }
  // A loop device over file (its loop/backing_file), reading it from byte offset on when one is
  // given (its loop/offset).
  void Loop(const std::string& name, const std::string& dev, const std::string& file,
            std::optional<long long> offset = std::nullopt) const {
    Block_Device(name, dev);
    Put("block/" + name + "/loop/backing_file", file + "\n");
    if (offset) Put("block/" + name + "/loop/offset", std::to_string(*offset) + "\n");
  }
  // A mapped device built on the devices under the sysfs paths slaves ("block/sda/sda1").
  void Mapped(const std::string& name, const std::string& dev, const std::vector<std::string>& slaves) const {
    Block_Device(name, dev);
    Slaves(name, slaves);
  }
  // Lays block/<name>/slaves anew: a link to each sysfs path of slaves ("block/sdb",
  // "block/sda/sda1"), named as the device it leads to, as the kernel lays out what a mapped
  // device lies on.
  void Slaves(const std::string& name, const std::vector<std::string>& slaves) const {
    std::filesystem::remove_all(dir_ / ("block/" + name + "/slaves"));
    for (const std::string& s : slaves) {
      std::filesystem::create_directories(dir_ / ("block/" + name + "/slaves"));
      std::filesystem::create_directory_symlink(dir_ / s,
                                                dir_ / ("block/" + name + "/slaves/" + std::filesystem::path(s).filename().string()));
    }
  }
  // A device-mapper device block/<name> of sizeSectors sectors, named dmName (dm/name) with
  // dmUuid (dm/uuid), lying on the devices under the sysfs paths slaves.
  void Dm_Disk(const std::string& name, long long sizeSectors, const std::string& dmName, const std::string& dmUuid,
               const std::vector<std::string>& slaves) const {
    Disk(name, sizeSectors);
    Put("block/" + name + "/dm/name", dmName + "\n");
    Put("block/" + name + "/dm/uuid", dmUuid + "\n");
    Slaves(name, slaves);
  }
  const std::string& Root() const { return dir_.Path(); }

 private:
  void Device_At(const std::string& rel, const std::string& name, const std::string& dev) const {
    namespace fs = std::filesystem;
    Put(rel + "/dev", dev + "\n");
    fs::create_directories(fs::path(dir_ / "dev/block"));
    fs::create_directories(fs::path(dir_ / "class/block"));
    fs::create_directory_symlink(dir_ / rel, dir_ / ("dev/block/" + dev));
    fs::create_directory_symlink(dir_ / rel, dir_ / ("class/block/" + name));
  }
  ScratchDir dir_;
};

class DeviceMapGuard {
 public:
  // Sets RAIDQ_DEVICE_MAP to value, or removes it for nothing.
  // A new map is another machine: the disks member rows were picked as on the last one are not
  // this one's, so none is remembered, neither in the settings nor with the rows in hand.
  explicit DeviceMapGuard(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("RAIDQ_DEVICE_MAP")) old_ = old;
    value ? ::setenv("RAIDQ_DEVICE_MAP", value->c_str(), 1) : ::unsetenv("RAIDQ_DEVICE_MAP");
    for (int row = 1; row <= 16; ++row) Remember_Member_Disk(row, "", "");
    for (TMemberRow& r : Recovery_State.Rows) r.Disk.clear();
  }
  ~DeviceMapGuard() { old_ ? ::setenv("RAIDQ_DEVICE_MAP", old_->c_str(), 1) : ::unsetenv("RAIDQ_DEVICE_MAP"); }
  DeviceMapGuard(const DeviceMapGuard&) = delete;
  DeviceMapGuard& operator=(const DeviceMapGuard&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace rq::test
