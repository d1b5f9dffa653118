#include "drives/ntio.h"

#include <algorithm>
#include <cstring>

#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "platform/devcatalog.h"
#include "platform/winerror.h"

namespace rq {

namespace {

// The two bounce buffers: null until a device first refuses a direct transfer of their
// direction; then kNtBounceBufferSize page-aligned bytes each.
void* gReadBounce = nullptr;
void* gWriteBounce = nullptr;

void*& Bounce(bool forWrite) { return forWrite ? gWriteBounce : gReadBounce; }

// The 16-bit code of a platform failure: its low 16 bits, 0xFFFF when it left none.
uint16_t Code_Of(uint32_t err) { return err ? static_cast<uint16_t>(err & 0xFFFF) : kNtNoPlatformCode; }

bool Byte_Offset_Fits(int64_t sector) { return sector >= 0 && sector <= INT64_MAX / 512; }

// Moves bytes at the handle's position in the direction. True when all moved; False with the
// platform's code (also after part of the bytes moved: a bad sector part-way), or 38 (end of
// file) for a transfer the device's end cut short without an error: the callers address only
// sectors the device had when it was opened, so the device has shrunk since (a disk that is
// going, a file cut). platformErr keeps the platform's number.
bool Move(TDevHandle h, bool forWrite, void* buf, int64_t bytes, uint16_t& ErrCode, uint32_t& platformErr) {
  platformErr = 0;
  const int64_t n = forWrite ? Device_Write(h, buf, bytes, platformErr) : Device_Read(h, buf, bytes, platformErr);
  if (n == bytes) return true;
  ErrCode = n < 0 || platformErr != 0 ? Code_Of(platformErr) : uint16_t{ERROR_HANDLE_EOF};
  return false;
}

// One attempt of a transfer with the buffers as they are; see NT_Read_Sectors. platformErr
// tells the platform's number of a failed move (0 otherwise).
bool Transfer_Once(TDevHandle h, bool forWrite, int64_t lba, int32_t count, int64_t d, uint8_t* user,
                   uint16_t& ErrCode, uint32_t& platformErr) {
  platformErr = 0;
  const int64_t bytes = int64_t{count} * 512;
  auto* bounce = static_cast<uint8_t*>(Bounce(forWrite));
  if (!bounce || d == 512) {
    if (!NT_Seek_Sector(h, lba, ErrCode)) return false;
    if (bounce && forWrite) std::memcpy(bounce, user, bytes);
    if (!Move(h, forWrite, bounce ? bounce : user, bytes, ErrCode, platformErr)) return false;
    if (bounce && !forWrite) std::memcpy(user, bounce, bytes);
    return true;
  }
  int64_t start = 0, alignedBytes = 0, head = 0, tail = 0;
  if (!Align_Sector_Range(lba, count, d, start, alignedBytes, head, tail)) return false;
  if (!NT_Seek_Sector(h, start, ErrCode)) return false;
  if (!forWrite) {
    if (!Move(h, false, bounce, alignedBytes, ErrCode, platformErr)) return false;
    std::memcpy(user, bounce + head, bytes);
    return true;
  }
  // Partial device sectors at either end keep the bytes the device holds around the request.
  if (head != 0 || tail != 0) {
    if (!Move(h, false, bounce, alignedBytes, ErrCode, platformErr)) return false;
    if (!NT_Seek_Sector(h, start, ErrCode)) return false;
  }
  std::memcpy(bounce + head, user, bytes);
  return Move(h, true, bounce, alignedBytes, ErrCode, platformErr);
}

// A transfer with the one retry through a new bounce buffer; see NT_Read_Sectors.
bool Transfer(TDevHandle h, bool forWrite, int64_t lba, int32_t count, int64_t d, uint8_t* user,
              uint16_t& ErrCode) {
  ErrCode = kNtNoPlatformCode;
  if (h == kInvalidDevHandle || count < 0) return false;
  if (count > kNtMaxSectors) {
    Message_Dlg(forWrite ? std::string("Writing more than 128 sectors (VQ#336)")
                         : "Reading more than 128 sectors: " + std::to_string(count) + " (VQ#264)",
                mtError, Btn(mbCancel));
    return false;
  }
  for (;;) {
    uint32_t platformErr = 0;
    if (Transfer_Once(h, forWrite, lba, count, d, user, ErrCode, platformErr)) {
      ErrCode = 0;
      return true;
    }
    if (platformErr != ERROR_INVALID_PARAMETER || Bounce(forWrite)) return false;
    if (!Alloc_Virtual(Bounce(forWrite), kNtBounceBufferSize)) return false;
  }
}

// A run of any length as transfers of at most kNtMaxSectors; see NT_Read_Sector_Run.
bool Transfer_Run(TDevHandle h, bool forWrite, int64_t lba, int64_t count, int64_t d, uint8_t* user,
                  uint16_t& ErrCode) {
  ErrCode = kNtNoPlatformCode;
  if (h == kInvalidDevHandle || count < 0 || (lba > 0 && lba > INT64_MAX - count)) return false;
  ErrCode = 0;
  for (int64_t done = 0; done < count;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(kNtMaxSectors, count - done));
    if (!Transfer(h, forWrite, lba + done, n, d, user + done * 512, ErrCode)) return false;
    done += n;
  }
  return true;
}

}  // namespace

