#include "foundation/finishrec.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>

#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "foundation/segchain.h"
#include "platform/filesys.h"
#include "platform/renames.h"

namespace rq {

namespace {

constexpr std::string_view kFirstLine = "Raid Quorvex finish record 1";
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

// One "older"/"new" line as a file; nullopt when it is not one of word.
std::optional<TFinishFile> File_Line(std::string_view line, std::string_view word) {
  uint64_t n[3];
  if (!Numbers_Of(line, word, n, 3, UINT64_MAX)) return std::nullopt;
  if (n[0] > static_cast<uint64_t>(kFinishRecordMaxIndex)) return std::nullopt;
  return TFinishFile{static_cast<int64_t>(n[0]), n[1], n[2]};
}

std::string File_Text(const char* word, const TFinishFile& f) {
  return std::string(word) + " " + std::to_string(f.Index) + " " + std::to_string(f.Dev) + " " +
         std::to_string(f.Ino) + "\n";
}

}  // namespace

std::string Finish_Record_Name(const std::string& FinalFirst) { return FinalFirst + kFinishRecordSuffix; }

std::string Finish_Record_Text(const TFinishRecord& Record) {
  std::string text = std::string(kFirstLine) + "\naside " + std::to_string(Record.Tag) + "\n";
  for (const TFinishFile& f : Record.Older) text += File_Text("older", f);
  for (const TFinishFile& f : Record.New) text += File_Text("new", f);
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
  if (lines.size() < 3 || lines.front() != kFirstLine || lines.back() != kLastLine ||
      !Numbers_Of(lines[1], "aside", &tag, 1, 100) || tag == 0 || lines.size() - 3 > kFinishRecordMaxFiles)
    return std::nullopt;
  TFinishRecord r;
  r.Tag = static_cast<int>(tag);
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    if (const auto f = File_Line(lines[i], "older"); f && r.New.empty()) {
      if (!r.Older.empty() && f->Index <= r.Older.back().Index) return std::nullopt;
      r.Older.push_back(*f);
    } else if (const auto g = File_Line(lines[i], "new"); g && g->Index == static_cast<int64_t>(r.New.size())) {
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

}  // namespace rq

namespace rq {

namespace {

TEntry Entry_Of(const TFinishFile& f) { return {true, S_IFREG, f.Dev, f.Ino}; }

// The final and set-aside names of a record's files, by segment number.
struct TFinishNames {
  std::vector<std::string> Final, Aside;
  TFinishNames(const std::string& first, const TFinishRecord& r) {
    int64_t last = static_cast<int64_t>(r.New.size()) - 1;
    if (!r.Older.empty()) last = std::max(last, r.Older.back().Index);
    Final = Chain_Names(first, last);
    Aside = Chain_Names(Aside_First_Name(first, r.Tag), last);
  }
};

// The record of FinalFirst's finish: present false when there is none; nullopt when it is there
// but holds no whole record (or is no plain file).
std::optional<TFinishRecord> Load_Finish_Record(const std::string& FinalFirst, bool& present) {
  const std::string name = Finish_Record_Name(FinalFirst);
  const TEntry e = Entry_At(name);
  present = e.Exists;
  if (!e.Exists || e.Kind != S_IFREG) return std::nullopt;
  const int h = Fs().Open(name, fmOpenRead);
  if (h < 0) return std::nullopt;
  const int64_t size = Fs().Size(h);
  std::string text;
  if (size > 0 && size <= kFinishRecordMaxBytes) {
    text.resize(static_cast<size_t>(size));
    if (Fs().Read(h, text.data(), size) != size) text.clear();
  }
  Fs().Close(h);
  return Parse_Finish_Record(text);
}

std::string Count_Words(size_t n, const char* what) {
  return std::to_string(n) + " " + what;
}

// Which image stands under the first final name now.
std::string Standing_Words(const std::string& first, const TFinishRecord& r) {
  const TEntry e = Entry_At(first);
  if (!e.Exists) return "no image";
  if (e.Same(Entry_Of(r.New.front()))) return "the new image, whole";
  if (!r.Older.empty() && r.Older.front().Index == 0 && e.Same(Entry_Of(r.Older.front())))
    return "the older image, whole";
  return "a file of neither image";
}

std::string State_Words(const std::string& first, const TFinishRecord& r) {
  const TFinishNames names(first, r);
  size_t newFinal = 0, newWorking = 0, olderFinal = 0, olderAside = 0;
  for (const TFinishFile& f : r.New) {
    const std::string& final = names.Final[static_cast<size_t>(f.Index)];
    newFinal += Entry_At(final).Same(Entry_Of(f));
    newWorking += Entry_At(Working_Name(final)).Same(Entry_Of(f));
  }
  for (const TFinishFile& f : r.Older) {
    olderFinal += Entry_At(names.Final[static_cast<size_t>(f.Index)]).Same(Entry_Of(f));
    olderAside += Entry_At(names.Aside[static_cast<size_t>(f.Index)]).Same(Entry_Of(f));
  }
  std::string text = Format("An earlier run was stopped while it gave a complete new image the names of '%s'. ", first) +
                     "Under that name stands " + Standing_Words(first, r) + " now. Of the new image's " +
                     Count_Words(r.New.size(), "files, ") + Count_Words(newFinal, "have their final names and ") +
                     Count_Words(newWorking, "their working names ('") + Working_Name(first) + "' and on)";
  if (newFinal + newWorking < r.New.size()) text += "; the others are under neither";
  if (!r.Older.empty())
    text += ". Of the older image's " + Count_Words(r.Older.size(), "files, ") +
            Count_Words(olderFinal, "still have their names and ") +
            Count_Words(olderAside, "are set aside as '") + names.Aside[static_cast<size_t>(r.Older.front().Index)] +
            "' and on";
  return text + ".";
}

// Carries the finish recorded in r through: the older files still under the final names go
// aside, the new ones take their final names (the first last), the older set aside is deleted
// and the record last. False, with the reason in why, when a file is not where the record left
// it or a rename fails; what was done stays done (the record with it), and the next try goes on.
bool Roll_Forward(const std::string& first, const TFinishRecord& r, std::string& why) {
  const TFinishNames names(first, r);
  const auto move = [&](const std::string& from, const std::string& to, const TFinishFile& f) {
    if (!Entry_At(from).Same(Entry_Of(f)) || Fs().Rename_No_Replace(from, to)) return true;
    why = Format("Cannot rename %s to %s. %s", from, to, Fs().Last_Error_Text());
    return false;
  };
  for (const TFinishFile& f : r.Older)
    if (!move(names.Final[static_cast<size_t>(f.Index)], names.Aside[static_cast<size_t>(f.Index)], f)) return false;
  for (auto f = r.New.rbegin(); f != r.New.rend(); ++f) {
    const std::string& final = names.Final[static_cast<size_t>(f->Index)];
    if (!move(Working_Name(final), final, *f)) return false;
  }
  for (const TFinishFile& f : r.New) {
    const std::string& final = names.Final[static_cast<size_t>(f.Index)];
    if (Entry_At(final).Same(Entry_Of(f))) continue;
    why = Format("The new image's file '%s' is under neither that name nor '%s'.", final, Working_Name(final));
    return false;
  }
  Sync_Folder(Path_Folder_Part(first));
  for (const TFinishFile& f : r.Older) {
    const std::string& aside = names.Aside[static_cast<size_t>(f.Index)];
    if (Entry_At(aside).Same(Entry_Of(f)) && !Fs().Delete(aside))
      LogMessage(Format("Could not delete '%s', which holds the older image's segment %s. %s", aside,
                        std::to_string(f.Index), Fs().Last_Error_Text()));
  }
  Drop_Finish_Record(first);
  return true;
}

}  // namespace

bool Write_Finish_Record(const std::string& FinalFirst, const TFinishRecord& Record, std::string& why) {
  const std::string name = Finish_Record_Name(FinalFirst), text = Finish_Record_Text(Record);
  int h;
  {
    const TPrivateCreationScope ownerOnly;
    h = Fs().Create(name);
  }
  if (h < 0) {
    why = Format("Cannot create the record of the finish '%s'. %s", name,
                 Fs().Last_Error() == 80 ? "A file of that name is in the way." : Fs().Last_Error_Text());
    return false;
  }
  const int64_t size = static_cast<int64_t>(text.size());
  const bool ok = Fs().Write(h, text.data(), size) == size && Fs().Sync(h);
  if (!ok) why = Format("Cannot write the record of the finish '%s'. %s", name, Fs().Last_Error_Text());
  Fs().Close(h);
  if (!ok) {
    Fs().Delete(name);
    return false;
  }
  Sync_Folder(Path_Folder_Part(FinalFirst));
  return true;
}

void Drop_Finish_Record(const std::string& FinalFirst) {
  Sync_Folder(Path_Folder_Part(FinalFirst));
  Fs().Delete(Finish_Record_Name(FinalFirst));
  Sync_Folder(Path_Folder_Part(FinalFirst));
}

std::string Interrupted_Finish_Words(const std::string& FinalFirst) {
  bool present = false;
  const std::optional<TFinishRecord> r = Load_Finish_Record(FinalFirst, present);
  if (!present) return "";
  if (!r)
    return Format("'%s' should record how an earlier run gave an image the names of '%s', but it cannot be read.",
                  Finish_Record_Name(FinalFirst), FinalFirst);
  return State_Words(FinalFirst, *r) + Format(" The next run to '%s' completes it.", FinalFirst);
}

void Complete_Interrupted_Finish(const std::string& FinalFirst) {
  bool present = false;
  const std::optional<TFinishRecord> r = Load_Finish_Record(FinalFirst, present);
  if (!present) return;
  const std::string record = Finish_Record_Name(FinalFirst);
  if (!r)
    throw EFCreateError(Format("Cannot create file %s: '%s' should record how an earlier run gave an image that "
                               "name, but it cannot be read. Nothing was written; check the files of that name, "
                               "then move it away.",
                               FinalFirst, record));
  const bool asked = Entry_At(FinalFirst).Exists;
  const std::string before = State_Words(FinalFirst, *r);
  std::string why;
  if (!Roll_Forward(FinalFirst, *r, why))
    throw EFCreateError(before + " " + why + Format(" Nothing was written; the record '%s' is kept.", record));
  std::string done = before + Format(" This run completed it: the new image stands whole under '%s'", FinalFirst);
  done += r->Older.empty() ? "." : ", and the older image set aside was deleted.";
  LogMessage(done);
  if (!asked) throw EFCreateError(done + " Nothing else was written: start the run again to replace that image.");
}

}  // namespace rq
