#include "foundation/finishrec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>

#include "foundation/format.h"
#include "foundation/segchain.h"
#include "platform/filesys.h"
#include "platform/renames.h"

namespace rq {

namespace {

constexpr std::string_view kFirstLine = "Raid Quorvex finish record 1";
constexpr std::string_view kFirstLine2 = "Raid Quorvex finish record 2";
constexpr std::string_view kLastLine = "end";

// The numbers after word on line ("older 3 2049 77"): false unless the line is word followed by
// exactly count unsigned decimal numbers, each below limit, separated by one space.
bool Numbers_Of(std::string_view line, std::string_view word, uint64_t* out, size_t count, uint64_t limit) {
  if (!line.starts_with(word)) return false;
  line.remove_prefix(word.size());
  for (size_t i = 0; i < count; ++i) {
    if (line.empty() || line.front() != ' ') return false;
    line.remove_prefix(1);
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), out[i]);
    if (ec != std::errc() || end == line.data() || out[i] >= limit) return false;
    line.remove_prefix(static_cast<size_t>(end - line.data()));
  }
  return line.empty();
}

// One "older"/"new" line of a record of Form as a file; nullopt when it is not one of word.
std::optional<TFinishFile> File_Line(std::string_view line, std::string_view word, int Form) {
  uint64_t n[6];
  const size_t count = Form == 1 ? 3 : 6;
  if (!Numbers_Of(line, word, n, count, UINT64_MAX)) return std::nullopt;
  if (n[0] > static_cast<uint64_t>(kFinishRecordMaxIndex)) return std::nullopt;
  TFinishFile f{static_cast<int64_t>(n[0]), n[1], n[2]};
  if (Form == 1) return f;
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  if (n[3] > kMax || n[4] > kMax || n[5] >= 1000000000) return std::nullopt;
  f.Size = static_cast<int64_t>(n[3]);
  f.Sec = static_cast<int64_t>(n[4]);
  f.Nsec = static_cast<int64_t>(n[5]);
  return f;
}

std::string File_Text(const char* word, const TFinishFile& f, int Form) {
  std::string text = std::string(word) + " " + std::to_string(f.Index) + " " + std::to_string(f.Dev) + " " +
                     std::to_string(f.Ino);
  if (Form != 1) text += " " + std::to_string(f.Size) + " " + std::to_string(f.Sec) + " " + std::to_string(f.Nsec);
  return text + "\n";
}

}  // namespace

std::string Finish_Record_Name(const std::string& FinalFirst) { return FinalFirst + kFinishRecordSuffix; }

std::string Finish_Record_Text(const TFinishRecord& Record) {
  const auto unstamped = [](const TFinishFile& f) { return f.Size < 0; };
  const int form = std::any_of(Record.Older.begin(), Record.Older.end(), unstamped) ||
                           std::any_of(Record.New.begin(), Record.New.end(), unstamped)
                       ? 1
                       : 2;
  std::string text = std::string(form == 1 ? kFirstLine : kFirstLine2) + "\naside " + std::to_string(Record.Tag) + "\n";
  for (const TFinishFile& f : Record.Older) text += File_Text("older", f, form);
  for (const TFinishFile& f : Record.New) text += File_Text("new", f, form);
  return text + std::string(kLastLine) + "\n";
}

std::optional<TFinishRecord> Parse_Finish_Record(std::string_view Text) {
  if (Text.size() > static_cast<size_t>(kFinishRecordMaxBytes) || !Text.ends_with('\n')) return std::nullopt;
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < Text.size();) {
    const size_t nl = Text.find('\n', start);
    lines.push_back(Text.substr(start, nl - start));
    start = nl + 1;
  }
  uint64_t tag = 0;
  if (lines.size() < 3 || (lines.front() != kFirstLine && lines.front() != kFirstLine2) ||
      lines.back() != kLastLine || !Numbers_Of(lines[1], "aside", &tag, 1, 100) || tag == 0 ||
      lines.size() - 3 > kFinishRecordMaxFiles)
    return std::nullopt;
  TFinishRecord r;
  const int form = lines.front() == kFirstLine ? 1 : 2;
  r.Tag = static_cast<int>(tag);
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    if (const auto f = File_Line(lines[i], "older", form); f && r.New.empty()) {
      if (!r.Older.empty() && f->Index <= r.Older.back().Index) return std::nullopt;
      r.Older.push_back(*f);
    } else if (const auto g = File_Line(lines[i], "new", form);
               g && g->Index == static_cast<int64_t>(r.New.size())) {
      r.New.push_back(*g);
    } else {
      return std::nullopt;
    }
  }
  if (r.New.empty()) return std::nullopt;
  return r;
}

