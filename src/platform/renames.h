#pragma once
// How a name is taken without replacing anything there, on file systems that lack the calls for
// it too, and how renames are put on the device.
#include <functional>
#include <string>

namespace rq {

// The system calls a rename that never replaces a name is made of, each answering 0 or -1 with
// errno set; tests give file systems that lack some.
struct TRenameCalls {
  std::function<int(const char* from, const char* to)> Rename_No_Replace;  // renameat2 RENAME_NOREPLACE
  std::function<int(const char* from, const char* to)> Link;
  std::function<int(const char* path)> Look;  // lstat: 0 when anything holds the name
  std::function<int(const char* from, const char* to)> Rename;
  std::function<int(const char* path)> Unlink;
};
const TRenameCalls& System_Rename_Calls();
// Renames from to to unless anything holds to (then false with errno EEXIST): in one step where
// the file system has the no-replace rename, else by a second link and the first name's removal,
// else (it has neither) by a plain rename right after the name was seen free. False with errno
// set otherwise.
bool Rename_Without_Replacing(const TRenameCalls& Calls, const std::string& from, const std::string& to);

// Puts the folder's entries (names created, renamed or deleted in it) on the device; an empty
// folder is the current one. False where it cannot (some file systems refuse): their names then
// reach the device as the system writes them.
bool Sync_Folder(const std::string& folder);

}  // namespace rq
