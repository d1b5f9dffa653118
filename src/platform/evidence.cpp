#include "platform/evidence.h"

#include <algorithm>

namespace rq {

namespace {
std::vector<TEvidenceFile>& Registry() {
  static std::vector<TEvidenceFile> files;
  return files;
}
}  // namespace

bool Same_File(const std::string& A, const std::string& B) {
  const auto a = File_Identity(A);
  // B is looked up only once A has an identity.
  const auto b = a ? File_Identity(B) : std::nullopt;
  return a && b && *a == *b;
}

bool Is_Device_Node(const std::string& Path) {
  const auto id = File_Identity(Path);
  return id && id->Device;
}

void Register_Evidence(const void* Owner, const std::string& Path, const std::string& What) {
  const auto id = Storage_Identity(Path);
  if (!id) return;
  Registry().push_back({Owner, Path, What, *id});
}

void Unregister_Evidence(const void* Owner) {
  auto& r = Registry();
  // Removes every entry of Owner, however many paths it registered.
  r.erase(std::remove_if(r.begin(), r.end(), [Owner](const TEvidenceFile& f) { return f.Owner == Owner; }), r.end());
}

std::optional<TEvidenceFile> Find_Evidence(const std::string& Path) {
  if (Registry().empty()) return std::nullopt;  // nothing is read: the places need no look
  TStorageMap map;
  const auto written = map.Places(Path);
  // A path with no known places is written nowhere that evidence lies.
  return written.empty() ? std::nullopt : Find_Evidence(written, map);
}

std::optional<TEvidenceFile> Find_Evidence(const std::vector<TStoragePlace>& Written, TStorageMap& Map,
                                           const void* Except) {
  for (const TEvidenceFile& f : Registry())
    if ((!Except || f.Owner != Except) && Write_Reaches(Written, Map.Places(f.Identity))) return f;
  return std::nullopt;
}

std::vector<TEvidenceFile> Evidence_Files() { return Registry(); }

}  // namespace rq
