#pragma once
// Small device queries: the drive layout of a physical disk (its 32-bit disk signature and
// primary partition entries), the storage device number of a disk or partition, the disk extents
// of a volume, and the text form of a device number. Every query answers success and leaves
// zeroed results on failure; nothing here raises except Delete_Partition for a bad index.
//
// The layout is read from the disk's own sector 0. Rewriting or deleting a partition table is
// never done by this program: those operations answer False without touching the disk.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drives/devnumber.h"
#include "platform/blockdev.h"

namespace rq {

// The layout buffer: PartitionCount (u32) at 0, Signature (u32) at 4, then kLayoutMaxEntries
// entries of kLayoutEntryBytes from offset 8.
inline constexpr size_t kLayoutBytes = 4136;
inline constexpr uint32_t kLayoutMaxEntries = 129;
inline constexpr size_t kLayoutEntryBytes = 32;

// One entry of the layout buffer as values (the bytes are the record's, see offsets below).
struct TPartitionInformation {
  int64_t StartingOffset = 0;   // bytes, at 0
  int64_t PartitionLength = 0;  // bytes, at 8
  uint32_t HiddenSectors = 0;   // at 16
  uint32_t PartitionNumber = 0; // at 20
  uint8_t PartitionType = 0;    // at 24
  uint8_t BootIndicator = 0;    // at 25 (1 for a bootable entry)
  uint8_t RecognizedPartition = 0;  // at 26
  uint8_t RewritePartition = 0;     // at 27
};
// The entry's values out of the 32 bytes at p, and back.
TPartitionInformation Decode_Partition_Information(const uint8_t* p);
void Encode_Partition_Information(const TPartitionInformation& pi, uint8_t* p);

class TDriveLayout {
 public:
  TDriveLayout();
  // Closes an own handle; a borrowed one stays open.
  ~TDriveLayout();
  TDriveLayout(const TDriveLayout&) = delete;
  TDriveLayout& operator=(const TDriveLayout&) = delete;

  // Close_Drive, then use the caller's handle without owning it.
  void Set_Handle(TDevHandle Handle);
  // Closes hDevice when it is valid and owned; then no handle, DriveNo -1.
  void Close_Drive();
  // Close_Drive, then opens physical drive n; False when that fails.
  bool Open_Drive(int32_t n);
  // Zeroes the buffer and fills it from sector 0 of the device: the signature and the four
  // primary entries. False (buffer all zeros) without a handle, when sector 0 cannot be read,
  // carries no 0xAA55 or holds a GPT protective entry (0xEE).
  bool Get_Drive_Layout();
  // Layout changes are not made by this program: all three answer False and write nothing.
  bool Set_Drive_Layout() { return false; }
  bool Update_Properties() { return false; }
  bool Delete_Drive_Layout() { return false; }

  uint32_t Get_Count() const;  // PartitionCount, at most kLayoutMaxEntries
  uint32_t Get_Signature() const;
  // The address of entry Index when it is below Get_Count(), else nullptr.
  uint8_t* Get_PartitionInformation(int64_t Index);
  // The first entry whose offset and length div 512 are StartSector and Sectors; nullptr if none.
  uint8_t* Get_PartitionInformation_By_Location(int64_t StartSector, int64_t Sectors);
  // Marks entry Index deleted (type 0, rewrite 255) in the buffer only. Raises Exception
  // "Index does not exist in partition information: %d (allowed 0-%d)" outside the entries.
  void Delete_Partition(int64_t Index);
  // A new WorkList of every entry that is not an extended container, in index order; True.
  bool Make_WorkList();
  // Tells the user "not implemented" and answers False.
  bool Add_To_WorkList();
  // "%d partitions, signature=%s" (8 hex digits); Long adds every entry's text after CRLF CRLF.
  std::string Get_Info_String(bool Long);
  // The eight "name=value" lines of entry Index, each ended by CRLF; "" outside the entries.
  std::string Get_PartitionInformation_String(int64_t Index);
  // Reads the eight values of entry Index back from such lines (digits only; missing 0). An
  // index outside the entries changes nothing.
  void Set_PartitionInformation_String(int64_t Index, const std::string& NewValues);

  TDevHandle hDevice = kInvalidDevHandle;  // the handle in use; kInvalidDevHandle when none
  int32_t DriveNo = -1;                    // physical drive number when Open_Drive opened it
  std::vector<uint8_t> pLayout;            // always kLayoutBytes bytes
  bool IsMyHandle = false;                 // hDevice is closed by this object
  std::unique_ptr<std::vector<uint8_t*>> WorkList;  // entries of pLayout; null until made
};

// ---- device numbers and extents ----

// The storage device number of the device that sysfs names SysName ("sdb" or "sdb1"): type 7,
// the disk's place among the whole disks, and the partition's number (0 for a whole disk).
// True with code 0 and "OK"; an empty name answers False with 6 and "ERROR INVALID HANDLE";
// an unknown name False with 2 and its text. The record is zeroed whenever False.
bool Get_Storage_Device_Number(const std::string& SysName, TSTORAGE_DEVICE_NUMBER& Number, uint32_t& ErrCode,
                               std::string& Status);
// The device-number query for volume VolNo (1 = A:), resolved through the device catalog. An
// unknown volume answers False with 2 and its text. The record is zeroed when False.
bool Volume_Device_Number_Ex(int32_t VolNo, TSTORAGE_DEVICE_NUMBER& Number, uint32_t& ErrCode, std::string& Status);
bool Volume_Device_Number(int32_t VolNo, TSTORAGE_DEVICE_NUMBER& Number);

using TVolumeExtentsBuffer = std::array<uint8_t, 512>;
inline constexpr uint32_t kMaxDiskExtents = 21;
// The disk extents of volume VolNo in the buffer: count (u32) at 0, then 24-byte extents from 8.
// A partition of a catalogued disk has one extent. True with 0 and "OK"; False with the error,
// its text, and the buffer zeroed.
bool Get_Volume_Disk_Extents(int32_t VolNo, TVolumeExtentsBuffer& Buf, uint32_t& ErrCode, std::string& Status);
// The extents held in such a buffer; a count above kMaxDiskExtents is read as kMaxDiskExtents.
std::vector<TDISK_EXTENT> Disk_Extents_Of(const TVolumeExtentsBuffer& Buf);

// The device type's name for 1..45 ("DISK" for 7), else "?".
std::string Device_Type_Name(uint32_t DeviceType);
// "DISK2#1" for partition 1 of physical drive 2; "n/a" for a type outside 1..45.
std::string Device_Number_Text(const TSTORAGE_DEVICE_NUMBER& Number);

// The sysfs name of a volume's device (a partition such as "sdb1"), "" when the catalog has
// none or the volume is a plain file.
std::string Volume_Sys_Name(int32_t VolNo);
// The whole disk holding the partition or disk SysName and its place among the whole disks;
// false when sysfs knows no such device.
bool Find_Disk_Of(const std::string& SysName, std::string& Disk, int32_t& DiskIndex);

}  // namespace rq
