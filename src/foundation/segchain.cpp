#include "foundation/segchain.h"

#include "foundation/logmsg.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "platform/clock.h"
#include "platform/evidence.h"
#include "platform/filesys.h"

namespace rq {

namespace {

// "a (a.*)|a.*|All files (*.*)|*.*" in the pickers' form "a (a.*);;All files (*.*)".
std::string Picker_Filter(const std::string& pipeFilter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t bar; (bar = pipeFilter.find('|', start)) != std::string::npos; start = bar + 1)
    parts.push_back(pipeFilter.substr(start, bar - start));
  parts.push_back(pipeFilter.substr(start));
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (!out.empty()) out += ";;";
    out += parts[i].find('(') != std::string::npos ? parts[i] : parts[i] + " (" + parts[i + 1] + ")";
  }
  return out;
}

FileDlgRequest Segment_Dlg(const std::string& title, const std::string& name) {
  FileDlgRequest r;
  r.Title = title;
  r.Filter = Picker_Filter(Segment_Filter(name));
  r.InitialPath = name;  // the name's folder, with the name proposed
  return r;
}

// The size of an existing file, 0 when it cannot be told.
int64_t Existing_File_Size(const std::string& name) {
  int h = Fs().Open(name, fmOpenRead);
  if (h < 0) return 0;
  int64_t size = Fs().Size(h);
  Fs().Close(h);
  return size < 0 ? 0 : size;
}

}  // namespace

int64_t Follow_On_Number(const std::string& Name) {
  return Follow_On_Number(Name, [](const std::string& n) { return Fs().File_Exists(n); });
}

std::vector<std::string> First_Segments_Of(const std::string& Name, int64_t k, const TSegmentHeld& Held) {
  const std::string folder = Path_Folder_Part(Name), stem = Base_Name(Final_Name(Name));
  std::vector<std::string> firsts;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string path = (folder.empty() ? "" : folder + "/") + it->path().filename().string();
    std::error_code fileEc;
    if (Base_Name(Final_Name(path)) != stem || path == Name || Segment_File_Name(path, k) != Name ||
        !std::filesystem::is_regular_file(it->path(), fileEc))
      continue;
    if (Follow_On_Number(path) != 0 || !Held(path, 0)) continue;
    std::string between = path;
    int64_t j = 1;
    while (j < k && Fs().File_Exists(between = Segment_File_Name(between, j)) && Held(between, j)) ++j;
    if (j == k) firsts.push_back(path);
  }
  std::sort(firsts.begin(), firsts.end());
  return firsts;
}

int64_t Segment_Bytes(int64_t Index, int64_t Count, int64_t SegmentSize, int64_t Total) {
  if (Count <= 1) return Total;
  if (Index >= 0 && Index < Count - 1) return SegmentSize;
  int64_t before;
  if (__builtin_mul_overflow(Count - 1, SegmentSize, &before)) return 0;
  return std::max<int64_t>(0, Total - before);
}

int64_t File_Seek64(int handle, int64_t distance, int origin) { return Fs().Seek(handle, distance, origin); }

bool Check_Path_Exists(const std::string& folder) {
  if (folder.empty()) return true;
  while (!Fs().Dir_Exists(folder)) {
    int r = Message_Dlg(Format("Path '%s' does not exist. Create?", folder), mtWarning,
                        Btns(mbYes, mbCancel, mbIgnore));
    if (r == mrIgnore) return true;
    if (r != mrYes) return false;
    Fs().Force_Directories(folder);
  }
  return true;
}

bool Check_Free_Space(std::string& name, int64_t needed) {
  for (;;) {
    std::string folder = Path_Folder_Part(name);
    if (folder.empty()) folder = ".";
    int64_t free = Fs().Free_Space(folder);
    if (free < 0) return true;
    // A file under the name is replaced before the new one grows; an older file under the final
    // name of a working name is not: it stands until the new image is complete.
    if (Fs().File_Exists(name)) free += Existing_File_Size(name);
    if (free >= needed) return true;
    int r = Message_Dlg(Format("File '%s' is too large for drive %s.", name, folder) + "\r" +
                            "Do you want to select another path?",
                        mtWarning, Btns(mbYes, mbCancel, mbIgnore));
    if (r == mrIgnore) return true;
    if (r != mrYes) return false;
    Ask_Segment_Save_Name(name);
  }
}

