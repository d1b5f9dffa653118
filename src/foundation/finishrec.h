#pragma once
// The record a finish keeps beside its output while it renames ("o.img.finishing"): which files of
// the older image it sets aside, under which names, and which files make the new image. A run
// stopped part-way (killed, the power lost) leaves it, so that the next run to that name can tell
// which image stands under which names and complete the finish, and the opener can say so. Its
// text is read back from outside, so its reader checks every line and bounds every number.
//
// One routine carries a finish out (Carry_Out_Finish): the run that writes the record and any
// later run that finds it. From the record's creation to its deletion its writer holds an
// exclusive lock on it (an open-file-description lock on the record itself): a run that finds it
// locked touches nothing. A record counts only when it is a plain file of the running user, for
// that user alone; any other is named and left.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rq {

inline constexpr char kFinishRecordSuffix[] = ".finishing";
// The record of the finish whose first final name is FinalFirst.
std::string Finish_Record_Name(const std::string& FinalFirst);

// One file of the finish: its segment number and what it was when the record was written. A file
// is known again by what survives a remount: its inode, size and modification time (the device
// number only where the record holds nothing else, as in its first form).
struct TFinishFile {
  int64_t Index = 0;
  uint64_t Dev = 0, Ino = 0;
  int64_t Size = -1;               // -1: not recorded (the record's first form)
  int64_t Sec = 0, Nsec = 0;       // modification time
  bool operator==(const TFinishFile&) const = default;
};

// A record of the first form names its files by device and inode only (their Size -1).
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

// One file moved in a finish: a file of the older image set aside, or one of the new image given
// its final name; File is what it was when the record was written.
struct TFinishMove {
  std::string From, To;
  bool Older = false;  // the older image's file (else the new image's)
  int64_t Index = 0;   // its segment number
  TFinishFile File;
};

// Writes the record of the finish of FinalFirst whole or not at all: under a temporary name, for
// its owner alone, put on the device, then renamed into place and the folder put on the device,
// before any file is renamed. The record stays locked by this process until Drop_Finish_Record
// (or Release_Finish_Record). False when it could not (nothing is left then), the reason in why.
bool Write_Finish_Record(const std::string& FinalFirst, const TFinishRecord& Record, std::string& why);
// Why the finish of an image of Count files under FinalFirst could not go through, as far as it
// can be told before the first byte ("" when nothing is known against it): a name it needs (a
// working name, a set-aside name, the record or the record's temporary name) longer than the
// folder takes, or a file under the record's name or its temporary name that is no record of this
// user's. The words name what and where, for "Cannot create file <FinalFirst>: ...".
std::string Finish_Names_Refusal(const std::string& FinalFirst, int64_t Count);
// Once the finish is done, or wholly undone: puts the renames on the device, then deletes the
// record, last, and lets its lock go.
void Drop_Finish_Record(const std::string& FinalFirst);
// Lets the lock on this process's record of FinalFirst go, the record kept (a finish that stopped
// with files the next run must still move).
void Release_Finish_Record(const std::string& FinalFirst);
// Lets go of every record lock this process holds, as its end does (tests: a run that died).
void Release_All_Finish_Records();

// What stands under the name of FinalFirst's record.
struct TFinishRecordFound {
  enum TKind { None, Foreign, Busy, Unreadable, Whole } Kind = None;
  TFinishRecord Record;  // Whole: what it holds
  std::string Why;       // Foreign, Unreadable: why it does not count, or cannot be read
  int Lock = -1;         // Unreadable, Whole: the record opened and locked by this process; else -1
};
// Finds FinalFirst's record: a plain file (never followed through a link) of the running user,
// for that user alone, or, where the file system keeps no Unix owner and modes, of the owner and no
// more open than a file this run creates there for itself alone, whose text begins as a record
// (else Foreign); not locked by a
// run that goes on (else Busy); holding a whole record whose numbers fit the files it names and
// the folder beside it (else Unreadable). The caller closes Lock (Close_Finish_Lock), or hands it
// to Hold_Finish_Record.
TFinishRecordFound Find_Finish_Record(const std::string& FinalFirst);
void Close_Finish_Lock(TFinishRecordFound& Found);
// Keeps Found's lock as this process's lock on FinalFirst's record, until the record is dropped.
void Hold_Finish_Record(const std::string& FinalFirst, TFinishRecordFound& Found);

// Carries out the finish of FirstFinal that Record describes, from wherever it stands: checks
// first that every file it would rename or delete is where the record left it (the new image's
// files all there, the older image's as recorded) and none is evidence being read; then sets the
// older files still under their final names aside (its first segment first), gives the new files
// their final names (the first segment last), completes a rename cut short between its two names,
// and deletes the older files set aside and the record. Every move done is appended to Done.
// False, with the reason in why, when a file is not where it should be or a step fails: what was
// done stays done, the record with it; Code is the Windows error number of a failed step.
bool Carry_Out_Finish(const std::string& FirstFinal, const TFinishRecord& Record, std::vector<TFinishMove>& Done,
                      std::string& why, int32_t& Code);
// Whether the file now under name is f: its inode, size and modification time (a record of the
// first form: its device and inode).
bool Is_Finish_File(const std::string& name, const TFinishFile& f);

// Why the next run to FinalFirst cannot complete the finish its record describes, as the files
// stand now (a file not where the record left it, or evidence being read); "" when it can, or
// when no whole record of this user's is there.
std::string Finish_Obstacle(const std::string& FinalFirst);
// What a finish of FinalFirst stopped part-way left, in plain words (which image stands under
// FinalFirst, where the new image's and the older image's files are, what the next run does);
// "" when it left no record. Renames nothing: an image being opened is read, never changed.
std::string Interrupted_Finish_Words(const std::string& FinalFirst);
// The first final name of the stopped finish that Name is a name of (its final, working or
// set-aside first name), when such a finish left its record; "" otherwise.
std::string Stopped_Finish_Of(const std::string& Name);
// Whether Name, a name of a stopped finish, holds one whole image now (the older image under its
// final or set-aside names, the new one under its final or working names).
bool Stopped_Finish_Holds_Whole_Image(const std::string& Name);
// Completes a finish of FinalFirst that a stopped run left: the new image, complete before its
// record was written, takes its final names, and the older image set aside is deleted; the words
// go to the log. A record that names nothing that moved (cut short while written, or the older
// image put back by hand) is deleted and the run goes on; a record of another user, or not
// private, is named in the log and left. A run that found FinalFirst free (nobody was asked about
// replacing what it now holds) stops there after saying what was done, as an information: raises
// ENotifyException(kUserCancelNoShow). Raises EFCreateError with what stands where when another
// run is finishing the image now, when the record cannot be read while files have moved, or when a
// file is not where the record left it, or when none of its files is known again under any of its
// names while they hold files (a file system that numbers its files anew at each mount): nothing is
// renamed then, and the words say what stands under which names and how to finish by hand.
void Complete_Interrupted_Finish(const std::string& FinalFirst);

}  // namespace rq
