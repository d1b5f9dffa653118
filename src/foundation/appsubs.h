#pragma once
// Values shared by the main window and the sibling-program starters, and the lookup of a sibling
// program's executable.
#include <cstdint>
#include <string>
#include <vector>

namespace rq {

// The kind of a copy's destination.
enum TDestinationType : uint8_t {
  dt_None = 0,      // no destination
  dt_Virtual = 1,   // a virtual image description (".vim")
  dt_Image = 2,     // an image file
  dt_Physical = 3,  // a physical disk
};

// Status texts of Find_Installed_Program.
inline constexpr const char* kProgramFound = "Ok";
inline constexpr const char* kProgramNotFound = "Program not found";
inline constexpr const char* kProgramLookupFailed = "Exception error";

// Where Find_Installed_Program looks: the maker's folders (each ending in "/"), and the one user
// who must own the installation record and the executable.
struct TProgramLookupPlaces {
  std::vector<std::string> Folders = {"/opt/Velmora Software/"};
  unsigned TrustedOwner = 0;  // root
};
// Replaces the places (tests look in scratch folders) and answers the previous ones.
TProgramLookupPlaces Set_Program_Lookup_Places(TProgramLookupPlaces Places);

// Finds the executable ExeName of an installed sibling program. First the folder in the value
// "InstallDir" of Key in the machine-wide settings file, then each maker's folder +
// FolderName + "/". A program found may be started while this program runs as root, so only what
// no one but root can have put there counts: the settings file must be owned by root and
// writable by no one else (else its record is not read), and so must the executable (else it is
// passed over). Only tests files; it never starts anything.
// Returns true with Path the file found and Status "Ok"; otherwise false with Path the last
// candidate tried ("" when none) and Status "Program not found". Raises nothing but an exhausted
// memory.
bool Find_Installed_Program(std::string& Path, std::string& Status, const std::string& Key,
                            const std::string& ExeName, const std::string& FolderName);
// Where Find_Installed_Program looks, for the user: the record and the candidate files, in order.
std::string Program_Lookup_Text(const std::string& Key, const std::string& ExeName, const std::string& FolderName);

}  // namespace rq