std::string NT_Device_Name(bool IsVolume, int32_t Number) {
  if (IsVolume) return Number >= 1 && Number <= 26 ? std::string("\\\\.\\") + char('A' + Number - 1) + ":" : "";
  if (Number & 0x80) return Number >= 128 ? "\\\\.\\PHYSICALDRIVE" + std::to_string(Number - 128) : "";
  return Number == 0 || Number == 1 ? std::string("\\\\.\\") + char('A' + Number) + ":" : "";
}

std::vector<std::string> NT_Device_Paths(bool IsVolume, int32_t Number) {
  const std::string name = NT_Device_Name(IsVolume, Number);
  const auto entry = name.empty() ? std::nullopt : Resolve_Device(name);
  return entry ? std::vector<std::string>{entry->Path} : std::vector<std::string>{};
}

bool NT_Get_Drive_Geometry(bool IsVolume, int32_t Number, int64_t& Cylinders, int64_t& Heads,
                           int64_t& SectorsPerTrack, int64_t& TotalSectors, int64_t& BytesPerSector,
                           uint16_t& ErrCode) {
  BytesPerSector = 512;
  ErrCode = kNtNoPlatformCode;
  uint32_t err = 0;
  const TDevHandle h = Device_Open(NT_Device_Name(IsVolume, Number), err);
  if (h == kInvalidDevHandle) {
    ErrCode = Code_Of(err);
    return false;
  }
  TBlockDevice& dev = *Device_Of(h);
  TotalSectors = 0;
  const int64_t length = dev.Length(err);  // a failed length query leaves 0 sectors
  if (length > 0) TotalSectors = length / 512;
  TDeviceGeometry geo;
  const bool ok = dev.Geometry(geo, err);
  if (!ok) {
    ErrCode = Code_Of(err);
  } else {
    Cylinders = static_cast<uint32_t>(geo.Cylinders);
    Heads = geo.TracksPerCylinder;
    SectorsPerTrack = geo.SectorsPerTrack;
    ErrCode = 0;
    if (geo.BytesPerSector != 512 && geo.BytesPerSector > 0) {
      LogMessage(Format("Drive has %d bytes per sectors", geo.BytesPerSector));
      LogMessage(Format("  changing CHS %d,%d %d to ", Cylinders, Heads, SectorsPerTrack));
      Cylinders *= geo.BytesPerSector / 512;
      BytesPerSector = geo.BytesPerSector;
      LogMessage(Format("  CHS %d,%d %d", Cylinders, Heads, SectorsPerTrack));
    }
  }
  Device_Close(h, err);
  return ok;
}

