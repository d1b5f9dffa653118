#pragma once
// Raw sector I/O on device handles: opens a physical disk or a volume by its number, reads its
// length and geometry, and moves runs of at most 128 sectors of 512 bytes at a sector address.
// The program counts in 512-byte sectors everywhere; only this layer knows that a device may
// have larger logical sectors (1024, 2048, 4096) and may refuse a transfer that is not aligned.
// The first refusal of a direction ("invalid parameter", 87) creates that direction's
// page-aligned bounce buffer, and every later transfer of the direction goes through it,
// reading and writing whole device sectors (read-modify-write at partial ends).
//
// Transfers answer True or False with a 16-bit code: 0, the low 16 bits of the platform's
// Windows error number, 38 (end of file) for a transfer that met the device's end, or 0xFFFF
// for a failure without a platform code. They never raise.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/blockdev.h"

namespace rq {

inline constexpr uint16_t kNtNoPlatformCode = 0xFFFF;
inline constexpr int32_t kNtMaxSectors = 128;             // the largest single transfer
inline constexpr size_t kNtBounceBufferSize = 0x11000;     // 128 x 512 plus one 4096-byte sector

// "\\.\A:".."\\.\Z:" for volume 1..26; for other drives "\\.\PHYSICALDRIVE" + (Number - 128)
// when bit 7 is set, else the floppy "\\.\A:" or "\\.\B:" for 0 or 1. "" for a number that
// names nothing.
std::string NT_Device_Name(bool IsVolume, int32_t Number);

// The device node or file the device catalog names for the device now, as a list of one;
// empty when the number names nothing or the catalog has no such device.
std::vector<std::string> NT_Device_Paths(bool IsVolume, int32_t Number);

// Opens the device, reads its length (total 512-byte sectors; 0 when the length query fails)
// and its geometry, and closes it again. True with ErrCode 0 when the geometry was read; the
// cylinders are counted in 512-byte sectors (multiplied up, and logged, for larger device
// sectors) and BytesPerSector is the device's. False with the platform's code otherwise
// (BytesPerSector stays 512).
bool NT_Get_Drive_Geometry(bool IsVolume, int32_t Number, int64_t& Cylinders, int64_t& Heads,
                           int64_t& SectorsPerTrack, int64_t& TotalSectors, int64_t& BytesPerSector,
                           uint16_t& ErrCode);
// Opens the device (read-only; the first write takes the exclusive writable handle). True with
// the handle and ErrCode 0; False with the platform's code and the invalid handle. The sharing
// flag has no meaning here and is accepted for the callers' sake.
bool NT_Open_Drive_Ex(bool IsVolume, int32_t Number, bool ShareReadOnly, TDevHandle& Handle, uint16_t& ErrCode);
bool NT_Open_Drive(bool IsVolume, int32_t Number, TDevHandle& Handle, uint16_t& ErrCode);
// Closes the handle: True with 0; False with 0xFFFF for the invalid handle (the platform is
// not asked) or the platform's code.
bool NT_Close_Drive(TDevHandle Handle, uint16_t& ErrCode);
// Sets the handle's position to Sector x 512. False with the platform's code; 87 for a sector
// whose byte offset does not fit.
bool NT_Seek_Sector(TDevHandle Handle, int64_t Sector, uint16_t& ErrCode);

// The range of whole device sectors of size PhysSectorSize that holds Count 512-byte sectors
// at Sector: its start (in 512-byte sectors), its length in bytes, and the bytes before (Head)
// and after (Tail) the request. True for sizes 512, 1024, 2048 and 4096; any other size shows
// the sector-size error and answers False with the unaligned values.
bool Align_Sector_Range(int64_t Sector, int64_t Count, int64_t PhysSectorSize, int64_t& AlignedStart,
                        int64_t& AlignedBytes, int64_t& Head, int64_t& Tail);

// Read or write Count (0..128) sectors at Sector. True with 0 when all Count x 512 bytes moved.
// More than 128 sectors shows an error (VQ#264 / VQ#336) and answers False with 0xFFFF; a
// negative count, the invalid handle, a refused sector size and a short transfer answer False
// with 0xFFFF; a platform failure answers its code.
bool NT_Read_Sectors(TDevHandle Handle, int64_t Sector, int32_t Count, int64_t PhysSectorSize, void* Buf,
                     uint16_t& ErrCode);
bool NT_Write_Sectors(TDevHandle Handle, int64_t Sector, int32_t Count, int64_t PhysSectorSize,
                      const void* Buf, uint16_t& ErrCode);

// Read or write Count (0 or more) sectors at Sector as successive transfers of at most
// kNtMaxSectors, so that a drive never asks one transfer for more than the device takes. True
// with 0 when all moved; at the first failing transfer False with its code (the transfers
// before it have moved their sectors, the rest of the buffer is left as it was). A negative
// count and the invalid handle answer False with 0xFFFF.
bool NT_Read_Sector_Run(TDevHandle Handle, int64_t Sector, int64_t Count, int64_t PhysSectorSize, void* Buf,
                        uint16_t& ErrCode);
bool NT_Write_Sector_Run(TDevHandle Handle, int64_t Sector, int64_t Count, int64_t PhysSectorSize,
                         const void* Buf, uint16_t& ErrCode);

// True once the bounce buffer of the direction exists.
bool NT_Bounce_Buffer_Exists(bool ForWrite);
// Frees both bounce buffers, so that transfers go direct again (tests).
void NT_Reset_Bounce_Buffers();

}  // namespace rq
