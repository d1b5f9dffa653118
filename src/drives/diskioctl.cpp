// Drive layout of a physical disk, device numbers and volume extents over sysfs.
#include "drives/diskioctl.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "drives/ntio.h"
#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "platform/devcatalog.h"
#include "platform/winerror.h"

namespace rq {

namespace {

template <class T>
T Get_LE(const uint8_t* p) {
  // memcpy reads a field at any alignment without breaking aliasing rules.
  T v{};
  std::memcpy(&v, p, sizeof v);  // the program runs little-endian only
  return v;
}
template <class T>
void Put_LE(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

constexpr uint32_t kErrInvalidHandle = 6, kErrNotFound = 2;
// The order matches the 8-slot array in Set_PartitionInformation_String and the labels
// Get_PartitionInformation_String writes, so edited text maps back to the right fields.
const char* const kPartInfoNames[8] = {"StartingOffset", "PartitionLength", "HiddenSectors", "PartitionNumber",
                                       "PartitionType", "BootIndicator", "RecognizedPartition", "RewritePartition"};

// The first line of a sysfs file, without its line end; "" when it cannot be read.
std::string Sys_Line(const std::filesystem::path& p) {
  // If the file cannot be opened, getline fails and line stays "".
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

// A non-negative decimal sysfs value; -1 when missing or not a number.
int64_t Sys_Number(const std::filesystem::path& p) {
  const std::string s = Sys_Line(p);
  // At most 18 digits, so stoll cannot overflow; signs, blanks and empty files give -1.
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  return std::stoll(s);
}

void Fail(uint32_t code, uint32_t& ErrCode, std::string& Status) {
  ErrCode = code;
  Status = Win_Error_Text(static_cast<int32_t>(code));
}

}  // namespace

// The 28-byte record: two int64 values at 0 and 8, two uint32 values at 16 and 20, then four
// single bytes from 24 to 27.
TPartitionInformation Decode_Partition_Information(const uint8_t* p) {
  return {Get_LE<int64_t>(p), Get_LE<int64_t>(p + 8), Get_LE<uint32_t>(p + 16), Get_LE<uint32_t>(p + 20),
          p[24], p[25], p[26], p[27]};
}

void Encode_Partition_Information(const TPartitionInformation& pi, uint8_t* p) {
  Put_LE(p, pi.StartingOffset);
  Put_LE(p + 8, pi.PartitionLength);
  Put_LE(p + 16, pi.HiddenSectors);
  Put_LE(p + 20, pi.PartitionNumber);
  p[24] = pi.PartitionType;
  p[25] = pi.BootIndicator;
  p[26] = pi.RecognizedPartition;
  p[27] = pi.RewritePartition;
}

// ---- TDriveLayout ----

TDriveLayout::TDriveLayout() : pLayout(kLayoutBytes, 0) {}

// Close_Drive releases the handle only when this object opened it.
TDriveLayout::~TDriveLayout() { Close_Drive(); }

// The caller keeps ownership: IsMyHandle false means Close_Drive never closes it, and DriveNo
// stays -1 because Close_Drive resets it.
void TDriveLayout::Set_Handle(TDevHandle Handle) {
  Close_Drive();
  hDevice = Handle;
  IsMyHandle = false;
}

void TDriveLayout::Close_Drive() {
  // Only a handle opened by Open_Drive is closed; the state is reset in every case.
  if (hDevice != kInvalidDevHandle && IsMyHandle) {
    uint16_t err = 0;
    NT_Close_Drive(hDevice, err);
  }
  hDevice = kInvalidDevHandle;
  IsMyHandle = false;
  DriveNo = -1;
}

bool TDriveLayout::Open_Drive(int32_t n) {
  Close_Drive();
  // Numbers 0..127 map to BIOS numbers 128..255; on any failure the object stays closed and
  // DriveNo stays -1.
  if (n < 0 || n > 127) return false;
  TDevHandle h = kInvalidDevHandle;
  uint16_t err = 0;
  if (!NT_Open_Drive(false, 128 + n, h, err)) return false;
  hDevice = h;
  DriveNo = n;
  IsMyHandle = true;
  return true;
}

bool TDriveLayout::Get_Drive_Layout() {
  // Zeroing first means every failed return leaves a count of 0, so Get_Count and the lookups then
  // find nothing.
  std::fill(pLayout.begin(), pLayout.end(), 0);
  TBlockDevice* dev = Device_Of(hDevice);
  if (!dev) return false;
  TDeviceGeometry geo;
  uint32_t perr = 0;
  // Falls back to 512 when the geometry cannot be read or reports 0.
  const int64_t bps = dev->Geometry(geo, perr) && geo.BytesPerSector > 0 ? geo.BytesPerSector : 512;
  uint8_t mbr[512];
  uint16_t err = 0;
  if (!NT_Read_Sectors(hDevice, 0, 1, bps, mbr, err)) return false;
  if (mbr[510] != 0x55 || mbr[511] != 0xAA) return false;
  for (int i = 0; i < 4; ++i)
    if (mbr[446 + 16 * i + 4] == 0xEE) return false;  // a GPT disk has no legacy layout
  // Buffer layout: a count of 4 at 0, the MBR disk signature from offset 440 at 4, and records
  // from 8, kLayoutEntryBytes apart.
  Put_LE<uint32_t>(pLayout.data(), 4);
  Put_LE<uint32_t>(pLayout.data() + 4, Get_LE<uint32_t>(mbr + 440));
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t* e = mbr + 446 + 16 * i;
    const uint32_t lba = Get_LE<uint32_t>(e + 8), count = Get_LE<uint32_t>(e + 12);
    TPartitionInformation pi;
    // An entry with type 0 is encoded from a default-constructed record.
    if (e[4] != 0) {
      // Byte values use 512-byte sectors whatever bps is, e.g. LBA 2048 and count 204800 give
      // offset 1048576 and length 104857600; HiddenSectors is the LBA and PartitionNumber counts
      // from 1.
      pi = {int64_t{lba} * 512, int64_t{count} * 512, lba, i + 1, e[4], uint8_t(e[0] == 0x80 ? 1 : 0), 1, 0};
    }
    Encode_Partition_Information(pi, pLayout.data() + 8 + kLayoutEntryBytes * i);
  }
  return true;
}

// The clamp keeps a count edited in the buffer from indexing past kLayoutMaxEntries records.
uint32_t TDriveLayout::Get_Count() const { return std::min(Get_LE<uint32_t>(pLayout.data()), kLayoutMaxEntries); }

uint32_t TDriveLayout::Get_Signature() const { return Get_LE<uint32_t>(pLayout.data() + 4); }

uint8_t* TDriveLayout::Get_PartitionInformation(int64_t Index) {
  if (Index < 0 || Index >= Get_Count()) return nullptr;
  return pLayout.data() + 8 + kLayoutEntryBytes * static_cast<size_t>(Index);
}

// Compares in 512-byte sectors and returns the first record that matches both start and length.
uint8_t* TDriveLayout::Get_PartitionInformation_By_Location(int64_t StartSector, int64_t Sectors) {
  for (uint32_t i = 0; i < Get_Count(); ++i) {
    uint8_t* p = Get_PartitionInformation(i);
    const auto pi = Decode_Partition_Information(p);
    if (pi.StartingOffset / 512 == StartSector && pi.PartitionLength / 512 == Sectors) return p;
  }
  return nullptr;
}

void TDriveLayout::Delete_Partition(int64_t Index) {
  uint8_t* p = Get_PartitionInformation(Index);
  if (!p)
    throw Exception(Format("Index does not exist in partition information: %d (allowed 0-%d)", Index,
                           int64_t{Get_Count()} - 1));
  // Clears the type and sets the rewrite flag to 255; an index outside 0..count-1 throws instead.
  p[24] = 0;
  p[27] = 255;
}

bool TDriveLayout::Make_WorkList() {
  WorkList = std::make_unique<std::vector<uint8_t*>>();
  for (uint32_t i = 0; i < Get_Count(); ++i) {
    uint8_t* p = Get_PartitionInformation(i);
    // Records of types 5, 15 and 133 are left out. The list holds pointers into pLayout, which the
    // next Get_Drive_Layout overwrites in place.
    if (p[24] != 5 && p[24] != 15 && p[24] != 133) WorkList->push_back(p);
  }
  return true;
}

bool TDriveLayout::Add_To_WorkList() {
  Message_Dlg("not implemented", mtCustom, Btn(mbOK));
  return false;
}

std::string TDriveLayout::Get_Info_String(bool Long) {
  // The disk signature is shown as eight hex digits.
  std::string s = Format("%d partitions, signature=%s", int64_t{Get_Count()}, Format("%.8X", int64_t{Get_Signature()}));
  if (!Long) return s;
  s += "\r\n\r\n";
  for (uint32_t i = 0; i < Get_Count(); ++i) s += Get_PartitionInformation_String(i) + "\r\n";
  return s;
}

std::string TDriveLayout::Get_PartitionInformation_String(int64_t Index) {
  const uint8_t* p = Get_PartitionInformation(Index);
  if (!p) return "";
  const auto pi = Decode_Partition_Information(p);
  // Each byte value is followed by its 512-byte sector count in parentheses; Named_Value cuts at
  // "(", so the text can be parsed back.
  return Format(
      "StartingOffset=%.0n (%.0n)\r\nPartitionLength=%.0n (%.0n)\r\nHiddenSectors=%.0n\r\nPartitionNumber=%d\r\n"
      "PartitionType=%d\r\nBootIndicator=%d\r\nRecognizedPartition=%d\r\nRewritePartition=%d\r\n",
      pi.StartingOffset, pi.StartingOffset / 512, pi.PartitionLength, pi.PartitionLength / 512,
      int64_t{pi.HiddenSectors}, int64_t{pi.PartitionNumber}, int64_t{pi.PartitionType}, int64_t{pi.BootIndicator},
      int64_t{pi.RecognizedPartition}, int64_t{pi.RewritePartition});
}

namespace {

// The value of "Name=" among the lines, cut before "(", digits only; 0 without digits or when
// they do not fit 64 bits.
uint64_t Named_Value(const std::string& text, const std::string& name) {
  size_t pos = 0;
  // Lines split at CR or LF, so a CRLF pair just yields an empty line in between; the first line
  // that starts with "Name=" wins.
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    if (line.rfind(name + "=", 0) == 0) {
      std::string v = line.substr(name.size() + 1);
      v = v.substr(0, v.find('('));
      std::string digits;
      for (char c : v)
        if (c >= '0' && c <= '9') digits += c;
      // At most 19 digits, so stoull cannot overflow.
      if (digits.empty() || digits.size() > 19) return 0;
      return std::stoull(digits);
    }
    pos = end + 1;
  }
  return 0;
}

}  // namespace

void TDriveLayout::Set_PartitionInformation_String(int64_t Index, const std::string& NewValues) {
  uint8_t* p = Get_PartitionInformation(Index);
  if (!p) return;
  uint64_t v[8];
  // A missing label gives 0 for that field.
  for (int i = 0; i < 8; ++i) v[i] = Named_Value(NewValues, kPartInfoNames[i]);
  // Each value is cut to its field's width, e.g. PartitionType=300 is stored as 44.
  TPartitionInformation pi{static_cast<int64_t>(v[0]), static_cast<int64_t>(v[1]), static_cast<uint32_t>(v[2]),
                           static_cast<uint32_t>(v[3]), static_cast<uint8_t>(v[4]), static_cast<uint8_t>(v[5]),
                           static_cast<uint8_t>(v[6]), static_cast<uint8_t>(v[7])};
  Encode_Partition_Information(pi, p);
}

// ---- device numbers and extents ----

bool Find_Disk_Of(const std::string& SysName, std::string& Disk, int32_t& DiskIndex) {
  // A name with '/' or a leading '.' is rejected, so the name stays a single entry below each
  // disk's directory.
  if (SysName.empty() || SysName.find('/') != std::string::npos || SysName[0] == '.') return false;
  const auto disks = Whole_Disk_Names(Sysfs_Root());
  const std::filesystem::path block = std::filesystem::path(Sysfs_Root()) / "block";
  std::error_code ec;
  for (size_t i = 0; i < disks.size(); ++i) {
    // A partition shows up as a child directory of its disk that holds a "partition" file; the
    // first matching disk wins, and DiskIndex is its position in Whole_Disk_Names.
    if (disks[i] == SysName || std::filesystem::exists(block / disks[i] / SysName / "partition", ec)) {
      Disk = disks[i];
      DiskIndex = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

bool Get_Storage_Device_Number(const std::string& SysName, TSTORAGE_DEVICE_NUMBER& Number, uint32_t& ErrCode,
                               std::string& Status) {
  // The defaults are set first, so every failed return leaves a zeroed Number.
  Number = {};
  ErrCode = 0xFFFF;
  Status = "ERROR INVALID HANDLE";
  if (SysName.empty()) {
    ErrCode = kErrInvalidHandle;
    return false;
  }
  std::string disk;
  int32_t index = -1;
  if (!Find_Disk_Of(SysName, disk, index)) {
    Fail(kErrNotFound, ErrCode, Status);
    return false;
  }
  int64_t part = 0;
  // The whole disk keeps partition number 0.
  if (disk != SysName) {
    part = Sys_Number(std::filesystem::path(Sysfs_Root()) / "block" / disk / SysName / "partition");
    if (part < 0 || part > UINT32_MAX) {
      Fail(kErrNotFound, ErrCode, Status);
      return false;
    }
  }
  // Device type 7 marks a disk, and the disk's list position serves as its device number.
  Number = {7, static_cast<uint32_t>(index), static_cast<uint32_t>(part)};
  ErrCode = 0;
  Status = "OK";
  return true;
}

std::string Volume_Sys_Name(int32_t VolNo) {
  const std::string name = NT_Device_Name(true, VolNo);
  if (name.empty()) return "";
  const auto entry = Resolve_Device(name);
  if (!entry) return "";
  // Without a SysName, only a path directly under /dev/ is used, e.g. "/dev/sdb1" gives "sdb1"
  // while "/dev/mapper/x" gives "".
  if (!entry->SysName.empty()) return entry->SysName;
  const std::string dev = "/dev/";
  if (entry->Path.rfind(dev, 0) != 0) return "";
  const std::string rest = entry->Path.substr(dev.size());
  return rest.find('/') == std::string::npos ? rest : "";
}

bool Volume_Device_Number_Ex(int32_t VolNo, TSTORAGE_DEVICE_NUMBER& Number, uint32_t& ErrCode, std::string& Status) {
  Number = {};
  ErrCode = 0xFFFF;
  Status = "ERROR";
  const std::string sys = Volume_Sys_Name(VolNo);
  if (sys.empty()) {
    Fail(kErrNotFound, ErrCode, Status);
    return false;
  }
  return Get_Storage_Device_Number(sys, Number, ErrCode, Status);
}

bool Volume_Device_Number(int32_t VolNo, TSTORAGE_DEVICE_NUMBER& Number) {
  uint32_t code = 0;
  std::string status;
  // The error code and status text are discarded; only success is reported.
  return Volume_Device_Number_Ex(VolNo, Number, code, status);
}

bool Get_Volume_Disk_Extents(int32_t VolNo, TVolumeExtentsBuffer& Buf, uint32_t& ErrCode, std::string& Status) {
  // Zeroed first, so a failed call reports an extent count of 0.
  Buf.fill(0);
  ErrCode = 0xFFFF;
  Status = "ERROR";
  const std::string sys = Volume_Sys_Name(VolNo);
  std::string disk;
  int32_t index = -1;
  if (sys.empty() || !Find_Disk_Of(sys, disk, index)) {
    Fail(kErrNotFound, ErrCode, Status);
    return false;
  }
  const auto dir = std::filesystem::path(Sysfs_Root()) / "block" / disk;
  // A whole disk starts at 0; a partition's start and every size are read from sysfs in 512-byte
  // units.
  const int64_t start = disk == sys ? 0 : Sys_Number(dir / sys / "start");
  const int64_t size = Sys_Number(disk == sys ? dir / "size" : dir / sys / "size");
  // The bounds check runs before the multiplication by 512, so neither byte value can overflow
  // int64.
  if (start < 0 || size < 0 || start > INT64_MAX / 512 || size > INT64_MAX / 512) {
    Fail(kErrNotFound, ErrCode, Status);
    return false;
  }
  // One extent: the count at 0, then from 8 the disk index, the start in bytes at 16 (e.g. sector
  // 2048 gives 1048576) and the length in bytes at 24.
  Put_LE<uint32_t>(Buf.data(), 1);
  Put_LE<uint32_t>(Buf.data() + 8, static_cast<uint32_t>(index));
  Put_LE<int64_t>(Buf.data() + 16, start * 512);
  Put_LE<int64_t>(Buf.data() + 24, size * 512);
  ErrCode = 0;
  Status = "OK";
  return true;
}

std::vector<TDISK_EXTENT> Disk_Extents_Of(const TVolumeExtentsBuffer& Buf) {
  // The count is clamped to kMaxDiskExtents; each extent takes 24 bytes starting at 8.
  const uint32_t n = std::min(Get_LE<uint32_t>(Buf.data()), kMaxDiskExtents);
  std::vector<TDISK_EXTENT> out;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = Buf.data() + 8 + 24 * i;
    out.push_back({Get_LE<uint32_t>(p), Get_LE<int64_t>(p + 8), Get_LE<int64_t>(p + 16)});
  }
  return out;
}

std::string Device_Type_Name(uint32_t DeviceType) {
  static const char* const names[45] = {
      "BEEP", "CD_ROM", "CD_ROM_FILE_SYSTEM", "CONTROLLER", "DATALINK", "DFS", "DISK", "DISK_FILE_SYSTEM",
      "FILE_SYSTEM", "INPORT_PORT", "KEYBOARD", "MAILSLOT", "MIDI_IN", "MIDI_OUT", "MOUSE", "MULTI_UNC_PROVIDER",
      "NAMED_PIPE", "NETWORK", "NETWORK_BROWSER", "NETWORK_FILE_SYSTEM", "NULL", "PARALLEL_PORT",
      "PHYSICAL_NETCARD", "PRINTER", "SCANNER", "SERIAL_MOUSE_PORT", "SERIAL_PORT", "SCREEN", "SOUND", "STREAMS",
      "TAPE", "TAPE_FILE_SYSTEM", "TRANSPORT", "UNKNOWN", "VIDEO", "VIRTUAL_DISK", "WAVE_IN", "WAVE_OUT",
      "8042_PORT", "NETWORK_REDIRECTOR", "BATTERY", "BUS_EXTENDER", "MODEM", "VDM", "MASS_STORAGE"};
  // Device types are numbered from 1, so type n uses names[n - 1]; 0 or anything above 45 gives
  // "?".
  return DeviceType >= 1 && DeviceType <= 45 ? names[DeviceType - 1] : "?";
}

std::string Device_Number_Text(const TSTORAGE_DEVICE_NUMBER& Number) {
  if (Number.DeviceType < 1 || Number.DeviceType > 45) return "n/a";
  // e.g. type 7, device 1, partition 2 gives "DISK1#2".
  return Format("%s%d#%d", Device_Type_Name(Number.DeviceType), int64_t{Number.DeviceNumber},
                int64_t{Number.PartitionNumber});
}

}  // namespace rq
