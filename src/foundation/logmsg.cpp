#include "foundation/logmsg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "foundation/MyDialogs.h"
#include "foundation/Subs_tags.h"
#include "foundation/errdef.h"

namespace rq {

namespace {

constexpr const char* kDivert = "!divert!";
constexpr const char* kWriteErrorInfo = "Error writing to log  (VQ#317)";
constexpr int kMaxRunLogs = 100000;
// Run logs kept in a folder: every start removes the oldest beyond these, so that the temporary
// folder does not fill with one log per run over the years.
constexpr size_t kKeptRunLogs = 20;
// Opens never follow a link at the log's name: the program runs as root in a shared folder.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;

struct LogState {
  std::string FileName;  // the log file; empty = logging off
  bool KeepOpen = false;
  int Fd = -1;           // the open log file, -1 when closed; only open while FileName is set
  int Indent = 0;        // blanks before each entry, >= 0
  std::vector<std::string> Memory;
  int64_t Entries = 0;   // entries written to the log file FileName names, since it was made the log
  bool Failing = false;  // a write failure is being handled: entries skip the file meanwhile

  void Close() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
  ~LogState() { Close(); }
};

LogState& St() {
  static LogState s;
  return s;
}

std::string Errno_Text(int err) { return std::strerror(err); }

// Opens the log for appending, creating it (mode 0600) when it does not exist.
// Raises EFOpenError when it cannot be opened.
int Open_Log(const std::string& name) {
  int fd = ::open(name.c_str(), kOpenFlags);
  if (fd < 0 && errno == ENOENT) fd = ::open(name.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0600);
  if (fd < 0) throw EFOpenError(Format("Cannot open file \"%s\". %s", name, Errno_Text(errno)));
  return fd;
}

// Writes all of data; raises EInOutError when the system refuses part of it.
void Write_All(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EInOutError("Cannot write to the log: " + Errno_Text(n < 0 ? errno : ENOSPC), 101);
    done += static_cast<size_t>(n);
  }
}

// Reports a failed write through the central handler; Cancel switches the log off.
void Report_Write_Failure(const std::exception& e) {
  LogState& st = St();
  st.Close();
  st.Failing = true;  // the handler logs too: those entries must not fail again in here
  int r = Handle_Error(e, kWriteErrorInfo, Btns(mbCancel, mbIgnore));
  st.Failing = false;
  if (r != mrCancel) return;
  st.FileName.clear();
  st.KeepOpen = false;
  Message_Dlg("Log switched off!", mtCustom, Btn(mbOK));
}

// Appends CRLF + line to the log file, flushed to the system before returning.
void Write_Entry(const std::string& line) {
  LogState& st = St();
  if (st.FileName.empty() || st.Failing) return;
  try {
    if (st.Fd < 0) st.Fd = Open_Log(st.FileName);
    Write_All(st.Fd, "\r\n" + line);
    ++st.Entries;
    if (!st.KeepOpen) st.Close();
  } catch (const std::exception& e) {
    Report_Write_Failure(e);
  }
}

// The lines of text; CRLF, a lone CR and a lone LF each end a line.
std::vector<std::string> Split_Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      lines.back() += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.emplace_back();
  }
  return lines;
}

// One line of an entry (no breaks in it).
void Log_Line(const std::string& text) {
  if (text.rfind(kDivert, 0) == 0) {
    std::string rest = text.substr(std::strlen(kDivert));
    Log_Line(rest);
    LogToMemory(rest);
    return;
  }
  // "<br>" in the markup becomes a break: each of its lines is indented like any other.
  for (const std::string& line : Split_Lines(Html_To_Text(text))) Write_Entry(std::string(St().Indent, ' ') + line);
}

// Deletes an existing regular file or link of that name; other kinds of file are left alone.
void Delete_Old_Log(const std::string& name) {
  struct stat sb {};
  if (::lstat(name.c_str(), &sb) != 0) return;
  if (S_ISREG(sb.st_mode) || S_ISLNK(sb.st_mode)) ::unlink(name.c_str());
}

// True when the file is one a run of this program wrote: created private (0600) and, unless
// empty, beginning with the line break every entry starts with.
bool Looks_Like_Run_Log(const std::string& path, const struct stat& sb) {
  if ((sb.st_mode & 07777) != 0600) return false;
  if (sb.st_size == 0) return true;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char head[2] = {};
  const bool ours = ::read(fd, head, 2) == 2 && head[0] == '\r' && head[1] == '\n';
  ::close(fd);
  return ours;
}

