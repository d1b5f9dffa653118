#include "platform/attachkey.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace rq {

namespace {

// The first line of a sysfs attribute, read no further than a short value can be; "" when
// missing.
std::string Short_Line(const std::filesystem::path& p) {
  constexpr std::streamsize kMost = 256;
  std::ifstream in(p, std::ios::binary);
  std::string text(static_cast<size_t>(kMost), '\0');
  in.read(text.data(), kMost);
  text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return text.substr(0, text.find('\n'));
}

// The device and inode of what path names (links followed); "" when it cannot be had.
std::string Node_Of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_rdev);
}

}  // namespace

std::string Attach_Key(const TDeviceEntry& Entry) {
  if (Entry.SysName.empty()) {
    const std::string node = Node_Of(Entry.Path);
    return node.empty() ? "" : "file|" + Entry.Path + "|" + node;
  }
  const std::filesystem::path dir = std::filesystem::path(Sysfs_Root()) / "block" / Entry.SysName;
  const std::string folder = Node_Of(dir.string());
  if (folder.empty()) return "";
  std::string key = "sys|" + dir.string() + "|" + folder;
  for (const char* attribute : {"dev", "diskseq", "loop/backing_file", "loop/offset"})
    key += "|" + Short_Line(dir / attribute);
  return key;
}

}  // namespace rq
