#include "platform/devcatalog.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/devinfo.h"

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

void Restart_Catalog_Numbers();

std::string Sysfs_Root() { return Root_Setting().empty() ? "/sys" : Root_Setting(); }
void Set_Sysfs_Root(const std::string& root) {
  Root_Setting() = root;
  Restart_Catalog_Numbers();
}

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
  const auto disks = Catalog_Disk_Names();
  const std::string number = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  for (size_t i = 0; i < disks.size(); ++i) {
    if (disks[i].empty()) continue;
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
  const auto disks = Catalog_Disk_Names();
  if (static_cast<size_t>(n) >= disks.size() || disks[n].empty()) return std::nullopt;
  return TDeviceEntry{"/dev/" + disks[n], disks[n]};
}

// ---- numbers that stay, identities ----

namespace {

// The first line of a sysfs attribute; "" when missing.
std::string Line_Of(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::filesystem::path Block_Dir(const std::string& sysName) {
  return std::filesystem::path(Sysfs_Root()) / "block" / sysName;
}

// What makes a catalog disk the same disk from one look to the next: its device number and,
// for a loop device, the file and offset behind it.
std::string Slot_Key(const std::string& sysName) {
  const auto dir = Block_Dir(sysName);
  return Line_Of(dir / "dev") + "|" + Line_Of(dir / "loop" / "backing_file") + "|" + Line_Of(dir / "loop" / "offset");
}

struct TSlots {
  std::mutex Lock;
  std::string Root;                 // the sysfs root the numbers were given under
  bool Started = false;
  std::vector<std::string> Names;   // by number; "" for a free number
  std::vector<std::string> Keys;    // Slot_Key of each name when it was numbered
};

TSlots& Slots() {
  static TSlots s;
  return s;
}

// The length in bytes of a file or block device at path; -1 when it cannot be had.
long long Path_Bytes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  if (S_ISREG(st.st_mode)) return st.st_size;
  if (!S_ISBLK(st.st_mode)) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint64_t bytes = 0;
  const bool ok = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0;
  ::close(fd);
  return ok ? static_cast<long long>(bytes) : -1;
}

// A value inside an identity form, "%" and "|" written "%25" and "%7C": a name holding a bar
// cannot pass for two fields, nor two values for another pair.
std::string Field(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '%' ? "%25" : c == '|' ? "%7C" : std::string(1, c);
  return out;
}

// The value a field of an identity holds ("%25" and "%7C" read back; any other "%" as it is).
std::string Field_Value(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 3, "%25") == 0 || s.compare(i, 3, "%7C") == 0) {
      out += s[i + 1] == '2' ? '%' : '|';
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// How far below a disk the disks it lies on are read: device-mapper devices stacked on one
// another (a snapshot of a decrypted disk of a partition) and all the disks met on the way.
constexpr int kMostLevels = 8;
constexpr int kMostDevicesBelow = 64;

std::string Sys_Identity(const std::string& sysName, int depth, int& budget);

// The identity of the device a slaves/ entry links to: a whole disk's, or for a partition
// "part|<its disk's identity>|<number>|<first sector>|<bytes>" (values as in Field); "" when it
// cannot be told.
std::string Slave_Identity(const std::filesystem::path& link, int depth, int& budget) {
  std::error_code ec;
  const auto target = std::filesystem::canonical(link, ec);
  if (ec) return "";
  if (!std::filesystem::exists(target / "partition", ec))
    return Sys_Identity(target.filename().string(), depth, budget);
  const std::string disk = Sys_Identity(target.parent_path().filename().string(), depth, budget);
  long long bytes = 0;
  if (disk.empty() || __builtin_mul_overflow(Sys_Size(target), 512LL, &bytes)) return "";
  return "part|" + Field(disk) + "|" + Field(Trimmed(Line_Of(target / "partition"))) + "|" +
         Field(Trimmed(Line_Of(target / "start"))) + "|" + std::to_string(bytes);
}

// What a device-mapper device lies on (its slaves/): the identities of those devices, each as
// in Field, in text order (sysfs does not tell the table's order) and joined by "|"; "" for
// none; nothing when one of them cannot be told or they go deeper or wider than is read.
std::optional<std::string> Beneath(const std::filesystem::path& dir, int depth, int& budget) {
  std::vector<std::string> ids;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir / "slaves", ec), end; !ec && it != end; it.increment(ec)) {
    if (depth >= kMostLevels || --budget < 0) return std::nullopt;
    const std::string id = Slave_Identity(it->path(), depth + 1, budget);
    if (id.empty()) return std::nullopt;
    ids.push_back(Field(id));
  }
  if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
  std::sort(ids.begin(), ids.end());
  std::string joined;
  for (const auto& id : ids) joined += (joined.empty() ? "" : "|") + id;
  return joined;
}

