/*
 * Reads disk identity two ways. THDDInfo resolves a drive number to a device entry when it is
 * constructed and copies the entry's four identity texts; on a thrown failure it copies the
 * failure's message into all four instead, and its serial helpers read that text as hexadecimal
 * pairs. Get_IDE_Disk_Infos takes the 256 IDENTIFY words of each drive whose mask bit is set,
 * either from the installed reader or from the HDIO_GET_IDENTITY ioctl, and decodes them with
 * From_Identify.
 */
#include "drives/DiskID32.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "foundation/errdef.h"
#include "platform/devcatalog.h"
#include "platform/devinfo.h"
#include "platform/winerror.h"

namespace rq {

namespace {

int Hex_Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void Raise_Os(int32_t code) { throw EOSError(Win_Error_Text(code), code); }

bool Real_Identify(int32_t index, TIdentifyWords& W) {
  const auto entry = Resolve_Device("\\\\.\\PHYSICALDRIVE" + std::to_string(index));
  if (!entry) return false;
  const int fd = ::open(entry->Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // The descriptor is closed whether or not the ioctl succeeded; only a zero return counts as an
  // answer.
  const bool ok = ::ioctl(fd, HDIO_GET_IDENTITY, W.data()) == 0;
  ::close(fd);
  return ok;
}

TIdentifyReader& Reader() {
  static TIdentifyReader reader;
  return reader;
}

}  // namespace

// ---- THDDInfo ----

THDDInfo::THDDInfo(uint8_t DrvNo) : FDriveNumber(DrvNo) { Query(); }

void THDDInfo::Query() {
  FInfoAvailable = false;
  FProductRevision.clear(), FProductId.clear(), FSerialNumber.clear(), FVendorId.clear();
  try {
    const auto entry = Resolve_Device(Device_Name(FDriveNumber));
    if (!entry) Raise_Os(ERROR_FILE_NOT_FOUND);
    const auto id = Device_Identity(entry->SysName);
    if (!id) Raise_Os(ERROR_NOT_SUPPORTED);  // a plain file or a device without identity
    FVendorId = id->VendorId;
    FProductId = id->ProductId;
    FProductRevision = id->ProductRevision;
    FSerialNumber = id->SerialNumber;
    FInfoAvailable = true;
  } catch (const std::exception& e) {
    // Each thrown failure ends here: the flag stays false and the exception's message replaces all
    // four texts.
    FInfoAvailable = false;
    FProductRevision = FProductId = FSerialNumber = FVendorId = e.what();
  }
}

std::string THDDInfo::SerialNumberText() const {
  const std::string& s = FSerialNumber;
  // An odd length cannot form whole pairs, so it gives empty text. For example, "41424344" decodes
  // to "ABCD", and the swap loop below turns that into "BADC".
  if (!FInfoAvailable || s.empty() || s.size() % 2) return "";
  std::string text;
  for (size_t i = 0; i < s.size(); i += 2) {
    const int hi = Hex_Digit(s[i]), lo = Hex_Digit(s[i + 1]);
    if (hi < 0 || lo < 0) return "";
    text += static_cast<char>(hi * 16 + lo);
  }
  for (size_t i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);
  return text;
}

uint32_t THDDInfo::SerialNumberInt() const {
  if (!FInfoAvailable || FSerialNumber.empty()) return 0;
  uint32_t v = 0;
  // Byte b comes from digits 2b and 2b+1 and lands at bits 8b, so "0A0B" gives 0x0B0A. A bad pair
  // stops the loop but keeps the bytes already set, and a lone last digit is ignored.
  for (size_t b = 0; b < 4 && 2 * b + 1 < FSerialNumber.size(); ++b) {
    const int hi = Hex_Digit(FSerialNumber[2 * b]), lo = Hex_Digit(FSerialNumber[2 * b + 1]);
    if (hi < 0 || lo < 0) break;
    v |= static_cast<uint32_t>(hi * 16 + lo) << (8 * b);
  }
  return v;
}

// ---- IDENTIFY data ----

std::string Ata_String(const TIdentifyWords& W, int First, int Last) {
  std::string s;
  for (int i = First; i <= Last; ++i) {
    s += static_cast<char>(W[i] >> 8);
    s += static_cast<char>(W[i] & 0xFF);
  }
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

TDiskInfo TDiskInfo::From_Identify(int32_t Drive, const TIdentifyWords& W) {
  TDiskInfo d;
  d.Drive = Drive;
  d.Controller = static_cast<TControllerNum>(Drive / 2 + 1);
  d.Master = Drive % 2 == 0;
  d.ModelNumber = Ata_String(W, 27, 46);
  d.SerialNumber = Ata_String(W, 10, 19);
  d.RevisionNumber = Ata_String(W, 23, 26);
  d.BufferSize = W[21] * 512;
  d.DiskType = (W[0] & 0x80) ? dtRemovable : (W[0] & 0x40) ? dtFixed : dtUnknown;
  d.Cylinders = W[1];
  d.Heads = W[3];
  d.SecPerTrack = W[6];
  // When bit 10 of word 83 is set, words 100..103 form the count with word 100 lowest, because the
  // loop shifts in word 103 first. Otherwise word 61 is the high half and word 60 the low half.
  if (W[83] & (1u << 10)) {
    uint64_t n = 0;
    for (int k = 3; k >= 0; --k) n = (n << 16) | W[100 + k];
    d.Sectors = static_cast<int64_t>(n);
  } else {
    d.Sectors = static_cast<int64_t>((uint32_t{W[61]} << 16) | W[60]);
  }
  return d;
}

TIdentifyReader Set_Identify_Reader(TIdentifyReader R) {
  TIdentifyReader previous = std::move(Reader());
  Reader() = std::move(R);
  return previous;
}

std::vector<TDiskInfo> Get_IDE_Disk_Infos(uint8_t Drives) {
  std::vector<TDiskInfo> infos;
  for (int32_t i = 0; i < 8; ++i) {
    if (!(Drives & (1u << i))) continue;
    TIdentifyWords w{};
    // An empty reader falls back to Real_Identify, and w starts zeroed for each drive.
    if (Reader() ? Reader()(i, w) : Real_Identify(i, w)) infos.push_back(TDiskInfo::From_Identify(i, w));
  }
  return infos;
}

}  // namespace rq