std::string Aside_First_Name(const std::string& FinalFirst, int Tag) {
  const size_t slash = FinalFirst.rfind('/');
  const size_t at = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = FinalFirst.substr(0, at), file = FinalFirst.substr(at);
  const std::string tag = "older" + (Tag == 1 ? std::string() : std::to_string(Tag));
  const size_t dot = file.rfind('.');
  // The tag goes where the follow-on names keep it: before the extension, or before a name that
  // is all extension (".img"), or after a name without one.
  if (dot == std::string::npos) return folder + file + "-" + tag;
  if (dot == 0) return folder + tag + "-" + file;
  return folder + file.substr(0, dot) + "." + tag + file.substr(dot);
}

std::vector<std::string> Chain_Names(const std::string& First, int64_t Last) {
  std::vector<std::string> names = {First};
  for (int64_t k = 1; k <= Last; ++k) names.push_back(Segment_File_Name(names.back(), k));
  return names;
}

bool Is_Finish_File(const std::string& name, const TFinishFile& f) {
  const TEntry e = Entry_At(name);
  if (!e.Exists || e.Kind != S_IFREG || e.Ino != f.Ino) return false;
  if (f.Size < 0) return e.Dev == f.Dev;
  return e.Size == f.Size && e.Sec == f.Sec && e.Nsec == f.Nsec;
}

// ---- the record on the disk, and its lock ----

namespace {

// The records this process wrote or took over, by name, and the handle that holds each locked.
std::map<std::string, int>& Held() {
  static std::map<std::string, int> held;
  return held;
}

// Takes the exclusive lock of the open file description fd; false when another holds it.
bool Lock_Record(int fd) {
  struct flock l = {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// The status a file this run creates for itself alone beside name has (a probe file, created
// private and deleted at once): the owner and modes this file system gives the run's own files.
// nullopt when none can be made there.
std::optional<struct stat> Own_Private_File(const std::string& name) {
  const std::string probe = name + "." + std::to_string(::getpid()) + ".probe";
  int h;
  {
    const TPrivateCreationScope ownerOnly;
    h = Fs().Create(probe);
  }
  if (h < 0) return std::nullopt;
  struct stat st;
  const bool seen = Fs().Handle_Status(h, st);
  Fs().Close(h);
  Fs().Delete(probe);
  if (!seen) return std::nullopt;
  return st;
}

// Why the file open as fd under name is no record of this user's ("" when it is one). A file
// system that keeps no Unix owner or modes (FAT, exFAT, NTFS through FUSE) shows one owner and one
// mode for every file: there a record counts when it is as the run's own private file would be,
// no more open; where modes are kept, only a file of the running user for that user alone counts.
std::string Not_Ours(int fd, const std::string& name) {
  struct stat st;
  if (!Fs().Handle_Status(fd, st)) return "cannot be looked at";
  if (!S_ISREG(st.st_mode)) return "is no plain file";
  if (st.st_uid == ::geteuid() && !(st.st_mode & 077)) return "";
  const std::optional<struct stat> own = Own_Private_File(name);
  if (own && st.st_uid == own->st_uid && !(st.st_mode & 07777 & ~own->st_mode)) return "";
  if (st.st_uid != (own ? own->st_uid : ::geteuid())) return "belongs to another user";
  return "may be read or changed by other users";
}

// Why the file open as fd under name is no record of this user's finish ("" when it may be one):
// Not_Ours, or a text that does not begin as a record (a record cut short while it was written is
// a beginning of one, even empty). Where the file system keeps no modes every file there passes
// Not_Ours: what it holds is what tells a file a finish wrote from one the user put there.
std::string Not_Our_Record(int fd, const std::string& name) {
  if (std::string why = Not_Ours(fd, name); !why.empty()) return why;
  char head[kFirstLine.size()];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got < 0) return "cannot be read";
  const std::string_view begins(head, static_cast<size_t>(got));
  if (kFirstLine.starts_with(begins) || kFirstLine2.starts_with(begins)) return "";
  return "holds something else";
}

// Whether the folder holds more than n entries (counted no further).
bool Folder_Holds_More_Than(const std::string& folder, size_t n) {
  std::error_code ec;
  size_t count = 0;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec))
    if (++count > n) return true;
  return false;
}

