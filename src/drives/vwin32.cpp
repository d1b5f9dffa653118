/*
 * Stubs out the legacy volume services and builds the error texts of disks and volumes. Every
 * service fails through Not_Available, which stores kVWin32NotWin9x in one process-wide slot that
 * VWin32_Last_Error reads back. Device_Error_Text tries, in turn, the end-of-device case, the
 * platform's error table, the INT 13h table and finally the drive model.
 */
#include "drives/vwin32.h"

#include "drives/lldrive.h"
#include "platform/winerror.h"

namespace rq {

namespace {

// A function-local static shared by every service and read by VWin32_Last_Error; it stays 0 until
// the first service call.
uint32_t& Last_Error() {
  static uint32_t error = 0;
  return error;
}

bool Not_Available() {
  Last_Error() = kVWin32NotWin9x;
  return false;
}

}  // namespace

std::string Int13_Error_Text(uint32_t Code) {
  // Only the low word is looked up, so 0x10004 gives the text of 4, "Requested sector not found".
  switch (Code & 0xFFFF) {
    case 1: return "Bad command";
    case 2: return "Bad address mark";
    case 3: return "Write-protected disk";
    case 4: return "Requested sector not found";
    case 5: return "Reset failed";
    case 6: return "Floppy changed";
    case 7: return "Drive parameter activity failed";
    case 8: return "DMA failure/overrun";
    case 9: return "Attempted DMA across 64K boundary";
    case 10: return "Bad sector detected";
    case 11: return "Bad track detected";
    case 12: return "Invalid media or unsupported track";
    case 13: return "Invalid number of sectors on format";
    case 14: return "Control data address mark detected";
    case 15: return "DMA arbitration level out of range";
    case 16: return "Data error (uncorrectable CRC or ECC)";
    case 17: return "Data ECC corrected";
    case 32: return "Controller failed";
    case 64: return "Seek operation failed";
    case 128: return "Device failed to respond (timeout)";
    case 170: return "Drive not ready";
    case 187: return "Undefined error";
    case 204: return "Write fault";
    case 224: return "Status register error";
    case 255: return "Sense operation failed";
    default: return "";
  }
}

std::string Device_Error_Text(const TLowLevelDrive& Drive, uint16_t ErrCode) {
  const std::string code = " (" + std::to_string(ErrCode) + ")";
  // A drive reads only sectors its device had when it was opened: meeting the end is the device
  // having shrunk since.
  if (ErrCode == ERROR_HANDLE_EOF) return "The device is now shorter than when it was opened" + code;
  // Zero and codes at or above errReadOnly skip both tables and go to the drive model. The
  // platform table is tried before the BIOS one, so 5 gets the Windows text.
  if (ErrCode != 0 && ErrCode < errReadOnly) {
    if (Win_Error_Known(ErrCode)) return Win_Error_Text(ErrCode) + code;
    const std::string bios = Int13_Error_Text(ErrCode);
    if (!bios.empty()) return bios + code;
  }
  // The qualified call runs the TLowLevelDrive version of Info_Error_Code even when Drive is of a
  // derived type.
  return Drive.TLowLevelDrive::Info_Error_Code(ErrCode);
}

bool Lock_Logical_Volume(int32_t, int32_t, int32_t) { return Not_Available(); }
bool Unlock_Logical_Volume(int32_t) { return Not_Available(); }
bool Lock_Physical_Volume(int32_t, int32_t, int32_t) { return Not_Available(); }
bool Unlock_Physical_Volume(int32_t) { return Not_Available(); }
bool Get_Media_ID(int32_t, void*) { return Not_Available(); }
bool Get_Drive_Map_Info(int32_t, void*) { return Not_Available(); }
bool Get_Device_Parameters(int32_t, bool, void*, int32_t) { return Not_Available(); }
bool Abs_Disk_Read(int32_t, uint32_t, uint16_t, void*) { return Not_Available(); }
bool Abs_Disk_Write(int32_t, uint32_t, uint16_t, const void*) { return Not_Available(); }
uint32_t VWin32_Last_Error() { return Last_Error(); }

}  // namespace rq
