#pragma once
// How a member row's name becomes a drive: a physical-disk descriptor ("HD128:", "FD0:") or the
// path of a disk's block device ("/dev/sdb", "/dev/loop1", a link to one), a virtual image
// ("*.vim"), an existing image file, or a missing member.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rq {

class TLowLevelDrive;

// OtherDevice: a block device that is no disk of the machine's list (a partition, say), which
// opens as nothing: read as a file it would be a member of no sectors.
enum class TMemberKind { Missing, Physical, VirtualImage, ImageFile, OtherDevice };

struct TMemberDesc {
  TMemberKind Kind = TMemberKind::Missing;
  int32_t BiosNo = 0;  // Physical: the BIOS number (0/1 floppies, 128..255 disks)
  std::string Path;    // all but a descriptor: the path, trimmed of blanks and one ':'
};

// s without the blanks and control characters at both ends.
std::string Trim_Blanks(const std::string& s);

// True for "FD0:", "FD1:" and "HD" + three digits 128..255 + ":" (letters in either case,
// blanks around the text ignored).
bool Is_Physical_Member_Name(const std::string& Name);

// Classifies a member name; a file name counts only when the file exists (not a folder). A path
// that is a disk's block device is that disk (Physical, as its "HD" descriptor).
TMemberDesc Classify_Member_Name(const std::string& Name);

// True when the rows' names A and B name the same member: the same physical descriptor, or
// one file (same device and inode, whatever path reaches it: "./", "..", a symbolic or hard
// link). Names that name no existing file compare by their trimmed text, ignoring case.
bool Same_Member(const std::string& A, const std::string& B);

// A member row as one value: the name it shows and, where that name is a disk's number
// ("HD130:"), what identifies the disk the name stands for (Device_Identity: the disk picked
// from the member menu, or the one found under the number when the row was first opened); ""
// where nothing is known (a file, a row typed and not opened since). Every action that moves
// rows moves the value whole, so that a disk goes with its name, never with a row's place.
struct TMemberRow {
  std::string Name;
  std::string Disk;
  bool operator==(const TMemberRow&) const = default;
};

// Opens the member a row names through the drive factory. Answers nullptr for a missing member,
// another device, a kind no drive class is registered for yet, or when the device did not open
// (a disk given by its path: when no disk of the list opened as that very device). Raises what
// the drive's creation raises.
// A row naming a disk by its number ("HD130:") reads the disk of its Disk: where the number
// names another disk now, that is said (as "Member <No>") and Disk_To_Read decides; the disk
// read is checked to be that disk. A row without a Disk reads the disk its number names now.
// Opened (when given) receives the row as it stands after the open: with the identity of the
// disk read, under its number of now. Why (when given) receives, where nothing opened for a
// reason other than a failure, what to say of the row after "Member <No>: ": that the user chose
// not to read the disk asked about, or which disk of a virtual image was not read and why; ""
// otherwise.
std::unique_ptr<TLowLevelDrive> Open_Member_Drive(const TMemberRow& Row, int No, TMemberRow* Opened = nullptr,
                                                  std::string* Why = nullptr);
// The member a name names, as a row of its own that no disk was picked for.
std::unique_ptr<TLowLevelDrive> Open_Member_Drive(const std::string& Name);

// Remembers in the settings that member row Row (1..16) names by Desc ("HD130:") the disk of
// that identity; Desc "" forgets what was remembered for the row.
void Remember_Member_Disk(int Row, const std::string& Desc, const std::string& Identity);
// Reads the rows' records once in the form the version before today's wrote them, where a record
// stayed in the row its disk was picked in while the wizard's Finish moved the names: a row
// (Names[0] is row 1's name) whose own record names another disk number takes the record stored
// under its name in another row. Each row's record is then stored under its name, and the form
// is marked, so that from then on a row reads only its own record. Does nothing once marked.
void Convert_Member_Disk_Records(const std::vector<std::string>& Names);
// The identity remembered for member row Row when it was remembered under Name (blanks at both
// ends and case aside); "" when the row's record names anything else or nothing: a row never
// takes another row's disk.
std::string Member_Disk_Identity(int Row, const std::string& Name);

}  // namespace rq
