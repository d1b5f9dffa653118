#include "platform/storage.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/devcatalog.h"

namespace rq {

namespace {

namespace fs = std::filesystem;

// Devices stacked deeper than this are not followed (sysfs has no cycles; this bounds a broken
// or hostile tree).
constexpr int kMaxDepth = 16;

// A sysfs attribute without the line end the kernel appends; "" when it is missing.
std::string Attribute(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string s(std::istreambuf_iterator<char>(in), {});
  while (!s.empty() && (s.back() == '\n' || s.back() == '\0')) s.pop_back();
  return s;
}

// The device number of a "major:minor" text; nothing for anything else.
std::optional<uint64_t> Parse_Dev(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string a = text.substr(0, colon), b = text.substr(colon + 1);
  if (a.empty() || b.empty() || a.size() > 9 || b.size() > 9) return std::nullopt;
  const auto digits = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(a) || !digits(b)) return std::nullopt;
  return static_cast<uint64_t>(makedev(std::stoul(a), std::stoul(b)));
}

// The whole number of a decimal text of digits only that fits an int64_t; nothing else.
std::optional<int64_t> Parse_Count(const std::string& text) {
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(text);
}

std::string Dev_Text(uint64_t dev) {
  return std::to_string(major(static_cast<dev_t>(dev))) + ":" + std::to_string(minor(static_cast<dev_t>(dev)));
}

TFileIdentity Device_Id(uint64_t dev) { return {dev, 0, true}; }

// Adds p to places, or widens the flags of the entry it already has.
void Merge(std::vector<TStoragePlace>& places, const TStoragePlace& p) {
  for (TStoragePlace& q : places)
    if (q.Id == p.Id) {
      q.Whole = q.Whole || p.Whole;
      q.Written = q.Written || p.Written;
      return;
    }
  places.push_back(p);
}

// Adds the places of a thing reached by a step (its own places relative to itself), the step's
// flags applied along.
void Merge_Through(std::vector<TStoragePlace>& places, const std::vector<TStoragePlace>& sub, bool whole,
                   bool written) {
  for (const TStoragePlace& s : sub) Merge(places, {s.Id, whole && s.Whole, written && s.Written});
}

std::string& Mount_Table() {
  static std::string path;
  return path;
}

// A mount table field with its octal escapes (a blank as \040) decoded.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    const auto digit = [](char c) { return c >= '0' && c <= '7'; };
    const bool octal = field[i] == '\\' && i + 4 <= field.size() &&
                       std::all_of(field.begin() + i + 1, field.begin() + i + 4, digit);
    if (!octal) {
      out += field[i];
      continue;
    }
    out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
    i += 3;
  }
  return out;
}

// The type and source the mount table names for the file system of number Dev ("ext4",
// "/dev/sda2"); both "" when no line has that number.
std::pair<std::string, std::string> Mount_Entry(uint64_t Dev) {
  std::ifstream in(Mount_Table().empty() ? "/proc/self/mountinfo" : Mount_Table());
  for (std::string line; std::getline(in, line);) {
    // "36 35 98:0 /root /mnt options [tags] - type source options"
    std::istringstream fields(line);
    std::string id, parent, number;
    fields >> id >> parent >> number;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos || Parse_Dev(number) != Dev) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source;
    tail >> type >> source;
    return {Unescape(type), Unescape(source)};
  }
  return {};
}

std::string Mount_Source(uint64_t Dev) { return Mount_Entry(Dev).second; }

// The stat of Path, or of its nearest existing folder while Path does not exist (links
// followed); false when not even a folder of Path can be examined.
bool Stat_Nearest(const std::string& Path, struct stat& st) {
  fs::path p = Path.empty() ? fs::path(".") : fs::path(Path);
  while (::stat(p.c_str(), &st) != 0) {
    fs::path parent = p.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == p) return false;
    p = parent;
  }
  return true;
}

// What the loop device whose sysfs folder is Dir reads; nothing when it is no loop device.
std::optional<TLoopBacking> Loop_At(const fs::path& Dir) {
  TLoopBacking loop{Attribute(Dir / "loop" / "backing_file"), std::nullopt};
  if (loop.File.empty()) return std::nullopt;
  std::error_code ec;
  // A kernel without the attribute reads from the start.
  loop.Offset = fs::exists(Dir / "loop" / "offset", ec) ? Parse_Count(Attribute(Dir / "loop" / "offset")) : 0;
  return loop;
}

// The sysfs folder of the block device of number Dev; empty when sysfs has none.
fs::path Device_Dir(uint64_t Dev) {
  std::error_code ec;
  fs::path dir = fs::canonical(fs::path(Sysfs_Root()) / "dev" / "block" / Dev_Text(Dev), ec);
  return ec ? fs::path() : dir;
}

}  // namespace

std::optional<TLoopBacking> Loop_Backing(const TFileIdentity& Id) {
  if (!Id.Device) return std::nullopt;
  const fs::path dir = Device_Dir(Id.Dev);
  return dir.empty() ? std::nullopt : Loop_At(dir);
}

