#pragma once
// What an opened member row reads, whatever name the row gives it: the places its data lies in
// (TStorageMap) and where its first byte lies once loop devices are seen through (the file or
// device behind them, from the loop's offset on). Two rows are one member when they read one
// source; names only label.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage.h"

namespace rq {

class TLowLevelDrive;

struct TMemberSource {
  // The places the drive's data lies in (Storage_Paths through the map); empty when the drive
  // names no storage (a drive in memory) or none could be examined.
  std::vector<TStoragePlace> Places;
  // The thing the drive's first byte lies in, loop devices seen through, and that byte's offset
  // in it; nothing where the places are unknown.
  std::optional<TFileIdentity> Base;
  int64_t Offset = 0;
};

// What Drive reads (its Storage_Paths, the first of them for where it starts).
TMemberSource Member_Source(const TLowLevelDrive& Drive, TStorageMap& Map);

// True when two opened drives read one source: one block device or one file (device and inode,
// through whichever path or mount), a loop device over a file or device the other reads from
// the same byte on, or storage that a write through either would change for the other (a disk
// and a loop over its partition). Two things over one file from different offsets are not one
// source. False when what either reads is unknown.
bool Read_One_Source(const TMemberSource& A, const TMemberSource& B);

// A text that is the same for two rows exactly when they read from one start (Base and Offset),
// for remembering the answers given for a set of rows; "" where the source is unknown.
std::string Source_Key(const TMemberSource& S);

}  // namespace rq
