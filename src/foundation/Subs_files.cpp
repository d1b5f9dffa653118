// File, folder and path routines of the toolbox.
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ext/stdio_filebuf.h>
#include <filesystem>

#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/privatetext.h"
#include "foundation/strutils.h"
#include "platform/evidence.h"
#include "platform/filesys.h"
#include "platform/folders.h"
#include "platform/textmeasure.h"
#include "platform/winerror.h"

namespace rq {
namespace {

// Answers the path unchanged when it cannot be made absolute; otherwise folds "." and ".." away
// lexically, without touching the disk.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

}  // namespace

void Add_Backslash(std::string& path) {
  if (!path.empty() && path.back() != '/') path += '/';
}

// The folder keeps its trailing slash and the extension its dot: "/tmp/x.tar.gz" gives "/tmp/",
// "x.tar" and ".gz".
void Split_File_Name(const std::string& path, std::string& folder, std::string& name, std::string& ext) {
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  folder = path.substr(0, nameStart);
  size_t dot = path.rfind('.');
  // The extension comes from the last "." even inside a folder name; the name then is empty.
  if (dot == std::string::npos) {
    name = path.substr(nameStart);
    ext.clear();
  } else {
    name = dot >= nameStart ? path.substr(nameStart, dot - nameStart) : "";
    ext = path.substr(dot);
  }
}

// Tries name1, name2 and so on beside the original, so "out.txt" in /data gives "/data/out1.txt"
// unless that already exists. The file is left on disk, empty and mode 0600; any error but EEXIST,
// or 999,999 misses, answers "".
std::string Unique_File_Name(const std::string& path) {
  std::string folder, name, ext;
  Split_File_Name(Absolute(path), folder, name, ext);
  for (int n = 1; n < 1000000; ++n) {
    std::string candidate = folder + name + std::to_string(n) + ext;
    // O_EXCL refuses any existing entry, a planted symlink included; the file is ours at once.
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return candidate;
    }
    if (errno != EEXIST) return "";
  }
  return "";
}

// The caller owns the returned stream and closes it. errno is cleared first so that a failure
// which sets none is reported as EIO.
FILE* Create_Private_Output(const std::string& Path) {
  // The same check every output makes first: a file being read is never replaced.
  if (const auto hit = Find_Evidence(Path))
    throw EFCreateError("Cannot create file " + Path + ". It is " + hit->What + " ('" + hit->Path +
                        "'), which is never written.");
  errno = 0;
  const int fd = Create_Private_File(Path);
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (f) return f;
  const int e = errno ? errno : EIO;
  if (fd >= 0) close(fd);
  const std::string why = e == ELOOP ? "A symbolic link is in its place; it is not followed, and nothing was written."
                                     : Win_Error_Text(Win_Error_From_Errno(e));
  throw EFCreateError("Cannot create file " + Path + ". " + why);
}

// out_ writes through buf_, so buf_ is built first; f_ is closed by Close or the destructor, not
// by buf_.
TPrivateTextFile::TPrivateTextFile(const std::string& Path) : f_(Create_Private_Output(Path)) {
  buf_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(f_, std::ios::out);
  out_ = std::make_unique<std::ostream>(buf_.get());
}

// Does nothing after Close; here a failing flush or fclose goes unreported.
TPrivateTextFile::~TPrivateTextFile() {
  if (!f_) return;
  out_->flush();
  std::fclose(f_);
}

// f_ is cleared before anything can raise, so the destructor skips the file afterwards. e keeps
// the flush's errno, because fclose may overwrite errno.
void TPrivateTextFile::Close() {
  FILE* f = f_;
  f_ = nullptr;
  errno = 0;
  const bool written = static_cast<bool>(out_->flush());
  const int e = errno;
  if (std::fclose(f) != 0 || !written) Raise_IO_Error(Win_Error_From_Errno(errno ? errno : e ? e : EIO));
}

