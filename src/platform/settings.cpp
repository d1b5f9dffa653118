#include "platform/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace rq {
namespace {

bool Is_Overridden() {
  const char* env = std::getenv("RAIDQ_SETTINGS");
  return env && *env;
}

// False for a file beyond kMaxSettingsFileBytes: the store parses the whole file on every
// access, and the program reads dozens of values at start.
bool Size_Allowed(const struct stat& st) { return st.st_size <= kMaxSettingsFileBytes; }

// The store, or nullptr when the machine-wide file may have been planted by someone else or the
// file is too large to be ours.
std::unique_ptr<QSettings> Open_Store() {
  std::string path = Settings_File_Path();
  if (geteuid() == 0 && !Is_Overridden() && !Settings_File_Trusted(path)) return nullptr;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !Size_Allowed(st)) return nullptr;
  return std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
}

// "Software\\A\\B" -> "Software/A/B"; empty parts dropped so "\\A\\" and "A" name one key.
QString Group_Of(const std::string& key) {
  QString k = QString::fromStdString(key);
  k.replace('\\', '/');
  return k.split('/', Qt::SkipEmptyParts).join('/');
}

// QSettings reserves "/" and "\\" inside names; keep a value name a single key part.
QString Name_Of(const std::string& name) {
  QString n = QString::fromStdString(name);
  n.replace('/', '_').replace('\\', '_');
  return n;
}

}  // namespace

bool Settings_File_Trusted(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string Machine_Settings_File_Path() {
  if (Is_Overridden()) return std::getenv("RAIDQ_SETTINGS");
  return "/etc/raidquorvex/settings.ini";
}

std::string Settings_File_Path() {
  if (Is_Overridden()) return std::getenv("RAIDQ_SETTINGS");
  if (geteuid() == 0) return Machine_Settings_File_Path();
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  std::string base = cfg && *cfg ? std::string(cfg) : std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.config";
  return base + "/raidquorvex/settings.ini";
}

bool Settings_Read(const std::string& key, const std::string& name, std::string& value) {
  auto s = Open_Store();
  if (!s || s->status() != QSettings::NoError) return false;
  QString full = Group_Of(key) + '/' + Name_Of(name);
  if (!s->contains(full)) return false;
  QVariant v = s->value(full);
  // An unquoted "a, b" written by hand reads back as a list; the store only holds text.
  value = v.typeId() == QMetaType::QStringList ? v.toStringList().join(", ").toStdString() : v.toString().toStdString();
  return true;
}

bool Settings_Read_Owned(const std::string& path, unsigned owner, const std::string& key, const std::string& name,
                         std::string& value) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || !Size_Allowed(st))
    return false;
  QSettings s(QString::fromStdString(path), QSettings::IniFormat);
  if (s.status() != QSettings::NoError) return false;
  QString full = Group_Of(key) + '/' + Name_Of(name);
  if (!s.contains(full)) return false;
  value = s.value(full).toString().toStdString();
  return true;
}

bool Settings_Write(const std::string& key, const std::string& name, const std::string& value) {
  auto s = Open_Store();
  if (!s || s->status() != QSettings::NoError || !s->isWritable()) return false;
  s->setValue(Group_Of(key) + '/' + Name_Of(name), QString::fromStdString(value));
  s->sync();
  return s->status() == QSettings::NoError;
}

bool Settings_Key_Exists(const std::string& key) {
  auto s = Open_Store();
  if (!s || s->status() != QSettings::NoError) return false;
  s->beginGroup(Group_Of(key));
  bool any = !s->childKeys().isEmpty() || !s->childGroups().isEmpty();
  s->endGroup();
  return any;
}

}  // namespace rq
