#pragma once
// Whether a candidate array holds its file system's structures where the file system itself says
// they are. A layout that is right only in some rows of the array (another rotation, parity kept
// on one member read as rotating, a member order that is right on part of a stripe) puts some
// structures in place and not others; only the true layout puts them all in place. So the check
// follows the file system's own pointers across the whole array: ext's group descriptors and
// inode tables to every directory it reaches and to the inodes its entries name; XFS's
// allocation groups, inode numbers, directory blocks and log records; FAT's second table and its directory
// tree; NTFS's file records, the mirror of the first ones, and records across the whole table
// where the table's own runs put them. A structure of the right kind read from the wrong place
// (another inode of the table; a superblock or descriptor read through parity whose partner in
// the row is nearly zero) looks in place by its kind alone: where ext4 keeps metadata checksums,
// which cover a structure's own number (group, inode) as well as its bytes, each must carry its.
//
// It reads through a sector reader given to it and touches nothing else: no window, setting or
// process-wide array parameter.
#include <cstdint>
#include <functional>
#include <vector>

namespace rq {

// Reads array sector Sector into Out (512 bytes); False beyond the array or on a failed read.
using TArraySectorReader = std::function<bool(int64_t Sector, uint8_t* Out)>;

// What the check saw of the structures the file system names in the part of it that was read.
// A place that holds zeros (never written, or not yet written back: a file system caught
// mid-write) tells nothing: that structure is expected but neither found nor out of place. Only
// something else standing where a structure belongs (another structure, file data) is out of
// place.
struct TFsPlacement {
  int32_t Found = 0;     // structures found where the file system names them (>= 0)
  int32_t Failed = 0;    // structures named where something else stands (>= 0)
  int32_t Expected = 0;  // structures named and looked at: Found + Failed + those read as zeros
  std::vector<int64_t> Places;  // the array sector of each structure found, one per Found
};

// The file system that opens at array sector Start (ext2/3/4 with its superblock two sectors
// in, XFS, FAT12/16/32 or NTFS), checked through Read. A file system that is not recognised
// there answers nothing expected. The walk stops once a few structures are out of place (the
// layout is then known to contradict itself). Never raises.
TFsPlacement Fs_Structures_In_Place(const TArraySectorReader& Read, int64_t Start);

}  // namespace rq