bool Is_Reserved_Device_Name(const std::string& name) {
  static const std::array<const char*, 22> kNames = {
      "AUX",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "CON",
      "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "NUL",  "PRN"};
  // Whole names only, in any case: "com1" matches, "CON.txt" does not. std::binary_search needs
  // kNames kept in ascending order.
  if (name.size() != 3 && name.size() != 4) return false;
  std::string u = Upper(name);
  return std::binary_search(kNames.begin(), kNames.end(), u, [](const std::string& a, const std::string& b) { return a < b; });
}

std::string Safe_File_Name(const std::string& name) {
  // A reserved name gains "_" ("nul" becomes "nul_"); then control bytes and kBad characters
  // become "_" one for one.
  std::string out = Is_Reserved_Device_Name(name) ? name + "_" : name;
  static const std::string kBad = "\"*/:<>?\\|";
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || kBad.find(c) != std::string::npos) c = '_';
  }
  return out;
}

// A leading slash becomes its own part, and empty parts are dropped: "/a//b/" gives "/", "a" and
// "b".
std::vector<std::string> Split_Path_Folders(const std::string& path) {
  std::vector<std::string> parts;
  if (!path.empty() && path[0] == '/') parts.push_back("/");
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// As k runs from count-1 down to 0, alternates between the ends toward the middle: count 5 gives
// 4, 0, 3, 1, 2. Odd k lands before the middle.
int Middle_Out_Index(int count, int k) { return count / 2 + (k % 2 ? -1 : 1) * ((k + 1) / 2); }

std::string Shorten_Path(const std::string& fontName, int fontSize, const std::string& path, int width) {
  // The root "/" leads the parts the way a drive would, so the head keeps the path absolute.
  std::vector<std::string> parts = Split_Path_Folders(path);
  const int count = static_cast<int>(parts.size());
  if (count == 0) return "";
  const TextMeasurer& m = Current_Text_Measurer();
  // result falls back to the last part alone. For "/a/b/c/d" the candidates run ".../d", "/.../d",
  // "/.../c/d", "/a/.../c/d", "/a/b/c/d", and the last one narrower than width is kept.
  std::string result = parts.back(), head, tail;
  for (int k = count - 1; k >= 0; --k) {
    const std::string& part = parts[Middle_Out_Index(count, k)];
    if (k % 2) {
      head += part;
      Add_Backslash(head);
    } else {
      tail = tail.empty() ? part : part + "/" + tail;
    }
    std::string candidate = k > 0 ? head + ".../" + tail : head + tail;
    if (m.Text_Width(candidate, fontName, fontSize) >= width) break;
    if (!tail.empty()) result = candidate;
  }
  return result;
}

std::vector<std::string> List_Files(const std::string& mask) {
  std::vector<std::string> out;
  glob_t g{};
  // GLOB_PERIOD lets wildcards match leading dots. No match or a glob error answers an empty list.
  if (glob(mask.c_str(), GLOB_PERIOD | GLOB_NOSORT, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  globfree(&g);
  return out;
}

int64_t File_Size_By_Name(const std::string& path) {
  struct stat st {};
  // Answers 0 both for an empty file and when stat fails.
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

int64_t Handle_File_Size(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_size : 0;
}

std::string Temp_File_Name() {
  std::string folder = Temp_Folder();
  struct stat st {};
  // A temporary folder that is missing or not a directory falls back to the working directory.
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) folder = ".";
  std::string templ = folder + "/$XXXXXX";
  int fd = mkstemp(templ.data());  // mode 0600, O_EXCL
  if (fd < 0) return "";
  // The empty file stays on disk; only its name is returned.
  close(fd);
  return templ;
}

std::string My_Documents_Path() {
  std::string p = Documents_Folder();
  if (p.empty()) throw Exception("Could not find MyDocuments folder location.");
  return p;
}

void Append_To_Log_File(const std::string& line) {
  int fd = open("log", O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    int32_t code = Last_Win_Error();
    throw EInOutError(Win_Error_Text(code), code);
  }
  std::string data = line + "\r\n";
  ssize_t done = write(fd, data.data(), data.size());
  // A short write is reported as ERROR_DISK_FULL, and the descriptor is closed before raising.
  int32_t code = done == static_cast<ssize_t>(data.size()) ? 0 : done < 0 ? Last_Win_Error() : ERROR_DISK_FULL;
  close(fd);
  if (code) throw EInOutError(Win_Error_Text(code), code);
}

}  // namespace rq
