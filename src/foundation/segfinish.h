#pragma once
// The finish of an output: its files are created under working names ("disk.img.incomplete") and
// take their final names only once complete, all of them or none, an older image of that name
// making way. The helpers below the public three are shared with the segment chain, which creates
// the files of a segmented output.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rq {

// Creates the working file of FinalName for this run alone (a single file, not a segment chain):
// refuses a working or final name that is a file being read as evidence, or a final name held by
// a folder or device; asks before replacing an unfinished file kept under the working name (No,
// the default, keeps it, creates nothing and ends the run quietly); never opens, truncates or follows anything already
// there; first completes a finish of FinalName that a stopped run left (Complete_Interrupted_Finish).
// Answers the open read-and-write handle; Give_Final_Names later renames only this file.
// Raises EFCreateError with the reason.
int Create_Working_File(const std::string& FinalName);
// Gives every file of a finished output its final name, all of them or none. Each working name
// must still hold the very file this process created under it (its device and inode), no final
// name may be a file being read, a final name that was free when its file was created must still
// be free, and no older follow-on file to be set aside may be a file being read; nothing is
// renamed otherwise. Where more than one file moves, a record of the finish (Finish_Record_Name)
// is written first and deleted last, and the finish is carried out by the routine that a later
// run uses to complete it (Carry_Out_Finish): a run stopped part-way (killed, the power lost)
// leaves the record, and the next run to the name completes the finish from it. The older image the user agreed to
// replace first moves aside, its first segment before its follow-on files (also those beyond the
// new image's count, which would otherwise be read as part of it), under names that chain as one
// image and were all free ("o.img", "o.001" as "o.older.img", "o.older.001"; else "o.older2.img",
// ...); then the new files take their free final names, the follow-on segments before the first,
// and once all have them the set-aside files are deleted. So at every instant the first final
// name holds the older image whole, nothing, or the new image whole. On a failure every step done
// is undone in reverse: the new files get their working names back and the older image its
// names, its first segment last and only when all the rest is back, so that its name never opens
// a chain mixed of both or short of a segment (what cannot be put back stays recorded for the
// next run); a file is put back only while it is the very file moved. Names that are no working
// names are left alone. Raises EInOutError "Cannot rename
// <from> to <to>. <reason>" followed by what stands under which name afterwards.
void Give_Final_Names(const std::vector<std::string>& Names);

// Deletes the working file Name when it still holds the very file this process created under it
// (its device and inode), for an output that failed; anything else under that name is left as it
// is. Either way this process forgets the file. Answers true when it was deleted.
bool Delete_Working_File(const std::string& Name);

// ---- shared with the segment chain ----

// The directory entry under a name, its symbolic link not followed.
struct TEntry {
  bool Exists = false;
  mode_t Kind = 0;  // S_IFREG, S_IFLNK, S_IFDIR, ...
  uint64_t Dev = 0, Ino = 0;
  int64_t Size = 0, Sec = 0, Nsec = 0;  // length and modification time
  bool Same(const TEntry& o) const { return Exists && o.Exists && Dev == o.Dev && Ino == o.Ino && Kind == o.Kind; }
};
TEntry Entry_At(const std::string& name);

// A file this process created under a working name, until it has its final name.
struct TCreatedFile {
  TEntry Entry;              // the file as created: only this file is ever renamed
  bool FinalTaken = false;   // the final name was held when it was created: the rename replaces it
  TEntry FinalSeen;          // what held the final name then: only that file is replaced
  std::vector<std::pair<std::string, TEntry>> OlderFollowers;  // of a first segment: the older
                             // image's follow-on files, which go once the new image has its names
};

// Raises EFCreateError when name is a file being read as evidence: it is never replaced.
void Refuse_Evidence(const std::string& name, const std::string& image);
// Raises EFCreateError: something that is not the file expected holds name, and is left as it is.
[[noreturn]] void Refuse_In_The_Way(const std::string& name, const TEntry& e);
// Creates name exclusively (never through or over anything there) and records it as this run's.
// Answers the open handle. Raises EFCreateError with the reason.
int Create_Recorded(const std::string& name, TCreatedFile file);
// Raises EFCreateError unless the final name is free, or holds a file or a link (which the
// finished output replaces).
void Refuse_Final_Not_File(const std::string& final);
// Deletes an unfinished output kept under the working name (with its working follow-on files)
// on the user's Yes; No, the default, keeps it, logs so and raises the silent
// ENotifyException(kUserCancelNoShow): the user's choice is no error. A working name held by
// anything but a file, or by the file of a run that may still be writing it (another process
// has it open, its lock is held, or its files change during a short look), is refused.
void Replace_Kept_Working(const std::string& working, const std::vector<std::string>& followers);
// Lists the older image's follow-on files, says what becomes of them (when) and asks. Raises
// ENotifyException(kUserCancelNoShow) on No. A new image replaces the whole chain of the old one:
// its follow-on segments would otherwise be found again on opening and read as part of the new,
// shorter image.
void Agree_Older_Followers(const std::string& image, const std::vector<std::string>& followers, const char* when);
// The identity each of names has now.
std::vector<std::pair<std::string, TEntry>> Entries_Of(const std::vector<std::string>& names);

}  // namespace rq
