#pragma once
// SCSI commands sent straight to a disk through the kernel's SG_IO pass-through, and the
// limits of the disk's request queue that bound such a command. Tests install a transport that
// answers from a script, so no SCSI target is needed.
#include <array>
#include <cstdint>
#include <string>

#include "platform/blockdev.h"

namespace rq {

// One command that sends data to the device.
struct TScsiRequest {
  std::array<uint8_t, 16> Cdb{};
  uint8_t CdbLength = 0;
  const void* Data = nullptr;  // DataLength bytes, aligned as the queue demands
  uint32_t DataLength = 0;
  uint32_t TimeoutMs = 60000;
};

// What came back. Status, HostStatus, DriverStatus, Residual and Sense mean something only
// when Sent is true.
struct TScsiReply {
  bool Sent = false;        // the command reached the device's driver
  uint32_t Error = 0;       // Windows error number of a call that failed (Sent false)
  uint8_t Status = 0;       // the SCSI status byte (0 GOOD, 2 CHECK CONDITION, ...)
  uint16_t HostStatus = 0;  // the host adapter's status (0 = no error; a lost link is not 0)
  uint16_t DriverStatus = 0;
  int32_t Residual = 0;     // bytes not transferred
  std::array<uint8_t, 32> Sense{};
};

class TScsiTransport {
 public:
  virtual ~TScsiTransport() = default;
  // Sends the command to the device of handle h. False when the call itself failed (Error set).
  virtual bool Send(TDevHandle h, const TScsiRequest& Request, TScsiReply& Reply) = 0;
};

// The transport in use: SG_IO on the handle's descriptor unless a test installed another.
TScsiTransport& Scsi_Transport();
// Installs t (null: the real one again) and answers the previous one (null for the real one).
TScsiTransport* Set_Scsi_Transport(TScsiTransport* t);

// The queue limits of disk <sysfs root>/block/<SysName>: the largest transfer in bytes
// (queue/max_hw_sectors_kb) and the alignment mask of data buffers (queue/dma_alignment, 511
// when the kernel does not tell). False when the largest transfer cannot be read.
bool Query_Queue_Limits(const std::string& SysName, uint32_t& AlignmentMask, uint32_t& MaxTransferLength);

}  // namespace rq
