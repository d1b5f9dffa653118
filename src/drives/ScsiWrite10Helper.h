#pragma once
// Writes to a disk by the SCSI command WRITE(10), for removable USB disks that refuse ordinary
// raw writes: the data go in a buffer aligned as the disk's queue demands and no larger than
// its largest transfer. Only disks of 512-byte logical sectors are written this way, since the
// command addresses the disk's own sectors.
#include <array>
#include <cstdint>
#include <string>

#include "platform/blockdev.h"

namespace rq {

struct TScsiDiskInfo {
  TDevHandle Handle = kInvalidDevHandle;  // the drive's handle, borrowed
  uint32_t BytesPerSector = 512;          // block size of the command; only 512 is written
  uint32_t AlignmentMask = 0;             // 2^k - 1 (0: no alignment)
  uint32_t MaxTransferLength = 0;         // bytes; 0: no limit known
};

// The command block of WRITE(10): 2A 00, the sector address (most significant byte first),
// 00, the number of blocks (most significant first), 00, padded with zeros to 16 bytes.
std::array<uint8_t, 16> Write10_Cdb(uint32_t Sector, uint16_t Blocks);

// The queue limits of disk SysName (see Query_Queue_Limits); both outputs 0 on failure.
bool Query_Adapter_Limits(const std::string& SysName, uint32_t& AlignmentMask, uint32_t& MaxTransferLength);

// Sends WRITE(10) of Blocks blocks at Sector with ByteCount bytes of Data. True only when the
// device took the command with SCSI status 0, no host or driver error and every byte
// transferred. ScsiStatus is 255 while no command went out; SenseText the 32 sense bytes in
// hex; LogText the steps, one per CRLF-separated line. PlatformError (when given) receives a
// Windows error number for a failure that carries no SCSI status: the failed call's, or 1117
// for a host, driver or short-transfer failure; 0 otherwise. Raises nothing.
bool Scsi_Write10(const TScsiDiskInfo& Info, uint32_t Sector, uint16_t Blocks, const void* Data, uint32_t ByteCount,
                  uint8_t& ScsiStatus, std::string& SenseText, std::string& LogText,
                  uint32_t* PlatformError = nullptr);

}  // namespace rq
