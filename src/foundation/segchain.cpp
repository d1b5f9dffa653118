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
#include <string_view>

#include "foundation/Bigint.h"
#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "platform/clock.h"
#include "platform/evidence.h"
#include "platform/filesys.h"

namespace rq {

namespace {

const std::string kBase36 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The file name without its folder, up to its last "." (all of it when it has none).
std::string Base_Name(const std::string& name) {
  std::string file = Path_Name_Part(name);
  size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

// The extension of name's file-name part without the dot ("" when it has none).
std::string Extension_Of(const std::string& name) {
  std::string file = Path_Name_Part(name);
  size_t dot = file.rfind('.');
  return dot == std::string::npos ? "" : file.substr(dot + 1);
}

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

std::string Working_Name(const std::string& FinalName) { return FinalName + kWorkingSuffix; }

bool Is_Working_Name(const std::string& Name) {
  const std::string_view suffix = kWorkingSuffix;
  return Name.size() > suffix.size() && Name.ends_with(suffix) && Name[Name.size() - suffix.size() - 1] != '/';
}

std::string Final_Name(const std::string& Name) {
  return Is_Working_Name(Name) ? Name.substr(0, Name.size() - std::string_view(kWorkingSuffix).size()) : Name;
}

std::string Segment_File_Name(const std::string& previous, int64_t k) {
  if (Is_Working_Name(previous)) return Working_Name(Segment_File_Name(Final_Name(previous), k));
  std::string ext;
  if (k < 1000) {
    ext = Format(".%3.3d", k);
  } else {
    RBigInt first = BigInt_From_Str("A00", kBase36);
    ext = "." + BigInt_To_Str(BigInt_Add_Int64(k - 1000, first), kBase36);
  }
  size_t slash = previous.rfind('/');
  size_t dot = previous.rfind('.');
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? previous.substr(0, dot) : previous) + ext;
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

// The follow-on segment files of first that exist, in order up to the first missing one.
std::vector<std::string> Existing_Followers(const std::string& first) {
  std::vector<std::string> names;
  std::string name = first;
  for (int64_t k = 1;; ++k) {
    name = Segment_File_Name(name, k);
    if (!Fs().File_Exists(name)) return names;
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

[[noreturn]] void Raise_Rename(const std::string& from, const std::string& why, int32_t code) {
  throw EInOutError(Format("Cannot rename %s to %s. %s", from, Final_Name(from), why), code);
}

// Deletes the older image's follow-on files that the new image of Count segments did not replace,
// as long as they are still the files seen when it started. Raises EInOutError.
void Drop_Surplus_Followers(const std::vector<std::pair<std::string, TEntry>>& older, size_t Count) {
  for (size_t k = Count > 0 ? Count - 1 : 0; k < older.size(); ++k) {
    const auto& [name, seen] = older[k];
    if (!seen.Same(Entry_At(name))) continue;  // replaced by the new image, or not the older one's
    if (const auto hit = Find_Evidence(name)) {
      LogMessage("The old image segment " + name + " is kept: it is " + hit->What);
      continue;
    }
    if (!Fs().Delete(name))
      throw EInOutError(Format("Cannot delete the old image segment %s. %s", name, Fs().Last_Error_Text()),
                        static_cast<int32_t>(Fs().Last_Error()));
    LogMessage("Deleted the old image segment " + name);
  }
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
  // Every file is checked before any is renamed: a failed check leaves the output whole under
  // its working names.
  for (const std::string& n : Names) {
    if (!Is_Working_Name(n)) continue;
    const auto it = Created_Files().find(n);
    if (it == Created_Files().end() || !it->second.Entry.Same(Entry_At(n)))
      Raise_Rename(n, "It is not the file this run wrote, and it is left as it is.", 87);
    if (const auto hit = Find_Evidence(Final_Name(n)))
      Raise_Rename(n, Format("'%s' is %s, which is never replaced.", Final_Name(n), hit->What), 5);
  }
  std::vector<std::pair<std::string, TEntry>> older;
  for (auto n = Names.rbegin(); n != Names.rend(); ++n) {
    if (!Is_Working_Name(*n)) continue;
    auto it = Created_Files().find(*n);
    const bool replace = it->second.FinalTaken;
    if (!(replace ? Fs().Rename(*n, Final_Name(*n)) : Fs().Rename_No_Replace(*n, Final_Name(*n)))) {
      const uint32_t code = Fs().Last_Error();
      Raise_Rename(*n, !replace && code == 80 ? "A file of that name appeared meanwhile; it is left as it is."
                                              : Fs().Last_Error_Text(),
                   static_cast<int32_t>(code));
    }
    older = std::move(it->second.OlderFollowers);
    Created_Files().erase(it);
  }
  Drop_Surplus_Followers(older, Names.size());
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

void TSegmentChain::Create_First(int64_t needed) {
  const bool working = Is_Working_Name(fFileNames[0]);
  if (!Check_Path_Exists(Path_Folder_Part(fFileNames[0]))) throw ENotifyException(kUserCancelNoShow);
  if (!Check_Free_Space(fFileNames[0], needed)) throw ENotifyException(kUserCancelNoShow);
  if (working && !Is_Working_Name(fFileNames[0])) fFileNames[0] = Working_Name(fFileNames[0]);  // another name picked
  const std::string& first = fFileNames[0];
  const std::string final = Final_Name(first);
  std::vector<std::string> images = {first};
  if (working) images.insert(images.begin(), final);
  std::vector<std::vector<std::string>> followers;
  for (const std::string& image : images) {
    Refuse_Evidence(image, image);
    followers.push_back(Existing_Followers(image));
    for (const std::string& f : followers.back()) Refuse_Evidence(f, image);
  }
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
  for (int64_t k = Count();; ++k) {
    std::string name = Segment_File_Name(fFileNames.back(), k);
    bool found = true;
    while (found && !Fs().File_Exists(name))
      found = ask && (k > 1 || askForFirst) && Ask_Segment_Open_Name(name);
    if (!found || Already_In_Chain(name)) break;
    int64_t size = Probe_Name(name, sizeOf);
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
