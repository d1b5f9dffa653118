/*
 * Picks the folder a save dialog or the member picker opens in, keeping output out of the folders
 * the members came from. A process-wide remembered place, set by Remember_Output_Place or
 * Restore_Output_Place and cleared by Reset_Output_Place, is the first choice of
 * Output_Start_Folder. After it come the caller's candidates, then the home folder, then the
 * documents folder. Any folder that holds a file member is passed over. Remember_Output_Place also
 * writes the folder to the settings store so that Restore_Output_Place can bring it back at the
 * next start.
 */
#include "shell/outputfolder.h"

#include <cstdlib>
#include <filesystem>

#include "analysis/member_open.h"
#include "analysis/process_bindings.h"
#include "foundation/Subs.h"
#include "platform/folders.h"

namespace rq {

namespace fs = std::filesystem;

namespace {

// A function-local static, so the one remembered place exists before first use and is shared by
// every function here.
std::string& Last_Place() {
  static std::string last;
  return last;
}

// The folder a name stands for: itself when it is a folder, else the folder it lies in.
fs::path Folder_Of(const std::string& name) {
  // The error code keeps an unreadable path from throwing: it simply counts as not a folder. For
  // example, "/cases/copy.img" gives "/cases", and a bare "copy.img" gives an empty path, which is
  // never usable.
  std::error_code ec;
  const fs::path p(Trim_Blanks(name));
  if (p.empty()) return {};
  if (fs::is_directory(p, ec)) return p;
  return p.parent_path();
}

// Resolves "." and ".." so that differently spelt paths compare equal; on any error the path is
// compared as given.
fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? p : c;
}

// Blank names and drive names are skipped. A bare file name has no parent and is compared with
// ".", the working folder.
bool Holds_A_Member(const fs::path& folder, const std::vector<std::string>& members) {
  const fs::path f = Canonical(folder);
  for (const std::string& m : members) {
    const std::string name = Trim_Blanks(m);
    if (name.empty() || Is_Physical_Member_Name(name)) continue;
    const fs::path parent = fs::path(name).parent_path();
    if (Canonical(parent.empty() ? fs::path(".") : parent) == f) return true;
  }
  return false;
}

bool Usable(const fs::path& folder, const std::vector<std::string>& members) {
  std::error_code ec;
  return !folder.empty() && fs::is_directory(folder, ec) && !Holds_A_Member(folder, members);
}

}  // namespace

std::string Home_Folder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset.
  return home && *home ? home : "/";
}

// The row's own file is answered even when it does not exist. Other rows count only when absolute
// and their folder exists.
std::string Member_Picker_Start(const std::string& own, const std::vector<std::string>& rows) {
  auto file_of = [](const std::string& row) {
    const std::string name = Trim_Label(row);
    return name.empty() || Is_Physical_Member_Name(row) ? std::string() : name;
  };
  if (const std::string file = file_of(own); !file.empty()) return file;
  for (const std::string& row : rows) {
    const fs::path file(file_of(row));
    std::error_code ec;
    if (file.is_absolute() && fs::is_directory(file.parent_path(), ec)) return file.parent_path().string();
  }
  return Home_Folder();
}

std::string Output_Start_Folder(const std::vector<std::string>& members, const std::vector<std::string>& candidates) {
  if (const fs::path last = Folder_Of(Last_Place()); Usable(last, members)) return last.string();
  for (const std::string& c : candidates)
    if (const fs::path f = Folder_Of(c); Usable(f, members)) return f.string();
  const std::string home = Home_Folder();
  // Home needs no existence check here, only that no member lies in it; documents must also pass
  // Usable, else home is answered anyway.
  if (!Holds_A_Member(home, members)) return home;
  const std::string docs = Documents_Folder();
  return Usable(docs, members) ? docs : home;
}

std::string Output_Proposal(const std::vector<std::string>& members, const std::string& field,
                            const std::string& defaultName) {
  const std::string given = Trim_Blanks(field);
  std::vector<std::string> candidates;
  // A field such as "/out/copy.img" becomes a candidate, and Folder_Of turns it into "/out". A
  // bare "copy.img" adds no candidate, and "/out/" keeps its folder but takes defaultName.
  if (fs::path(given).has_parent_path()) candidates.push_back(given);
  const std::string name = given.empty() || fs::path(given).filename().empty()
                               ? defaultName
                               : fs::path(given).filename().string();
  return (fs::path(Output_Start_Folder(members, candidates)) / name).string();
}

void Remember_Output_Place(const std::string& fileOrFolder) {
  // This run keeps the trimmed text, file or folder, while the store gets only its folder, made
  // absolute where possible.
  Last_Place() = Trim_Blanks(fileOrFolder);
  std::error_code ec;
  const fs::path folder = Folder_Of(Last_Place());
  if (folder.empty()) return;
  const fs::path absolute = fs::absolute(folder, ec);
  // A failed write only costs the next run its proposal.
  Reg_Write_Str(HKEY_LOCAL_MACHINE, kRaidSettingsKey, kLastOutputFolderSetting, (ec ? folder : absolute).string());
}

void Restore_Output_Place() {
  Last_Place() = Trim_Blanks(Reg_Read_Str(HKEY_LOCAL_MACHINE, kRaidSettingsKey, kLastOutputFolderSetting));
}

void Reset_Output_Place() { Last_Place().clear(); }

}  // namespace rq