bool Ask_Segment_Open_Name(std::string& name) {
  FileDlgRequest r = Segment_Dlg(Format("Select multiple image file segment '%s'", Path_Name_Part(name)), name);
  std::optional<std::string> chosen = Ui().Open_File_Dlg(r);
  if (!chosen) return false;
  name = *chosen;
  return true;
}

bool Ask_Segment_Save_Name(std::string& name) {
  FileDlgRequest r = Segment_Dlg("Save multiple image file segment as...", name);
  r.DefaultExt = Extension_Of(name);
  std::optional<std::string> chosen = Ui().Save_File_Dlg(r);
  if (!chosen) return false;
  name = *chosen;
  return true;
}

std::string Segment_Filter(const std::string& name) {
  std::string base = Base_Name(name);
  return Format("%s fragments (%s.*)|%s.*|All files (*.*)|*.*", base, base, base);
}

// ---- TSegmentChain ----

TSegmentChain::TSegmentChain(const std::string& firstName, uint16_t mode)
    : FHandle{-1}, fFileNames{firstName}, Mode_(mode) {}

TSegmentChain::~TSegmentChain() {
  Close_All();
  if (fLock != -1) Fs().Close(fLock);
}

std::string TSegmentChain::Name(int64_t i) const { return i >= 0 && i < Count() ? fFileNames[i] : ""; }

int64_t TSegmentChain::Index_Of_Handle(int h) const {
  for (int64_t i = 0; i < Count(); ++i)
    if (FHandle[i] == h && h != -1) return i;
  return -1;
}

namespace {
// Raises EFCreateError when name is a file being read as evidence: it is never replaced.
void Refuse_Evidence(const std::string& name, const std::string& image) {
  const auto hit = Find_Evidence(name);
  if (!hit) return;
  const std::string which = hit->Path == name ? "" : " ('" + hit->Path + "')";
  if (name == image)
    throw EFCreateError(Format("Cannot create file %s: it is %s%s, which is never written.", name, hit->What, which));
  throw EFCreateError(Format("Cannot create file %s: the file %s behind it is %s%s, which is never written or deleted.",
                             image, name, hit->What, which));
}

// The follow-on segment files of first that exist, in order up to the first missing one or the
// first that is no segment of this kind (IsSegment false: another kind's file under that name).
std::vector<std::string> Existing_Followers(const std::string& first, const TSegmentChain::NameTest& IsSegment) {
  std::vector<std::string> names;
  std::string name = first;
  for (int64_t k = 1;; ++k) {
    name = Segment_File_Name(name, k);
    if (!Fs().File_Exists(name) || (IsSegment && !IsSegment(name))) return names;
    names.push_back(name);
  }
}

// The directory entry under a name, its symbolic link not followed.
struct TEntry {
  bool Exists = false;
  mode_t Kind = 0;  // S_IFREG, S_IFLNK, S_IFDIR, ...
  uint64_t Dev = 0, Ino = 0;
  bool Same(const TEntry& o) const { return Exists && o.Exists && Dev == o.Dev && Ino == o.Ino && Kind == o.Kind; }
};

TEntry Entry_At(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) return {};
  return {true, static_cast<mode_t>(st.st_mode & S_IFMT), static_cast<uint64_t>(st.st_dev),
          static_cast<uint64_t>(st.st_ino)};
}

// A file this process created under a working name, until it has its final name.
struct TCreatedFile {
  TEntry Entry;              // the file as created: only this file is ever renamed
  bool FinalTaken = false;   // the final name was held when it was created: the rename replaces it
  std::vector<std::pair<std::string, TEntry>> OlderFollowers;  // of a first segment: the older
                             // image's follow-on files, which go once the new image has its names
};

std::map<std::string, TCreatedFile>& Created_Files() {
  static std::map<std::string, TCreatedFile> files;
  return files;
}