bool NT_Open_Drive_Ex(bool IsVolume, int32_t Number, bool, TDevHandle& Handle, uint16_t& ErrCode) {
  uint32_t err = 0;
  Handle = Device_Open(NT_Device_Name(IsVolume, Number), err);
  ErrCode = Handle == kInvalidDevHandle ? Code_Of(err) : 0;
  return ErrCode == 0;
}

bool NT_Open_Drive(bool IsVolume, int32_t Number, TDevHandle& Handle, uint16_t& ErrCode) {
  return NT_Open_Drive_Ex(IsVolume, Number, false, Handle, ErrCode);
}

bool NT_Close_Drive(TDevHandle Handle, uint16_t& ErrCode) {
  ErrCode = kNtNoPlatformCode;
  if (Handle == kInvalidDevHandle) return false;
  uint32_t err = 0;
  if (!Device_Close(Handle, err)) {
    ErrCode = Code_Of(err);
    return false;
  }
  ErrCode = 0;
  return true;
}

bool NT_Seek_Sector(TDevHandle Handle, int64_t Sector, uint16_t& ErrCode) {
  uint32_t err = ERROR_INVALID_PARAMETER;
  if (Byte_Offset_Fits(Sector) && Device_Seek(Handle, Sector * 512, err)) return true;
  ErrCode = Code_Of(err);
  return false;
}

bool Align_Sector_Range(int64_t Sector, int64_t Count, int64_t PhysSectorSize, int64_t& AlignedStart,
                        int64_t& AlignedBytes, int64_t& Head, int64_t& Tail) {
  AlignedStart = Sector;
  AlignedBytes = Count * 512;
  Head = Tail = 0;
  const int64_t d = PhysSectorSize;
  if (d != 512 && d != 1024 && d != 2048 && d != 4096) {
    Message_Dlg("Sector size must be 512, 1024, 2048, or 4096, not " + std::to_string(d), mtError, Btn(mbOK));
    return false;
  }
  const int64_t m = d / 512;
  AlignedStart = m * (Sector / m);
  AlignedBytes = Ceil_Div((Sector % m + Count) * 512, d) * d;
  Head = (Sector - AlignedStart) * 512;
  Tail = AlignedBytes - Head - Count * 512;
  return true;
}

bool NT_Read_Sectors(TDevHandle Handle, int64_t Sector, int32_t Count, int64_t PhysSectorSize, void* Buf,
                     uint16_t& ErrCode) {
  return Transfer(Handle, false, Sector, Count, PhysSectorSize, static_cast<uint8_t*>(Buf), ErrCode);
}

bool NT_Write_Sectors(TDevHandle Handle, int64_t Sector, int32_t Count, int64_t PhysSectorSize,
                      const void* Buf, uint16_t& ErrCode) {
  // The source is only read: the write path copies it and never stores into it.
  return Transfer(Handle, true, Sector, Count, PhysSectorSize,
                  static_cast<uint8_t*>(const_cast<void*>(Buf)), ErrCode);
}

bool NT_Read_Sector_Run(TDevHandle Handle, int64_t Sector, int64_t Count, int64_t PhysSectorSize, void* Buf,
                        uint16_t& ErrCode) {
  return Transfer_Run(Handle, false, Sector, Count, PhysSectorSize, static_cast<uint8_t*>(Buf), ErrCode);
}

bool NT_Write_Sector_Run(TDevHandle Handle, int64_t Sector, int64_t Count, int64_t PhysSectorSize,
                         const void* Buf, uint16_t& ErrCode) {
  // The source is only read, as in NT_Write_Sectors.
  return Transfer_Run(Handle, true, Sector, Count, PhysSectorSize, static_cast<uint8_t*>(const_cast<void*>(Buf)),
                      ErrCode);
}

bool NT_Bounce_Buffer_Exists(bool ForWrite) { return Bounce(ForWrite) != nullptr; }

void NT_Reset_Bounce_Buffers() {
  for (bool w : {false, true}) {
    Free_Virtual(Bounce(w));
    Bounce(w) = nullptr;
  }
}

}  // namespace rq
