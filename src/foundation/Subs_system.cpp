// Settings access and small system queries of the toolbox.
#include <optional>

#include "foundation/Subs.h"
#include "foundation/format.h"
#include "platform/settings.h"
#include "platform/sysinfo.h"

namespace rq {
namespace {

const char* Root_Name(THKey root) {
  switch (root) {
    case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS: return "HKEY_USERS";
  }
  // Any other root value is named "HKEY_UNKNOWN", and settings are then read and written under
  // that name.
  return "HKEY_UNKNOWN";
}

// Gives the settings path, for example "HKEY_CURRENT_USER" + "\\" + key.
std::string Full_Key(THKey root, const std::string& key) { return std::string(Root_Name(root)) + "\\" + key; }

}  // namespace

std::string Reg_Read_Str(THKey root, const std::string& key, const std::string& name) {
  try {
    std::string value;
    // A failed read and any exception both give "", so an empty value cannot be told from a
    // missing one.
    return Settings_Read(Full_Key(root, key), name, value) ? value : "";
  } catch (...) {
    return "";
  }
}

bool Reg_Write_Str(THKey root, const std::string& key, const std::string& name, const std::string& value) {
  try {
    return Settings_Write(Full_Key(root, key), name, value);
  } catch (...) {
    return false;
  }
}

bool Is_WinPE() {
  static std::optional<bool> answer;
  // The key lookup runs only on the first call, and every later call returns the stored answer.
  if (!answer) answer = Settings_Key_Exists(Full_Key(HKEY_LOCAL_MACHINE, "system\\currentcontrolset\\control\\minint"));
  return *answer;
}

// Keeps at most the first 15 bytes of the host name.
std::string Computer_Name() { return Host_Name().substr(0, 15); }

uint64_t Process_Working_Set() { return Process_Resident_Bytes(); }

std::string Memory_Status_Str() {
  constexpr uint64_t kMiB = 1048576;
  TMemoryFigures m = Memory_Figures();
  // Each figure is divided by 1048576 in integer arithmetic, so it is rounded down to whole MiB.
  return Format("%dMB tot / %dMB avl / %dMB prc", m.TotalPhys / kMiB, m.AvailPhys / kMiB, Process_Working_Set() / kMiB);
}

}  // namespace rq