// The record in the file open as fd, whose numbers fit the folder beside it; nullopt otherwise.
std::optional<TFinishRecord> Read_Record(int fd, const std::string& folder) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > kFinishRecordMaxBytes) return std::nullopt;
  std::string text(static_cast<size_t>(st.st_size), '\0');
  if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return std::nullopt;
  std::optional<TFinishRecord> r = Parse_Finish_Record(text);
  if (!r) return std::nullopt;
  // Its numbers fit the files it names: an older image's files make one chain, so no segment
  // number passes their count beside the new image's. The new image's files stay under one of
  // their names to the end, so the folder holds them all; the older ones go one by one once the
  // new image has its names, and a record found part-way through that still counts.
  const int64_t named = static_cast<int64_t>(r->New.size() + r->Older.size());
  if (!r->Older.empty() && r->Older.back().Index > named) return std::nullopt;
  if (!Folder_Holds_More_Than(folder, r->New.size() - 1)) return std::nullopt;
  return r;
}

}  // namespace

TFinishRecordFound Find_Finish_Record(const std::string& FinalFirst) {
  TFinishRecordFound found;
  const std::string name = Finish_Record_Name(FinalFirst);
  const TEntry at = Entry_At(name);
  if (!at.Exists) return found;
  found.Kind = TFinishRecordFound::Foreign;
  // Only a regular file is opened: opening a device node or a pipe planted there may act on it.
  if (at.Kind != S_IFREG) {
    found.Why = at.Kind == S_IFLNK ? "is a symbolic link" : "is not a regular file";
    return found;
  }
  const int fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    found.Why = errno == ELOOP ? "is a symbolic link" : "cannot be opened by this user";
    return found;
  }
  found.Why = Not_Our_Record(fd, name);
  if (!found.Why.empty()) {
    ::close(fd);
    return found;
  }
  if (!Lock_Record(fd)) {
    ::close(fd);
    found.Kind = TFinishRecordFound::Busy;
    return found;
  }
  found.Lock = fd;
  const std::optional<TFinishRecord> r = Read_Record(fd, Path_Folder_Part(FinalFirst));
  found.Kind = r ? TFinishRecordFound::Whole : TFinishRecordFound::Unreadable;
  if (r) found.Record = *r;
  else found.Why = "cannot be read";
  return found;
}

void Close_Finish_Lock(TFinishRecordFound& Found) {
  if (Found.Lock >= 0) ::close(Found.Lock);
  Found.Lock = -1;
}

void Hold_Finish_Record(const std::string& FinalFirst, TFinishRecordFound& Found) {
  Release_Finish_Record(FinalFirst);
  Held()[Finish_Record_Name(FinalFirst)] = Found.Lock;
  Found.Lock = -1;
}

