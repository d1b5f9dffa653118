// Feeds arbitrary bytes to the device catalog's readers: the RAIDQ_DEVICE_MAP text (also read as a
// mount table), the sysfs files a disk is known by (size, dev, removable, vendor, model, rev,
// serial, vpd_pg80), those a loop device names the file behind it by (loop/backing_file,
// loop/offset, diskseq), and those that tell a disk without model or serial from another (dm/name,
// dm/uuid, md/uuid, backend), each also read as what identifies the disk, with what a
// device-mapper device lies on (slaves/ links to a whole disk, a partition of it with its
// partition and start files, the loop device and, when asked, itself). The input is cut at
// zero bytes: the map first, then one file each, laid out under a scratch sysfs root.
#include <sys/sysmacros.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/attachkey.h"
#include "platform/devcatalog.h"
#include "platform/devinfo.h"
#include "platform/storage.h"
#include "quiet_ui.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kParts = 17;

std::vector<std::string> Parts(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && parts.size() < kParts) parts.emplace_back();
    else parts.back() += static_cast<char>(data[i]);
  }
  parts.resize(kParts);
  return parts;
}

void Put(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path root = rq::fuzz::Scratch_Folder("fuzz-sysfs");
  const std::vector<std::string> p = Parts(data, size);
  rq::fuzz::Clear_Folder(root);
  // Two disks in the order natural sorting must restore, one of them without a device folder.
  const fs::path sda = root / "block" / "sda", sd10 = root / "block" / "sdb10";
  fs::create_directories(sda / "device");
  fs::create_directories(sd10);
  Put(sda / "size", p[1]);
  Put(sd10 / "size", p[8].empty() ? "8" : p[8]);
  Put(sda / "removable", p[2]);
  Put(sda / "device" / "vendor", p[3]);
  Put(sda / "device" / "model", p[4]);
  Put(sda / "device" / "rev", p[5]);
  if (!p[6].empty()) Put(sda / "device" / "serial", p[6]);
  Put(sda / "device" / "vpd_pg80", p[7]);
  // A loop device, as the kernel links it from dev/block.
  const fs::path loop = root / "block" / "loop0";
  fs::create_directories(loop / "loop");
  fs::create_directories(root / "dev" / "block");
  Put(loop / "dev", "7:0\n");
  Put(loop / "size", p[8].empty() ? "8" : p[8]);  // listed after the disks while a file is behind it
  Put(sda / "dev", p[5]);                          // a disk's number, matched against a device path's
  fs::create_directory_symlink(loop, root / "dev" / "block" / "7:0");
  Put(loop / "loop" / "backing_file", p[9]);
  Put(loop / "diskseq", p[10]);  // the attachment's sequence number
  if (!p[10].empty()) Put(loop / "loop" / "offset", p[10]);
  // What the system keeps for a device-mapper device, an md array and an nbd device: on the disk
  // without a device folder, and on the other where it tells no model and serial.
  fs::create_directories(sd10 / "dm");
  fs::create_directories(sda / "md");
  if (!p[11].empty()) Put(sd10 / "dm" / "name", p[11]);
  Put(sd10 / "dm" / "uuid", p[12]);
  if (!p[13].empty()) Put(sda / "md" / "uuid", p[13]);
  Put(sda / "backend", p[14]);
  // What the device-mapper device lies on: the disk, a partition of it, the loop device, and
  // itself when the last part says "loop" (a ring no kernel makes, read to a bounded depth).
  fs::create_directories(sda / "sda1");
  Put(sda / "sda1" / "size", p[1]);
  Put(sda / "sda1" / "start", p[15]);
  Put(sda / "sda1" / "partition", p[16]);
  fs::create_directories(sd10 / "slaves");
  fs::create_directory_symlink(sda, sd10 / "slaves" / "sda");
  fs::create_directory_symlink(sda / "sda1", sd10 / "slaves" / "sda1");
  fs::create_directory_symlink(loop, sd10 / "slaves" / "loop0");
  if (p[16] == "loop") fs::create_directory_symlink(sd10, sd10 / "slaves" / "sdb10");
  rq::Set_Sysfs_Root(root.string());
  const rq::TFileIdentity loopId{static_cast<uint64_t>(makedev(7, 0)), 0, true};
  if (const auto backing = rq::Loop_Backing(loopId)) (void)backing->Offset.value_or(-1);
  rq::TStorageMap().Places(loopId);
  for (const auto& name : rq::Whole_Disk_Names(root.string())) {
    rq::Device_Identity(name);
    rq::Attach_Key({"/dev/" + name, name});
    rq::Query_Bus_Type(name);
  }
  for (const char* node : {"/dev/loop0", "/dev/null"}) rq::Disk_Index_Of_Path(node);
  // What identifies each disk, in words and as the list names it; the disk of an identity.
  for (long n = 0; n < 4; ++n) {
    const std::string id = rq::Disk_Identity(n);
    rq::Identity_Words(id);
    if (const auto e = rq::Resolve_Device("PHYSICALDRIVE" + std::to_string(n))) rq::Device_Words(*e);
  }
  rq::Disk_Index_Of_Identity(p[9]);
  rq::Identity_Words(p[9]);
  for (long n = 0; n < 2; ++n) rq::Identity_Matches(p[9], rq::Disk_Identity(n));
  rq::Identity_Matches(p[9], p[11]);
  // The map, also read as a mount table: whether a name lies in a device file system.
  Put(root / "mountinfo", p[0]);
  rq::Set_Mount_Table((root / "mountinfo").string());
  rq::Names_Device((root / "x.img").string());
  rq::Set_Mount_Table("");
  rq::Parse_Device_Map(p[0]);
  setenv("RAIDQ_DEVICE_MAP", p[0].c_str(), 1);
  for (const char* n : {"\\\\.\\PHYSICALDRIVE0", "\\\\.\\C:", "PHYSICALDRIVE1"}) rq::Resolve_Device(n);
  rq::Disk_Index_Of_Identity(p[9]);
  rq::Disk_Index_Of_Path("/dev/loop0");
  unsetenv("RAIDQ_DEVICE_MAP");
  rq::Resolve_Device("\\\\.\\PHYSICALDRIVE1");
  rq::Set_Sysfs_Root("");
  return 0;
}
