#pragma once
// The settings store that stands in for the registry: an INI file of text values. Run as root
// the program uses one machine-wide, root-owned file (an install path read from it may be
// started, so no other user may write it); otherwise the user's own file. The environment
// variable RAIDQ_SETTINGS names another file (tests use a temporary one).
//
// A file larger than kMaxSettingsFileBytes is not ours (the program's own values take a few
// KiB): it reads as empty and is never written, so that a file swollen with keys cannot stall
// the start, where every value read parses the whole file again.
#include <cstdint>
#include <string>

namespace rq {

inline constexpr int64_t kMaxSettingsFileBytes = 65536;

// The file the store reads and writes at this moment.
std::string Settings_File_Path();

// True when the file may be read: it is absent, or a regular file (not a link) owned by root
// that no one else may write. Only the machine-wide file is held to this; a file that fails
// it reads as empty and is never written.
bool Settings_File_Trusted(const std::string& path);

// The machine-wide file: the store of a program run as root, and where installers record
// programs; RAIDQ_SETTINGS names another file here too.
std::string Machine_Settings_File_Path();

// The value `name` under `key` of the file at path when that file is a regular file (not a
// link) owned by owner that no one else may write, of at most kMaxSettingsFileBytes; false
// otherwise, or when the value is missing.
bool Settings_Read_Owned(const std::string& path, unsigned owner, const std::string& key, const std::string& name,
                         std::string& value);

// The value `name` under `key` ("Software\\Vendor\\App", "\\" separates sub keys).
// Returns false (and leaves value alone) when the value is missing or the file cannot be read.
bool Settings_Read(const std::string& key, const std::string& name, std::string& value);
// Stores the text value, creating the key when missing. Returns false when the file cannot be
// written. Raises nothing.
bool Settings_Write(const std::string& key, const std::string& name, const std::string& value);
// True when the key holds a value or a sub key.
bool Settings_Key_Exists(const std::string& key);

}  // namespace rq
