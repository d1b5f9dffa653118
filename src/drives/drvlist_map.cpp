// The drive list's whole-disk services: unused space outside partitions and the mapping of
// volumes to the partitions that hold them.
#include <set>

#include "drives/PartType.h"
#include "drives/diskioctl.h"
#include "drives/drvlist.h"
#include "drives/volumeio.h"

namespace rq {

namespace {

std::unique_ptr<TPartItem> Gap_Item(TLowLevelDrive& Disk, int64_t Start, int64_t Sectors) {
  auto g = std::make_unique<TPartItem>();
  g->StartSector = Start;
  g->Sectors = Sectors;
  g->BiosDriveNumber = Disk.No;
  g->DriveLetter = Disk.Info_Drive_Letter_Ex();
  g->Desc = "Unused disk space";
  g->Ambigous = true;
  g->Drive = &Disk;
  return g;
}

bool Is_Mapped_To(const TPartItem& A, const TPartItem* B) {
  if (!A.Mappings) return false;
  for (const TPartItem* m : *A.Mappings)
    if (m == B) return true;
  return false;
}

// Maps A and B to each other; a pair already mapped stays mapped once.
void Map_Both(TPartItem& A, TPartItem& B) {
  if (!Is_Mapped_To(A, &B)) A.Add_Mapping(&B);
  if (!Is_Mapped_To(B, &A)) B.Add_Mapping(&A);
}

size_t Mapping_Count(const TPartItem& A) { return A.Mappings ? A.Mappings->size() : 0; }

// The volume's extents; false when they cannot be read.
bool Volume_Extents(const TLowLevelDrive& Volume, std::vector<TDISK_EXTENT>& Extents) {
  TVolumeExtentsBuffer buf{};
  uint32_t code = 0;
  std::string status;
  if (!Get_Volume_Disk_Extents(Volume.No, buf, code, status)) return false;
  Extents = Disk_Extents_Of(buf);
  return true;
}

}  // namespace

// Adds "Unused disk space" items to each disk of kind 0, walking its partitions in list order with
// end holding where the previous one stopped. A gap item is inserted only when the space exceeds
// one cylinder of H × S sectors: with H=255 and S=63 that is 16065, so a first partition at sector
// 2048 leaves no gap.
void TDriveList::Detect_Gaps() {
  Gapped = true;
  for (int i = 0; i < Count(); ++i) {
    TLowLevelDrive& disk = *Get(i);
    if (disk.DriveKind() != 0) continue;
    TPartList* list = disk.Get_Part_List(true, true);
    if (!list) continue;
    const int64_t cylinder = disk.Geo.H * disk.Geo.S;
    int64_t end = 0;
    for (int k = 0; k < list->Count(); ++k) {
      const TPartItem* item = list->Get_PartItem(k);
      const int64_t start = item->StartSector, next = item->StartSector + item->Sectors;
      if (start - end > cylinder) {
        // The insertion shifts the current partition to k+1; the extra ++k steps past it so the
        // loop continues at the next partition instead of revisiting it.
        list->Insert_PartItem(k, Gap_Item(disk, end, start - end));
        ++k;
      }
      // An overlapping partition makes start - end negative, so it never produces a gap.
      end = next;
    }
    // Trailing space between the last partition's end and the disk's total sectors gets the same
    // one-cylinder test.
    if (disk.Total_Sectors() - end > cylinder)
      list->Insert_PartItem(list->Count(), Gap_Item(disk, end, disk.Total_Sectors() - end));
  }
}

// Maps the volume item V to every partition of a kind-0 disk whose non-empty hash equals V's. An
// unambiguous partition is mapped when V is no larger. An ambiguous one is mapped only when the
// volume's single extent or its storage device number matches it.
void TDriveList::Map_Volume(TLowLevelDrive& Volume, TPartItem& V) {
  std::vector<TDISK_EXTENT> extents;
  const bool haveExtents = Volume_Extents(Volume, extents);
  for (int i = 0; i < Count(); ++i) {
    TLowLevelDrive& disk = *Get(i);
    if (disk.DriveKind() != 0 || !disk.PartList) continue;
    for (int k = 0; k < disk.PartList->Count(); ++k) {
      TPartItem& P = *disk.PartList->Get_PartItem(k);
      if (P.Md5Hash.empty() || P.Md5Hash != V.Md5Hash) continue;
      if (!P.Ambigous) {
        if (V.Sectors <= P.Sectors) Map_Both(P, V);
        continue;
      }
      TSTORAGE_DEVICE_NUMBER number{};
      bool haveNumber = false;
      if (auto* logical = dynamic_cast<TLogicalDisk*>(&Volume)) {
        number = logical->Get_Storage_Device_Number();  // asked once per volume
        haveNumber = number.DeviceType != 0;
      } else {
        haveNumber = Volume_Device_Number(Volume.No, number);
      }
      // V.Ambigous is rewritten for each ambiguous candidate, so the last candidate examined
      // decides its final value.
      if ((haveExtents && extents.size() == 1 && P.Compare_To_DiskExtent(extents[0])) ||
          (haveNumber && P.Compare_To_DeviceNumber(number))) {
        Map_Both(P, V);
        V.Ambigous = false;
      } else {
        V.Ambigous = true;
      }
    }
  }
}

// Runs in phases, and each phase relies on the one before it. Hashes seen twice mark their
// partitions ambiguous. Single-item volumes are then mapped. A partition left with exactly one
// mapping is made unambiguous. Finally, mappings that contradict a volume's extents are dropped.
void TDriveList::Make_Mapping() {
  Mapped = true;
  std::set<std::string> seen, repeated;
  for (int i = 0; i < Count(); ++i) {
    TLowLevelDrive& disk = *Get(i);
    if (disk.DriveKind() != 0) continue;
    const TPartList* list = disk.Get_Part_List(true, true);
    for (int k = 0; list && k < list->Count(); ++k) {
      const std::string& h = list->Get_PartItem(k)->Md5Hash;
      // A hash inserted a second time lands in repeated; empty hashes are counted too.
      if (!seen.insert(h).second) repeated.insert(h);
    }
  }
  for (int i = 0; i < Count(); ++i) {
    TLowLevelDrive& disk = *Get(i);
    for (int k = 0; disk.DriveKind() == 0 && disk.PartList && k < disk.PartList->Count(); ++k)
      if (repeated.count(disk.PartList->Get_PartItem(k)->Md5Hash)) disk.PartList->Get_PartItem(k)->Ambigous = true;
  }
  for (int i = 0; i < Count(); ++i) {
    TLowLevelDrive& vol = *Get(i);
    if (vol.DriveKind() != 1) continue;
    TPartList* list = vol.Get_Part_List(true, true);
    // Only volumes whose list holds exactly one item take part in mapping.
    if (list && list->Count() == 1) Map_Volume(vol, *list->Get_PartItem(0));
  }
  for (int i = 0; i < Count(); ++i) {
    TLowLevelDrive& disk = *Get(i);
    for (int k = 0; disk.DriveKind() == 0 && disk.PartList && k < disk.PartList->Count(); ++k)
      if (Mapping_Count(*disk.PartList->Get_PartItem(k)) == 1) disk.PartList->Get_PartItem(k)->Ambigous = false;
  }
  for (int i = 0; i < Count(); ++i) {
    TLowLevelDrive& vol = *Get(i);
    std::vector<TDISK_EXTENT> extents;
    if (vol.DriveKind() != 1 || !vol.PartList || vol.PartList->Count() != 1 || !Volume_Extents(vol, extents)) continue;
    TPartItem& V = *vol.PartList->Get_PartItem(0);
    // A volume spread over several extents cannot stand for one partition, so it loses its
    // mappings and becomes ambiguous. A single extent that does not match the first mapped
    // partition only drops the mappings.
    if (extents.size() > 1 && Mapping_Count(V) > 0) {
      V.Ambigous = true;
      V.Remove_Mapping();
    } else if (extents.size() == 1 && Mapping_Count(V) > 0 && !V.Mappings->front()->Compare_To_DiskExtent(extents[0])) {
      V.Remove_Mapping();
    }
  }
}

}  // namespace rq
