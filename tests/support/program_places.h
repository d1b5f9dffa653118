#pragma once
// Sibling programs for tests of the program lookups: a private maker's folder inside a scratch
// folder, and executables put where a test wants them. Nothing is ever started.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/appsubs.h"
#include "support/scratch_dir.h"

namespace rq::test {

// Makes dir's "maker/" the only maker's folder the lookups search, trusting files of this test's
// user. Answers the places in effect before, for Set_Program_Lookup_Places at the end.
inline TProgramLookupPlaces Use_Maker_Folder(const ScratchDir& dir) {
  TProgramLookupPlaces p;
  p.Folders = {dir / "maker/"};
  p.TrustedOwner = geteuid();
  return Set_Program_Lookup_Places(p);
}

// Puts an executable file (an "MZ" stub, mode 0755) at dir/folder/name, making its folders, and
// answers its path.
inline std::string Put_Executable(const ScratchDir& dir, const std::string& folder, const std::string& name) {
  std::filesystem::create_directories(dir / folder);
  std::string path = dir.Put(folder + "/" + name, {'M', 'Z'});
  chmod(path.c_str(), 0755);
  return path;
}

}  // namespace rq::test