// Raises EFCreateError: something that is not the file expected holds name, and is left as it is.
[[noreturn]] void Refuse_In_The_Way(const std::string& name, const TEntry& e) {
  const char* what = e.Kind == S_IFLNK ? "a symbolic link, which is never followed,"
                     : e.Kind == S_IFDIR ? "a folder"
                     : e.Kind == S_IFREG ? "a file that is not part of this image"
                                         : "a device or special file";
  throw EFCreateError(Format("Cannot create file %s: %s is in the way there. Nothing was written.", name, what));
}

// Creates name exclusively (never through or over anything there) and records it as this run's.
// Answers the open handle. Raises EFCreateError with the reason.
int Create_Recorded(const std::string& name, TCreatedFile file) {
  const int h = Fs().Create(name);
  if (h < 0) {
    const TEntry e = Entry_At(name);
    if (e.Exists) Refuse_In_The_Way(name, e);
    throw EFCreateError(Format("Cannot create file %s", name));
  }
  if (!Fs().Handle_Identity(h, file.Entry.Dev, file.Entry.Ino)) {
    Fs().Close(h);
    throw EFCreateError(Format("Cannot create file %s. %s", name, Fs().Last_Error_Text()));
  }
  file.Entry.Exists = true;
  file.Entry.Kind = S_IFREG;
  // Held while the handle is open: another run (of any process) sees that this one goes on.
  ::flock(h, LOCK_EX | LOCK_NB);
  if (Is_Working_Name(name)) Created_Files()[name] = std::move(file);  // the names Give_Final_Names takes
  return h;
}

// Raises EFCreateError unless the final name is free, or holds a file or a link (which the
// finished output replaces).
void Refuse_Final_Not_File(const std::string& final) {
  const TEntry e = Entry_At(final);
  if (e.Exists && e.Kind != S_IFREG && e.Kind != S_IFLNK)
    throw EFCreateError(Format("Cannot create file %s: it is not a file.", final));
}

