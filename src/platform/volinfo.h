#pragma once
// The kind of file system a destination folder lies on: the copies ask whether it is FAT, whose
// files cannot exceed 4 GB.
#include <cstdint>
#include <functional>
#include <string>

namespace rq {

// statfs's f_type of FAT (msdos/vfat); exFAT has a number of its own.
inline constexpr int64_t kMsdosSuperMagic = 0x4d44;

// The file-system type number of the file system holding folder; 0 when it cannot be told.
int64_t File_System_Type(const std::string& folder);
// True when folder lies on a FAT file system (not exFAT).
bool Is_Fat_Folder(const std::string& folder);
// Replaces File_System_Type's probe (tests); an empty function restores statfs. Answers the
// previous probe.
using TFsTypeProbe = std::function<int64_t(const std::string& folder)>;
TFsTypeProbe Set_Fs_Type_Probe(TFsTypeProbe probe);

}  // namespace rq
