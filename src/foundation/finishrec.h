#pragma once
// The record a finish keeps beside its output while it renames ("o.img.finishing"): which files of
// the older image it sets aside, under which names, and which files make the new image. A run
// stopped part-way (killed, the power lost) leaves it, so that the next run to that name can tell
// which image stands under which names and complete the finish, and the opener can say so. Its
// text is read back from outside, so its reader checks every line and bounds every number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rq {

inline constexpr char kFinishRecordSuffix[] = ".finishing";
// The record of the finish whose first final name is FinalFirst.
std::string Finish_Record_Name(const std::string& FinalFirst);

// One file of the finish: its segment number and the identity it had when the record was written.
struct TFinishFile {
  int64_t Index = 0;
  uint64_t Dev = 0, Ino = 0;
  bool operator==(const TFinishFile&) const = default;
};

struct TFinishRecord {
  int Tag = 1;                     // which set-aside names the older image takes (Aside_First_Name)
  std::vector<TFinishFile> Older;  // the older image's files set aside, in the order they go
  std::vector<TFinishFile> New;    // the new image's files, segment 0 first (Index = position)
  bool operator==(const TFinishRecord&) const = default;
};

// The most files a record names, and the highest segment number in it.
inline constexpr size_t kFinishRecordMaxFiles = 100000;
inline constexpr int64_t kFinishRecordMaxIndex = 1000000;
// The largest record text read back.
inline constexpr int64_t kFinishRecordMaxBytes = 8 << 20;

std::string Finish_Record_Text(const TFinishRecord& Record);
// The record the text holds; nullopt unless it is a whole record: its first line, the tag (1 to
// 99), new files numbered 0, 1, ..., older files in increasing order, no number past the bounds,
// and the closing line (a record cut short by a stop while it was written holds none).
std::optional<TFinishRecord> Parse_Finish_Record(std::string_view Text);

// The name the older image's first segment FinalFirst takes when it is set aside with Tag: "o.img"
// as "o.older.img" (tag 2: "o.older2.img"), "o" as "o-older". Its follow-on segments take the
// follow-on names of that name ("o.older.001", ...), so the set aside opens as one image.
std::string Aside_First_Name(const std::string& FinalFirst, int Tag);
// The names of segments 0 to Last of the chain whose first segment is First.
std::vector<std::string> Chain_Names(const std::string& First, int64_t Last);

// Writes the record of the finish of FinalFirst, created exclusively and for its owner alone, and
// puts it and its name on the device before any file is renamed. False when it could not (nothing
// is left then), the reason in why.
bool Write_Finish_Record(const std::string& FinalFirst, const TFinishRecord& Record, std::string& why);
// Once the finish is done, or wholly undone: puts the renames on the device, then deletes the
// record, last.
void Drop_Finish_Record(const std::string& FinalFirst);
// What a finish of FinalFirst stopped part-way left, in plain words (which image stands under
// FinalFirst, where the new image's and the older image's files are); "" when it left no record.
// Renames nothing: an image being opened is read, never changed.
std::string Interrupted_Finish_Words(const std::string& FinalFirst);
// Completes a finish of FinalFirst that a stopped run left: the new image, complete before its
// record was written, takes its final names, and the older image set aside is deleted; the words
// go to the log. A run that found FinalFirst free (nobody was asked about replacing what it now
// holds) stops there. Raises EFCreateError with what stands where when it stops, when the record
// cannot be read, or when a file is not where the record left it (nothing more is renamed then).
void Complete_Interrupted_Finish(const std::string& FinalFirst);

}  // namespace rq
