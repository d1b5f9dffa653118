#include "analysis/destcheck.h"

#include <algorithm>

#include "analysis/process.h"
#include "foundation/format.h"
#include "foundation/segchain.h"
#include "platform/evidence.h"
#include "platform/filesys.h"

namespace rq {

namespace {

constexpr int64_t kMaxCheckedSegments = 100000;

// What the evidence file hit is, for a message: its member slot when a member holds it.
std::string Evidence_Text(const TEvidenceFile& hit) {
  for (int32_t m = 1; m <= kMaxRaidDrives; ++m)
    if (CurDrives[m] && static_cast<const void*>(static_cast<const TLowLevelDrive*>(CurDrives[m])) == hit.Owner)
      return Format("member %d of the RAID", m);
  return hit.What;
}

// "'name'", followed by the evidence file's own path when name reaches it by another path.
std::string Named(const std::string& name, const TEvidenceFile& hit) {
  return "'" + name + "'" + (hit.Path == name ? "" : " (the file '" + hit.Path + "')");
}

}  // namespace

std::string Destination_File_Conflict(const std::string& Path) {
  if (Is_Device_Node(Path))
    return Format("Invalid destination: '%s' is a device, not a file; a disk is written from the disk page only.",
                  Path);
  const auto hit = Find_Evidence(Path);
  if (!hit) return "";
  return "Invalid destination: " + Named(Path, *hit) + " is " + Evidence_Text(*hit) +
         ", which is read and never written.";
}

std::string Image_Destination_Conflict(const std::string& Path, int64_t SegmentSize, int64_t ExpectedSize) {
  std::string conflict = Destination_File_Conflict(Path);
  if (!conflict.empty()) return conflict;
  int64_t planned = 1;
  if (SegmentSize > 0 && ExpectedSize > SegmentSize)
    planned = std::min(kMaxCheckedSegments, (ExpectedSize - 1) / SegmentSize + 1);
  std::string name = Path;
  for (int64_t k = 1; k < kMaxCheckedSegments; ++k) {
    name = Segment_File_Name(name, k);
    // Past the planned segments only the files already there matter: a new image replaces them.
    if (k >= planned && !Fs().File_Exists(name)) break;
    const auto hit = Find_Evidence(name);
    if (hit)
      return "Invalid destination: " + Named(name, *hit) + ", a segment file name of the image '" + Path + "', is " +
             Evidence_Text(*hit) + ", which is never written or deleted.";
  }
  return "";
}

}  // namespace rq
