#pragma once
// The partitions of a drive: one item per MBR primary partition, per logical partition of an
// extended chain, per GPT entry, or the volume itself for a volume drive; the list owning them;
// and the names of the MBR partition-type bytes.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drives/devnumber.h"
#include "foundation/Subs.h"

namespace rq {

class TLowLevelDrive;

// The name of an MBR partition-type byte; "" for a byte without a name (0x05, 0x0F included).
const std::string& Partition_Type_Name(uint8_t PartitionType);
// True for the extended-container types 0x05, 0x0F and 0x85.
bool Is_Extended_Partition_Type(uint8_t PartitionType);

class TPartItem {
 public:
  TPartItem() = default;
  // Takes itself out of every item's mappings, so that none keeps a pointer to a freed item;
  // the mapped items themselves are not freed.
  ~TPartItem();
  TPartItem(const TPartItem&) = delete;
  TPartItem& operator=(const TPartItem&) = delete;

  bool Logical = false;    // stands for a volume (a drive letter), not a partition of a disk
  bool Bootable = false;   // boot indicator 0x80
  uint8_t PartitionType = 0;
  int64_t StartSector = 0;  // in 512-byte sectors of the drive
  int64_t Sectors = 0;      // in 512-byte sectors
  bool Extended = false;    // inside an extended chain, or from a GPT
  int32_t PartitionNumber = 0;  // 1-based place in its list when added; 0 for a gap item
  std::string GUID;         // GPT type GUID text; "" for MBR items
  TBuf512 OriginalBootSector{};
  std::string Md5Hash;      // 32 lower-case hex digits of OriginalBootSector (empty for a gap)
  int32_t BiosDriveNumber = 0;
  std::string DriveLetter;
  std::string Desc;
  bool Ambigous = false;    // the mapping of this item is ambiguous
  TLowLevelDrive* Drive = nullptr;  // the owning drive; not owned
  // The items this one is mapped to (not owned); null until the first mapping.
  std::unique_ptr<std::vector<TPartItem*>> Mappings;

  // Appends Item (not null) to Mappings.
  void Add_Mapping(TPartItem* Item);
  // Removes this item from the mappings of every item it is mapped to, then drops its own.
  void Remove_Mapping();
  int32_t Get_Bios_DriveNumber() const { return BiosDriveNumber; }
  bool Compare_To_DiskExtent(const TDISK_EXTENT& Extent) const;
  bool Compare_To_DeviceNumber(const TSTORAGE_DEVICE_NUMBER& Number) const;
  // Desc without its size texts, " GPT partition " shortened to " GPT part ".
  std::string Desc_Shortened() const;
  std::string Info_StartSector() const;
  std::string Info_Sectors() const;
  std::string Info() const;
  std::string Info2() const;
  std::string Physical_Drive_Partition() const;
  // Desc up to and including its last ")"; "" when it has none.
  std::string Part_Info() const;
  std::string Logical_DriveLetter_Label() const { return DriveLetter; }
  bool Physical_Might_Be_LogicalDrive(const TLowLevelDrive* ADrive) const;
  bool Physical_Might_Be_SystemDrive() const;
  // The drive of the only mapped item of an unambiguous item; nullptr otherwise.
  TLowLevelDrive* Physical_Mapped_LogicalDrive() const;
  uint8_t Physical_Partition_Type() const { return PartitionType; }
  std::string Physical_Partition_Type_AsString() const;
  std::string Get_Capacity_AsString() const;
  bool Has_Mappings() const { return Mappings && !Mappings->empty(); }
  // "??" when ambiguous, "?" without mappings, else the mapped items' values.
  std::string Mapped_Drive() const;
  std::string Mapped_PartitionNumber() const;
  std::string Mapped_StartSector() const;
  std::string Mapped_Sectors() const;
  std::string Mapped_Capacity() const;
  std::string Info_Mappings() const;
  std::string Info_Mappings2() const;

 private:
  std::string Tlt() const;
  // The items whose Mappings hold this one (for the destructor only).
  std::vector<TPartItem*> mappedBy_;
  // The "??"/"?" rules of the Mapped_ family, else f of each mapped item joined by sep.
  template <class F>
  std::string Join_Mapped(const std::string& sep, F f) const;
};

// The partitions of one drive in the order found; owns its items.
class TPartList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // Raise EListError for an index outside the list.
  TPartItem* Get_PartItem(int Index) const;
  // Replaces (and frees) the item at Index; the list owns Item from now on.
  void Put_PartItem(int Index, std::unique_ptr<TPartItem> Item);
  // Inserts Item (owned from now on) before Index (Count appends); raises EListError outside.
  void Insert_PartItem(int Index, std::unique_ptr<TPartItem> Item);
  // A new item numbered Count + 1 with a copy of the boot sector and its MD5; appended.
  TPartItem* Add_PartItem(bool Logical, bool Bootable, uint8_t PartitionType, int64_t StartSector, int64_t Sectors,
                          bool Extended, const TBuf512& OriginalBootSector, TLowLevelDrive* Drive,
                          int32_t BiosDriveNumber, const std::string& DriveLetter, const std::string& Desc,
                          const std::string& GUID);
  // The "Partitions:" section of a drive's detail text (tag text; CRLF line ends unless Html).
  std::string Info_Details_SalvoraX(bool Html, const std::string& Tlt) const;
  // Info_Details_SalvoraX of a list that may be missing ("" then).
  static std::string Info_Details_SalvoraX(const TPartList* List, bool Html, const std::string& Tlt);

 private:
  std::vector<std::unique_ptr<TPartItem>> items_;
};

// The drive letter a name stands for: the name with ":" appended, cut to two characters and
// upper-cased ("e", "E:" and "E:\" all give "E:"); "" unless that is a letter A-Z and ":".
std::string Drive_Letter_Key(const std::string& LogDrvName);

// 32 lower-case hex digits of the MD5 of the 512 bytes.
std::string Md5_Of_Sector(const TBuf512& Sector);

}  // namespace rq
