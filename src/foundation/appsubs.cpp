#include "foundation/appsubs.h"

#include <sys/stat.h>

#include "foundation/Subs.h"
#include "platform/settings.h"

namespace rq {
namespace {

TProgramLookupPlaces& Places() {
  static TProgramLookupPlaces places;
  return places;
}

// A regular file owned by owner that no one else may write (a link is followed: what counts is
// the file that would run).
bool Owned_Executable(const std::string& path, unsigned owner) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == owner &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Tries folder + ExeName; sets Path to the candidate and answers whether it may be started.
bool Try_Candidate(std::string folder, const std::string& ExeName, std::string& Path) {
  Add_Backslash(folder);
  Path = folder + ExeName;
  return Owned_Executable(Path, Places().TrustedOwner);
}

}  // namespace

TProgramLookupPlaces Set_Program_Lookup_Places(TProgramLookupPlaces Places_) {
  TProgramLookupPlaces old = Places();
  Places() = std::move(Places_);
  return old;
}

bool Find_Installed_Program(std::string& Path, std::string& Status, const std::string& Key,
                            const std::string& ExeName, const std::string& FolderName) {
  Path.clear();
  Status = kProgramNotFound;
  std::string dir;
  // The machine-wide records, under the name the settings give that root.
  if (Settings_Read_Owned(Machine_Settings_File_Path(), Places().TrustedOwner, "HKEY_LOCAL_MACHINE\\" + Key,
                          "InstallDir", dir) &&
      !dir.empty() && Try_Candidate(dir, ExeName, Path)) {
    Status = kProgramFound;
    return true;
  }
  for (const std::string& folder : Places().Folders)
    if (!folder.empty() && Try_Candidate(folder + FolderName, ExeName, Path)) {
      Status = kProgramFound;
      return true;
    }
  return false;
}

std::string Program_Lookup_Text(const std::string& Key, const std::string& ExeName, const std::string& FolderName) {
  std::string text = "the folder named by \"InstallDir\" of " + Key + " in " + Machine_Settings_File_Path();
  for (const std::string& folder : Places().Folders)
    if (!folder.empty()) text += ", " + folder + FolderName + "/" + ExeName;
  return text;
}

}  // namespace rq
