#include "analysis/destcheck.h"

#include <algorithm>

#include "analysis/process.h"
#include "drives/lldrive.h"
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

// "'name'", followed by the evidence's own path when name reaches it by another path.
std::string Named(const std::string& name, const TEvidenceFile& hit) {
  if (hit.Path == name) return "'" + name + "'";
  return "'" + name + "'" + (hit.Identity.Device ? " (read through the device '" : " (the file '") + hit.Path + "')";
}

// Why writing Disk (of places written) would change member m's data read through path, or "".
std::string Member_Conflict(const TLowLevelDrive& Disk, const std::vector<TStoragePlace>& written, int32_t m,
                            const std::string& path, TStorageMap& map) {
  const std::vector<TStoragePlace> read = map.Places(path);
  if (read.empty() || !Write_Reaches(written, read)) return "";
  const std::string disk = Disk.Info_Drive_Letter();
  const TFileIdentity& member = read.front().Id;
  const bool same = std::any_of(written.begin(), written.end(),
                                [&](const TStoragePlace& w) { return w.Whole && w.Written && w.Id == member; });
  if (!member.Device)
    return Format(same ? "The destination %s is the image of member %d of the RAID being copied ('%s') under another "
                         "name; writing it would change the member."
                       : "The destination %s holds the image of member %d of the RAID being copied ('%s'); writing "
                         "it would change the member.",
                  disk, m, path);
  if (same)
    return Format("The destination %s is member %d of the RAID being copied under another name: both are the device "
                  "'%s'.",
                  disk, m, path);
  return Format("The destination %s shares sectors with member %d of the RAID being copied (the device '%s'); "
                "writing it would change the member.",
                disk, m, path);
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

std::string Destination_Conflict(const TLowLevelDrive& Disk) {
  for (int32_t m = 1; m <= kMaxRaidDrives; ++m) {
    const TLowLevelDrive* member = CurDrives[m];
    if (member && (member == &Disk || Disk.IsSameDrive(member)))
      return Format("The destination %s is member %d of the RAID being copied.", Disk.Info_Drive_Letter(), m);
  }
  // Names tell nothing more: one device has as many names as the catalog gives it.
  TStorageMap map;
  const std::vector<TStoragePlace> written = map.Places(Disk.Storage_Paths());
  if (written.empty()) return "";
  for (int32_t m = 1; m <= kMaxRaidDrives; ++m) {
    if (!CurDrives[m]) continue;
    for (const std::string& path : CurDrives[m]->Storage_Paths())
      if (std::string c = Member_Conflict(Disk, written, m, path, map); !c.empty()) return c;
  }
  // What Disk itself reads (an image drive's own files) is no reason to refuse writing it.
  const auto hit = Find_Evidence(written, map, static_cast<const void*>(&Disk));
  if (!hit) return "";
  return Format("The destination %s holds %s ('%s'), which is read and never written.", Disk.Info_Drive_Letter(),
                Evidence_Text(*hit), hit->Path);
}

}  // namespace rq
