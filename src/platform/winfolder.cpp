/*
 * Keeps one process-wide string that Windows_Folder answers; it stays empty until
 * Set_Windows_Folder replaces it.
 */
#include "platform/winfolder.h"

namespace rq {

namespace {
std::string& Folder_Override() {
  static std::string folder;
  return folder;
}
}  // namespace

std::string Windows_Folder() { return Folder_Override(); }

void Set_Windows_Folder(const std::string& Folder) { Folder_Override() = Folder; }

}  // namespace rq
