#pragma once
// NTFS structures recognised in raw sectors: the boot sector, the MFT FILE record with its
// attributes and data runs, the index-allocation record "INDX", and the reading of one whole MFT
// record through a sector reader.
//
// Every record here is a view over a buffer the caller owns and keeps alive; none owns memory.
// The bytes are outside input: every view knows its buffer's length, and a field or structure
// that does not fit answers False, none or -1 instead of reading beyond it. Only a fixup index
// outside the update-sequence array and the LCN of resident data raise (ENotifyException).
// Sector numbers in results count 512-byte sectors whatever the volume's sector size.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drives/ondisk.h"

namespace rq {

// Attribute types the program looks at.
inline constexpr uint32_t kAttrStandardInformation = 0x10;
inline constexpr uint32_t kAttrFileName = 0x30;
inline constexpr uint32_t kAttrData = 0x80;
inline constexpr uint32_t kAttrIndexAllocation = 0xA0;
inline constexpr uint32_t kAttrEnd = 0xFFFFFFFF;

// The 48-bit little-endian record number of the 8-byte file reference at p (6 bytes read).
int64_t MFT_Ref_Number(const uint8_t* p);

// The NTFS boot sector (512 bytes).
class TNtfsBootSector {
 public:
  TNtfsBootSector(const void* buf, size_t len) : v_{static_cast<const uint8_t*>(buf), len} {}

  // "NTFS" at offset 3 and the signature 0xAA55 at 510.
  bool Is_NTFS() const;
  uint16_t Bytes_Per_Sector() const { return static_cast<uint16_t>(v_.LE(11, 2)); }
  uint8_t Raw_Sectors_Per_Cluster() const { return v_.Byte(13); }
  // 512-byte sectors per cluster (the stored count scaled by bytes per sector / 512 for 1024,
  // 2048 and 4096); 0 when the product does not fit a byte, which callers take as no valid
  // cluster size.
  uint8_t Sectors_Per_Cluster() const;
  // The stored total scaled the same way; -1 when the product overflows.
  int64_t Total_Sectors() const;
  // Total_Sectors div Sectors_Per_Cluster; 0 when the latter is 0.
  int64_t Total_Clusters() const;
  int64_t MFT_Cluster() const { return static_cast<int64_t>(v_.LE(48, 8)); }
  int64_t MFTMirr_Cluster() const { return static_cast<int64_t>(v_.LE(56, 8)); }
  // The cluster times Sectors_Per_Cluster; -1 when the product overflows.
  int64_t MFT_Sector() const;
  int64_t MFTMirr_Sector() const;
  // Total sectors within 0..2^40; total clusters, MFT and mirror clusters within 0..2^37.
  bool Is_Plausible() const;
  // 1024 for the code 246, else code x Sectors_Per_Cluster x 512.
  int64_t MFT_Record_Size() const;
  // 4096 for the code 244, else code x Sectors_Per_Cluster x 512.
  int64_t Index_Record_Size() const;
  // One line describing the volume, with offset added to the two sector numbers.
  std::string Info(int64_t offset) const;

 private:
  // The stored value times bytes per sector / 512 (for 1024, 2048, 4096); false on overflow.
  bool Scaled(int64_t value, int64_t& out) const;

  TByteView v_;
};

// One attribute of an MFT record: a view that has passed the header test, so its header and
// its name, value or run list lie inside the record.
class TMftAttribute {
 public:
  TMftAttribute(const uint8_t* attr, int32_t length, int32_t offset)
      : v_{attr, static_cast<size_t>(length)}, off_(offset) {}

  uint32_t Type() const { return static_cast<uint32_t>(v_.LE(0, 4)); }
  int32_t Length() const { return static_cast<int32_t>(v_.len); }
  // The attribute's offset inside its record.
  int32_t Offset() const { return off_; }
  bool Is_Resident() const { return v_.Byte(8) == 0; }
  uint8_t Name_Length() const { return v_.Byte(9); }
  uint16_t Name_Offset() const { return static_cast<uint16_t>(v_.LE(10, 2)); }
  bool Is_Unnamed() const { return Name_Length() == 0; }
  std::string Name() const;
  // Resident only: the value's length (the low 16 bits of the stored field) and offset.
  uint16_t Value_Length() const { return static_cast<uint16_t>(v_.LE(16, 2)); }
  uint16_t Value_Offset() const { return static_cast<uint16_t>(v_.LE(20, 2)); }
  const uint8_t* Value() const { return v_.p + Value_Offset(); }
  // Non-resident only.
  int64_t First_VCN() const { return static_cast<int64_t>(v_.LE(16, 8)); }
  int64_t Last_VCN() const { return static_cast<int64_t>(v_.LE(24, 8)); }
  uint16_t Run_Offset() const { return static_cast<uint16_t>(v_.LE(32, 2)); }
  // The LCN holding vcn: -1 outside First_VCN..Last_VCN or for malformed runs, -2 in a sparse
  // run. Raises ENotifyException "Cannot retrieve LCN for resident data" for a resident one.
  int64_t VCN_To_LCN(int64_t vcn) const;
  // The LCN of VCN 0; -1 for a resident attribute or when the runs give no LCN.
  int64_t First_LCN() const;