void Set_Mount_Table(const std::string& Path) { Mount_Table() = Path; }

std::optional<TFileIdentity> File_System_Device(const std::string& Path) {
  struct stat st;
  if (!Stat_Nearest(Path, st)) return std::nullopt;
  const uint64_t dev = static_cast<uint64_t>(st.st_dev);
  std::error_code ec;
  if (!fs::exists(fs::path(Sysfs_Root()) / "dev" / "block" / Dev_Text(dev), ec)) {
    const std::string source = Mount_Source(dev);
    if (const auto id = source.empty() || source[0] != '/' ? std::nullopt : Storage_Identity(source); id && id->Device)
      return id;
  }
  return Device_Id(dev);
}

bool Names_Device(const std::string& Path) {
  struct stat st;
  if (!Stat_Nearest(Path, st)) return false;
  if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)) return true;
  return Mount_Entry(static_cast<uint64_t>(st.st_dev)).first == "devtmpfs";
}

std::optional<TFileIdentity> File_Identity(const std::string& Path) {
  struct stat st;
  if (Path.empty() || ::stat(Path.c_str(), &st) != 0) return std::nullopt;
  TFileIdentity id;
  id.Device = S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode);
  // Two nodes of one device are one device; a file is its inode on its file system.
  id.Dev = id.Device ? static_cast<uint64_t>(st.st_rdev) : static_cast<uint64_t>(st.st_dev);
  id.Ino = id.Device ? 0 : static_cast<uint64_t>(st.st_ino);
  return id;
}

std::optional<TFileIdentity> Storage_Identity(const std::string& Path) {
  if (auto id = File_Identity(Path)) return id;
  const std::string prefix = "/dev/";
  if (Path.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string name = Path.substr(prefix.size());
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  const fs::path root(Sysfs_Root());
  for (const fs::path& dir : {root / "class" / "block" / name, root / "block" / name})
    if (const auto dev = Parse_Dev(Attribute(dir / "dev"))) return Device_Id(*dev);
  return std::nullopt;
}

std::vector<TStoragePlace> TStorageMap::Places(const std::string& Path) {
  const auto id = Storage_Identity(Path);
  return id ? Places(*id) : std::vector<TStoragePlace>{};
}

std::vector<TStoragePlace> TStorageMap::Places(const std::vector<std::string>& Paths) {
  std::vector<TStoragePlace> places;
  for (const std::string& p : Paths) Merge_Through(places, Places(p), true, true);
  return places;
}

std::vector<TStoragePlace> TStorageMap::Places(const TFileIdentity& Id) {
  if (Id.Device) return Device_Places(Id.Dev, 0);
  std::vector<TStoragePlace> places{{Id, true, true}};
  // A file changes only itself: its file system keeps the other files apart.
  Merge_Through(places, Device_Places(Id.Dev, 0), false, false);
  return places;
}

std::vector<TStoragePlace> TStorageMap::File_System_Places(const std::string& Path) {
  std::vector<TStoragePlace> places;
  if (const auto dev = File_System_Device(Path)) Merge_Through(places, Device_Places(dev->Dev, 0), false, true);
  return places;
}

const std::vector<TStoragePlace>& TStorageMap::Device_Places(uint64_t Dev, int Depth) {
  if (auto it = devices_.find(Dev); it != devices_.end()) return it->second;
  std::vector<TStoragePlace> places{{Device_Id(Dev), true, true}};
  devices_[Dev] = places;  // a device met again while it is walked adds nothing more
  std::error_code ec;
  const fs::path dir = Device_Dir(Dev);
  if (!dir.empty() && Depth < kMaxDepth) {
    const auto below = [&](const fs::path& d, bool whole) {
      if (const auto dev = Parse_Dev(Attribute(d / "dev")))
        Merge_Through(places, Device_Places(*dev, Depth + 1), whole, true);
    };
    // A partition lies on the whole disk that holds it, a mapped or RAID device on its slaves.
    if (fs::exists(dir / "partition", ec)) below(dir.parent_path(), false);
    for (fs::directory_iterator it(dir / "slaves", ec), end; !ec && it != end; it.increment(ec)) below(it->path(), false);
    // A loop device is counted as all of the file behind it, even one that reads only a part
    // from an offset: two loops over parts of one file may overlap.
    const auto loop = Loop_At(dir);
    if (const auto file = loop ? File_Identity(loop->File) : std::nullopt) {
      Merge(places, {*file, true, true});
      Merge_Through(places, Device_Places(file->Dev, Depth + 1), false, false);
    }
  }
  return devices_[Dev] = std::move(places);
}

bool Write_Reaches(const std::vector<TStoragePlace>& Written, const std::vector<TStoragePlace>& Read) {
  for (const TStoragePlace& w : Written) {
    if (!w.Written) continue;
    for (const TStoragePlace& r : Read)
      if (r.Id == w.Id && (w.Whole || r.Whole)) return true;
  }
  return false;
}

}  // namespace rq
