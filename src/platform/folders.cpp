/*
 * Picks the temporary and documents folders, taking a candidate only when stat shows an existing
 * folder and else falling back to /tmp or the home folder; answers carry no trailing slash.
 */
#include "platform/folders.h"

#include <sys/stat.h>

#include <QStandardPaths>
#include <cstdlib>

namespace rq {
namespace {

bool Is_Folder(const std::string& p) {
  struct stat st {};
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Without_Trailing_Slash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

std::string Temp_Folder() {
  const char* env = std::getenv("TMPDIR");
  if (env && Is_Folder(env)) return Without_Trailing_Slash(env);
  return "/tmp";
}

std::string Documents_Folder() {
  const std::string docs =
      Without_Trailing_Slash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
  if (Is_Folder(docs)) return docs;
  return Without_Trailing_Slash(QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString());
}

}  // namespace rq
