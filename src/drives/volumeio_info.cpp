// Volume drives: volume facts, the partition item and its mapping, texts.
#include <algorithm>

#include "drives/PartType.h"
#include "drives/biosdrive.h"
#include "drives/diskioctl.h"
#include "drives/ntio.h"
#include "drives/volumeio.h"
#include "drives/vwin32.h"
#include "foundation/Subs.h"
#include "foundation/Subs_tags.h"
#include "foundation/format.h"
#include "platform/winerror.h"

namespace rq {

// The high 16 bits come first, then the low 16, each as four zero-padded uppercase hex digits; for
// example, 0x1A2B3C4D gives "1A2B-3C4D".
std::string TLogicalDisk::Get_Serial_Number_AsString() const {
  return Format("%.4X-%.4X", int64_t{VolInfo.SerialNo >> 16}, int64_t{VolInfo.SerialNo & 0xFFFF});
}

std::string TLogicalDisk::Get_FileSysType() const { return Trim_Trailing_Blanks(VolInfo.FileSystemName); }

std::string TLogicalDisk::Info_Label_Serial_FileSystem() const {
  const std::string label = Get_Volume_Label().empty() ? "(no name)" : Get_Volume_Label();
  return Format("'%s' [%s] %s", label, Get_Serial_Number_AsString(), Get_FileSysType());
}

const TSTORAGE_DEVICE_NUMBER& TLogicalDisk::Get_Storage_Device_Number() {
  // The object is created before the query, so a failed query is cached as zeros and never asked
  // again.
  if (!StorageDeviceNumber) {
    StorageDeviceNumber = std::make_unique<TSTORAGE_DEVICE_NUMBER>();
    Volume_Device_Number(No, *StorageDeviceNumber);
  }
  return *StorageDeviceNumber;
}

std::string TLogicalDisk::Info_Physical_Location() { return Device_Number_Text(Get_Storage_Device_Number()); }

double TLogicalDisk::Perc_Used() const {
  // The total comes from the geometry and the free count from the mounted file system's bytes
  // divided by 512; because the two come from different sources, free can exceed total, and that
  // case gives 0.
  const int64_t total = Total_Sectors(), free = Total_Sectors_Free();
  if (total == 0 || total < free) return 0;
  return static_cast<double>(total - free) * 100.0 / static_cast<double>(total);
}

std::string TLogicalDisk::Info_Free() const { return Format("%.0n", Total_Sectors_Free()); }

// ---- partition item and mapping ----

TPartList* TLogicalDisk::Get_Part_List(bool, bool) {
  // The list is built only once, so later calls return the same list even when it was left empty
  // by a failed read.
  if (PartList) return PartList.get();
  PartList = std::make_unique<TPartList>();
  TBuf512 boot{};
  uint16_t err = 0;
  // Read is used, so sector 0 goes through the drive's usual read path.
  if (Read(0, 1, boot.data(), err)) {
    const std::string letter = Info_Drive_Letter();
    // The single item starts at sector 0, spans Total_Sectors sectors, and is tied to this drive
    // and to number No.
    PartList->Add_PartItem(true, false, 0, 0, Total_Sectors(), false, boot, this, No, letter, letter, "");
  }
  return PartList.get();
}

std::string TLogicalDisk::Info_Mapping() const {
  // "?" is given before Get_Part_List has run, or when sector 0 could not be read.
  if (!PartList || PartList->Count() == 0) return "?";
  return PartList->Get_PartItem(0)->Info_Mappings();
}

const TBuf512* TLogicalDisk::Logical_Boot_Sector() const {
  if (!PartList || PartList->Count() != 1) return nullptr;
  return &PartList->Get_PartItem(0)->OriginalBootSector;
}

TPartItem* TLogicalDisk::Physical_Item() const {
  if (!PartList || PartList->Count() != 1) return nullptr;
  const TPartItem* v = PartList->Get_PartItem(0);
  // A missing mapping, or more than one, gives nullptr, so every Physical_ getter below falls back
  // to its default.
  if (!v->Mappings || v->Mappings->size() != 1) return nullptr;
  return v->Mappings->front();
}

std::string TLogicalDisk::Physical_Drive_Name() const {
  const TPartItem* p = Physical_Item();
  // "?", 0, -1 and nullptr are the answers used when there is no single mapped partition.
  return p ? p->DriveLetter : "?";
}

int32_t TLogicalDisk::Physical_Partition_Number() const {
  const TPartItem* p = Physical_Item();
  return p ? p->PartitionNumber : 0;
}

int64_t TLogicalDisk::Physical_Offset() const {
  const TPartItem* p = Physical_Item();
  return p ? p->StartSector : -1;
}

int64_t TLogicalDisk::Physical_Sectors() const {
  const TPartItem* p = Physical_Item();
  return p ? p->Sectors : -1;
}

TLowLevelDrive* TLogicalDisk::Physical_Drive() const {
  const TPartItem* p = Physical_Item();
  return p ? p->Drive : nullptr;
}

// This is the capacity of the whole physical disk, not of the partition.
int64_t TLogicalDisk::Physical_Capacity() const {
  const TLowLevelDrive* d = Physical_Drive();
  return d ? d->Total_Sectors() : -1;
}

std::string TLogicalDisk::Physical_IDE_Name() const {
  // An IDE name is given only when the physical drive is a TBiosDrive.
  const auto* d = dynamic_cast<const TBiosDrive*>(Physical_Drive());
  return d ? d->Get_IDE_Name() : "?";
}

bool TLogicalDisk::Shares_Physical_Drive_With(const std::string& LogDrvName) const {
  // An empty key means LogDrvName is not a drive letter.
  const std::string key = Drive_Letter_Key(LogDrvName);
  if (key.empty()) return false;
  // The volume's own letter matches even when no mapping exists.
  if (key == Info_Drive_Letter()) return true;
  const auto* disk = dynamic_cast<const TBiosDrive*>(Physical_Drive());
  return disk && disk->Contains_LogicalDrive(LogDrvName);
}

int32_t TLogicalDisk::Physical_Bios_Drive_Number() const {
  const TPartItem* p = Physical_Item();
  return p ? p->BiosDriveNumber : -1;
}

// ---- texts ----

std::vector<std::string> TLogicalDisk::Storage_Paths() const { return NT_Device_Paths(true, No); }

std::string TLogicalDisk::Info_Drive_Letter_Virtual() const {
  if (No < 1 || No > 26) return "?:";
  // For example, No 3 gives 'A' + 2, which is "C:".
  return std::string(1, static_cast<char>('A' + No - 1)) + ":";
}

std::string TLogicalDisk::Info_Drive_Typ() const {
  // A DosDriveType of 0, or any other value not listed, gives "Unknown".
  switch (DosDriveType) {
    case 2: return "Removable drive";
    case 3: return "Logical hard drive";
    case 4: return "Network drive";
    case 5: return "CD-ROM";
    case 6: return "Ram-Disk";
    default: return "Unknown";
  }
}

std::string TLogicalDisk::Info_For_Treeview() const {
  // The size is Geo.Secs times 512, whatever PhysicalBytesPerSector is.
  return Info_Drive_Typ() + " " + Size_Str(static_cast<double>(Geo.Secs) * 512, 4) + " (" + Info_Drive_Letter() + ")";
}

std::string TLogicalDisk::Info() const {
  // An invalid handle is shown as -1.
  return Format("Log drive %s, handle %d, Geo (%d*%d*%d=%d)", Info_Drive_Letter(),
                hDrive == kInvalidDevHandle ? int64_t{-1} : static_cast<int64_t>(hDrive), Geo.C, Geo.H, Geo.S,
                Geo.Secs);
}

std::string TLogicalDisk::Info_Error_Code(uint16_t ErrCode) const { return Device_Error_Text(*this, ErrCode); }

std::string TLogicalDisk::Info_Details_SalvoraX(bool Html) const {
  const std::string eol = Html ? "<br>" : "\r\n";
  const std::string bold = Html ? "<b>" : "", unbold = Html ? "</b>" : "";
  auto* self = const_cast<TLogicalDisk*>(this);  // the table reads sector 0, the location asks once
  std::vector<std::string> rows;
  self->Info_Details_SalvoraX_Table(rows);
  const std::string tlt = Tlt();
  // The entries are label and value pairs, which Tag_Columns lays out as two columns.
  rows.insert(rows.end(),
              {"Volume label:", Get_Volume_Label(), "Serial number:", Format("%.8X", int64_t{VolInfo.SerialNo}),
               "File system:", Get_FileSysType(), "Sectors/Cluster:", std::to_string(FreeSpaceInfo.SectorsPerCluster),
               "Max file name length:", std::to_string(VolInfo.MaxFileNameLength), "Bytes per sector:",
               std::to_string(FreeSpaceInfo.BytesPerSector), "Physical location:", self->Info_Physical_Location(),
               "Total free sectors:", Format_Thousands(Total_Sectors_Free()) + tlt, "% Used:",
               Format("%.0f", Perc_Used()) + "%", "Physical drive name:", Physical_Drive_Name(),
               "Physical partition#:", std::to_string(Physical_Partition_Number()), "Physical offset:",
               Format_Thousands(Physical_Offset()), "Physical sectors:", Format_Thousands(Physical_Sectors()) + tlt,
               "Physical capacity:", Format_Thousands(Physical_Capacity()) + tlt, "Physical IDE name:",
               Physical_IDE_Name(), "Mapping:", Info_Mapping()});
  // Both modes start with "<isep>"; the heading holds the drive letter and Info_XX, in bold only
  // for HTML.
  return "<isep>" + bold + Info_Drive_Letter_Ex() + " (" + Info_XX() + ")" + unbold + eol +
         Tag_Columns(true, "Segoe UI", 10, 10, 2, 0, rows);
}

}  // namespace rq
