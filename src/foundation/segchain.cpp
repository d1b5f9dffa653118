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
#include "foundation/devrefuse.h"
#include "foundation/errdef.h"
#include "foundation/finishrec.h"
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

// Whether a file beside the missing follow-on segment k (Name), other than the segments In the
// chain already, carries a later segment number of its set: the set goes on after a gap, so
// segment k is elsewhere.
bool Later_Segment_Beside(const std::string& Name, int64_t k, const std::vector<std::string>& In) {
  const std::string folder = Path_Folder_Part(Name), stem = Base_Name(Final_Name(Name));
  const bool working = Is_Working_Name(Name);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (Is_Working_Name(file) != working ||
        std::any_of(In.begin(), In.end(), [&](const std::string& n) { return Path_Name_Part(n) == file; }))
      continue;
    const std::string final = Final_Name(file);
    if (Base_Name(final) == stem && Segment_Number(Extension_Of(final)) > k) return true;
  }
  return false;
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
    // The user knows the file by the name it takes, not by the working name it is written under.
    const bool working = Is_Working_Name(name);
    std::string shown = Final_Name(name);
    int r = Message_Dlg(Format("File '%s' is too large for drive %s.", shown, folder) + "\r" +
                            "Do you want to select another path?",
                        mtWarning, Btns(mbYes, mbCancel, mbIgnore));
    if (r == mrIgnore) return true;
    if (r != mrYes) return false;
    if (Ask_Segment_Save_Name(shown)) name = working ? Working_Name(shown) : shown;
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
}  // namespace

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
// The most follow-on names checked before the first byte; any later one is checked when its
// segment is created.
constexpr int64_t kMaxPlannedChecks = 100000;

// Raises EFCreateError when the opener's rule would read first, once the image of Count segments
// stands under it beside the files there now (Older gone), as a follow-on segment of a set: it
// would open as that segment alone, a fraction of the image.
void Refuse_Read_As_Follow_On(const std::string& first, int64_t Count, const std::vector<std::string>& Older) {
  const auto leaving = [&Older](const std::string& n) { return std::find(Older.begin(), Older.end(), n) != Older.end(); };
  const auto there = [](const std::string& n) { return Fs().File_Exists(n); };
  const int64_t k = Count > 1 ? Reads_Back_As_Follow_On(first, Count, there, leaving) : 0;
  if (k == 0) return;
  const std::string final = Final_Name(first);
  throw EFCreateError(Format("Cannot create file %s: with the files beside it, '%s' to '%s', it would be read back as "
                             "segment %d of their set, not as this image. Nothing was written; choose another name.",
                             final, Segment_File_Name(final, 1), Segment_File_Name(final, k - 1), k));
}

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
  Refuse_Read_As_Follow_On(first, Count, Older);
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

void Refuse_Image_Names(const std::string& First, int64_t Count, const TSegmentChain::NameTest& IsSegment) {
  const std::string final = Final_Name(First);
  const bool working = final != First;
  std::vector<std::string> older = Fs().File_Exists(final) ? Existing_Followers(final, IsSegment) : std::vector<std::string>{};
  if (working && Fs().File_Exists(First)) {
    const std::vector<std::string> kept = Existing_Followers(First, nullptr);
    older.insert(older.end(), kept.begin(), kept.end());
  }
  Refuse_Planned_Names(First, Count, older);
}

void TSegmentChain::Create_First(int64_t SegmentSize, int64_t Expected) {
  const bool working = Is_Working_Name(fFileNames[0]);
  Refuse_Device_Name(Final_Name(fFileNames[0]));
  if (!Check_Path_Exists(Path_Folder_Part(fFileNames[0]))) throw ENotifyException(kUserCancelNoShow);
  if (!Check_Free_Space(fFileNames[0], std::min(SegmentSize, Expected))) throw ENotifyException(kUserCancelNoShow);
  const std::string& first = fFileNames[0];
  const std::string final = Final_Name(first);
  Refuse_Device_Name(final);
  const int64_t planned = Planned_Segment_Count(Expected, SegmentSize);
  // What would stop the finish after the whole image is written is found now, before its first byte.
  if (working && (planned > 1 || Entry_At(final).Exists))
    if (const std::string why = Finish_Names_Refusal(final, planned); !why.empty())
      throw EFCreateError(Format("Cannot create file %s: ", final) + why);
  if (working) Complete_Interrupted_Finish(final);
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
  // Working follow-on files without their first segment are no unfinished image: in the way.
  if (working && Fs().File_Exists(first)) older.insert(older.end(), followers[1].begin(), followers[1].end());
  Refuse_Planned_Names(first, planned, older);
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

int64_t TSegmentChain::Probe(int64_t i, const NamedSizeFn& sizeOf) {
  // A finish stopped part-way is told, not mended: what is opened here is read, never renamed. A
  // name of it that holds no whole image now does not open.
  const std::string finish = i == 0 ? Stopped_Finish_Of(Name(0)) : "";
  const std::string stopped = finish.empty() ? "" : Interrupted_Finish_Words(finish);
  if (stopped.empty()) return Probe_Name(Name(i), sizeOf);
  LogMessage(stopped);
  if (!Stopped_Finish_Holds_Whole_Image(Name(0)))
    throw EFOpenError(Format("Cannot open file %s: it holds no whole image now.", Name(0)) + " " + stopped);
  try {
    return Probe_Name(Name(i), sizeOf);
  } catch (const EFOpenError& e) {
    throw EFOpenError(e.Message() + " " + stopped);
  }
}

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
    // A set whose last segment is full and that nothing follows is whole: only a later segment
    // beside it shows that one is missing in between.
    const bool missing = !Fs().File_Exists(name) && ask && (k > 1 || askForFirst) && Later_Segment_Beside(name, k, fFileNames);
    while (found && !Fs().File_Exists(name)) found = missing && Ask_Segment_Open_Name(name);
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