// True when a writer (of this or another process) holds the file at name locked: its run goes on.
bool In_Use(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

// How long a kept working output is watched before anyone is asked about it. A run that writes
// it through another mount of the folder holds a lock not seen here, but its files keep growing;
// the look is short, as the user waits through it.
constexpr int64_t kWriterLookMs = 1000;

// What a look at a file notes: whether it is there, its length and its modification time.
struct TFileStamp {
  bool Exists = false;
  int64_t Size = 0, Sec = 0, Nsec = 0;
  bool operator==(const TFileStamp&) const = default;
};

std::vector<TFileStamp> Stamps_Of(const std::vector<std::string>& names) {
  std::vector<TFileStamp> out;
  for (const std::string& n : names) {
    struct stat st;
    if (::lstat(n.c_str(), &st) != 0) out.emplace_back();
    else out.push_back({true, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
  }
  return out;
}

// True when the kept output (working, then its follow-on files) changes during a short look: a
// file grows or is written, or the next follow-on appears. Its run goes on, whatever its lock.
bool Still_Written(const std::string& working, const std::vector<std::string>& followers) {
  std::vector<std::string> names = {working};
  names.insert(names.end(), followers.begin(), followers.end());
  names.push_back(Segment_File_Name(names.back(), static_cast<int64_t>(names.size())));
  const std::vector<TFileStamp> before = Stamps_Of(names);
  Wait_Ms(kWriterLookMs);
  return Stamps_Of(names) != before;
}

// Deletes an unfinished output kept under the working name (with its working follow-on files)
// on the user's Yes; No, the default, keeps it and raises EFCreateError. A working name held by
// anything but a file, or by the file of a run still writing it (its lock held, or its files
// changing during a short look), is refused.
void Replace_Kept_Working(const std::string& working, const std::vector<std::string>& followers) {
  const TEntry e = Entry_At(working);
  if (!e.Exists) return;
  if (e.Kind != S_IFREG) Refuse_In_The_Way(working, e);
  if (In_Use(working) || Still_Written(working, followers))
    throw EFCreateError(Format("Cannot create file %s: another run is writing to it right now. Nothing was written; "
                               "wait until it has finished, or choose another name.",
                               working));
  const int answer = Message_Dlg(
      Format("An earlier run that did not finish kept '%s'. It may be the only copy of what could be read then.",
             working) + "\rReplace it with the new one?",
      mtWarning, Btns(mbYes, mbNo), 0, mbNo);
  if (answer != mrYes)
    throw EFCreateError(Format("Nothing was written: the unfinished file '%s' is kept. Choose another name, or "
                               "move it away first.",
                               working));
  for (auto f = followers.rbegin(); f != followers.rend(); ++f)
    if (!Fs().Delete(*f)) throw EFCreateError(Format("Cannot delete file %s. %s", *f, Fs().Last_Error_Text()));
  if (!Fs().Delete(working)) throw EFCreateError(Format("Cannot delete file %s. %s", working, Fs().Last_Error_Text()));
  LogMessage("Replaced the unfinished file " + working);
}

// Lists the older image's follow-on files, says what becomes of them (when) and asks. Raises
// ENotifyException(kUserCancelNoShow) on No. A new image replaces the whole chain of the old one:
// its follow-on segments would otherwise be found again on opening and read as part of the new,
// shorter image.
void Agree_Older_Followers(const std::string& image, const std::vector<std::string>& followers, const char* when) {
  if (followers.empty()) return;
  std::string list;
  for (const std::string& f : followers) list += "\r" + f;
  const int answer =
      Message_Dlg(Format("The older image '%s' continues in these segment files:", image) + list + "\r" + when,
                  mtWarning, Btns(mbYes, mbNo));
  if (answer != mrYes) throw ENotifyException(kUserCancelNoShow);
}

// The identity each of names has now.
std::vector<std::pair<std::string, TEntry>> Entries_Of(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, TEntry>> out;
  for (const std::string& n : names) out.emplace_back(n, Entry_At(n));
  return out;
}

[[noreturn]] void Raise_Rename(const std::string& from, const std::string& to, const std::string& why, int32_t code) {
  throw EInOutError(Format("Cannot rename %s to %s. %s", from, to, why), code);
}

// text ending in a full stop.
std::string Sentence(const std::string& text) { return text.ends_with('.') ? text : text + "."; }

// One file moved in the finish: a file of the older image set aside, or one of the new image given
// its final name.
struct TMove {
  std::string From, To;
  bool Older = false;  // the older image's file (else the new image's)
  size_t Index = 0;    // its segment number
};

std::string Segment_Words(const TMove& m) {
  return std::string("the ") + (m.Older ? "older" : "new") + " image's " +
         (m.Index == 0 ? std::string("first segment") : "segment " + std::to_string(m.Index));
}

// Checks every file of the finish before any is renamed: News are this run's working names,
// segment 0 first. Answers the older image's files that make way, in the order they go aside:
// its first segment first, then the follow-on files under the new image's final names and those
// beyond its count (read after a new image whose last segment is full, they would pass for part
// of it). Raises EInOutError; nothing is renamed then.
std::vector<TMove> Older_Files_In_The_Way(const std::vector<std::string>& News) {
  std::vector<TMove> aside;
  std::vector<std::pair<std::string, TEntry>> followers;
  for (size_t i = 0; i < News.size(); ++i) {
    const std::string& n = News[i];
    const std::string final = Final_Name(n);
    const auto it = Created_Files().find(n);
    if (it == Created_Files().end() || !it->second.Entry.Same(Entry_At(n)))
      Raise_Rename(n, final, "It is not the file this run wrote, and it is left as it is.", 87);
    if (const auto hit = Find_Evidence(final))
      Raise_Rename(n, final, Format("'%s' is %s, which is never replaced.", final, hit->What), 5);
    const TEntry e = Entry_At(final);
    if (e.Exists && !it->second.FinalTaken)
      Raise_Rename(n, final, "A file of that name appeared meanwhile; it is left as it is.", 80);
    if (e.Exists && e.Kind != S_IFREG && e.Kind != S_IFLNK)
      Raise_Rename(n, final, "Something that is not a file is there now; it is left as it is.", 80);
    if (e.Exists) aside.push_back({final, "", true, i});
    if (!it->second.OlderFollowers.empty()) followers = it->second.OlderFollowers;
  }
  for (size_t k = News.size() - 1; k < followers.size(); ++k) {
    const auto& [name, seen] = followers[k];
    if (!seen.Same(Entry_At(name))) continue;  // no longer the older image's file: not ours to move
    if (const auto hit = Find_Evidence(name))
      Raise_Rename(News.front(), Final_Name(News.front()),
                   Format("The older image's segment '%s' is %s, which is never renamed or deleted.", name, hit->What),
                   5);
    aside.push_back({name, "", true, k + 1});
  }
  return aside;
}

// Moves the older file at name aside under a name taken exclusively: name + ".older", else
// ".older2", ... Answers false when the rename failed (the error in Last_Error); aside is the
// name it went to, or the last one tried.
bool Set_Aside(const std::string& name, std::string& aside) {
  for (int n = 1; n < 100; ++n) {
    aside = name + ".older" + (n == 1 ? "" : std::to_string(n));
    if (Fs().Rename_No_Replace(name, aside)) return true;
    if (Fs().Last_Error() != 80) break;
  }
  return false;
}

// Undoes the moves done, the last first. The older image's first segment goes back only when all
// the rest is back: under its name, a chain mixed of both images or short of a segment must never
// open. Answers the moves not undone, and in why the first failure.
std::vector<TMove> Undo(const std::vector<TMove>& done, std::string& why) {
  std::vector<TMove> stuck;
  for (auto m = done.rbegin(); m != done.rend(); ++m) {
    const bool keepAside = m->Older && m->Index == 0 && !stuck.empty();
    if (!keepAside && Fs().Rename_No_Replace(m->To, m->From)) continue;
    if (!keepAside && why.empty())
      why = Sentence(Format("Putting it back failed too: cannot rename %s to %s. %s", m->To, m->From,
                            Fs().Last_Error_Text()));
    stuck.push_back(*m);
  }
  return stuck;
}

// Undoes the finish after failure (what failed, with the error code) and raises EInOutError with
// it and what stands under which name now. HadOlder: an older image held the final names.
[[noreturn]] void Raise_Unfinished(const std::string& failure, int32_t code, const std::vector<TMove>& done,
                                   const std::vector<std::string>& News, bool HadOlder) {
  std::string why;
  std::vector<TMove> stuck = Undo(done, why);
  const std::string first = Final_Name(News.front());
  std::string text = Sentence(failure);
  std::string kept = Format("the new image is kept as '%s'", News.front());
  if (News.size() > 1) kept += Format(", its follow-on segments under their working names too ('%s' to '%s')", News[1], News.back());
  if (stuck.empty()) {
    text += HadOlder ? " Nothing was replaced: the older image is whole under its names again, and " + kept + "."
                     : " No final name was taken: " + kept + ".";
    throw EInOutError(text, code);
  }
  text += " " + why + " Now '" + first + "' holds " +
          (Entry_At(first).Exists ? "a file that appeared meanwhile, of neither image" : "nothing, so no image opens under it");
  std::sort(stuck.begin(), stuck.end(), [](const TMove& a, const TMove& b) {
    return a.Older != b.Older ? a.Older : a.Index < b.Index;
  });
  for (const TMove& m : stuck)
    text += m.Older ? Format("; %s ('%s') is kept as '%s'", Segment_Words(m), m.From, m.To)
                    : Format("; '%s' holds %s", m.To, Segment_Words(m));
  if (HadOlder) text += "; the older image's other files are back under their names";
  if (stuck.back().Older) text += "; " + kept + ".";
  else text += "; the new image's other segments keep their working names ('" + News.front() + "' and on).";
  throw EInOutError(text, code);
}
}  // namespace

int Create_Working_File(const std::string& FinalName) {
  const std::string working = Working_Name(FinalName);
  Refuse_Evidence(FinalName, FinalName);
  Refuse_Evidence(working, working);
  Refuse_Final_Not_File(FinalName);
  Replace_Kept_Working(working, {});
  return Create_Recorded(working, {{}, Entry_At(FinalName).Exists, {}});
}

void Give_Final_Names(const std::vector<std::string>& Names) {
  std::vector<std::string> news;  // this run's files, segment 0 first
  for (const std::string& n : Names)
    if (Is_Working_Name(n)) news.push_back(n);
  if (news.empty()) return;
  const std::vector<TMove> older = Older_Files_In_The_Way(news);
  // The older image makes way first, so that the new files take free names: any failure on the
  // way can be undone to the state before.
  std::vector<TMove> done;
  for (TMove m : older) {
    if (!Set_Aside(m.From, m.To))
      Raise_Unfinished(Format("Cannot rename %s to %s. %s", m.From, m.To, Fs().Last_Error_Text()),
                       static_cast<int32_t>(Fs().Last_Error()), done, news, true);
    done.push_back(m);
  }
  for (size_t i = news.size(); i-- > 0;) {
    const std::string final = Final_Name(news[i]);
    if (!Fs().Rename_No_Replace(news[i], final)) {
      const uint32_t code = Fs().Last_Error();
      const std::string why = code == 80 ? "A file of that name appeared meanwhile; it is left as it is."
                                         : Fs().Last_Error_Text();
      Raise_Unfinished(Format("Cannot rename %s to %s. %s", news[i], final, why), static_cast<int32_t>(code), done,
                       news, !older.empty());
    }
    done.push_back({news[i], final, false, i});
  }
  for (const std::string& n : news) Created_Files().erase(n);
  // The new image is whole under its names: the older files set aside are of no image now.
  for (const TMove& m : done) {
    if (!m.Older) continue;
    if (Fs().Delete(m.To)) LogMessage("Deleted the old image segment " + m.From);
    else LogMessage(Format("Could not delete '%s', which holds %s ('%s'). %s", m.To, Segment_Words(m), m.From,
                           Fs().Last_Error_Text()));
  }
}

bool Delete_Working_File(const std::string& Name) {
  const auto it = Created_Files().find(Name);
  if (it == Created_Files().end()) return false;
  const bool ours = it->second.Entry.Same(Entry_At(Name));
  Created_Files().erase(it);
  if (!ours) {
    LogMessage(Format("%s is not the file this run wrote there; it is left as it is", Name));
    return false;
  }
  return Fs().Delete(Name);
}

void TSegmentChain::Create_File(const std::string& name) {
  Refuse_Evidence(name, fFileNames[0]);
  const std::string final = Final_Name(name);
  TCreatedFile file;
  file.FinalTaken = final != name && Entry_At(final).Exists;
  const bool first = name == fFileNames[0];
  if (first) file.OlderFollowers = Entries_Of(fOlderFollowers);
  const int h = Create_Recorded(name, std::move(file));
  // The first segment's creation handle stays open, and locked, while the chain lives.
  if (first) fLock = h;
  else Fs().Close(h);
}

namespace {
// Raises EFCreateError when name names a device: a block or character device, or a path in the
// device folder, also reached through a link. An image there would be a file in the system's
// device folder (held in memory), or write a disk that is written from the disk page only.
void Refuse_Device_Name(const std::string& name) {
  std::error_code ec;
  const std::string folder = Path_Folder_Part(name);
  const std::string real = std::filesystem::weakly_canonical(folder.empty() ? "." : folder, ec).string();
  const bool inDevices = !ec && (real == "/dev" || real.starts_with("/dev/"));
  if (inDevices || Is_Device_Node(name))
    throw EFCreateError(Format("Cannot create file %s: it names a device, not a file; a disk is written from the disk "
                               "page only. Nothing was written.",
                               name));
}

// The most follow-on names checked before the first byte; any later one is checked when its
// segment is created.
constexpr int64_t kMaxPlannedChecks = 100000;

// Raises EFCreateError, before anything is written, when a name the new image of Count segments
// under first takes is not free for it: its follow-on names would run up to its own number (it
// would then be read as a follow-on segment), or a follow-on name, working or final, is held by
// anything but a file of Older (the older image's follow-on files, which make way on the user's
// word): a stray file, another image's or another kind's segment, a folder.
void Refuse_Planned_Names(const std::string& first, int64_t Count, const std::vector<std::string>& Older) {
  if (Self_Follow_On(first, Count) != 0)
    throw EFCreateError(Format("Cannot create file %s: an image of %d segment files under this name is numbered on "
                               "to '%s', up to its own number, and would be read back as a follow-on segment. "
                               "Nothing was written; choose another name.",
                               Final_Name(first), Count, Final_Name(Segment_File_Name(first, Count - 1))));
  std::string name = first;
  for (int64_t k = 1; k < std::min(Count, kMaxPlannedChecks); ++k) {
    name = Segment_File_Name(name, k);
    for (const std::string& n : {name, Final_Name(name)}) {
      if (std::find(Older.begin(), Older.end(), n) != Older.end()) continue;
      if (const TEntry e = Entry_At(n); e.Exists) Refuse_In_The_Way(n, e);
    }
  }
}
}  // namespace

void TSegmentChain::Create_First(int64_t SegmentSize, int64_t Expected) {
  const bool working = Is_Working_Name(fFileNames[0]);
  Refuse_Device_Name(Final_Name(fFileNames[0]));
  if (!Check_Path_Exists(Path_Folder_Part(fFileNames[0]))) throw ENotifyException(kUserCancelNoShow);
  if (!Check_Free_Space(fFileNames[0], std::min(SegmentSize, Expected))) throw ENotifyException(kUserCancelNoShow);
  if (working && !Is_Working_Name(fFileNames[0])) fFileNames[0] = Working_Name(fFileNames[0]);  // another name picked
  const std::string& first = fFileNames[0];
  const std::string final = Final_Name(first);
  Refuse_Device_Name(final);
  std::vector<std::string> images = {first};
  if (working) images.insert(images.begin(), final);
  std::vector<std::vector<std::string>> followers;
  for (const std::string& image : images) {
    Refuse_Evidence(image, image);
    // An unfinished image kept under the working name may have follow-on files not yet begun:
    // they are this program's by their names.
    followers.push_back(Existing_Followers(image, working && image == first ? nullptr : fIsSegment));
    for (const std::string& f : followers.back()) Refuse_Evidence(f, image);
  }
  // Follow-on files are an older image's segments only when that image is still there; those of
  // an unfinished image kept under the working name go on the user's Yes.
  std::vector<std::string> older = Fs().File_Exists(images[0]) ? followers[0] : std::vector<std::string>{};
  if (working) older.insert(older.end(), followers[1].begin(), followers[1].end());
  Refuse_Planned_Names(first, Planned_Segment_Count(Expected, SegmentSize), older);
  if (!working) {
    // Follow-on files are an older image's segments only when that image is still there.
    if (Fs().File_Exists(first)) Drop_Stale_Followers(first, followers[0]);
    const TEntry e = Entry_At(first);
    if (e.Exists && e.Kind != S_IFREG) Refuse_In_The_Way(first, e);
    if (e.Exists && !Fs().Delete(first))
      throw EFCreateError(Format("Cannot delete file %s. %s", first, Fs().Last_Error_Text()));
  } else {
    Refuse_Final_Not_File(final);
    if (Fs().File_Exists(final)) fOlderFollowers = followers[0];
    Agree_Older_Followers(final, fOlderFollowers,
                          "Once the new image is complete, they are replaced or deleted, so that they are not read "
                          "as part of it. Go on?");
    Replace_Kept_Working(first, followers[1]);
  }
  Create_File(first);
  Mode_ = fmOpenReadWrite;
}

void TSegmentChain::Drop_Stale_Followers(const std::string& image, const std::vector<std::string>& followers) {
  // They go only on the user's word, and No keeps everything as it is.
  Agree_Older_Followers(image, followers,
                        "Delete them, so that they are not read as part of the new image? "
                        "(No keeps them and writes no image.)");
  for (const std::string& name : followers) {
    if (!Fs().Delete(name)) throw EFCreateError(Format("Cannot delete file %s. %s", name, Fs().Last_Error_Text()));
    LogMessage("Deleted the old image segment " + name);
  }
}

int64_t TSegmentChain::Probe_Name(const std::string& name, const NamedSizeFn& sizeOf) {
  int h = Fs().Open(name, Mode_);
  if (h < 0) throw EFOpenError(Format("Cannot open file %s. %s.", name, Fs().Last_Error_Text()));
  struct Closer {
    int h;
    ~Closer() { Fs().Close(h); }
  } closer{h};
  return sizeOf(h, name);
}

int64_t TSegmentChain::Probe(int64_t i, const SizeFn& sizeOf) {
  return Probe(i, NamedSizeFn([&](int h, const std::string&) { return sizeOf(h); }));
}

int64_t TSegmentChain::Probe(int64_t i, const NamedSizeFn& sizeOf) { return Probe_Name(Name(i), sizeOf); }

int64_t TSegmentChain::Discover(int64_t segmentSize, const SizeFn& sizeOf, bool askForFirst) {
  return Discover(segmentSize, NamedSizeFn([&](int h, const std::string&) { return sizeOf(h); }), askForFirst);
}

int64_t TSegmentChain::Discover(int64_t segmentSize, const NamedSizeFn& sizeOf, bool askForFirst, bool ask) {
  int64_t total = 0;
  // Counted from 1, the follow-on names of a follow-on segment lead back to the segments before
  // it, which would be read after it as a scrambled disk.
  if (Count() == 1 && Follow_On_Number(fFileNames[0]) != 0) {
    LogMessage(Format("%s is a follow-on segment: it opens alone, without the files of its set", fFileNames[0]));
    return 0;
  }
  for (int64_t k = Count();; ++k) {
    std::string name = Segment_File_Name(fFileNames.back(), k);
    bool found = true;
    while (found && !Fs().File_Exists(name))
      found = ask && (k > 1 || askForFirst) && Ask_Segment_Open_Name(name);
    if (!found || Already_In_Chain(name)) break;
    int64_t size = Probe_Name(name, sizeOf);
    if (size < 0) {
      LogMessage(Format("%s is no segment of the image %s: the image ends before it", name, fFileNames[0]));
      break;
    }
    fFileNames.push_back(name);
    FHandle.push_back(-1);
    total += size;
    if (size != segmentSize) break;
  }
  return total;
}

bool TSegmentChain::Already_In_Chain(const std::string& name) const {
  for (const std::string& known : fFileNames) {
    std::error_code ec;
    if (known == name || std::filesystem::equivalent(known, name, ec)) {
      LogMessage(Format("The follow-on segment %s is already part of the image: the chain ends at %s", name,
                        fFileNames.back()));
      return true;
    }
  }
  return false;
}

int TSegmentChain::Handle(int64_t i) {
  if (i < 0 || i >= Count()) return -1;
  if (FHandle[i] == -1) FHandle[i] = Fs().Open(fFileNames[i], Mode_);
  return FHandle[i] < 0 ? -1 : FHandle[i];
}

int TSegmentChain::Open_Or_Raise(int64_t i) {
  int h = Handle(i);
  if (h == -1) throw EFOpenError(Format("Cannot open file %s", Name(i)));
  return h;
}

void TSegmentChain::Append_Up_To(int64_t n, int64_t needed) {
  while (Count() <= n) {
    std::string name = Segment_File_Name(fFileNames.back(), Count());
    if (Mode_Is_Read_Only(Mode_) || !Check_Free_Space(name, needed))
      throw EFCreateError(Format("Cannot create file %s", name));
    // A file already there was not written by this image: it is never replaced, nor is one under
    // the final name the segment will take, unless it is the older image's follow-on.
    for (const std::string& n : {name, Final_Name(name)}) {
      Refuse_Evidence(n, fFileNames[0]);
      const bool older = n != name && std::find(fOlderFollowers.begin(), fOlderFollowers.end(), n) != fOlderFollowers.end();
      if (const TEntry e = Entry_At(n); e.Exists && !older) Refuse_In_The_Way(n, e);
    }
    Create_File(name);
    fFileNames.push_back(name);
    FHandle.push_back(-1);
  }
}

void TSegmentChain::Close_Segment(int64_t i) {
  if (!Is_Open(i)) return;
  Fs().Close(FHandle[i]);
  FHandle[i] = -1;
}

void TSegmentChain::Cut_After(int64_t n) {
  for (int64_t i = n + 1; i < Count(); ++i) {
    if (!Is_Open(i)) continue;
    Close_Segment(i);
    Fs().Delete(fFileNames[i]);
  }
  if (n + 1 < Count()) {
    fFileNames.resize(static_cast<size_t>(n + 1));
    FHandle.resize(static_cast<size_t>(n + 1));
  }
}

bool TSegmentChain::Close_All() {
  bool ok = true;
  for (int& h : FHandle) {
    if (h != -1 && !Fs().Close(h)) ok = false;
    h = -1;
  }
  return ok;
}

}  // namespace rq
