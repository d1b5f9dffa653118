#pragma once
// Volumes as drives: A: to Z: (numbers 1 to 26) through the device catalog. A volume opens
// read-only like a disk; its label, serial number and file system come from its own boot
// sector (or, when mounted, the file-system type the system reports), its free space from the
// mounted file system, and where it lies on a physical disk from sysfs and from the partition
// mapping the drive list builds.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "drives/devnumber.h"
#include "drives/lldrive.h"

namespace rq {

struct TVolInfo {
  std::string VolumeName;      // the label; "" when none
  std::string FileSystemName;  // "NTFS", "FAT32", "FAT", or the mounted type; "" when unknown
  uint32_t SerialNo = 0;
  uint32_t MaxFileNameLength = 0;
};

struct TFreeSpaceInfo {
  uint32_t SectorsPerCluster = 0, BytesPerSector = 0, NumberOfFreeClusters = 0, TotalNumberOfClusters = 0;
};

// Where a device is mounted, as /proc/self/mountinfo tells it.
struct TMountEntry {
  std::string MountPoint, FsType;
};
// The first mount of device DevPath in a mountinfo text (mount points unescaped); nothing when
// it is not mounted or the text does not parse.
std::optional<TMountEntry> Find_Mount(const std::string& MountInfo, const std::string& DevPath);

// Label, serial number and file-system name read from a boot sector: NTFS (serial at 72, no
// label), FAT32 (serial 67, label 71, "FAT32") and FAT12/16 (serial 39, label 43, "FAT").
// Nothing for any other sector.
std::optional<TVolInfo> Boot_Sector_Vol_Info(const TBuf512& Sector);

class TLogicalDisk : public TLowLevelDrive {
 public:
  // Opens volume DrvNo (1 = A:). No is -1 afterwards when the volume gives no geometry or
  // sectors, or the id is not a number from 1 to 26 (no exception).
  TLogicalDisk(const TDriveId& DrvNo, LogMsgProc ALogProc);
  ~TLogicalDisk() override;
  const char* ClassName() const override { return "TLogicalDisk"; }
  std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override;
  // No cylinder-head-sector access on this platform: False with 0xFFFF, the failure posted.
  bool _Read_CHS(int64_t C, int64_t H, int64_t S, int32_t Count, void* Buf, uint16_t& ErrCode) override;
  bool _Write_CHS(int64_t C, int64_t H, int64_t S, int32_t Count, const void* Buf, uint16_t& ErrCode) override;
  int32_t DriveKind() const override { return 1; }
  int64_t Total_Sectors() const override { return Geo.Secs; }
  // Closes the handle and opens the volume again; whether the open worked.
  bool Reopen() override;
  // Other writers cannot be kept away on this platform: reopens the volume as Reopen does and
  // answers False, so that a caller never relies on a lock it does not hold.
  // (Virtual so that the hot plan can be tried against volumes that can be locked.)
  virtual bool Reopen_Locked();
  virtual bool Reopen_UnLocked() { return Reopen(); }
  // Closes the handle (False when that fails), empties the cache and takes Hdl; True.
  bool Replace_Handle(uintptr_t Hdl);
  // No volume locks on this platform: Lock_Handle answers False, Unlock_Handle True.
  bool Lock_Handle() { return false; }
  bool Unlock_Handle() { return true; }

  // --- volume facts ---
  std::string Get_Volume_Label() const { return VolInfo.VolumeName; }
  uint32_t Get_Serial_Number() const { return VolInfo.SerialNo; }
  // "1A2B-3C4D": the high and low halves of the serial as four hex digits each.
  std::string Get_Serial_Number_AsString() const;
  std::string Get_FileSysType() const;
  // "'label' [serial] filesystem", the label "(no name)" when empty.
  std::string Info_Label_Serial_FileSystem() const;
  int32_t Get_Dos_Drive_Type() const { return DosDriveType; }
  uint32_t Get_Sectors_Per_Cluster() const { return FreeSpaceInfo.SectorsPerCluster; }
  bool Is_Overhead() const { return false; }
  // The storage device number, asked once; all zeros when the query failed.
  const TSTORAGE_DEVICE_NUMBER& Get_Storage_Device_Number();
  // Device_Number_Text of the storage device number ("DISK2#1"; "n/a" when unknown).
  std::string Info_Physical_Location();
  int64_t Total_Sectors_Free() const { return BigFreeBytes / 512; }
  // The share of used sectors in percent; 0 for no sectors or more free than total.
  double Perc_Used() const;
  std::string Info_Free() const;

  // --- partition item and its mapping ---
  // One item for the whole volume (its sector 0 read through Read), made on the first call;
  // empty when sector 0 cannot be read. The flags are ignored.
  TPartList* Get_Part_List(bool AFlattened, bool ASuppressExtended) override;
  std::string Info_Mapping() const override;
  // The boot sector of the single item; nullptr unless the list has exactly one item.
  const TBuf512* Logical_Boot_Sector() const;
  // The single mapped partition of the single item (nullptr unless exactly one of each).
  TPartItem* Physical_Item() const;
  std::string Physical_Drive_Name() const;
  int32_t Physical_Partition_Number() const;
  int64_t Physical_Offset() const;
  int64_t Physical_Sectors() const;
  int64_t Physical_Capacity() const;
  std::string Physical_IDE_Name() const;
  TLowLevelDrive* Physical_Drive() const;
  int32_t Physical_Bios_Drive_Number() const;
  // True when LogDrvName names this volume, or a volume on the same physical disk (that disk's
  // Contains_LogicalDrive); False for a name that is no drive letter.
  bool Shares_Physical_Drive_With(const std::string& LogDrvName) const;

  // --- texts ---
  // The device node or file the catalog names for the drive now.
  std::vector<std::string> Storage_Paths() const override;
  std::string Info_Drive_Letter_Virtual() const override;
  std::string Info_Drive_Typ() const override;
  std::string Info_For_Treeview() const override;
  std::string Info() const override;
  std::string Info_Error_Code(uint16_t ErrCode) const override;
  // The volume's detail text: its name line, then label, serial, file system, cluster and name
  // sizes, free space and where it lies on a physical disk, in two columns.
  std::string Info_Details_SalvoraX(bool Html) const override;

  // --- fields ---
  std::unique_ptr<TSTORAGE_DEVICE_NUMBER> StorageDeviceNumber;  // null until first asked
  TVolInfo VolInfo;
  TFreeSpaceInfo FreeSpaceInfo;
  int32_t DosDriveType = 0;  // 2 removable, 3 fixed, 5 CD-ROM, 6 RAM disk; 0 unknown
  int64_t BigFreeBytes = 0;  // free bytes of the mounted file system at creation; 0 unmounted

 protected:
  // Count sectors at LBA, in transfers of at most 128 sectors. A first sector outside the volume raises ENotifyException (VQ#260 /
  // VQ#314, ErrCode 0xFFFF); a device failure answers False with its code, posted.
  bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) override;
  bool _Write(int64_t LBA, int32_t Count, const void* Buf, uint16_t& ErrCode) override;

 private:
  void Volume_Geometry(int32_t number);
  void Read_Volume_Information();
  void Sectors_From_Boot_Sector();
  void Recompute_Cylinders();
};

// Registers TLogicalDisk in the drive factory under "TLogicalDisk" (its id is 1..26).
void Register_Logical_Disk_Kind();

}  // namespace rq
