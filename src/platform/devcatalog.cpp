#include "platform/devcatalog.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace rq {

namespace {

std::string& Root_Setting() {
  static std::string root;
  return root;
}

bool Is_Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The digit run of s from i (leading zeros dropped), advancing i past it.
std::string Digit_Run(const std::string& s, size_t& i) {
  size_t b = i;
  while (i < s.size() && Is_Digit(s[i])) ++i;
  while (b + 1 < i && s[b] == '0') ++b;
  return s.substr(b, i - b);
}

bool Skipped_Kind(const std::string& name) {
  for (const char* prefix : {"loop", "ram", "zram", "sr", "fd"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// True for a loop device with a file behind it (its loop/backing_file names one).
bool Attached_Loop(const std::filesystem::path& dev) {
  std::ifstream in(dev / "loop" / "backing_file");
  std::string file;
  return std::getline(in, file) && !file.empty();
}

// The size file of a block device in 512-byte units; 0 when missing or unreadable.
long long Sys_Size(const std::filesystem::path& dev) {
  std::ifstream in(dev / "size");
  long long n = 0;
  return (in >> n) ? n : 0;
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The sysfs name of a mapped path when it is a device node "/dev/<name>" known to sysfs.
std::string Sys_Name_Of(const std::string& path) {
  const std::string dev = "/dev/";
  if (path.rfind(dev, 0) != 0) return "";
  const std::string name = path.substr(dev.size());
  std::error_code ec;
  if (name.empty() || name.find('/') != std::string::npos) return "";
  return std::filesystem::exists(std::filesystem::path(Sysfs_Root()) / "block" / name, ec) ? name : "";
}

// The index n of "PHYSICALDRIVEn"; -1 for another key.
long Physical_Index(const std::string& key) {
  const std::string prefix = "PHYSICALDRIVE";
  if (key.rfind(prefix, 0) != 0 || key.size() == prefix.size() || key.size() > prefix.size() + 4) return -1;
  const std::string digits = key.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), Is_Digit)) return -1;
  return std::stol(digits);
}

}  // namespace

std::string Sysfs_Root() { return Root_Setting().empty() ? "/sys" : Root_Setting(); }
void Set_Sysfs_Root(const std::string& root) { Root_Setting() = root; }

bool Natural_Less(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (Is_Digit(a[i]) && Is_Digit(b[j])) {
      const std::string x = Digit_Run(a, i), y = Digit_Run(b, j);
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i, ++j;
  }
  return a.size() - i < b.size() - j;
}

std::vector<std::string> Whole_Disk_Names(const std::string& sysfsRoot) {
  namespace fs = std::filesystem;
  std::vector<std::string> names, loops;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(sysfsRoot) / "block", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (Sys_Size(it->path()) <= 0) continue;
    if (name.rfind("loop", 0) == 0 && Attached_Loop(it->path())) loops.push_back(name);
    else if (!Skipped_Kind(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), Natural_Less);
  std::sort(loops.begin(), loops.end(), Natural_Less);
  names.insert(names.end(), loops.begin(), loops.end());
  return names;
}

std::string Device_Key(const std::string& winName) {
  const std::string prefix = "\\\\.\\";
  return Upper(winName.rfind(prefix, 0) == 0 ? winName.substr(prefix.size()) : winName);
}

std::vector<std::pair<std::string, std::string>> Parse_Device_Map(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> entries;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    const size_t eq = part.find('=');
    if (eq != std::string::npos && eq > 0 && eq + 1 < part.size())
      entries.emplace_back(Device_Key(part.substr(0, eq)), part.substr(eq + 1));
    start = end + 1;
  }
  return entries;
}

std::optional<long> Disk_Index_Of_Path(const std::string& Path) {
  struct stat st {};
  if (Path.empty() || ::stat(Path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  if (const char* map = std::getenv("RAIDQ_DEVICE_MAP")) {
    for (const auto& [key, path] : Parse_Device_Map(map)) {
      struct stat m {};
      const long n = Physical_Index(key);
      if (n >= 0 && ::stat(path.c_str(), &m) == 0 && S_ISBLK(m.st_mode) && m.st_rdev == st.st_rdev) return n;
    }
    return std::nullopt;
  }
  const auto disks = Whole_Disk_Names(Sysfs_Root());
  const std::string number = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  for (size_t i = 0; i < disks.size(); ++i) {
    std::ifstream in(std::filesystem::path(Sysfs_Root()) / "block" / disks[i] / "dev");
    std::string dev;
    if (std::getline(in, dev) && dev == number) return static_cast<long>(i);
  }
  return std::nullopt;
}

std::optional<TDeviceEntry> Resolve_Device(const std::string& winName) {
  const std::string key = Device_Key(winName);
  if (const char* map = std::getenv("RAIDQ_DEVICE_MAP")) {
    for (const auto& [k, path] : Parse_Device_Map(map))
      if (k == key) return TDeviceEntry{path, Sys_Name_Of(path)};
    return std::nullopt;
  }
  const long n = Physical_Index(key);
  if (n < 0) return std::nullopt;  // volumes: none without a map
  const auto disks = Whole_Disk_Names(Sysfs_Root());
  if (static_cast<size_t>(n) >= disks.size()) return std::nullopt;
  return TDeviceEntry{"/dev/" + disks[n], disks[n]};
}

}  // namespace rq