// What the system keeps for a device without model or serial that tells it from another of its
// kind: a device-mapper device's name and UUID (the name is unique while it exists; the UUID
// may be empty) and the devices it lies on (an overlay made again under its old name over
// another disk is another disk), an md array's UUID, a network block device's backend. "" where
// it keeps nothing: an nbd device whose client named no backend, an md array on a kernel without
// md/uuid, a virtual disk given no serial; nothing for a device-mapper device whose devices
// beneath cannot be told.
std::optional<std::string> Kept_Identity(const std::filesystem::path& dir, int depth, int& budget) {
  if (const std::string name = Trimmed(Line_Of(dir / "dm" / "name")); !name.empty()) {
    const auto beneath = Beneath(dir, depth, budget);
    if (!beneath) return std::nullopt;
    return "dm|" + Field(name) + "|" + Field(Trimmed(Line_Of(dir / "dm" / "uuid"))) + "|" + Field(*beneath);
  }
  if (const std::string uuid = Trimmed(Line_Of(dir / "md" / "uuid")); !uuid.empty()) return "md|" + Field(uuid);
  if (const std::string backend = Trimmed(Line_Of(dir / "backend")); !backend.empty())
    return "nbd|" + Field(backend);
  return "";
}

std::vector<std::string> Split_Bar(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t bar; (bar = s.find('|', start)) != std::string::npos; start = bar + 1)
    parts.push_back(s.substr(start, bar - start));
  parts.push_back(s.substr(start));
  return parts;
}

}  // namespace

void Restart_Catalog_Numbers() {
  TSlots& s = Slots();
  const std::lock_guard<std::mutex> hold(s.Lock);
  s.Started = false;
}

std::vector<std::string> Catalog_Disk_Names() {
  TSlots& s = Slots();
  const std::lock_guard<std::mutex> hold(s.Lock);
  const std::vector<std::string> now = Whole_Disk_Names(Sysfs_Root());
  if (!s.Started || s.Root != Sysfs_Root()) {
    s.Started = true;
    s.Root = Sysfs_Root();
    s.Names = now;
    s.Keys.clear();
    for (const auto& n : now) s.Keys.push_back(Slot_Key(n));
    return s.Names;
  }
  std::map<std::string, std::string> present;
  for (const auto& n : now) present[n] = Slot_Key(n);
  for (size_t i = 0; i < s.Names.size(); ++i) {
    auto it = present.find(s.Names[i]);
    if (it != present.end() && it->second == s.Keys[i]) {
      present.erase(it);  // still there, still the same: keeps its number
    } else {
      s.Names[i].clear();
      s.Keys[i].clear();
    }
  }
  for (const auto& n : now) {
    if (!present.count(n)) continue;
    size_t i = 0;
    while (i < s.Names.size() && !s.Names[i].empty()) ++i;
    if (i == s.Names.size()) {
      s.Names.emplace_back();
      s.Keys.emplace_back();
    }
    s.Names[i] = n;
    s.Keys[i] = present[n];
  }
  while (!s.Names.empty() && s.Names.back().empty()) {
    s.Names.pop_back();
    s.Keys.pop_back();
  }
  return s.Names;
}

