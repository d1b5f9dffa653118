#pragma once
// The registry of drive kinds: the drive list builds a drive of a chosen kind from its
// identifier without knowing the kind's class. Each kind registers itself once at start-up.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drives/lldrive.h"

namespace rq {

using TDriveFactory = std::function<std::unique_ptr<TLowLevelDrive>(const TDriveId&, LogMsgProc)>;

struct TDriveKind {
  std::string Name;              // unique, e.g. the kind's class name
  TDriveFactory Create;
  TLowLevelDriveClass Class;     // for IsEqualTo
};

// Registers (or replaces) a kind under its name.
void Register_Drive_Kind(TDriveKind Kind);
// Registers class T, which must be constructible from (const TDriveId&, LogMsgProc).
template <class T>
void Register_Drive_Class(const std::string& Name) {
  Register_Drive_Kind({Name,
                       [](const TDriveId& id, LogMsgProc log) -> std::unique_ptr<TLowLevelDrive> {
                         return std::make_unique<T>(id, std::move(log));
                       },
                       Class_Of<T>()});
}
void Unregister_Drive_Kind(const std::string& Name);
// The kind registered under Name, or nullptr.
const TDriveKind* Find_Drive_Kind(const std::string& Name);
std::vector<std::string> Drive_Kind_Names();
// A new drive of the named kind (open or not: see Is_Open). Raises ENotifyException for a name
// no kind is registered under.
std::unique_ptr<TLowLevelDrive> Create_Drive(const std::string& KindName, const TDriveId& DrvNo, LogMsgProc ALogProc);

}  // namespace rq
