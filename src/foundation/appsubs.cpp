#include "foundation/appsubs.h"

#include <cstdlib>
#include <set>

#include "foundation/Subs.h"
#include "platform/filesys.h"

namespace rq {
namespace {

// Tries folder + ExeName; sets Path to the candidate and answers whether the file exists.
bool Try_Candidate(std::string folder, const std::string& ExeName, std::string& Path) {
  Add_Backslash(folder);
  Path = folder + ExeName;
  return Fs().File_Exists(Path);
}

// The program-files folders of the environment, each ending in "/", sorted, each once. Paths
// are case-sensitive here, so folders that differ in case are different folders.
std::set<std::string> Program_Files_Folders() {
  std::set<std::string> folders;
  for (const char* name : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) {
    const char* value = std::getenv(name);
    std::string folder = value ? value : "";
    Add_Backslash(folder);
    if (!folder.empty() && folder != "/") folders.insert(folder);  // "/" alone: an unset variable
  }
  return folders;
}

}  // namespace

bool Find_Installed_Program(std::string& Path, std::string& Status, const std::string& Key,
                            const std::string& ExeName, const std::string& FolderName) {
  Path.clear();
  Status = kProgramNotFound;
  try {
    std::string dir = Reg_Read_Str(HKEY_LOCAL_MACHINE, Key, "InstallDir");
    if (!dir.empty() && Try_Candidate(dir, ExeName, Path)) {
      Status = kProgramFound;
      return true;
    }
  } catch (...) {
    Status = kProgramLookupFailed;
  }
  for (const std::string& folder : Program_Files_Folders())
    if (Try_Candidate(folder + "Velmora Software/" + FolderName, ExeName, Path)) {
      Status = kProgramFound;
      return true;
    }
  return false;
}

}  // namespace rq
