#pragma once
// The one check every writer of a destination file asks first: is this file evidence? A copy of
// the array, an image, a virtual image or a report never writes over a file being read (a
// member's image or one of its segment files, a virtual image member, an image a virtual image
// reads), whatever path or link names it.
#include <cstdint>
#include <string>

namespace rq {

// Why the file Path cannot be written as a copy's destination, as a message that begins
// "Invalid destination: ": Path is (same device and inode, whatever path reaches it: "./", "..",
// a symbolic or hard link) a file being read as evidence (a member's image or one of its segment
// files, a virtual image member, an image a virtual image reads), or a device node (a disk is
// written from the disk page only). Empty when it can be written.
std::string Destination_File_Conflict(const std::string& Path);
// The same for an image destination: Path, the follow-on segment files an image of
// ExpectedSize bytes in SegmentSize pieces writes, and the existing follow-on files behind Path
// (an older image's segments, which a new image replaces).
std::string Image_Destination_Conflict(const std::string& Path, int64_t SegmentSize, int64_t ExpectedSize);

}  // namespace rq
