/*
 * Tells a folder's file-system type by statfs or by a replaceable probe kept in one static;
 * Is_Fat_Folder compares it with the FAT number.
 */
#include "platform/volinfo.h"

#include <sys/vfs.h>

namespace rq {

namespace {

TFsTypeProbe& Probe() {
  static TFsTypeProbe p;
  return p;
}

int64_t Statfs_Type(const std::string& folder) {
  struct statfs st {};
  // An empty folder means the current directory; a failed call gives 0.
  if (::statfs(folder.empty() ? "." : folder.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.f_type);
}

}  // namespace

int64_t File_System_Type(const std::string& folder) {
  return Probe() ? Probe()(folder) : Statfs_Type(folder);
}

bool Is_Fat_Folder(const std::string& folder) { return File_System_Type(folder) == kMsdosSuperMagic; }

TFsTypeProbe Set_Fs_Type_Probe(TFsTypeProbe probe) {
  TFsTypeProbe previous = std::move(Probe());
  Probe() = std::move(probe);
  return previous;
}

}  // namespace rq
