#pragma once
// Disk identity: THDDInfo asks once, when created, what a physical disk calls itself (vendor,
// product id, revision, serial number); TDiskInfo holds a disk's ATA IDENTIFY data, read for
// a set of drive indexes by Get_IDE_Disk_Infos.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rq {

class THDDInfo {
 public:
  // Queries physical drive DrvNo ("\\.\PhysicalDrive" + DrvNo). Never raises: a failed query
  // leaves IsInfoAvailable() False and the failure's message in all four texts.
  explicit THDDInfo(uint8_t DrvNo);
  bool IsInfoAvailable() const { return FInfoAvailable; }
  // The device name the query uses.
  static std::string Device_Name(uint8_t DrvNo) { return "\\\\.\\PhysicalDrive" + std::to_string(DrvNo); }
  // The serial text read as hexadecimal pairs, one character each, with every two neighbouring
  // characters swapped; empty without a serial, for an odd length or a pair that is no
  // hexadecimal number.
  std::string SerialNumberText() const;
  // The first 8 hexadecimal digits of the serial as 4 bytes in text order (the first pair is the
  // lowest byte); 0 without a serial; digits missing or not hexadecimal count as 0 bytes.
  uint32_t SerialNumberInt() const;

  uint8_t FDriveNumber;
  uint32_t FFileHandle = 0;       // no handle is kept: the query reads sysfs
  bool FInfoAvailable = false;    // the query succeeded
  std::string FProductRevision, FProductId, FSerialNumber, FVendorId;  // as reported

 private:
  void Query();
};

enum TDiskType : uint8_t { dtUnknown, dtRemovable, dtFixed };
using TControllerNum = uint8_t;  // 1..4
using TIdentifyWords = std::array<uint16_t, 256>;

struct TDiskInfo {
  TControllerNum Controller = 1;  // drive index div 2 + 1
  bool Master = false;            // even drive index
  std::string ModelNumber;        // words 27..46, at most 40 characters
  std::string SerialNumber;       // words 10..19, at most 20
  std::string RevisionNumber;     // words 23..26, at most 8
  int32_t BufferSize = 0;         // word 21 x 512
  TDiskType DiskType = dtUnknown;
  int32_t Cylinders = 0, Heads = 0, SecPerTrack = 0;  // words 1, 3, 6
  int64_t Sectors = 0;            // words 100..103 with 48-bit addressing, else words 60..61
  int32_t Drive = 0;              // 0..7

  // The record of drive index Drive from its IDENTIFY words.
  static TDiskInfo From_Identify(int32_t Drive, const TIdentifyWords& W);
};

// An ATA string of words First..Last: each word gives its high byte, then its low byte;
// trailing blanks and control characters are removed, leading blanks stay.
std::string Ata_String(const TIdentifyWords& W, int First, int Last);

// Reads the IDENTIFY words of drive index n (physical drive n); False when it does not answer.
using TIdentifyReader = std::function<bool(int32_t Index, TIdentifyWords& W)>;
// Installs a reader and answers the previous one; an empty one restores the real reader
// (HDIO_GET_IDENTITY on the disk's device node).
TIdentifyReader Set_Identify_Reader(TIdentifyReader Reader);

// A record for every drive index 0..7 whose bit is set in Drives and that answered, in index
// order; empty when none answered.
std::vector<TDiskInfo> Get_IDE_Disk_Infos(uint8_t Drives);

}  // namespace rq
