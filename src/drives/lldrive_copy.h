#pragma once
// What the whole-range operations of a drive (lldrive_copy.cpp) report to and are guarded by:
// the drive copy window's interface, the result of an imaging run, and the one test that keeps
// a destructive operation off the evidence.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Subs.h"

namespace rq {

class TLowLevelDrive;

// The drive copy window as the copies see it ("Copying..."): shown by Setup, fed with
// ChangeProgress, polled with Stop_Requested (True once per request), taken away with Remove.
class TFileCopyProgress {
 public:
  virtual ~TFileCopyProgress() = default;
  // Reverse: a file is written to a drive (the drive's panel becomes "To:").
  virtual void Setup(const std::string& FromHd, const std::string& ToFile, const std::string& FromSecOffset,
                     int64_t ATotal, bool Reverse) = 0;
  virtual void ChangeProgress(int64_t CurByte, int32_t Perc, const std::string& Extra) = 0;
  virtual bool Stop_Requested() = 0;
  virtual void Remove() = 0;
};

// What an imaging run really did, for its end status.
struct TCopyToFileResult {
  int64_t BytesWritten = 0;       // bytes handed to the image stream
  int64_t UnreadableSectors = 0;  // sectors written as zeros because they could not be read
  bool Cancelled = false;         // the user stopped the run; the image is short
  int Signal = 0;                 // the termination signal that stopped the run as a cancel; 0: none
  // The files of the image as they are named at the end: their final names after a run that
  // completed, their working names (kept, see Working_Name) after one that did not.
  std::vector<std::string> Files;
};

// "Read errors: N" for N sectors that could not be read, each counted once however often it was
// tried, with their share of the SectorsRead sectors read so far (" (x.xx% of read data is bad)",
// left out for none).
std::string Read_Error_Stat(int64_t BadSectors, int64_t SectorsRead);

// Why Target must not be overwritten because it is read as evidence (a member of the open array,
// the disk or file holding an image being read, one of FilesRead); empty when it may be.
using TOverwriteGuard = std::function<std::string(const TLowLevelDrive& Target, const std::vector<std::string>& FilesRead)>;
// Installs the guard the program uses (an empty function restores the default, which refuses a
// target that is one of FilesRead itself) and answers the previous one.
TOverwriteGuard Set_Overwrite_Guard(TOverwriteGuard Guard);
// The installed guard's answer; the default's when none is installed.
std::string Overwrite_Conflict(const TLowLevelDrive& Target, const std::vector<std::string>& FilesRead);
// The default guard alone: Target's identity names one of FilesRead (same device and inode).
std::string Default_Overwrite_Conflict(const TLowLevelDrive& Target, const std::vector<std::string>& FilesRead);

}  // namespace rq
