#include "foundation/segfinish.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/finishrec.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "foundation/segchain.h"
#include "platform/clock.h"
#include "platform/evidence.h"
#include "platform/filesys.h"
#include "platform/renames.h"
#include "platform/openholders.h"

namespace rq {

namespace {
std::map<std::string, TCreatedFile>& Created_Files() {
  static std::map<std::string, TCreatedFile> files;
  return files;
}
}  // namespace

void Refuse_Evidence(const std::string& name, const std::string& image) {
  const auto hit = Find_Evidence(name);
  if (!hit) return;
  const std::string which = hit->Path == name ? "" : " ('" + hit->Path + "')";
  if (name == image)
    throw EFCreateError(Format("Cannot create file %s: it is %s%s, which is never written.", name, hit->What, which));
  throw EFCreateError(Format("Cannot create file %s: the file %s behind it is %s%s, which is never written or deleted.",
                             image, name, hit->What, which));
}

TEntry Entry_At(const std::string& name) {
  struct stat st;
  if (!Fs().Entry_Status(name, st)) return {};
  return {true,         static_cast<mode_t>(st.st_mode & S_IFMT), static_cast<uint64_t>(st.st_dev),
          static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size), st.st_mtim.tv_sec,
          st.st_mtim.tv_nsec};
}

[[noreturn]] void Refuse_In_The_Way(const std::string& name, const TEntry& e) {
  const char* what = e.Kind == S_IFLNK ? "a symbolic link, which is never followed,"
                     : e.Kind == S_IFDIR ? "a folder"
                     : e.Kind == S_IFREG ? "a file that is not part of this image"
                                         : "a device or special file";
  throw EFCreateError(Format("Cannot create file %s: %s is in the way there. Nothing was written.", name, what));
}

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
  if (file.FinalTaken) file.FinalSeen = Entry_At(Final_Name(name));
  // Held while the handle is open: another run (of any process) sees that this one goes on.
  ::flock(h, LOCK_EX | LOCK_NB);
  if (Is_Working_Name(name)) Created_Files()[name] = std::move(file);  // the names Give_Final_Names takes
  return h;
}

void Refuse_Final_Not_File(const std::string& final) {
  const TEntry e = Entry_At(final);
  if (e.Exists && e.Kind != S_IFREG && e.Kind != S_IFLNK)
    throw EFCreateError(Format("Cannot create file %s: it is not a file.", final));
}

namespace {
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
}  // namespace

void Replace_Kept_Working(const std::string& working, const std::vector<std::string>& followers) {
  const TEntry e = Entry_At(working);
  if (!e.Exists) return;
  if (e.Kind != S_IFREG) Refuse_In_The_Way(working, e);
  // Another process holding it open may be a run that writes it, stalled on a slow disk: its file
  // is never offered for deletion. The lock and the look catch a writer the system cannot name
  // (through another mount of the folder).
  std::string who;
  const THolders holders = Other_Holders(working, &who);
  if (holders == THolders::Others)
    throw EFCreateError(Format("Cannot create file %s: another process has it open (%s) and may be writing to it "
                               "right now. Nothing was written; wait until it has finished, or choose another name.",
                               working, who.empty() ? "the system does not show which one" : who));
  if (In_Use(working) || Still_Written(working, followers))
    throw EFCreateError(Format("Cannot create file %s: another run is writing to it right now. Nothing was written; "
                               "wait until it has finished, or choose another name.",
                               working));
  // Where no check could see a holder, the file may still be written through another path.
  const std::string kept =
      holders == THolders::None
          ? Format("An earlier run that did not finish kept '%s'.", working)
          : Format("'%s' may still be being written, through another path: no check here can see whether another "
                   "process has it open. Else an earlier run that did not finish kept it.",
                   working);
  const int answer =
      Message_Dlg(kept + " It may be the only copy of what could be read then.\rReplace it with the new one?", mtWarning,
                  Btns(mbYes, mbNo), 0, mbNo);
  if (answer != mrYes) {
    // The user's choice, not a failure: the run ends quietly, and the log says why.
    LogMessage(Format("Nothing was written: the unfinished file '%s' is kept, as the user chose.", working));
    throw ENotifyException(kUserCancelNoShow);
  }
  for (auto f = followers.rbegin(); f != followers.rend(); ++f)
    if (!Fs().Delete(*f)) throw EFCreateError(Format("Cannot delete file %s. %s", *f, Fs().Last_Error_Text()));
  if (!Fs().Delete(working)) throw EFCreateError(Format("Cannot delete file %s. %s", working, Fs().Last_Error_Text()));
  LogMessage("Replaced the unfinished file " + working);
}

void Agree_Older_Followers(const std::string& image, const std::vector<std::string>& followers, const char* when) {
  if (followers.empty()) return;
  std::string list;
  for (const std::string& f : followers) list += "\r" + f;
  const int answer =
      Message_Dlg(Format("The older image '%s' continues in these segment files:", image) + list + "\r" + when,
                  mtWarning, Btns(mbYes, mbNo));
  if (answer != mrYes) throw ENotifyException(kUserCancelNoShow);
}

