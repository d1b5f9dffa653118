#pragma once
// A real read-only loop device over a file (losetup -r, from a byte offset when one is given),
// detached again when freed: a disk made from an image, as a technician attaches one. Making one
// needs root and a kernel with loop devices; where it cannot be made, Path is empty and Why says
// why (the test skips).
#include <cstdio>
#include <cstdlib>
#include <string>

namespace rq::test {

class LoopDevice {
 public:
  // With Partitions, the kernel also makes the partitions of the file's partition table.
  explicit LoopDevice(const std::string& File, long long Offset = 0, bool Partitions = false) {
    const std::string cmd = "losetup --find --show --read-only" + std::string(Partitions ? " --partscan" : "") +
                            (Offset ? " --offset " + std::to_string(Offset) : std::string()) + " '" + File + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    char line[256] = {};
    const bool got = p && std::fgets(line, sizeof line, p);
    const int status = p ? ::pclose(p) : -1;
    std::string dev = got ? line : "";
    if (!dev.empty() && dev.back() == '\n') dev.pop_back();
    if (status == 0 && dev.rfind("/dev/loop", 0) == 0) Path = dev;
    else Why = "no loop device could be made (losetup: " + (dev.empty() ? std::string("not run") : dev) + ")";
  }
  ~LoopDevice() {
    if (!Path.empty()) (void)std::system(("losetup -d '" + Path + "' >/dev/null 2>&1").c_str());
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  std::string Path;  // "/dev/loopN"; empty when none was made
  std::string Why;
};

}  // namespace rq::test
