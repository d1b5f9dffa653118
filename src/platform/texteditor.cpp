#include "platform/texteditor.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/process.h"

namespace rq {
namespace {

constexpr size_t kMaxSettingsFile = 1 << 20;  // desktop settings files are a few kB

// The text of a settings file, "" when it is missing, unreadable or implausibly large.
std::string Read_Small_File(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  std::string text(kMaxSettingsFile + 1, '\0');
  f.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto got = static_cast<size_t>(f.gcount());
  if (got > kMaxSettingsFile) return "";
  text.resize(got);
  return text;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Calls f(group, key, value) for every "key=value" line of an INI-like text.
template <class F>
void For_Each_Entry(const std::string& text, F f) {
  std::istringstream in(text);
  std::string line, group;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      group = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    f(group, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
}

// The folders of a list variable ("a:b"), or of fallback when it is unset or empty.
std::vector<std::string> Folder_List(const char* var, const std::string& fallback) {
  const char* v = std::getenv(var);
  std::string list = v && *v ? v : fallback;
  std::vector<std::string> out;
  std::istringstream in(list);
  for (std::string d; std::getline(in, d, ':');)
    if (!d.empty() && d[0] == '/') out.push_back(d);
  return out;
}

// The user's own folder named by var, or home + fallback. For another user (home given) the
// variable is root's and is not used.
std::string Home_Folder(const char* var, const std::string& home, bool otherUser, const std::string& fallback) {
  const char* v = otherUser ? nullptr : std::getenv(var);
  if (v && *v == '/') return v;
  return home.empty() ? "" : home + fallback;
}

}  // namespace

std::vector<std::string> Mimeapps_Defaults(const std::string& ListText, const std::string& Mime) {
  std::vector<std::string> out;
  For_Each_Entry(ListText, [&](const std::string& group, const std::string& key, const std::string& value) {
    if (group != "Default Applications" || key != Mime) return;
    std::istringstream in(value);
    for (std::string id; std::getline(in, id, ';');) {
      id = Trim(id);
      if (!id.empty() && id.find('/') == std::string::npos && id != "." && id != "..") out.push_back(id);
    }
  });
  return out;
}

bool Desktop_Entry_Exec(const std::string& EntryText, std::string& Exec) {
  std::string exec, type;
  bool hidden = false, found = false;
  For_Each_Entry(EntryText, [&](const std::string& group, const std::string& key, const std::string& value) {
    if (group != "Desktop Entry") return;
    if (key == "Exec" && !found) {
      exec = value;
      found = true;
    } else if (key == "Type") {
      type = value;
    } else if (key == "Hidden" && value == "true") {
      hidden = true;
    }
  });
  if (!found || hidden || type != "Application") return false;
  // The escapes of a string value.
  Exec.clear();
  for (size_t i = 0; i < exec.size(); ++i) {
    if (exec[i] != '\\' || i + 1 == exec.size()) {
      Exec += exec[i];
      continue;
    }
    const char c = exec[++i];
    Exec += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return !Exec.empty();
}

std::vector<std::string> Exec_Arguments(const std::string& Exec, const std::string& File) {
  // Split into arguments: blanks separate, double quotes group, and inside them a backslash
  // takes the next character as it is. Each argument keeps whether it may hold field codes.
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < Exec.size(); ++i) {
    const char c = Exec[i];
    if (quoted) {
      if (c == '"') quoted = false;
      else if (c == '\\' && i + 1 < Exec.size()) word += Exec[++i];
      else word += c;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '"') {
      quoted = inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quoted) return {};
  if (inWord) words.push_back(word);
  if (words.empty() || words[0].find('%') != std::string::npos) return {};  // no program

  // Field codes: the file codes become the file (once; an argument that is only a code and no
  // file is dropped), "%%" a percent sign; every other code is dropped.
  std::vector<std::string> out;
  bool filePlaced = false;
  for (const std::string& w : words) {
    std::string arg;
    bool literal = false;  // the word holds more than field codes
    for (size_t i = 0; i < w.size(); ++i) {
      if (w[i] != '%' || i + 1 == w.size()) {
        arg += w[i];
        literal = true;
        continue;
      }
      const char code = w[++i];
      if (code == '%') {
        arg += '%';
        literal = true;
      } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
        if (!filePlaced) arg += File;
        filePlaced = true;
      }
    }
    if (arg.empty() && !literal) continue;  // codes alone that stand for nothing here
    out.push_back(arg);
  }
  if (out.empty() || out[0].empty()) return {};
  if (!filePlaced && !File.empty()) out.push_back(File);
  return out;
}

TEditorCommand Text_Editor_Command(const std::string& File) {
  TInvokingUser user;
  const bool otherUser = Invoking_User(user);
  const char* envHome = std::getenv("HOME");
  const std::string home = otherUser ? user.Home : (envHome ? envHome : "");
  const std::string configHome = Home_Folder("XDG_CONFIG_HOME", home, otherUser, "/.config");
  const std::string dataHome = Home_Folder("XDG_DATA_HOME", home, otherUser, "/.local/share");
  std::vector<std::string> configDirs = Folder_List("XDG_CONFIG_DIRS", "/etc/xdg");
  std::vector<std::string> dataDirs = Folder_List("XDG_DATA_DIRS", "/usr/local/share:/usr/share");

  // The lists in the order the desktop reads them; the first usable default wins.
  std::vector<std::string> lists, appDirs;
  if (!configHome.empty()) lists.push_back(configHome + "/mimeapps.list");
  for (const auto& d : configDirs) lists.push_back(d + "/mimeapps.list");
  if (!dataHome.empty()) {
    lists.push_back(dataHome + "/applications/mimeapps.list");
    appDirs.push_back(dataHome + "/applications/");
  }
  for (const auto& d : dataDirs) {
    lists.push_back(d + "/applications/mimeapps.list");
    appDirs.push_back(d + "/applications/");
  }
  for (const auto& list : lists)
    for (const auto& id : Mimeapps_Defaults(Read_Small_File(list), "text/plain"))
      for (const auto& dir : appDirs) {
        std::string exec;
        if (!Desktop_Entry_Exec(Read_Small_File(dir + id), exec)) continue;
        std::vector<std::string> args = Exec_Arguments(exec, File);
        if (args.empty()) continue;
        TEditorCommand c{args[0], {args.begin() + 1, args.end()}};
        return c;
      }
  TEditorCommand c{"xdg-open", {}};
  if (!File.empty()) c.Args.push_back(File);
  return c;
}

}  // namespace rq
