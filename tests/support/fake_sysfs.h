#pragma once
// A fake sysfs tree in a scratch folder, installed as the sysfs root while it lives, and a
// guard that sets (or clears) RAIDQ_DEVICE_MAP for one test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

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
  const std::string& Root() const { return dir_.Path(); }

 private:
  ScratchDir dir_;
};

class DeviceMapGuard {
 public:
  // Sets RAIDQ_DEVICE_MAP to value, or removes it for nothing.
  explicit DeviceMapGuard(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("RAIDQ_DEVICE_MAP")) old_ = old;
    value ? ::setenv("RAIDQ_DEVICE_MAP", value->c_str(), 1) : ::unsetenv("RAIDQ_DEVICE_MAP");
  }
  ~DeviceMapGuard() { old_ ? ::setenv("RAIDQ_DEVICE_MAP", old_->c_str(), 1) : ::unsetenv("RAIDQ_DEVICE_MAP"); }
  DeviceMapGuard(const DeviceMapGuard&) = delete;
  DeviceMapGuard& operator=(const DeviceMapGuard&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace rq::test
