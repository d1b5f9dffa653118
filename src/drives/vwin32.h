#pragma once
// The legacy device services of Windows 95/98/Me (DOS IOCTLs and absolute sector reads and
// writes through the VWIN32 device) cannot exist on this platform: every one of them answers
// False with the last error "not Windows 9x" (0x200000). What remains in use is the table of
// BIOS INT 13h status texts, which the error texts of disks and volumes consult.
#include <cstdint>
#include <string>

namespace rq {

class TLowLevelDrive;

// Last-error values of the legacy services.
enum : uint32_t {
  kVWin32CallFailed = 0x100000,  // the device call failed
  kVWin32NotWin9x = 0x200000,    // the system is not Windows 9x
  kVWin32OpenFailed = 0x300000,  // the service device could not be opened
};

// The text of a BIOS INT 13h status code (only its low 16 bits count); "" for a code without one.
std::string Int13_Error_Text(uint32_t Code);

// The error text of a physical disk or volume: "<text> (<code>)". 38 (a transfer that met the
// device's end) says that the device is now shorter than when it was opened. A code this platform reports
// (a Windows error number with a text of its own) takes the platform's text, since those
// numbers overlap the BIOS status codes (5 is "access denied", not "reset failed"); any other
// device code takes its INT 13h status text when there is one; the rest, and the drive model's
// own codes, take the drive model's text.
std::string Device_Error_Text(const TLowLevelDrive& Drive, uint16_t ErrCode);

// The legacy services: each resets the last error, then answers False with kVWin32NotWin9x.
bool Lock_Logical_Volume(int32_t Drive, int32_t Level, int32_t Permissions);
bool Unlock_Logical_Volume(int32_t Drive);
bool Lock_Physical_Volume(int32_t BiosDrive, int32_t Level, int32_t Permissions);
bool Unlock_Physical_Volume(int32_t BiosDrive);
bool Get_Media_ID(int32_t Drive, void* MediaIdentifier);
bool Get_Drive_Map_Info(int32_t Drive, void* DriveMapInfo);
bool Get_Device_Parameters(int32_t Drive, bool SpecialFunctions, void* Block, int32_t BlockSize);
bool Abs_Disk_Read(int32_t Drive, uint32_t StartSector, uint16_t Count, void* Buffer);
bool Abs_Disk_Write(int32_t Drive, uint32_t StartSector, uint16_t Count, const void* Buffer);
// The last error of the legacy services (0 none).
uint32_t VWin32_Last_Error();

}  // namespace rq
