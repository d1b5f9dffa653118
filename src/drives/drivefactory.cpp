/*
 * Keeps every registered drive kind in one map keyed by the kind's name: registration fills it,
 * lookups read it, and Create_Drive builds a drive through the factory of the named kind.
 * Drive_Kind_Names answers the names sorted, in the map's order.
 */
#include "drives/drivefactory.h"

#include <map>

#include "foundation/errdef.h"

namespace rq {

namespace {
std::map<std::string, TDriveKind>& Kinds() {
  static std::map<std::string, TDriveKind> kinds;
  return kinds;
}
}  // namespace

void Register_Drive_Kind(TDriveKind Kind) {
  const std::string name = Kind.Name;
  // Registering a name that is already present replaces its kind instead of adding a second entry.
  Kinds()[name] = std::move(Kind);
}

void Unregister_Drive_Kind(const std::string& Name) { Kinds().erase(Name); }

const TDriveKind* Find_Drive_Kind(const std::string& Name) {
  auto it = Kinds().find(Name);
  return it == Kinds().end() ? nullptr : &it->second;
}

std::vector<std::string> Drive_Kind_Names() {
  std::vector<std::string> names;
  for (const auto& [name, kind] : Kinds()) names.push_back(name);
  return names;
}

std::unique_ptr<TLowLevelDrive> Create_Drive(const std::string& KindName, const TDriveId& DrvNo, LogMsgProc ALogProc) {
  const TDriveKind* kind = Find_Drive_Kind(KindName);
  // A kind registered without a factory is refused just like an unknown name.
  if (!kind || !kind->Create) Raise_Notify("Unknown drive kind: " + KindName);
  return kind->Create(DrvNo, std::move(ALogProc));
}

}  // namespace rq
