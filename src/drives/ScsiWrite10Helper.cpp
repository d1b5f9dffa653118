/*
 * Builds and sends a SCSI WRITE(10) command through the platform's pass-through transport.
 * Write10_Cdb packs the command block. Scsi_Write10 checks the request against the disk's info,
 * copies the caller's data into an aligned buffer, sends it, and turns the reply into a status,
 * sense text and a log. The checks run in a fixed order, and the first one that fails ends the
 * call with one log line while ScsiStatus is still 255. Query_Adapter_Limits only forwards to
 * Query_Queue_Limits.
 */
#include "drives/ScsiWrite10Helper.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/format.h"
#include "platform/scsipass.h"
#include "platform/winerror.h"

namespace rq {

namespace {

// Each byte becomes two lowercase hex digits, separated by single spaces: {0x70, 0x0A} gives "70
// 0a", and no bytes give an empty string.
std::string Hex_Bytes(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (i ? " " : "") + Format("%.2x", p[i]);
  return s;
}

// The first line goes in without a separator, so the log never begins with CRLF.
void Add_Line(std::string& log, const std::string& line) { log += (log.empty() ? "" : "\r\n") + line; }

}  // namespace

std::array<uint8_t, 16> Write10_Cdb(uint32_t Sector, uint16_t Blocks) {
  std::array<uint8_t, 16> cdb{};
  cdb[0] = 0x2A;
  // The sector is written most significant byte first into bytes 2..5: sector 0x00012345 gives 00
  // 01 23 45.
  for (int i = 0; i < 4; ++i) cdb[2 + i] = static_cast<uint8_t>(Sector >> (24 - 8 * i));
  cdb[7] = static_cast<uint8_t>(Blocks >> 8);
  cdb[8] = static_cast<uint8_t>(Blocks);
  return cdb;
}

bool Query_Adapter_Limits(const std::string& SysName, uint32_t& AlignmentMask, uint32_t& MaxTransferLength) {
  return Query_Queue_Limits(SysName, AlignmentMask, MaxTransferLength);
}

bool Scsi_Write10(const TScsiDiskInfo& Info, uint32_t Sector, uint16_t Blocks, const void* Data, uint32_t ByteCount,
                  uint8_t& ScsiStatus, std::string& SenseText, std::string& LogText, uint32_t* PlatformError) {
  ScsiStatus = 255;
  SenseText.clear();
  LogText.clear();
  uint32_t dummy = 0;
  // Without a caller's pointer the code writes to a local, so the code below never tests for null.
  uint32_t& perr = PlatformError ? *PlatformError : dummy;
  perr = 0;
  if (Info.Handle == kInvalidDevHandle || !Device_Of(Info.Handle)) {
    Add_Line(LogText, "Disk handle is invalid.");
    return false;
  }
  if (!Data) {
    Add_Line(LogText, "Buffer is nil.");
    return false;
  }
  if (Info.BytesPerSector != 512) {
    Add_Line(LogText, Format("BytesPerSector %d is not supported", Info.BytesPerSector));
    return false;
  }
  // The product is computed in 64 bits: 65535 blocks of 512 bytes is 33553920.
  const uint64_t expected = uint64_t{Blocks} * Info.BytesPerSector;
  if (ByteCount != expected) {
    Add_Line(LogText, Format("BufferBytes mismatch: got %d, expected %d", ByteCount, expected));
    return false;
  }
  // A limit of zero means none is known, and the check is skipped.
  if (Info.MaxTransferLength != 0 && ByteCount > Info.MaxTransferLength) {
    Add_Line(LogText, Format("BufferBytes exceeds adapter MaximumTransferLength (%d > %d)", ByteCount,
                             Info.MaxTransferLength));
    return false;
  }
  // Room for the data after moving up to the next multiple of mask + 1 (add the mask, then
  // clear its bits); freed on every way out.
  std::vector<uint8_t> raw;
  try {
    // Adding the mask leaves room for the data however far the start must move, which is at most
    // mask bytes.
    raw.resize(size_t{ByteCount} + Info.AlignmentMask);
  } catch (const std::bad_alloc&) {
    Add_Line(LogText, "AllocateAlignedBuffer failed.");
    return false;
  }
  const auto base = reinterpret_cast<uintptr_t>(raw.data());
  // With mask 0x1FF and base 0x1003, (0x1003 + 0x1FF) & ~0x1FF gives 0x1200, which is 0x1FD bytes
  // in and within the extra room.
  auto* aligned = reinterpret_cast<uint8_t*>((base + Info.AlignmentMask) & ~uintptr_t{Info.AlignmentMask});
  if (ByteCount) std::memcpy(aligned, Data, ByteCount);

  TScsiRequest req;
  req.Cdb = Write10_Cdb(Sector, Blocks);
  req.CdbLength = 10;
  req.Data = aligned;
  req.DataLength = ByteCount;
  req.TimeoutMs = 60000;
  TScsiReply reply;
  // A transport that returns true but marks the reply as not sent still counts as a failed send.
  const bool sent = Scsi_Transport().Send(Info.Handle, req, reply) && reply.Sent;
  if (!sent) {
    // Without an error in the reply, ERROR_GEN_FAILURE is used, so perr is never 0 on this path.
    perr = reply.Error ? reply.Error : static_cast<uint32_t>(ERROR_GEN_FAILURE);
    Add_Line(LogText, Format("DeviceIoControl failed: %d %s", perr, Win_Error_Text(static_cast<int32_t>(perr))));
    Add_Line(LogText, "ScsiStatus = 0xFF");
    return false;
  }
  ScsiStatus = reply.Status;
  SenseText = Hex_Bytes(reply.Sense.data(), reply.Sense.size());
  Add_Line(LogText, "DeviceIoControl returned OK.");
  Add_Line(LogText, Format("ScsiStatus = 0x%.2x", ScsiStatus));
  // This is the bytes requested minus the residual the reply reports, computed in 64 bits.
  Add_Line(LogText, Format("DataTransferLength = %d", int64_t{ByteCount} - reply.Residual));
  Add_Line(LogText, "Sense = " + SenseText);
  // A nonzero SCSI status fails the call with perr left at 0. The caller reads ScsiStatus and
  // SenseText instead.
  if (ScsiStatus != 0) return false;
  // A GOOD status alone does not make a write: a lost link or a failing driver reports its
  // error outside the SCSI status, and a short transfer left bytes unwritten.
  if (reply.HostStatus != 0 || reply.DriverStatus != 0 || reply.Residual != 0) {
    Add_Line(LogText, Format("HostStatus = 0x%.2x, DriverStatus = 0x%.2x, Residual = %d", reply.HostStatus,
                             reply.DriverStatus, reply.Residual));
    perr = ERROR_IO_DEVICE;
    return false;
  }
  return true;
}

}  // namespace rq
