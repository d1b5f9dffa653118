#pragma once
// How a member row's name becomes a drive: a physical-disk descriptor ("HD128:", "FD0:") or the
// path of a disk's block device ("/dev/sdb", "/dev/loop1", a link to one), a virtual image
// ("*.vim"), an existing image file, or a missing member.
#include <cstdint>
#include <memory>
#include <string>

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

// Opens the member a row names through the drive factory. Answers nullptr for a missing member,
// another device, a kind no drive class is registered for yet, or when the device did not open
// (a disk given by its path: when no disk of the list opened as that very device). Raises what
// the drive's creation raises.
// A disk that member row Row (1..16; 0 for none) names by its descriptor ("HD130:") is the disk
// remembered for it (Member_Disk_Identity): where the number names another disk now, that is
// said and Disk_To_Read decides; when it answers another number, that disk is opened,
// remembered for the row under its descriptor, and OpenedAs (when given) receives it. A
// descriptor with nothing remembered (a row stored before disks were remembered, or typed)
// opens the disk of its number, which is remembered for the row from then on.
std::unique_ptr<TLowLevelDrive> Open_Member_Drive(const std::string& Name, int Row = 0,
                                                  std::string* OpenedAs = nullptr);

// Remembers in the settings that member row Row names by Desc ("HD130:") the disk of that
// identity, as the user chose it from the member menu.
void Remember_Member_Disk(int Row, const std::string& Desc, const std::string& Identity);
// The identity remembered for a row naming Desc: the row's own, when it was remembered under
// Desc; else that of another row remembered under Desc (rows change places: a search of member
// orders moves the names); "" when none is.
std::string Member_Disk_Identity(int Row, const std::string& Desc);

}  // namespace rq
