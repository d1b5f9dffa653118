// Volume drives: creation, volume facts from the boot sector and the mounted file system,
// sector transfers.
#include "drives/volumeio.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "drives/PartType.h"
#include "drives/bootsect.h"
#include "drives/diskioctl.h"
#include "drives/drivefactory.h"
#include "drives/ntio.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "platform/devcatalog.h"
#include "platform/winerror.h"

namespace rq {

// Makes TLogicalDisk creatable by the drive factory under its class name.
void Register_Logical_Disk_Kind() { Register_Drive_Class<TLogicalDisk>("TLogicalDisk"); }

namespace {

// The four bytes are copied as they lie, so on a little-endian host the value matches the boot
// sector's field, and memcpy avoids an unaligned load.
uint32_t U32_At(const TBuf512& s, size_t off) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + off, 4);
  return v;
}

// A fixed-width text field such as a label or type name, with its trailing blanks trimmed.
std::string Text_At(const TBuf512& s, size_t off, size_t len) {
  return Trim_Trailing_Blanks(std::string(reinterpret_cast<const char*>(s.data() + off), len));
}

// Octal escapes (\040 for a blank) of a mountinfo field undone.
std::string Unescape_Mount_Field(const std::string& f) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    // A backslash counts as an escape only when three digits follow it, and i + 3 < size checks
    // that all three exist; for example "a\040b" gives 0*64 + 4*8 + 0 = 32, a blank.
    if (f[i] == '\\' && i + 3 < f.size() && std::isdigit(static_cast<unsigned char>(f[i + 1])) && std::isdigit(static_cast<unsigned char>(f[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(f[i + 3]))) {
      out += static_cast<char>(((f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 + (f[i + 3] - '0')) & 0xFF);
      // Moves past the three digits, and the loop's ++i then moves past the last one.
      i += 3;
    } else {
      out += f[i];
    }
  }
  return out;
}

// The drive type of the disk holding sysName: removable 2, CD-ROM 5, RAM disk 6, else fixed 3.
int32_t Drive_Type_Of(const std::string& sysName) {
  std::string disk;
  int32_t index = -1;
  // An empty name, or one whose disk cannot be found, counts as fixed (3).
  if (sysName.empty() || !Find_Disk_Of(sysName, disk, index)) return 3;
  // rfind(prefix, 0) == 0 is a prefix test, so sr0 and sr1 both count as CD-ROM.
  if (disk.rfind("sr", 0) == 0) return 5;
  if (disk.rfind("ram", 0) == 0 || disk.rfind("zram", 0) == 0) return 6;
  // Reads the disk's sysfs "removable" flag; a missing file leaves line empty, which gives fixed
  // (3).
  std::ifstream in(std::filesystem::path(Sysfs_Root()) / "block" / disk / "removable");
  std::string line;
  std::getline(in, line);
  return line == "1" ? 2 : 3;
}

// The whole file as text; a file that cannot be opened yields an empty string.
std::string Read_All(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::optional<TMountEntry> Find_Mount(const std::string& MountInfo, const std::string& DevPath) {
  std::istringstream lines(MountInfo);
  std::string line;
  // In each line, the fields before the lone "-" start with the mount ID, parent ID, major:minor,
  // root and mount point, and the fields after it are the file-system type and then the source.
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    size_t dash = 0;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // At least five fields must come before the separator so that f[4], the mount point, exists,
    // and two must come after it, the type and the source.
    if (dash < 5 || dash + 2 >= f.size()) continue;  // malformed line
    // The source is unescaped before it is compared, and the first matching line wins even when
    // the device is mounted more than once.
    if (Unescape_Mount_Field(f[dash + 2]) == DevPath) return TMountEntry{Unescape_Mount_Field(f[4]), f[dash + 1]};
  }
  return std::nullopt;
}

std::optional<TVolInfo> Boot_Sector_Vol_Info(const TBuf512& s) {
  // Without the 0x55 0xAA signature at offsets 510 and 511, the sector is not taken as a boot
  // sector.
  if (s[510] != 0x55 || s[511] != 0xAA) return std::nullopt;
  TVolInfo v;
  // NTFS is known by its id at offset 3; no label is read, so VolumeName stays empty.
  if (std::memcmp(s.data() + 3, "NTFS    ", 8) == 0) {
    v.FileSystemName = "NTFS";
    v.SerialNo = U32_At(s, 72);
  } else if (Text_At(s, 82, 8) == "FAT32") {
    // The values follow TVolInfo's field order: label, file-system name, serial number, and a
    // maximum name length of 0.
    v = {Text_At(s, 71, 11), "FAT32", U32_At(s, 67), 0};
  } else if (Text_At(s, 54, 8).rfind("FAT", 0) == 0) {
    v = {Text_At(s, 43, 11), "FAT", U32_At(s, 39), 0};
  } else {
    return std::nullopt;
  }
  return v;
}

TLogicalDisk::TLogicalDisk(const TDriveId& DrvNo, LogMsgProc ALogProc) : TLowLevelDrive(DrvNo, std::move(ALogProc)) {
  // The handle starts invalid so that the destructor and Reopen can tell that nothing is open.
  hDrive = kInvalidDevHandle;
  const auto* number = std::get_if<int64_t>(&DrvNo);
  if (!number || *number < 1 || *number > 26) return;  // names no volume: No stays -1
  const auto n = static_cast<int32_t>(*number);
  // Geometry is read before No is set, so a volume with 0 sectors leaves No at -1.
  Volume_Geometry(n);
  if (Geo.Secs == 0) return;
  No = n;
  // This runs first, so a boot sector recognised later overrides the mounted file-system type with
  // its own name.
  Read_Volume_Information();
  uint16_t err = 0;
  TDevHandle h = kInvalidDevHandle;
  // The boot sector is consulted only when the open succeeds; otherwise the geometry's sector
  // count stands and the handle stays invalid.
  if (NT_Open_Drive_Ex(true, No, false, h, err)) {
    hDrive = h;
    Sectors_From_Boot_Sector();
  }
}

TLogicalDisk::~TLogicalDisk() {
  Close_Quietly();
  uint16_t err = 0;
  if (hDrive != kInvalidDevHandle) NT_Close_Drive(hDrive, err);
}

// The length decides the sector count; cylinders follow from it.
void TLogicalDisk::Volume_Geometry(int32_t number) {
  // This default of 512 remains when the geometry query fails.
  PhysicalBytesPerSector = 512;
  uint16_t err = 0;
  int64_t c = 0, h = 0, s = 0, total = 0, bps = 512;
  if (!NT_Get_Drive_Geometry(true, number, c, h, s, total, bps, err)) {
    Geo = {};
    return;
  }
  // The product C*H*S is used only when total is 0. For example, C=10, H=255, S=63 gives 160650,
  // but a total of 160000 then replaces it, and the cylinders become round(160000/255/63) = 10.
  Geo = {c, h, s, std::max(total, c * h * s)};
  PhysicalBytesPerSector = bps;
  if (total > 0 && total != Geo.Secs) {
    Geo.Secs = total;
    Recompute_Cylinders();
  }
  if (Geo.Secs == 0) Geo = {};
}

void TLogicalDisk::Recompute_Cylinders() {
  // The result is rounded to the nearest cylinder, and nothing is computed when H or S is 0, which
  // keeps this from dividing by zero.
  if (Geo.H != 0 && Geo.S != 0) Geo.C = std::llround(static_cast<double>(Geo.Secs) / Geo.H / Geo.S);
}

void TLogicalDisk::Read_Volume_Information() {
  const std::string sys = Volume_Sys_Name(No);
  DosDriveType = Drive_Type_Of(sys);
  // An unmounted volume or unknown device leaves FileSystemName empty and the free-space fields at
  // 0.
  const auto entry = Resolve_Device(NT_Device_Name(true, No));
  if (!entry) return;
  const auto mount = Find_Mount(Read_All("/proc/self/mountinfo"), entry->Path);
  if (!mount) return;
  VolInfo.FileSystemName = mount->FsType;
  struct statvfs st {};
  if (::statvfs(mount->MountPoint.c_str(), &st) != 0) return;
  VolInfo.MaxFileNameLength = static_cast<uint32_t>(st.f_namemax);
  // Cluster sizes are given in 512-byte sectors, so an f_frsize of 4096 gives 8; the free and
  // total counts are in f_frsize blocks and are cut to 32 bits.
  FreeSpaceInfo = {static_cast<uint32_t>(st.f_frsize / 512), 512, static_cast<uint32_t>(st.f_bavail),
                   static_cast<uint32_t>(st.f_blocks)};
  // This is computed in 64 bits, so large volumes keep their full free byte count even when the
  // 32-bit cluster counts do not.
  BigFreeBytes = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

// A FAT boot sector's own count replaces the length (a count of 0 says nothing and is ignored);
// label, serial and file system come from any recognised boot sector.
void TLogicalDisk::Sectors_From_Boot_Sector() {
  TBuf512 boot{};
  uint16_t err = 0;
  // If the read fails, the label, serial number and sector count keep their earlier values.
  if (!NT_Read_Sectors(hDrive, 0, 1, PhysicalBytesPerSector, boot.data(), err)) return;
  if (const auto v = Boot_Sector_Vol_Info(boot)) {
    VolInfo.VolumeName = v->VolumeName;
    VolInfo.SerialNo = v->SerialNo;
    VolInfo.FileSystemName = v->FileSystemName;
  }
  int64_t secs = 0;
  // FAT32 is tested first because its type text lies at a different offset from the FAT12/16 one.
  if (TFAT32BootSector(boot).FS_Type_Text() == "FAT32")
    secs = TFAT32BootSector(boot).Total_Sectors();
  else if (TFAT16BootSector(boot).FS_Type_Text().rfind("FAT", 0) == 0)
    secs = TFAT16BootSector(boot).Total_Sectors();
  if (secs > 0) {
    Geo.Secs = secs;
    Recompute_Cylinders();
  }
}

std::unique_ptr<TLowLevelDrive> TLogicalDisk::Duplicate_Instance() const {
  // The copy is built from No alone, so its constructor queries the volume again; a drive whose No
  // is -1 gives a copy that names no volume.
  return std::make_unique<TLogicalDisk>(TDriveId{int64_t{No}}, LogProc);
}

bool TLogicalDisk::Reopen() {
  uint16_t err = 0;
  // If closing fails, the old handle is kept and Reopen answers false without trying to open.
  if (hDrive != kInvalidDevHandle && !NT_Close_Drive(hDrive, err)) return false;
  hDrive = kInvalidDevHandle;
  TDevHandle h = kInvalidDevHandle;
  const bool ok = NT_Open_Drive_Ex(true, No, false, h, err);
  hDrive = h;
  return ok;
}

bool TLogicalDisk::Reopen_Locked() {
  Reopen();
  return false;
}

bool TLogicalDisk::Replace_Handle(uintptr_t Hdl) {
  uint16_t err = 0;
  if (hDrive != kInvalidDevHandle && !NT_Close_Drive(hDrive, err)) return false;
  // The cache is emptied because the cached sectors came through the old handle.
  Clear_Cache();
  // From here on the destructor closes Hdl.
  hDrive = Hdl;
  return true;
}

// ---- transfers ----

bool TLogicalDisk::_Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) {
  ErrCode = 0;
  // Only the first sector is checked against Geo.Secs.
  if (LBA < 0 || LBA >= Geo.Secs) {
    ErrCode = errBadCount;
    Raise_Notify_Fmt("Trying to read non existing sector %d on drive %d (VQ#260)", LBA, No);
  }
  const bool ok = NT_Read_Sector_Run(hDrive, LBA, Count, PhysicalBytesPerSector, Buf, ErrCode);
  // The failure is posted with the LBA and count, and the CHS fields are given as 0.
  if (!ok) Post_Error_Message(No, ioop_ReadLogicalLBA, LBA, 0, 0, 0, Count, ErrCode);
  return ok;
}

bool TLogicalDisk::_Write(int64_t LBA, int32_t Count, const void* Buf, uint16_t& ErrCode) {
  ErrCode = 0;
  if (LBA < 0 || LBA >= Geo.Secs) {
    ErrCode = errBadCount;
    Raise_Notify_Fmt("Trying to write non existing sector %d on drive %d (VQ#314)", LBA, No);
  }
  const bool ok = NT_Write_Sector_Run(hDrive, LBA, Count, PhysicalBytesPerSector, Buf, ErrCode);
  if (!ok) Post_Error_Message(No, ioop_WriteLogicalLBA, LBA, 0, 0, 0, Count, ErrCode);
  return ok;
}

bool TLogicalDisk::_Read_CHS(int64_t, int64_t, int64_t, int32_t Count, void*, uint16_t& ErrCode) {
  ErrCode = errBadCount;
  // An LBA of -1 is posted, since the request was given in cylinders, heads and sectors.
  Post_Error_Message(No, ioop_ReadLogicalCHS, -1, 0, 0, 0, Count, ErrCode);
  return false;
}

bool TLogicalDisk::_Write_CHS(int64_t, int64_t, int64_t, int32_t Count, const void*, uint16_t& ErrCode) {
  ErrCode = errBadCount;
  Post_Error_Message(No, ioop_WriteLogicalCHS, -1, 0, 0, 0, Count, ErrCode);
  return false;
}

}  // namespace rq
