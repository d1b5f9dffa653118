#pragma once
// The one check every writer of a destination asks first: is this file or disk evidence? A copy
// of the array, an image, a virtual image or a report never writes over a file being read (a
// member's image or one of its segment files, a virtual image member, an image a virtual image
// reads, the drive an image is made of), whatever path, link or mount names it, nor into a file
// system on a device being read; a copy onto a disk never writes a disk that is, holds or lies on
// a member, whatever drive name reaches it.
#include <cstdint>
#include <string>

#include "platform/uiservice.h"

namespace rq {

class TLowLevelDrive;

// Why the file Path cannot be written as a copy's destination, as a message that begins
// "Invalid destination: ". Path is
//   - (same device and inode, whatever path reaches it: "./", "..", a symbolic or hard link) a
//     file being read as evidence (a member's image or one of its segment files, a virtual image
//     member, an image a virtual image reads, the file behind a loop device being read, the file
//     a disk member stands for), or a device node (a disk is written from the disk page only);
//   - on a file system that lies on a device being read (the drive being imaged or one of its
//     partitions, a disk member, a device stacked on one, a loop device over a file being read):
//     writing a file there writes that device;
//   - an existing file that holds what is being read: Compare_Content answers Same for it and a
//     file or device being read, or the sectors a member reads; for one read through a loop
//     device, for the file's bytes from the loop's offset on (the file behind the loop, of any
//     length at least that far). One file reached through two mounts (a network share mounted
//     twice, a FUSE file system) has two identities, but one content.
// Empty when it can be written.
std::string Destination_File_Conflict(const std::string& Path);
// The same for an image destination: Path, the follow-on segment files an image of
// ExpectedSize bytes in SegmentSize pieces writes, and the existing follow-on files behind Path
// (an older image's segments, which a new image replaces): none may be, or hold what is, being
// read.
std::string Image_Destination_Conflict(const std::string& Path, int64_t SegmentSize, int64_t ExpectedSize);

// What the checks above found of a destination.
struct TDestinationCheck {
  std::string Conflict;  // why it cannot be written, as the checks above say it; empty when it can
  // Where it can: why the existing file (or a follow-on segment file) may still hold what is
  // being read, as a sentence for the overwrite question, where the places compared cannot
  // tell it apart (Samples_Cannot_Tell: a mostly empty member, a copy with zeros where an imager
  // could not read; Too_Little_Data_To_Tell: an empty member, zeros at every place compared); it
  // names the thing the samples point to most. Empty where they tell it apart from everything
  // being read.
  std::string Doubt;
};
TDestinationCheck Check_Destination_File(const std::string& Path);
TDestinationCheck Check_Image_Destination(const std::string& Path, int64_t SegmentSize, int64_t ExpectedSize);

// Asks Question (whether to overwrite the existing destination that Check was made of) with
// Buttons and Default as the default button (mbHelp: none named). With a doubt, the doubt comes
// first and No (Cancel where there is no No) is the default button. Answers the modal result.
int Ask_Overwrite(const std::string& Question, const TDestinationCheck& Check, TMsgDlgButtons Buttons,
                  TMsgDlgBtn Default = mbHelp);

// Why Disk cannot be the destination of a copy of the current array, or of a drive operation
// that writes it: it is one of the open members (the same drive, or by device identity the same
// device under another drive name, a disk a member's partition or image file lies on, a loop
// device over a member's image file), or a write to it would change another file being read
// as evidence. Empty when it can be.
std::string Destination_Conflict(const TLowLevelDrive& Disk);

}  // namespace rq