std::vector<std::pair<std::string, TEntry>> Entries_Of(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, TEntry>> out;
  for (const std::string& n : names) out.emplace_back(n, Entry_At(n));
  return out;
}

namespace {
[[noreturn]] void Raise_Rename(const std::string& from, const std::string& to, const std::string& why, int32_t code) {
  throw EInOutError(Format("Cannot rename %s to %s. %s", from, to, why), code);
}

// text ending in a full stop.
std::string Sentence(const std::string& text) { return text.ends_with('.') ? text : text + "."; }

using TMove = TFinishMove;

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
    if (e.Exists && (!it->second.FinalTaken || !e.Same(it->second.FinalSeen)))
      Raise_Rename(n, final, "A file of that name appeared meanwhile; it is left as it is.", 80);
    if (e.Exists && e.Kind != S_IFREG && e.Kind != S_IFLNK)
      Raise_Rename(n, final, "Something that is not a file is there now; it is left as it is.", 80);
    if (e.Exists) aside.push_back({final, "", true, static_cast<int64_t>(i), {}});
    if (!it->second.OlderFollowers.empty()) followers = it->second.OlderFollowers;
  }
  for (size_t k = News.size() - 1; k < followers.size(); ++k) {
    const auto& [name, seen] = followers[k];
    if (!seen.Same(Entry_At(name))) continue;  // no longer the older image's file: not ours to move
    if (const auto hit = Find_Evidence(name))
      Raise_Rename(News.front(), Final_Name(News.front()),
                   Format("The older image's segment '%s' is %s, which is never renamed or deleted.", name, hit->What),
                   5);
    aside.push_back({name, "", true, static_cast<int64_t>(k + 1), {}});
  }
  return aside;
}

// Gives the older files their set-aside names: those of the smallest tag whose chain, up to one
// past the highest older segment (a file there would chain onto the set), is free. Answers the
// tag. Raises EInOutError when every tag's names are taken; nothing is renamed then.
int Choose_Aside_Names(const std::string& first, std::vector<TMove>& older) {
  const int64_t last = older.back().Index + 1;
  for (int tag = 1; tag < 100; ++tag) {
    const std::vector<std::string> names = Chain_Names(Aside_First_Name(first, tag), last);
    if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return Entry_At(n).Exists; })) continue;
    for (TMove& m : older) m.To = names[static_cast<size_t>(m.Index)];
    return tag;
  }
  Raise_Rename(first, Aside_First_Name(first, 1),
               "Every name the older image could be set aside under is taken; nothing was renamed.", 80);
}

// The file under name as a record names it.
TFinishFile Finish_File(int64_t index, const TEntry& e) { return {index, e.Dev, e.Ino, e.Size, e.Sec, e.Nsec}; }

// Writes the record of the finish (the older files' set-aside names chosen) before any file is
// renamed: a stop part-way leaves it, and the next run to the name completes the finish from it.
// Answers the record. Raises EInOutError when it cannot be written; nothing is renamed then.
TFinishRecord Record_Finish(const std::vector<std::string>& News, std::vector<TMove>& older) {
  const std::string first = Final_Name(News.front());
  TFinishRecord r;
  if (!older.empty()) r.Tag = Choose_Aside_Names(first, older);
  for (const TMove& m : older) r.Older.push_back(Finish_File(m.Index, Entry_At(m.From)));
  for (size_t i = 0; i < News.size(); ++i) r.New.push_back(Finish_File(static_cast<int64_t>(i), Entry_At(News[i])));
  std::string why;
  if (!Write_Finish_Record(first, r, why)) Raise_Rename(News.front(), first, why + " Nothing was renamed.", 82);
  return r;
}

// Undoes the moves done, the last first, each only while its file is still the one moved there.
// The older image's first segment goes back only when all the rest is back: under its name, a
// chain mixed of both images or short of a segment must never open. Answers the moves not undone,
// and in why the first failure.
std::vector<TMove> Undo(const std::vector<TMove>& done, std::string& why) {
  std::vector<TMove> stuck;
  for (auto m = done.rbegin(); m != done.rend(); ++m) {
    const bool keepAside = m->Older && m->Index == 0 && !stuck.empty();
    const bool ours = Is_Finish_File(m->To, m->File);
    if (!keepAside && ours && Fs().Rename_No_Replace(m->To, m->From)) continue;
    if (!keepAside && why.empty())
      why = ours ? Sentence(Format("Putting it back failed too: cannot rename %s to %s. %s", m->To, m->From,
                                   Fs().Last_Error_Text()))
                 : Format("Putting it back failed too: '%s' no longer holds %s.", m->To, Segment_Words(*m));
    stuck.push_back(*m);
  }
  return stuck;
}

