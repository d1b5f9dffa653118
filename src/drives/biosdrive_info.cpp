// Physical disks: names, information texts and the detail table.
#include <cstdio>

#include "drives/biosdrive.h"
#include "drives/ntio.h"
#include "drives/vwin32.h"
#include "foundation/Subs.h"
#include "foundation/Subs_tags.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "platform/devcatalog.h"
#include "platform/winerror.h"

namespace rq {

namespace {
// Formats v as eight uppercase, zero-padded hex digits; the buffer holds those eight plus the
// terminator, e.g. 0x1A2B gives "00001A2B".
std::string Hex8(uint32_t v) {
  char s[9];
  std::snprintf(s, sizeof s, "%08X", v);
  return s;
}
}  // namespace

// BIOS numbers 128 and up count as hard drives and every lower number as a floppy; the
// Info_Drive_Letter methods below split on the same test.
std::string TBiosDrive::Info_Drive_Typ() const {
  return No >= 128 ? "Physical hard drive" : "Physical floppy drive";
}

std::vector<std::string> TBiosDrive::Storage_Paths() const {
  return DevicePath.empty() ? NT_Device_Paths(false, No) : std::vector<std::string>{DevicePath};
}

// Built from the raw BIOS number, e.g. No 129 gives "HD129:" and No 0 gives "FD0:".
std::string TBiosDrive::Info_Drive_Letter_Virtual() const {
  return (No >= 128 ? "HD" : "FD") + std::to_string(No) + ":";
}

// Hard drives are numbered from 0 here, so No 129 gives "DISK1"; floppies fall back to
// Info_Drive_Letter.
std::string TBiosDrive::Info_Drive_Letter_Ex() const {
  return No >= 128 ? Format("DISK%d", No - 128) : Info_Drive_Letter();
}

// Same as Info_Drive_Letter_Ex with a trailing colon, e.g. "DISK1:".
std::string TBiosDrive::Info_Drive_Letter_Exx() const {
  return No >= 128 ? Format("DISK%d:", No - 128) : Info_Drive_Letter();
}

// The " - name" suffix is added only when Get_IDE_Name returns text; if it throws, the exception
// is logged and the text is returned without the name, so building tree text never fails on the
// name lookup.
std::string TBiosDrive::Treeview_Text(const std::string& letter) const {
  std::string s = Info_Drive_Typ() + " " + Info_XX() + " (" + letter + ")";
  try {
    const std::string id = Get_IDE_Name();
    if (!id.empty()) s += " - " + id;
  } catch (...) {
    LogMessage("***Get_IDE_Name exception");
  }
  return s;
}

// Device words appear only when the NT device name resolves; unlike Treeview_Text, an exception
// from Get_IDE_Name is not caught here.
std::string TBiosDrive::Info_For_List() const {
  const auto entry = Resolve_Device(NT_Device_Name(false, No));
  const std::string device = entry ? ", " + Device_Words(*entry) : "";
  // Named as the member rows and the member menu name it, so that one disk has one number in
  // every list of a run.
  std::string s = Info_Drive_Typ() + " " + Info_XX() + device + " (" + Info_Drive_Letter() + ")";
  const std::string id = Get_IDE_Name();
  return id.empty() ? s : s + " - " + id;
}

std::string TBiosDrive::Info_For_Treeview() const { return Treeview_Text(Info_Drive_Letter_Ex()); }
std::string TBiosDrive::Info_For_Treeview_Exx() const { return Treeview_Text(Info_Drive_Letter_Exx()); }

std::string TBiosDrive::Info() const {
  // The size is LBASecs times 512 bytes, computed as a double so large sector counts cannot
  // overflow; "X" marks X13Extensions and a blank stands in otherwise.
  return Format("drive %d, %s, Geo (%d*%d*%d=%d), LBA %d, %s", No, X13Extensions ? "X" : " ", Geo.C, Geo.H, Geo.S,
                Geo.Secs, LBASecs, Size_Str(static_cast<double>(LBASecs) * 512, 4));
}

// Html picks the line break and the bold tags. The model, serial and disk ID label/value pairs are
// appended after the rows the table fills in.
std::string TBiosDrive::Info_Details_SalvoraX(bool Html) const {
  const std::string eol = Html ? "<br>" : "\r\n";
  const std::string bold = Html ? "<b>" : "", unbold = Html ? "</b>" : "";
  auto* self = const_cast<TBiosDrive*>(this);  // the table and the disk id read sector 0
  std::vector<std::string> rows;
  self->Info_Details_SalvoraX_Table(rows);
  const int64_t id = self->Get_Disk_ID();
  // Get_Disk_ID returns 64 bits, but only the low 32 bits are shown, as eight hex digits.
  rows.insert(rows.end(), {"Drive model:", Get_IDE_Name(), "Drive serial:", Get_HDD_SerialNo(), "Disk ID:",
                           Hex8(static_cast<uint32_t>(id))});
  return "<isep>" + bold + Info_Drive_Letter_Ex() + " (" + Info_XX() + ")" + unbold + eol +
         Tag_Columns(true, "Segoe UI", 10, 10, 2, 0, rows);
}

std::string TBiosDrive::Info_Error_Code(uint16_t ErrCode) const { return Device_Error_Text(*this, ErrCode); }

}  // namespace rq