 private:
  TByteView v_;  // the attribute's own bytes (len = its length, within the record)
  int32_t off_;
};

// The LCN holding vcn in the run list of len bytes at runs, whose first run starts at firstVcn.
// -1 when vcn lies outside the runs or the runs are malformed (a field running past len, a
// size nibble above 8, an overflow, a negative LCN), -2 when vcn falls in a sparse run.
int64_t Decode_Data_Runs(int64_t vcn, int64_t firstVcn, const uint8_t* runs, int32_t len);

// An MFT FILE record (1024 to 4096 bytes).
class TMftRecord {
 public:
  TMftRecord(void* buf, size_t len) : p_(static_cast<uint8_t*>(buf)), v_{p_, len} {}

  uint16_t USA_Offset() const { return static_cast<uint16_t>(v_.LE(4, 2)); }
  uint16_t USA_Count() const { return static_cast<uint16_t>(v_.LE(6, 2)); }
  uint16_t First_Attribute_Offset() const { return static_cast<uint16_t>(v_.LE(20, 2)); }
  uint16_t Flags() const { return static_cast<uint16_t>(v_.LE(22, 2)); }
  uint32_t Bytes_In_Use() const { return static_cast<uint32_t>(v_.LE(24, 4)); }
  uint32_t Bytes_Allocated() const { return static_cast<uint32_t>(v_.LE(28, 4)); }

  // The header tests and, unless skipFixupCheck, that every 512-byte block ends in the update
  // sequence number. A record longer than the buffer passes only with the check skipped.
  bool Is_Valid(bool skipFixupCheck) const;
  // Update-sequence entry k (1..count-1). Reading raises ENotifyException "Invalid fixup index:
  // %d, must be in %d..%d", writing the same text with " (VQ#1824)", for any other k or an
  // array that does not fit the buffer.
  uint16_t Fixup(int k) const;
  void Set_Fixup(int k, uint16_t value);
  // Writes entry k into the last two bytes of every block k with k x 512 <= bytes allocated
  // that lies inside the buffer. Raises as Fixup does.
  void Apply_Fixups();
  // The number at 44 when the first attribute begins beyond 48, else -1.
  int64_t Record_Number() const;
  // "__" with "D" first for a directory and "X" second when not in use.
  std::string Flags_Info() const;
  bool Is_Directory() const { return (Flags() & 2) != 0; }
  bool Is_Extension_Record() const { return MFT_Ref_Number_At(32) != 0; }

  // The attribute walk (bounded by bytes in use and the buffer); none at its end.
  std::optional<TMftAttribute> First_Attribute() const;
  std::optional<TMftAttribute> Next_Attribute(const TMftAttribute& attr) const;
  // FILETIMEs of the first unnamed $STANDARD_INFORMATION; 0 when none, not resident or short.
  uint64_t Creation_Time() const;
  uint64_t Modification_Time() const;
  // The first unnamed $DATA that is resident or starts at VCN 0; none otherwise.
  std::optional<TMftAttribute> Find_Data_Attribute() const;
  // The first non-resident index allocation "$I30" covering vcn; none otherwise.
  std::optional<TMftAttribute> Find_I30_Allocation(int64_t vcn) const;
  // The first usable name (non-empty, not the DOS name space) of the unnamed $FILE_NAMEs; "".
  std::string File_Name() const;
  // Walks the unnamed $FILE_NAMEs: parent follows each one (from -1); the first usable name
  // gives name and True. A value too short for its name ends the walk.
  bool File_Name_And_Parent(std::string& name, int64_t& parent) const;

 private:
  // The attribute at off when it passes the header test against the bytes left; none at the end.
  std::optional<TMftAttribute> Attribute_At(int64_t off) const;
  // The bytes the walk may look at: bytes in use, never beyond the buffer.
  int64_t Walk_Limit() const;
  int64_t MFT_Ref_Number_At(size_t off) const { return static_cast<int64_t>(v_.LE(off, 6)); }
  // Bytes 0/8 of the standard information value, 0 when absent.
  uint64_t Standard_Time(int valueOffset) const;
  // Entry k's offset in the buffer after checking k and the array against the buffer.
  size_t Fixup_Pos(int k, bool writing) const;

  uint8_t* p_;   // the caller's record bytes (written only by the fixup routines)
  TByteView v_;  // the same bytes, read-only, with their length
};

// An index-allocation record "INDX".
class TIndxRecord {
 public:
  TIndxRecord(const void* buf, size_t len) : v_{static_cast<const uint8_t*>(buf), len} {}

  int64_t VCN() const { return static_cast<int64_t>(v_.LE(16, 8)); }
  // Offsets and sizes of the entries, relative to offset 24 (the entry offset's low 16 bits).
  uint16_t Entry_Offset() const { return static_cast<uint16_t>(v_.LE(24, 2)); }
  uint32_t Bytes_In_Use() const { return static_cast<uint32_t>(v_.LE(28, 4)); }
  uint32_t Bytes_Allocated() const { return static_cast<uint32_t>(v_.LE(32, 4)); }
  // The header tests and, unless skipFixupCheck, the update sequence number at the end of
  // every 512-byte block; blocks beyond the buffer fail the check.
  bool Is_Valid(bool skipFixupCheck) const;
  // "VCN v, used n", then the first entry's record number and name when it lies early enough.
  std::string Info() const;

 private:
  TByteView v_;
};

// Reads Cnt sectors from Block into Buf; ErrCode 0 on success, anything else a failure.
using TSectorReader = std::function<void(uint64_t Block, int32_t Cnt, void* Buf, uint16_t& ErrCode)>;

// The whole MFT record at sector, fixups applied; empty when it cannot be read or is not valid.
// Never raises.
std::vector<uint8_t> Read_MFT_Record(const TSectorReader& reader, uint64_t sector);

}  // namespace rq
