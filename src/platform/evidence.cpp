#include "platform/evidence.h"

#include <sys/stat.h>

#include <algorithm>

namespace rq {

namespace {
std::vector<TEvidenceFile>& Registry() {
  static std::vector<TEvidenceFile> files;
  return files;
}
}  // namespace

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

bool Same_File(const std::string& A, const std::string& B) {
  const auto a = File_Identity(A);
  const auto b = a ? File_Identity(B) : std::nullopt;
  return a && b && *a == *b;
}

bool Is_Device_Node(const std::string& Path) {
  const auto id = File_Identity(Path);
  return id && id->Device;
}

void Register_Evidence(const void* Owner, const std::string& Path, const std::string& What) {
  const auto id = File_Identity(Path);
  if (!id) return;
  Registry().push_back({Owner, Path, What, *id});
}

void Unregister_Evidence(const void* Owner) {
  auto& r = Registry();
  r.erase(std::remove_if(r.begin(), r.end(), [Owner](const TEvidenceFile& f) { return f.Owner == Owner; }), r.end());
}

std::optional<TEvidenceFile> Find_Evidence(const std::string& Path) {
  const auto id = File_Identity(Path);
  if (!id) return std::nullopt;
  for (const TEvidenceFile& f : Registry())
    if (f.Identity == *id) return f;
  return std::nullopt;
}

std::vector<TEvidenceFile> Evidence_Files() { return Registry(); }

}  // namespace rq