namespace {
// Creates the record's temporary file for this process alone, locked; a temporary file an earlier
// run left (stopped while it wrote it, so no record at all) is deleted first. Answers the handle,
// or -1 with the file system's error.
int Create_Temporary(const std::string& temp) {
  const TPrivateCreationScope ownerOnly;
  int h = Fs().Create(temp);
  if (h < 0 && Fs().Last_Error() == 80) {
    const int fd = ::open(temp.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const bool stale = fd >= 0 && Not_Our_Record(fd, temp).empty() && Lock_Record(fd);
    if (stale) Fs().Delete(temp);
    if (fd >= 0) ::close(fd);
    if (stale) h = Fs().Create(temp);
  }
  if (h >= 0) Lock_Record(h);
  return h;
}
}  // namespace

std::string Finish_Names_Refusal(const std::string& FinalFirst, int64_t Count) {
  const std::string folder = Path_Folder_Part(FinalFirst), record = Finish_Record_Name(FinalFirst);
  const long most = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const size_t limit = most > 0 ? static_cast<size_t>(most) : 255;
  std::vector<std::string> names = {record, record + ".new"};
  const std::vector<std::string> finals = Chain_Names(FinalFirst, std::max<int64_t>(Count, 1) - 1);
  const std::vector<std::string> asides = Chain_Names(Aside_First_Name(FinalFirst, 1), std::max<int64_t>(Count, 1) - 1);
  for (const std::string& f : finals) names.push_back(Working_Name(f));
  names.insert(names.end(), asides.begin(), asides.end());
  for (const std::string& n : names)
    if (Path_Name_Part(n).size() > limit)
      return Format("the finish of this image needs the name '%s', of %d bytes, and this folder takes names of at "
                    "most %d bytes. Nothing was written; choose a shorter name.",
                    Path_Name_Part(n), Path_Name_Part(n).size(), limit);
  TFinishRecordFound found = Find_Finish_Record(FinalFirst);
  Close_Finish_Lock(found);
  if (found.Kind == TFinishRecordFound::Foreign)
    return Format("'%s', where the finish of this image keeps its record, %s and is no record of this user's. "
                  "Nothing was written; move it away, or choose another name.",
                  record, found.Why);
  const std::string temp = record + ".new";
  if (!Entry_At(temp).Exists) return "";
  // A temporary record an earlier run of this user left (stopped while writing it) is deleted
  // when the record is written; anything else there is in the way of it.
  const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  std::string why = fd < 0 ? "cannot be opened by this user" : Not_Our_Record(fd, temp);
  if (fd >= 0) ::close(fd);
  if (why.empty()) return "";
  return Format("'%s', where the finish of this image writes its record, %s. Nothing was written; move it away, or "
                "choose another name.",
                temp, why);
}

bool Write_Finish_Record(const std::string& FinalFirst, const TFinishRecord& Record, std::string& why) {
  const std::string name = Finish_Record_Name(FinalFirst), temp = name + ".new", text = Finish_Record_Text(Record);
  const int h = Create_Temporary(temp);
  if (h < 0) {
    why = Format("Cannot create the record of the finish '%s'. %s", name,
                 Fs().Last_Error() == 80 ? "A file of that name is in the way." : Fs().Last_Error_Text());
    return false;
  }
  // Locked from its creation on, and held (let go) with the record it becomes.
  Release_Finish_Record(FinalFirst);
  Held()[name] = h;
  const int64_t size = static_cast<int64_t>(text.size());
  bool ok = Fs().Write(h, text.data(), size) == size && Fs().Sync(h);
  if (!ok) why = Format("Cannot write the record of the finish '%s'. %s", name, Fs().Last_Error_Text());
  // Whole, it takes its name: a record under that name is never one cut short.
  if (ok && !Fs().Rename_No_Replace(temp, name)) {
    ok = false;
    why = Format("Cannot create the record of the finish '%s'. %s", name,
                 Fs().Last_Error() == 80 ? "A file of that name is in the way." : Fs().Last_Error_Text());
  }
  if (!ok) {
    Fs().Delete(temp);
    Release_Finish_Record(FinalFirst);
    return false;
  }
  Sync_Folder(Path_Folder_Part(FinalFirst));
  return true;
}

void Drop_Finish_Record(const std::string& FinalFirst) {
  Sync_Folder(Path_Folder_Part(FinalFirst));
  Fs().Delete(Finish_Record_Name(FinalFirst));
  Sync_Folder(Path_Folder_Part(FinalFirst));
  Release_Finish_Record(FinalFirst);
}

void Release_Finish_Record(const std::string& FinalFirst) {
  const auto it = Held().find(Finish_Record_Name(FinalFirst));
  if (it == Held().end()) return;
  ::close(it->second);
  Held().erase(it);
}

void Release_All_Finish_Records() {
  for (const auto& [name, fd] : Held()) ::close(fd);
  Held().clear();
}

}  // namespace rq
