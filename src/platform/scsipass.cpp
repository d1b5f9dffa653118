#include "platform/scsipass.h"

#include <scsi/sg.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/devcatalog.h"
#include "platform/winerror.h"

namespace rq {

namespace {

class TSgIoTransport : public TScsiTransport {
 public:
  bool Send(TDevHandle h, const TScsiRequest& Request, TScsiReply& Reply) override {
    Reply = TScsiReply{};
    const TBlockDevice* dev = Device_Of(h);
    if (!dev) {
      Reply.Error = ERROR_INVALID_HANDLE;
      return false;
    }
    const int fd = dev->Native_Fd();
    if (fd < 0) {  // a plain file stands in for the disk: no SCSI device behind it
      Reply.Error = ERROR_NOT_SUPPORTED;
      return false;
    }
    sg_io_hdr_t hdr{};
    hdr.interface_id = 'S';
    hdr.dxfer_direction = SG_DXFER_TO_DEV;
    hdr.cmd_len = Request.CdbLength;
    hdr.mx_sb_len = static_cast<unsigned char>(Reply.Sense.size());
    hdr.dxfer_len = Request.DataLength;
    hdr.dxferp = const_cast<void*>(Request.Data);  // only read for a transfer to the device
    hdr.cmdp = const_cast<unsigned char*>(Request.Cdb.data());
    hdr.sbp = Reply.Sense.data();
    hdr.timeout = Request.TimeoutMs;
    int rc;
    do {
      rc = ::ioctl(fd, SG_IO, &hdr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
      Reply.Error = static_cast<uint32_t>(Last_Win_Error());
      return false;
    }
    Reply.Sent = true;
    Reply.Status = hdr.status;
    Reply.HostStatus = hdr.host_status;
    Reply.DriverStatus = hdr.driver_status;
    Reply.Residual = hdr.resid;
    return true;
  }
};

TScsiTransport*& Installed() {
  static TScsiTransport* t = nullptr;
  return t;
}

// The first line of a sysfs attribute as a number; false when it cannot be read.
bool Read_Number(const std::filesystem::path& p, uint64_t& value) {
  std::ifstream f(p);
  return static_cast<bool>(f >> value);
}

}  // namespace

TScsiTransport& Scsi_Transport() {
  static TSgIoTransport real;
  return Installed() ? *Installed() : real;
}

TScsiTransport* Set_Scsi_Transport(TScsiTransport* t) {
  TScsiTransport* previous = Installed();
  Installed() = t;
  return previous;
}

bool Query_Queue_Limits(const std::string& SysName, uint32_t& AlignmentMask, uint32_t& MaxTransferLength) {
  AlignmentMask = 0;
  MaxTransferLength = 0;
  if (SysName.empty() || SysName.find('/') != std::string::npos || SysName == "..") return false;
  const std::filesystem::path queue = std::filesystem::path(Sysfs_Root()) / "block" / SysName / "queue";
  uint64_t kb = 0, mask = 511;
  if (!Read_Number(queue / "max_hw_sectors_kb", kb) || kb == 0) return false;
  if (!Read_Number(queue / "dma_alignment", mask)) mask = 511;  // the block layer's default
  // A mask must be 2^k - 1; a strange one is not guessed around.
  if (mask > 4095 || (mask & (mask + 1)) != 0) return false;
  MaxTransferLength = static_cast<uint32_t>(std::min<uint64_t>(kb * 1024, 0xFFFFFFFFu));
  AlignmentMask = static_cast<uint32_t>(mask);
  return true;
}

}  // namespace rq
