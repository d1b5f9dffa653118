#pragma once
// Values shared by the main window and the sibling-program starters, and the lookup of a sibling
// program's executable.
#include <cstdint>
#include <string>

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

// Finds the executable ExeName of an installed sibling program. First the folder in the value
// "InstallDir" of Key in the machine-wide settings, then, in sorted order without duplicates, each
// program-files folder named by the environment variables "ProgramFiles", "ProgramW6432" and
// "ProgramFiles(x86)" + "Velmora Software/" + FolderName + "/". Only tests for an existing file;
// it never starts anything.
// Returns true with Path the file found and Status "Ok"; otherwise false with Path the last
// candidate tried ("" when none) and Status "Program not found", or "Exception error" when reading
// the settings failed. Raises nothing but an exhausted memory outside the settings step.
bool Find_Installed_Program(std::string& Path, std::string& Status, const std::string& Key,
                            const std::string& ExeName, const std::string& FolderName);

}  // namespace rq