namespace {

// The identity of the block device <root>/block/<sysName>, read depth levels below the disk
// asked about with budget more devices below it to read; "" when it cannot be told.
std::string Sys_Identity(const std::string& sysName, int depth, int& budget) {
  const auto dir = Block_Dir(sysName);
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return "";
  // A size no disk can have (sysfs gives sectors) makes no identity rather than a wrong one.
  long long byteCount = 0;
  if (__builtin_mul_overflow(Sys_Size(dir), 512LL, &byteCount)) return "";
  const std::string bytes = std::to_string(byteCount);
  const std::string backing = Line_Of(dir / "loop" / "backing_file");
  if (!backing.empty()) {
    const std::string offset = Line_Of(dir / "loop" / "offset");
    return "loop|" + backing + "|" + (offset.empty() ? "0" : offset) + "|" + bytes;
  }
  std::string model, serial;
  if (const auto id = Device_Identity(sysName)) {
    model = Trimmed(id->ProductId);
    serial = Trimmed(id->SerialNumber);
  }
  if (serial.empty()) serial = Trimmed(Line_Of(dir / "serial"));
  if (serial.empty()) serial = Trimmed(Line_Of(dir / "device" / "wwid"));
  if (serial.empty()) serial = Trimmed(Line_Of(dir / "wwid"));
  if (model.empty() && serial.empty()) {
    const auto kept = Kept_Identity(dir, depth, budget);
    if (!kept) return "";
    if (!kept->empty()) return *kept + "|" + bytes;
  }
  return "disk|" + Field(model) + "|" + Field(serial) + "|" + bytes;
}

}  // namespace

std::string Device_Identity(const TDeviceEntry& Entry) {
  if (!Entry.SysName.empty()) {
    int budget = kMostDevicesBelow;
    return Sys_Identity(Entry.SysName, 0, budget);
  }
  const long long bytes = Path_Bytes(Entry.Path);
  if (bytes < 0) return "";
  std::error_code ec;
  const auto full = std::filesystem::weakly_canonical(Entry.Path, ec);
  return "file|" + (ec ? Entry.Path : full.string()) + "|" + std::to_string(bytes);
}

std::string Disk_Identity(long n) {
  if (n < 0) return "";
  const auto e = Resolve_Device("PHYSICALDRIVE" + std::to_string(n));
  return e ? Device_Identity(*e) : "";
}

namespace {

// True for the parts of an identity of a disk without model and serial of its own.
bool Tells_No_Model_Or_Serial(const std::vector<std::string>& p) {
  if (p.size() == 4 && p[0] == "disk") return p[1].empty() && p[2].empty();
  if (p[0] == "dm") return p.size() == 5 || p.size() == 4;
  return p.size() == 3 && (p[0] == "md" || p[0] == "nbd");
}

}  // namespace

bool Identity_Matches(const std::string& Stored, const std::string& Now) {
  if (Stored == Now) return true;
  const auto s = Split_Bar(Stored);
  if (s.size() != 4 || s[0] != "disk" || !s[1].empty() || !s[2].empty() || s[3].empty()) return false;
  const auto n = Split_Bar(Now);
  return Tells_No_Model_Or_Serial(n) && n.back() == s[3];
}

std::vector<long> Disk_Indexes_Of_Identity(const std::string& Identity) {
  constexpr long kMostDisks = 128;  // the disks a BIOS number can name
  std::vector<long> found;
  if (Identity.empty()) return found;
  long count = 0;
  if (const char* map = std::getenv("RAIDQ_DEVICE_MAP")) {
    for (const auto& [key, path] : Parse_Device_Map(map)) count = std::max(count, Physical_Index(key) + 1);
  } else {
    count = static_cast<long>(Catalog_Disk_Names().size());
  }
  for (long n = 0; n < std::min(count, kMostDisks); ++n)
    if (Identity_Matches(Identity, Disk_Identity(n))) found.push_back(n);
  return found;
}

std::optional<long> Disk_Index_Of_Identity(const std::string& Identity) {
  const auto found = Disk_Indexes_Of_Identity(Identity);
  return found.size() == 1 ? std::optional<long>(found[0]) : std::nullopt;
}

