// The finish recorded in a finish record, carried out by the run that wrote it and by any later
// run that finds it; and the plain words of what a stopped finish left.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/finishrec.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "foundation/segchain.h"
#include "platform/evidence.h"
#include "platform/filesys.h"
#include "platform/renames.h"

namespace rq {

namespace {

std::string Final_Of(const std::string& first, int64_t k) { return k == 0 ? first : Segment_File_Name(first, k); }
std::string Aside_Of(const std::string& first, const TFinishRecord& r, int64_t k) {
  return Final_Of(Aside_First_Name(first, r.Tag), k);
}

// Where each file of a record is now, one letter per file: 'F' under its final name only; 'W'
// (a new file) under its working name only, 'A' (an older file) under its set-aside name only;
// 'B' under both (a rename by a second link, stopped before the first name went); '-' neither.
struct TFinishState {
  std::string New, Older;
  bool New_All(const char* at) const { return New.find_first_not_of(at) == std::string::npos; }
  bool Older_All(const char* at) const { return !Older.empty() && Older.find_first_not_of(at) == std::string::npos; }
  // Nothing the record names has left the name it had before the finish.
  bool Nothing_Moved() const {
    return New.find_first_of("FB") == std::string::npos && Older.find_first_of("AB") == std::string::npos;
  }
  // The record is no obstacle: nothing moved, and the new image is not whole under its working
  // names (the older image put back by hand, the new files taken away), so there is nothing to
  // complete.
  bool No_Obstacle() const { return Nothing_Moved() && !New_All("W"); }
};

char Where(const std::string& first, const std::string& other, const TFinishFile& f, char otherMark) {
  const bool a = Is_Finish_File(first, f), b = Is_Finish_File(other, f);
  return a && b ? 'B' : a ? 'F' : b ? otherMark : '-';
}

TFinishState State_Of(const std::string& first, const TFinishRecord& r) {
  TFinishState s;
  for (const TFinishFile& f : r.New) {
    const std::string final = Final_Of(first, f.Index);
    s.New += Where(final, Working_Name(final), f, 'W');
  }
  for (const TFinishFile& f : r.Older) s.Older += Where(Final_Of(first, f.Index), Aside_Of(first, r, f.Index), f, 'A');
  return s;
}

// The names of the record's files that hold anything now: the final and working names of the new
// image's files, the final and set-aside names of the older image's.
struct TNamesStanding {
  std::vector<std::string> Final, Working, Aside;
  bool Empty() const { return Final.empty() && Working.empty() && Aside.empty(); }
};
TNamesStanding Names_Standing(const std::string& first, const TFinishRecord& r) {
  TNamesStanding n;
  const auto add = [](std::vector<std::string>& to, const std::string& name) {
    if (Entry_At(name).Exists && std::find(to.begin(), to.end(), name) == to.end()) to.push_back(name);
  };
  for (const TFinishFile& f : r.New) {
    add(n.Final, Final_Of(first, f.Index));
    add(n.Working, Working_Name(Final_Of(first, f.Index)));
  }
  for (const TFinishFile& f : r.Older) {
    add(n.Final, Final_Of(first, f.Index));
    add(n.Aside, Aside_Of(first, r, f.Index));
  }
  return n;
}

// Whether no file the record names is known again under any of its names while some of those
// names hold files: a file system that numbers its files anew at each mount (exFAT through FUSE,
// FAT once mounted again) keeps nothing the record could know them by, so nothing may move.
bool Identities_Lost(const std::string& first, const TFinishRecord& r, const TFinishState& s) {
  if (s.New.find_first_not_of('-') != std::string::npos || s.Older.find_first_not_of('-') != std::string::npos)
    return false;
  return !Names_Standing(first, r).Empty();
}

// What stands under which names when the record's files are not known again, and how a user
// finishes by hand.
std::string Lost_Identities_Words(const std::string& first, const TFinishRecord& r) {
  const TNamesStanding n = Names_Standing(first, r);
  const auto list = [](const std::vector<std::string>& names) {
    if (names.empty()) return std::string("no file");
    return std::to_string(names.size()) + (names.size() == 1 ? " file ('" : " files ('") + names.front() +
           (names.size() == 1 ? "')" : "' to '" + names.back() + "')");
  };
  std::string text =
      Format("An earlier run was stopped while it gave a complete new image the names of '%s', and none of the files "
             "its record '%s' names is known again under any of their names: this file system gives its files new "
             "identities when it is mounted again, so the record cannot tell which file is which. ",
             first, Finish_Record_Name(first)) +
      "Under the final names stand " + list(n.Final) + ", under the working names " + list(n.Working);
  if (!r.Older.empty()) text += ", under the names of the older image set aside " + list(n.Aside);
  text += ". To finish by hand: the new image is the files under the working names and those of the final names "
          "the stopped run wrote; give each of them its final name";
  if (!r.Older.empty()) text += ", delete the older image's files (those set aside and any still under a final name)";
  return text + Format(", then delete the record '%s'.", Finish_Record_Name(first));
}

std::string Segment_Words(bool older, int64_t k) {
  return std::string("the ") + (older ? "older" : "new") + " image's " +
         (k == 0 ? std::string("first segment") : "segment " + std::to_string(k));
}

// Why the finish cannot go on from state s ("" when it can), and in Code the Windows error number
// of that obstacle: a new file under neither of its names or an older one gone before the new
// image has all its names (2, not found), a name to be taken that holds a file of neither image
// (80, in the way), or a file to be renamed or deleted that is evidence being read (32, in use).
std::string Check_Finish(const std::string& first, const TFinishRecord& r, const TFinishState& s, int32_t& Code) {
  Code = 2;
  for (size_t k = 0; k < r.New.size(); ++k) {
    const std::string final = Final_Of(first, r.New[k].Index);
    if (s.New[k] == '-')
      return Format("The new image's file '%s' is under neither that name nor '%s'.", final, Working_Name(final));
    const bool freed = Entry_At(final).Exists && s.New[k] == 'W';
    const auto older = std::find_if(r.Older.begin(), r.Older.end(), [&](const TFinishFile& f) { return f.Index == r.New[k].Index; });
    if (freed && (older == r.Older.end() || s.Older[static_cast<size_t>(older - r.Older.begin())] == 'A')) {
      Code = 80;
      return Format("'%s' holds a file of neither image.", final);
    }
  }
  std::vector<std::string> touched;
  for (size_t j = 0; j < r.Older.size(); ++j) {
    const std::string final = Final_Of(first, r.Older[j].Index), aside = Aside_Of(first, r, r.Older[j].Index);
    if (s.Older[j] == '-' && !s.New_All("FB"))
      return Format("The older image's file '%s' is under neither that name nor '%s'.", final, aside);
    if (s.Older[j] == 'F' && Entry_At(aside).Exists) {
      Code = 80;
      return Format("'%s' holds a file of neither image.", aside);
    }
    if (s.Older[j] != '-') touched.push_back(s.Older[j] == 'A' ? aside : final);
  }
  for (size_t k = 0; k < r.New.size(); ++k)
    if (s.New[k] != 'F') touched.push_back(Working_Name(Final_Of(first, r.New[k].Index)));
  Code = 32;
  for (const std::string& name : touched)
    if (const auto hit = Find_Evidence(name))
      return Format("'%s' is %s, which is never renamed or deleted.", name, hit->What);
  Code = 0;
  return "";
}

// Moves f from from to to (at: where the state found it), unless it is there already; a rename
// stopped between its two names loses its first name. False, the reason in why, when f is not
// under from any more or the rename fails.
bool Step(const std::string& from, const std::string& to, bool older, const TFinishFile& f, char at,
          std::vector<TFinishMove>& done, std::string& why, int32_t& code) {
  if (at != 'B' && at != (older ? 'F' : 'W')) return true;
  if (!Is_Finish_File(from, f)) {
    why = Format("'%s' no longer holds %s.", from, Segment_Words(older, f.Index));
    code = Entry_At(from).Exists ? 87 : 2;
    return false;
  }
  if (at == 'B' ? Is_Finish_File(to, f) && Fs().Delete(from) : Fs().Rename_No_Replace(from, to)) {
    if (at != 'B') done.push_back({from, to, older, f.Index, f});
    return true;
  }
  code = static_cast<int32_t>(Fs().Last_Error());
  const std::string reason = code == 80 && !older ? "A file of that name appeared meanwhile; it is left as it is."
                                                  : Fs().Last_Error_Text();
  why = Format(at == 'B' ? "Cannot delete %s, also named %s. %s" : "Cannot rename %s to %s. %s", from, to, reason);
  return false;
}

// Deletes the older files set aside once the new image has all its names, and says so: as image
// segments, or as the one older file a single output replaced.
void Delete_Set_Aside(const std::string& first, const TFinishRecord& r) {
  const bool single = r.New.size() == 1 && r.Older.size() == 1;
  for (const TFinishFile& f : r.Older) {
    const std::string aside = Aside_Of(first, r, f.Index), final = Final_Of(first, f.Index);
    if (!Is_Finish_File(aside, f)) continue;
    if (!Fs().Delete(aside))
      LogMessage(Format("Could not delete '%s', which holds %s ('%s'). %s", aside, Segment_Words(true, f.Index), final,
                        Fs().Last_Error_Text()));
    else if (single) LogMessage("Replaced the older file " + final);
    else LogMessage("Deleted the old image segment " + final);
  }
}

}  // namespace

bool Carry_Out_Finish(const std::string& FirstFinal, const TFinishRecord& Record, std::vector<TFinishMove>& Done,
                      std::string& why, int32_t& Code) {
  const TFinishState s = State_Of(FirstFinal, Record);
  int32_t obstacle = 0;
  why = Check_Finish(FirstFinal, Record, s, obstacle);
  if (!why.empty()) {
    Code = obstacle;
    return false;
  }
  // The older image makes way first, its first segment first, so that the new files take free
  // names and its name holds it whole or nothing; the new first segment takes its name last.
  for (size_t j = 0; j < Record.Older.size(); ++j) {
    const TFinishFile& f = Record.Older[j];
    if (!Step(Final_Of(FirstFinal, f.Index), Aside_Of(FirstFinal, Record, f.Index), true, f, s.Older[j], Done, why, Code))
      return false;
  }
  for (size_t k = Record.New.size(); k-- > 0;) {
    const std::string final = Final_Of(FirstFinal, Record.New[k].Index);
    if (!Step(Working_Name(final), final, false, Record.New[k], s.New[k], Done, why, Code)) return false;
  }
  Sync_Folder(Path_Folder_Part(FirstFinal));
  // The new image is whole under its names: the older files set aside are of no image now.
  Delete_Set_Aside(FirstFinal, Record);
  Drop_Finish_Record(FirstFinal);
  return true;
}

namespace {

std::string Plural(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// Which image stands under the first final name now.
std::string Standing_Words(const std::string& first, const TFinishRecord& r, const TFinishState& s) {
  if (!Entry_At(first).Exists) return "no image";
  if (s.New_All("FB")) return "the new image, whole";
  if (s.Older_All("FB")) return "the older image, whole";
  if (Is_Finish_File(first, r.New.front())) return "the new image's first segment, without all of its files";
  if (!r.Older.empty() && r.Older.front().Index == 0 && Is_Finish_File(first, r.Older.front()))
    return "the older image's first segment, without all of its files";
  return "a file of neither image";
}

std::string State_Words(const std::string& first, const TFinishRecord& r, const TFinishState& s) {
  const auto count = [](const std::string& at, char c) { return static_cast<size_t>(std::count(at.begin(), at.end(), c)); };
  std::string text = Format("An earlier run was stopped while it gave a complete new image the names of '%s'. ", first) +
                     "Under that name stands " + Standing_Words(first, r, s) + " now. Of the new image's " +
                     Plural(r.New.size(), "file, ", "files, ") +
                     Plural(count(s.New, 'F'), "has its final name and ", "have their final names and ") +
                     Plural(count(s.New, 'W'), "its working name", "their working names") + " ('" +
                     Working_Name(first) + "' and on)";
  if (count(s.New, 'B')) text += "; " + Plural(count(s.New, 'B'), "is", "are") + " under both (a rename cut short)";
  if (count(s.New, '-')) text += "; the others are under neither";
  if (!r.Older.empty())
    text += ". Of the older image's " + Plural(r.Older.size(), "file, ", "files, ") +
            Plural(count(s.Older, 'F'), "still has its name and ", "still have their names and ") +
            Plural(count(s.Older, 'A'), "is", "are") + " set aside as '" + Aside_Of(first, r, r.Older.front().Index) +
            "' and on";
  if (count(s.Older, 'B')) text += ", " + Plural(count(s.Older, 'B'), "is", "are") + " under both (a rename cut short)";
  if (count(s.Older, '-')) text += "; the others are deleted";
  return text + ".";
}

// True when no set-aside name of first's older image is taken: a record that cannot be read then
// names nothing that moved (it takes its name whole before anything moves; a record cut short is
// one of an earlier form, stopped while it was written, before any rename).
bool Nothing_Set_Aside(const std::string& first) {
  for (int tag = 1; tag < 100; ++tag)
    if (Entry_At(Aside_First_Name(first, tag)).Exists) return false;
  return true;
}

std::string Unreadable_Words(const std::string& first) {
  return Format("'%s' should record how an earlier run gave an image the names of '%s', but it cannot be read.",
                Finish_Record_Name(first), first);
}

std::string Busy_Words(const std::string& first) {
  return Format("Another run is finishing this image now: it holds the record '%s'.", Finish_Record_Name(first));
}

}  // namespace

std::string Finish_Obstacle(const std::string& FinalFirst) {
  TFinishRecordFound found = Find_Finish_Record(FinalFirst);
  Close_Finish_Lock(found);
  if (found.Kind != TFinishRecordFound::Whole) return "";
  int32_t code = 0;
  return Check_Finish(FinalFirst, found.Record, State_Of(FinalFirst, found.Record), code);
}

std::string Interrupted_Finish_Words(const std::string& FinalFirst) {
  TFinishRecordFound found = Find_Finish_Record(FinalFirst);
  Close_Finish_Lock(found);
  switch (found.Kind) {
    case TFinishRecordFound::None:
    case TFinishRecordFound::Foreign: return "";
    case TFinishRecordFound::Busy: return Busy_Words(FinalFirst);
    case TFinishRecordFound::Unreadable:
      return Unreadable_Words(FinalFirst) +
             (Nothing_Set_Aside(FinalFirst)
                  ? Format(" Nothing it names has moved: the next run to '%s' deletes it and goes on.", FinalFirst)
                  : " Check the files of that name, then move it away.");
    case TFinishRecordFound::Whole: break;
  }
  const TFinishState s = State_Of(FinalFirst, found.Record);
  if (Identities_Lost(FinalFirst, found.Record, s))
    return Lost_Identities_Words(FinalFirst, found.Record) + " The next run to this name moves nothing until then.";
  const std::string words = State_Words(FinalFirst, found.Record, s);
  if (s.No_Obstacle())
    return words + Format(" Nothing it names has moved: the next run to '%s' deletes the record and goes on.", FinalFirst);
  int32_t code = 0;
  const std::string why = Check_Finish(FinalFirst, found.Record, s, code);
  if (why.empty()) return words + Format(" The next run to '%s' completes it.", FinalFirst);
  return words + " " + why +
         Format(" The next run to '%s' cannot complete it until the files are back under the names the record '%s' "
                "gives.",
                FinalFirst, Finish_Record_Name(FinalFirst));
}

namespace {
// The first final names whose set-aside first name Name is: "o.older.img", "o.older2.img", "o-older"
// and "older-.img" are those of "o.img", "o.img", "o" and ".img".
std::vector<std::string> Aside_Owners(const std::string& Name) {
  const std::string file = Path_Name_Part(Name), folder = Name.substr(0, Name.size() - file.size());
  std::vector<std::string> owners;
  for (size_t p = file.find("older"); p != std::string::npos; p = file.find("older", p + 1)) {
    size_t q = p + 5;
    while (q < file.size() && q < p + 7 && std::isdigit(static_cast<unsigned char>(file[q]))) ++q;
    const int tag = q == p + 5 ? 1 : std::stoi(file.substr(p + 5, q - p - 5));
    std::string first;
    if (p > 0 && q < file.size() && file[p - 1] == '.' && file[q] == '.') first = file.substr(0, p - 1) + file.substr(q);
    else if (p > 0 && q == file.size() && file[p - 1] == '-') first = file.substr(0, p - 1);
    else if (p == 0 && q < file.size() && file[q] == '-') first = file.substr(q + 1);
    if (!first.empty() && Aside_First_Name(folder + first, tag) == Name) owners.push_back(folder + first);
  }
  return owners;
}
}  // namespace

std::string Stopped_Finish_Of(const std::string& Name) {
  std::vector<std::string> firsts = {Final_Name(Name)};
  for (const std::string& owner : Aside_Owners(Name)) firsts.push_back(owner);
  for (const std::string& first : firsts)
    if (Entry_At(Finish_Record_Name(first)).Exists) return first;
  return "";
}

bool Stopped_Finish_Holds_Whole_Image(const std::string& Name) {
  const std::string first = Stopped_Finish_Of(Name);
  if (first.empty()) return true;
  TFinishRecordFound found = Find_Finish_Record(first);
  Close_Finish_Lock(found);
  if (found.Kind != TFinishRecordFound::Whole) return found.Kind != TFinishRecordFound::Busy;
  const TFinishState s = State_Of(first, found.Record);
  if (Name == first) return s.New_All("FB") || s.Older_All("FB");
  if (Name == Working_Name(first)) return s.New_All("WB");
  return s.Older_All("AB");
}

void Complete_Interrupted_Finish(const std::string& FinalFirst) {
  TFinishRecordFound found = Find_Finish_Record(FinalFirst);
  const std::string record = Finish_Record_Name(FinalFirst);
  switch (found.Kind) {
    case TFinishRecordFound::None: return;
    case TFinishRecordFound::Foreign:
      LogMessage(Format("'%s' is not taken as the record of a finish: it %s. It is left as it is.", record, found.Why));
      return;
    case TFinishRecordFound::Busy:
      throw EFCreateError(Format("Cannot create file %s: ", FinalFirst) + Busy_Words(FinalFirst) +
                          " Nothing was written; wait until it has finished.");
    case TFinishRecordFound::Unreadable: {
      const bool removable = Nothing_Set_Aside(FinalFirst);
      if (removable) Fs().Delete(record);
      Close_Finish_Lock(found);
      if (!removable)
        throw EFCreateError(Format("Cannot create file %s: ", FinalFirst) + Unreadable_Words(FinalFirst) +
                            " Nothing was written; check the files of that name, then move it away.");
      LogMessage(Unreadable_Words(FinalFirst) + " Nothing it names has moved (it was cut short while it was "
                                                "written): it was deleted, and this run goes on.");
      return;
    }
    case TFinishRecordFound::Whole: break;
  }
  const TFinishRecord r = found.Record;
  Hold_Finish_Record(FinalFirst, found);
  if (Identities_Lost(FinalFirst, r, State_Of(FinalFirst, r))) {
    Release_Finish_Record(FinalFirst);
    throw EFCreateError(Format("Cannot create file %s: ", FinalFirst) + Lost_Identities_Words(FinalFirst, r) +
                        " Nothing was written or moved.");
  }
  if (State_Of(FinalFirst, r).No_Obstacle()) {
    LogMessage(State_Words(FinalFirst, r, State_Of(FinalFirst, r)) + Format(
        " Nothing it names has moved: the record '%s' was deleted, and this run goes on.", record));
    Drop_Finish_Record(FinalFirst);
    return;
  }
  const bool asked = Entry_At(FinalFirst).Exists;
  std::vector<TFinishMove> done;
  std::string why;
  int32_t code = 0;
  const bool ok = Carry_Out_Finish(FinalFirst, r, done, why, code);
  if (!ok) {
    Release_Finish_Record(FinalFirst);
    throw EFCreateError(State_Words(FinalFirst, r, State_Of(FinalFirst, r)) + " " + why +
                        Format(done.empty() ? " Nothing was written; the record '%s' is kept."
                                            : " Nothing else was written; the record '%s' is kept, and the next run "
                                              "goes on from here.",
                               record));
  }
  std::string text = Format("An earlier run was stopped while it gave a complete new image the names of '%s'. ",
                            FinalFirst) +
                     Format("This run completed it: the new image stands whole under '%s'", FinalFirst);
  text += r.Older.empty() ? "." : ", and the older image set aside was deleted.";
  LogMessage(text);
  if (asked) return;
  Message_Dlg(text + " Nothing else was written: start the run again to replace that image.", mtInformation, Btn(mbOK));
  throw ENotifyException(kUserCancelNoShow);
}

}  // namespace rq