// Removes the oldest run logs of dir ("log<N>.txt", regular files of this user; never links,
// other users' files, nor files another program wrote there) so that at most keep - 1 are left
// for the new one. Oldest by change time, then by number.
void Prune_Run_Logs(const std::string& dir, size_t keep) {
  struct Old {
    timespec When;
    unsigned long long Number;
    std::string Path;
  };
  std::vector<Old> logs;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() < 8 || name.rfind("log", 0) != 0 || name.substr(name.size() - 4) != ".txt") continue;
    const std::string digits = name.substr(3, name.size() - 7);
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    struct stat sb {};
    const std::string path = e.path().string();
    if (::lstat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != ::geteuid()) continue;
    if (!Looks_Like_Run_Log(path, sb)) continue;  // someone else's file of that name stays
    logs.push_back({sb.st_mtim, std::stoull(digits), path});
  }
  if (logs.size() < keep) return;
  std::sort(logs.begin(), logs.end(), [](const Old& a, const Old& b) {
    if (a.When.tv_sec != b.When.tv_sec) return a.When.tv_sec < b.When.tv_sec;
    if (a.When.tv_nsec != b.When.tv_nsec) return a.When.tv_nsec < b.When.tv_nsec;
    return a.Number < b.Number;
  });
  for (size_t i = 0; i + keep - 1 < logs.size(); ++i) ::unlink(logs[i].Path.c_str());
}

}  // namespace

void SetLogFile(const std::string& FileName, bool KeepOpen) {
  LogState& st = St();
  st.Close();
  if (strcasecmp(FileName.c_str(), st.FileName.c_str()) != 0) {
    if (!FileName.empty()) Delete_Old_Log(FileName);
    st.Entries = 0;
  }
  st.FileName = FileName;
  st.KeepOpen = KeepOpen;
}

std::string Create_Run_Log(const std::string& Folder) {
  std::string dir = Folder.empty() ? std::filesystem::temp_directory_path().string() : Folder;
  Prune_Run_Logs(dir, kKeptRunLogs);
  for (int n = 1; n <= kMaxRunLogs; ++n) {
    std::string path = (std::filesystem::path(dir) / ("log" + std::to_string(n) + ".txt")).string();
    int fd = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) continue;  // taken, or a link planted there: never follow it
    if (fd < 0) throw EFCreateError(Format("Cannot create file \"%s\". %s", path, Errno_Text(errno)));
    LogState& st = St();
    st.Close();
    st.FileName = path;
    st.KeepOpen = true;
    st.Fd = fd;
    st.Entries = 0;
    return path;
  }
  throw EFCreateError(Format("Cannot create file \"%s\". %s", dir + "/log*.txt", Errno_Text(EEXIST)));
}

void CloseLogFile() {
  LogState& st = St();
  if (st.Fd < 0) return;
  st.Close();
  st.KeepOpen = false;
}

void LogMessage(const std::string& Text) {
  for (const std::string& line : Split_Lines(Text)) Log_Line(line);
}

void LogIndent(int n) { St().Indent += n; }
void LogUnindent(int n) { St().Indent = std::max(0, St().Indent - n); }

void LogToMemory(const std::string& Text) {
  for (const std::string& line : Split_Lines(Text))
    St().Memory.push_back(std::string(St().Indent, ' ') + Html_To_Text(line));
}

const std::string& Log_File_Name() { return St().FileName; }
int64_t Log_Entry_Count() { return St().Entries; }
int Log_Indent() { return St().Indent; }
const std::vector<std::string>& Log_Memory() { return St().Memory; }

void Reset_Log() {
  LogState& st = St();
  st.Close();
  st.FileName.clear();
  st.KeepOpen = false;
  st.Indent = 0;
  st.Memory.clear();
  st.Entries = 0;
  st.Failing = false;
}

int PosFrom(const std::string& SubStr, const std::string& S, int Index) {
  if (SubStr.empty() || S.empty() || static_cast<int64_t>(S.size()) < Index) return 0;
  std::string_view hay(S.data(), std::min(S.size(), S.find('\0')));
  size_t from = Index < 1 ? 0 : static_cast<size_t>(Index - 1);
  if (from > hay.size()) return 0;
  size_t p = hay.find(SubStr, from);
  return p == std::string_view::npos ? 0 : static_cast<int>(p + 1);
}

int LastPos(const std::string& SubStr, const std::string& S) {
  if (SubStr.empty() || S.empty()) return 0;
  const int len = static_cast<int>(SubStr.size());
  // The last step is clamped to position 1: stepping by len alone can jump over the start and
  // miss a SubStr that opens S ("VQ#12" holds a tag at 1).
  for (int k = static_cast<int>(S.size()) - len + 1; k > 1 - len; k -= len) {
    int p = PosFrom(SubStr, S, std::max(k, 1));
    if (p > 0 || k <= 1) return p;
  }
  return 0;
}

std::string NextToken(const std::string& S, char Delim, int& Pos, bool SkipRepeated) {
  const int len = static_cast<int>(S.size());
  if (Pos < 1) Pos = 1;
  if (SkipRepeated)
    while (Pos <= len && S[static_cast<size_t>(Pos - 1)] == Delim) ++Pos;
  if (Pos > len) return "";
  size_t start = static_cast<size_t>(Pos - 1);
  size_t d = S.find(Delim, start);
  if (d == std::string::npos) d = S.size();
  Pos = static_cast<int>(d) + 2;
  return S.substr(start, d - start);
}

}  // namespace rq