// What stands where a move that could not be undone left its file: the file itself, or (when
// something else took the name meanwhile, or the file went) what is there now.
std::string Stuck_Words(const TMove& m) {
  if (Is_Finish_File(m.To, m.File))
    return m.Older ? Format("%s ('%s') is kept as '%s'", Segment_Words(m), m.From, m.To)
                   : Format("'%s' holds %s", m.To, Segment_Words(m));
  if (m.Older) return Format("%s ('%s') is no longer under '%s', where it was set aside", Segment_Words(m), m.From, m.To);
  return Entry_At(m.To).Exists ? Format("'%s' holds a file that is not %s, left as it is", m.To, Segment_Words(m))
                               : Format("'%s' holds nothing: %s is not there any more", m.To, Segment_Words(m));
}

// Undoes the finish after failure (what failed, with the error code) and raises EInOutError with
// it and what stands under which name now. HadOlder: an older image held the final names.
[[noreturn]] void Raise_Unfinished(const std::string& failure, int32_t code, const std::vector<TMove>& done,
                                   const std::vector<std::string>& News, bool HadOlder, bool Recorded) {
  std::string why;
  std::vector<TMove> stuck = Undo(done, why);
  const std::string first = Final_Name(News.front());
  if (Recorded && stuck.empty()) Drop_Finish_Record(first);
  if (Recorded) Release_Finish_Record(first);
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
  for (const TMove& m : stuck) text += "; " + Stuck_Words(m);
  if (HadOlder) text += "; the older image's other files are back under their names";
  if (stuck.back().Older) text += "; " + kept + ".";
  else text += "; the new image's other segments keep their working names ('" + News.front() + "' and on).";
  if (Recorded) {
    const std::string record = Finish_Record_Name(first), obstacle = Finish_Obstacle(first);
    text += obstacle.empty()
                ? Format(" The next run to '%s' completes the finish from its record '%s'.", first, record)
                : Format(" %s The next run to '%s' cannot complete the finish until the files are back under the "
                         "names its record '%s' gives.",
                         obstacle, first, record);
  }
  throw EInOutError(text, code);
}
// Puts every byte of the new files on the device before any takes its name: a name must never
// stand for bytes a power loss can still take away. Raises EInOutError (nothing renamed) when one
// cannot be.
void Put_On_The_Device(const std::vector<std::string>& News) {
  for (const std::string& n : News) {
    const int h = Fs().Open(n, fmOpenRead);
    const bool synced = h >= 0 && Fs().Sync(h);
    const uint32_t code = Fs().Last_Error();
    const std::string reason = Fs().Last_Error_Text();
    if (h >= 0) Fs().Close(h);
    if (!synced)
      Raise_Unfinished(Format("Cannot put %s on the device. %s", n, reason), static_cast<int32_t>(code), {}, News,
                       false, false);
  }
}

}  // namespace

int Create_Working_File(const std::string& FinalName) {
  const std::string working = Working_Name(FinalName);
  Refuse_Evidence(FinalName, FinalName);
  Refuse_Evidence(working, working);
  Refuse_Final_Not_File(FinalName);
  // A file over an older one is finished through a record: what would stop that is found now.
  if (Entry_At(FinalName).Exists)
    if (const std::string why = Finish_Names_Refusal(FinalName, 1); !why.empty())
      throw EFCreateError(Format("Cannot create file %s: ", FinalName) + why);
  Complete_Interrupted_Finish(FinalName);
  Replace_Kept_Working(working, {});
  return Create_Recorded(working, {{}, Entry_At(FinalName).Exists, {}, {}});
}

void Give_Final_Names(const std::vector<std::string>& Names) {
  std::vector<std::string> news;  // this run's files, segment 0 first
  for (const std::string& n : Names)
    if (Is_Working_Name(n)) news.push_back(n);
  if (news.empty()) return;
  std::vector<TMove> older = Older_Files_In_The_Way(news);
  Put_On_The_Device(news);
  const std::string first = Final_Name(news.front());
  // One rename: it is done or not. More: the record first, then the finish every later run that
  // finds the record carries out the same way; any failure on the way is undone to the state before.
  if (older.empty() && news.size() == 1) {
    if (!Fs().Rename_No_Replace(news[0], first)) {
      const uint32_t code = Fs().Last_Error();
      const std::string why = code == 80 ? "A file of that name appeared meanwhile; it is left as it is."
                                         : Fs().Last_Error_Text();
      Raise_Unfinished(Format("Cannot rename %s to %s. %s", news[0], first, why), static_cast<int32_t>(code), {},
                       news, false, false);
    }
    Created_Files().erase(news[0]);
    Sync_Folder(Path_Folder_Part(first));
    return;
  }
  const TFinishRecord record = Record_Finish(news, older);
  std::vector<TMove> done;
  std::string why;
  int32_t code = 0;
  if (!Carry_Out_Finish(first, record, done, why, code)) Raise_Unfinished(why, code, done, news, !older.empty(), true);
  for (const std::string& n : news) Created_Files().erase(n);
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
}  // namespace rq