namespace {

std::string Words_At(const std::string& Identity, int level);

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& Items) {
  std::string s;
  for (size_t i = 0; i < Items.size(); ++i) s += (i == 0 ? "" : i + 1 == Items.size() ? " and " : ", ") + Items[i];
  return s;
}

// The devices beneath a device-mapper device in words (the field Beneath made); "" for none.
std::string Beneath_Words(const std::string& Field, int level) {
  const std::string joined = Field_Value(Field);
  if (joined.empty()) return "";
  std::vector<std::string> items;
  for (const auto& id : Split_Bar(joined)) items.push_back(Words_At(Field_Value(id), level + 1));
  return Listed(items);
}

// Identity_Words of an identity met level devices below the one asked about (its text as it is
// past the depth that is read).
std::string Words_At(const std::string& Identity, int level) {
  const auto p = Split_Bar(Identity);
  if (level > kMostLevels) return Identity;
  if (p.size() == 4 && p[0] == "loop")
    return "loop device over '" + p[1] + "' (offset " + p[2] + ", " + p[3] + " bytes)";
  if (p.size() == 4 && p[0] == "disk" && p[1].empty() && p[2].empty())
    return "disk without model or serial (" + p[3] + " bytes)";
  if (p.size() == 4 && p[0] == "disk")
    return "disk '" + Field_Value(p[1]) + "'" + (p[2].empty() ? "" : " serial '" + Field_Value(p[2]) + "'") + " (" +
           p[3] + " bytes)";
  if ((p.size() == 4 || p.size() == 5) && p[0] == "dm") {
    const std::string device = "device-mapper device '" + Field_Value(p[1]) + "' (" +
                               (p[2].empty() ? "" : "uuid '" + Field_Value(p[2]) + "', ") + p.back() + " bytes)";
    if (p.size() == 4) return device + ", the disks beneath it not remembered";
    const std::string beneath = Beneath_Words(p[3], level);
    return beneath.empty() ? device : device + " over the " + beneath;
  }
  if (p.size() == 5 && p[0] == "part")
    return "partition " + Field_Value(p[2]) + " from sector " + Field_Value(p[3]) + " (" + p[4] + " bytes) of the " +
           Words_At(Field_Value(p[1]), level + 1);
  if (p.size() == 3 && p[0] == "md") return "md array uuid '" + Field_Value(p[1]) + "' (" + p[2] + " bytes)";
  if (p.size() == 3 && p[0] == "nbd")
    return "network block device over '" + Field_Value(p[1]) + "' (" + p[2] + " bytes)";
  if (p.size() == 3 && p[0] == "file") return "file '" + p[1] + "' (" + p[2] + " bytes)";
  return Identity.empty() ? "no disk" : Identity;
}

}  // namespace

std::string Identity_Words(const std::string& Identity) { return Words_At(Identity, 0); }

std::string Device_Words(const TDeviceEntry& Entry) {
  const auto p = Split_Bar(Device_Identity(Entry));
  if (p.size() == 4 && p[0] == "loop")
    return Entry.Path + " over '" + p[1] + "'" + (p[2] == "0" ? "" : " from byte " + p[2]);
  if (p.size() == 4 && p[0] == "disk")
    return Entry.Path + (p[1].empty() ? "" : " '" + Field_Value(p[1]) + "'") +
           (p[2].empty() ? "" : " serial '" + Field_Value(p[2]) + "'");
  if (p.size() == 5 && p[0] == "dm") {
    const std::string beneath = Beneath_Words(p[3], 0);
    return Entry.Path + " device-mapper '" + Field_Value(p[1]) + "'" + (beneath.empty() ? "" : " over the " + beneath);
  }
  if (p.size() == 3 && p[0] == "md") return Entry.Path + " md array uuid '" + Field_Value(p[1]) + "'";
  if (p.size() == 3 && p[0] == "nbd") return Entry.Path + " over '" + Field_Value(p[1]) + "'";
  return Entry.Path;
}

}  // namespace rq
