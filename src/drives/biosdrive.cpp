// Physical disks: creation, sector transfers, locks and identity.
#include "drives/biosdrive.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <set>

#include "drives/drivefactory.h"
#include "drives/ntio.h"
#include "drives/volumeio.h"
#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "foundation/strutils.h"
#include "platform/attachkey.h"
#include "platform/devcatalog.h"
#include "platform/devinfo.h"
#include "platform/winerror.h"

namespace rq {

void Register_Bios_Drive_Kind() { Register_Drive_Class<TBiosDrive>("TBiosDrive"); }

int32_t Bios_Number_Of_Path(const std::string& Path) {
  const auto n = Disk_Index_Of_Path(Path);
  // Disk index n maps to 128 + n, so index 1 gives 129. A missing index, or one outside 0..127,
  // gives -1.
  return n && *n >= 0 && *n <= 127 ? static_cast<int32_t>(128 + *n) : -1;
}

TBiosDrive::TBiosDrive(const TDriveId& DrvNo, LogMsgProc ALogProc) : TLowLevelDrive(DrvNo, std::move(ALogProc)) {
  hDrive = kInvalidDevHandle;
  // Only an integer id in 0..255 is tried. Any other id leaves No at -1 and hDrive invalid.
  const auto* number = std::get_if<int64_t>(&DrvNo);
  if (!number || *number < 0 || *number > 255) return;  // names no disk: No stays -1
  const auto n = static_cast<int32_t>(*number);
  Read_Geometry(n);
  // A disk that reported no sectors is not taken, and No stays -1.
  if (Geo.Secs == 0) return;
  No = n;
  X13Extensions = true;
  LBASecs = Geo.Secs;
  uint16_t err = 0;
  TDevHandle h = kInvalidDevHandle;
  NT_Open_Drive(false, No, h, err);  // a failed open leaves the drive failing every transfer
  hDrive = h;
  Identity = Bios_Disk_Identity(No);
  // DevicePath is set only when the catalog resolves the device and the open worked, so a drive
  // that opened nothing keeps it empty.
  if (const auto entry = Resolve_Device(NT_Device_Name(false, No)); entry && hDrive != kInvalidDevHandle)
    DevicePath = entry->Path;
  // The bus query runs only with an open handle, because ScsiDiskInfo stores that handle.
  if (hDrive != kInvalidDevHandle) Query_Bus();
}

TBiosDrive::~TBiosDrive() {
  Close_Quietly();
  uint16_t err = 0;
  NT_Close_Drive(hDrive, err);
}

void TBiosDrive::Read_Geometry(int32_t number) {
  PhysicalBytesPerSector = 512;
  uint16_t err = 0;
  int64_t c = 0, h = 0, s = 0, total = 0, bps = 512;
  // The query starts from 512 bytes a sector. If it fails, the geometry is all zero and the sector
  // size stays 512.
  if (NT_Get_Drive_Geometry(false, number, c, h, s, total, bps, err)) {
    Geo = {c, h, s, total};
    PhysicalBytesPerSector = bps;
  } else {
    Geo = {};
  }
  // The total is raised to at least C*H*S: a total of 0 with 10 cylinders, 255 heads and 63
  // sectors becomes 160650.
  Geo.Secs = std::max(Geo.Secs, Geo.C * Geo.H * Geo.S);
  // A disk that still has zero sectors gets an all-zero geometry, which the constructor reads as
  // no disk.
  if (Geo.Secs == 0) Geo = {};
}

// The bus decides whether SCSI writes could be offered; without the adapter limits of a SCSI
// write path they stay off.
void TBiosDrive::Query_Bus() {
  const auto entry = Resolve_Device(NT_Device_Name(false, No));
  const auto bus = entry ? Query_Bus_Type(entry->SysName) : std::nullopt;
  // Without a bus answer, BusType and RemovableMedia keep their defaults and AllowScsiWrite stays
  // false.
  if (!bus) return;
  BusType = bus->BusType;
  RemovableMedia = bus->RemovableMedia;
  // This flag is set before Is_Scsi_Writable is called, because that check requires it along with
  // the bus, the sector size and the disk's size.
  AllowScsiWrite = true;
  if (!Is_Scsi_Writable()) return;
  // Both limits start at zero and are filled by the query. A failed query turns SCSI writes off
  // again.
  ScsiDiskInfo = TScsiDiskInfo{hDrive, 512, 0, 0};
  if (!Query_Adapter_Limits(entry->SysName, ScsiDiskInfo.AlignmentMask, ScsiDiskInfo.MaxTransferLength))
    AllowScsiWrite = false;
}

std::unique_ptr<TLowLevelDrive> TBiosDrive::Duplicate_Instance() const {
  // The copy is built from the number alone, so it reads the geometry again and opens its own
  // handle.
  return std::make_unique<TBiosDrive>(TDriveId{int64_t{No}}, LogProc);
}

// The bound of 2^32 sectors keeps every sector of the disk addressable by WRITE(10)'s 32-bit
// sector field.
bool TBiosDrive::Is_Scsi_Writable() const {
  // WRITE(10) addresses the disk's own sectors: on a disk of larger sectors a 512-byte address
  // would land elsewhere.
  return AllowScsiWrite && BusType == BusTypeUsb && RemovableMedia && PhysicalBytesPerSector == 512 &&
         Total_Sectors() < (int64_t{1} << 32);
}

bool TBiosDrive::Scsi_Write(int64_t LBAStart, int32_t Count, const void* Buf, uint16_t& ErrCode) {
  // Only the direct write mode writes. Any other mode answers errReadOnly before any other check.
  if (Get_Drive_Write_Mode() != dwm_Direct) {
    ErrCode = errReadOnly;
    return false;
  }
  // A disk that does not qualify goes to the base class's Scsi_Write.
  if (!Is_Scsi_Writable()) return TLowLevelDrive::Scsi_Write(LBAStart, Count, Buf, ErrCode);
  // Count must fit WRITE(10)'s 16-bit block field, and LBAStart > Total - Count keeps the run
  // inside the disk: with 1000 sectors and Count 8, LBAStart may be 0..992.
  if (Count < 1 || Count > 0xFFFF || LBAStart < 0 || LBAStart > Total_Sectors() - Count || !Buf) {
    ErrCode = errOutOfRange;
    return false;
  }
  if (!Lock()) {
    ErrCode = errLock;
    return false;
  }
  ScsiDiskInfo.Handle = hDrive;  // a reopen may have replaced it
  uint8_t status = 255;
  std::string sense, log;
  uint32_t platform = 0;
  const bool ok = Scsi_Write10(ScsiDiskInfo, static_cast<uint32_t>(LBAStart), static_cast<uint16_t>(Count), Buf,
                               static_cast<uint32_t>(Count) * 512, status, sense, log, &platform);
  // The lock is released right after the command, whatever its outcome, before any cache work.
  Unlock();
  // Even a failed command may have changed some of the sectors.
  Forget_Sectors(LBAStart, Count);
  if (ok) {
    // On success the cache takes the written data, so later reads see the new contents.
    if (Cache) Cache->Refresh(LBAStart, Count, static_cast<const uint8_t*>(Buf));
    ErrCode = errOk;
    return true;
  }
  // The SCSI status comes first, then the platform code, then kNtNoPlatformCode. A status of 255
  // means no command went out, and 0 means GOOD but a host, driver or residual failure.
  if (status != 255 && status != 0) {
    ErrCode = status;
  } else if ((platform & 0xFFFF) != 0) {
    // Only the low 16 bits of the platform code are kept. A code whose low bits are all zero falls
    // through to kNtNoPlatformCode.
    ErrCode = static_cast<uint16_t>(platform);
  } else {
    ErrCode = kNtNoPlatformCode;
  }
  Post_Error_Message(No, ioop_WriteLBA, LBAStart, 0, 0, 0, Count, ErrCode);
  return false;
}

bool TBiosDrive::Reopen() {
  uint16_t err = 0;
  // The old handle is closed and marked invalid first, so a reopen that fails or is refused leaves
  // no stale handle.
  NT_Close_Drive(hDrive, err);
  hDrive = kInvalidDevHandle;
  if (!Reads_Named_Disk()) return false;  // its number names another disk now
  TDevHandle h = kInvalidDevHandle;
  const bool ok = NT_Open_Drive(false, No, h, err);
  hDrive = h;
  return ok;
}

// ---- hot plan ----

void TBiosDrive::Enable_Hot(const std::string& AllowedMeasures) {
  // Clearing first ensures that no item of an earlier plan carries into the new one.
  Hot.Clear();
  TLowLevelDrive::Enable_Hot(AllowedMeasures);
  const std::string allowed = Upper(AllowedMeasures.empty() ? "LV" : AllowedMeasures);
  // Without a partition list the plan stays empty.
  for (int i = 0; PartList && i < PartList->Count(); ++i) {
    const TPartItem* part = PartList->Get_PartItem(i);
    // Partitions that are not mapped to a TLogicalDisk get no entry.
    auto* volume = dynamic_cast<TLogicalDisk*>(part->Physical_Mapped_LogicalDrive());
    if (!volume) continue;
    RHotItem item;
    // Init_Hot_Item sets the defaults, and the lines below then fill the fields taken from the
    // partition and its volume.
    Init_Hot_Item(item);
    item.PhyStartSector = part->StartSector;
    item.PhySectors = part->Sectors;
    item.LogTotalSectors = volume->Total_Sectors();
    item.LogName = volume->Info_Drive_Letter();
    item.LogDrive = volume;
    item.AllowedHotMeasures = allowed;
    Hot.Add(item);
  }
}

// ---- transfers ----

void TBiosDrive::Check_Transfer(int64_t LBA, int32_t Count, bool write, uint16_t& ErrCode) const {
  const char* verb = write ? "write" : "read";
  if (Count < 0) {
    ErrCode = errBadCount;
    // The texts differ only in their VQ number, which depends on the direction.
    Raise_Notify_Fmt(write ? "Trying to %s invalid number of sectors (%d) on drive %d (VQ#242)"
                           : "Trying to %s invalid number of sectors (%d) on drive %d (VQ#172)",
                     verb, Count, No);
  }
  // Only the first sector is checked; a run past the end is the device's to refuse.
  if (X13Extensions && (LBA < 0 || LBA >= LBASecs)) {
    ErrCode = errBadCount;
    Raise_Notify_Fmt(write ? "Trying to %s non existing sector %d on drive %d (VQ#269)"
                           : "Trying to %s non existing sector %d on drive %d (VQ#185)",
                     verb, LBA, No);
  }
}

bool TBiosDrive::_Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) {
  Check_Transfer(LBA, Count, false, ErrCode);
  // Without the extensions the sector is converted to cylinder, head and sector, and the CHS path
  // then fails on this platform.
  if (!X13Extensions) {
    int64_t c = 0, h = 0, s = 0;
    Geo.LBA_To_CHS(LBA, c, h, s);
    return _Read_CHS(c, h, s, Count, Buf, ErrCode);
  }
  // The sector size comes from the geometry read at creation.
  const bool ok = NT_Read_Sector_Run(hDrive, LBA, Count, PhysicalBytesPerSector, Buf, ErrCode);
  if (!ok) Post_Error_Message(No, ioop_ReadLba, LBA, 0, 0, 0, Count, ErrCode);
  return ok;
}

bool TBiosDrive::_Write(int64_t LBA, int32_t Count, const void* Buf, uint16_t& ErrCode) {
  Check_Transfer(LBA, Count, true, ErrCode);
  if (!X13Extensions) {
    int64_t c = 0, h = 0, s = 0;
    Geo.LBA_To_CHS(LBA, c, h, s);
    return _Write_CHS(c, h, s, Count, Buf, ErrCode);
  }
  const bool ok = NT_Write_Sector_Run(hDrive, LBA, Count, PhysicalBytesPerSector, Buf, ErrCode);
  if (!ok) Post_Error_Message(No, ioop_WriteLBA, LBA, 0, 0, 0, Count, ErrCode);
  return ok;
}

std::unique_ptr<TPositionalReader> TBiosDrive::_Concurrent_Reader() {
  // The reader works on the drive's own handle and sector size.
  return Device_Positional_Reader(hDrive, PhysicalBytesPerSector);
}

bool TBiosDrive::_Read_CHS(int64_t C, int64_t H, int64_t S, int32_t Count, void*, uint16_t& ErrCode) {
  if (Count < 0) {
    ErrCode = errBadCount;
    Raise_Notify_Fmt("Trying to read invalid number of sectors (%d) on drive %d (VQ#212)", Count, No);
  }
  // The call always fails with errBadCount after posting the attempt, using -1 as the LBA because
  // none applies.
  ErrCode = errBadCount;
  Post_Error_Message(No, ioop_ReadCHS, -1, C, H, S, Count, ErrCode);
  return false;
}

bool TBiosDrive::_Write_CHS(int64_t C, int64_t H, int64_t S, int32_t Count, const void*, uint16_t& ErrCode) {
  if (Count < 0) {
    ErrCode = errBadCount;
    Raise_Notify_Fmt("Trying to write invalid number of sectors (%d) on drive %d (VQ#293)", Count, No);
  }
  ErrCode = errBadCount;
  Post_Error_Message(No, ioop_WriteCHS, -1, C, H, S, Count, ErrCode);
  return false;
}

bool TBiosDrive::_Lock() {
  TBlockDevice* dev = Device_Of(hDrive);
  uint32_t err = 0;
  // If the handle has no device object, the lock counts as taken. Otherwise the handle must become
  // writable, and the failure code is logged.
  if (!dev || dev->Make_Writable(err)) return true;
  LogMessage(Format("Drive %s cannot be opened for writing: error %d", Info_Drive_Letter(), err));
  return false;
}

// ---- identity ----

std::string TBiosDrive::Get_HDD_ProductID() const {
  if (No < 128) return "";
  // The info is created once for disk No - 128 and kept. The field is mutable, so const getters
  // can fill it.
  if (!HDDInfo) HDDInfo = std::make_unique<THDDInfo>(static_cast<uint8_t>(No - 128));
  return HDDInfo->IsInfoAvailable() ? HDDInfo->FProductId : "";
}

std::string TBiosDrive::Get_HDD_SerialNo() const {
  if (No < 128) return "";
  if (!HDDInfo) HDDInfo = std::make_unique<THDDInfo>(static_cast<uint8_t>(No - 128));
  return HDDInfo->IsInfoAvailable() ? HDDInfo->FSerialNumber : "";
}

int64_t TBiosDrive::Get_Disk_ID() {
  alignas(4096) uint8_t mbr[512];
  uint16_t err = 0;
  if (!NT_Read_Sectors(hDrive, 0, 1, PhysicalBytesPerSector, mbr, err)) return -1;
  // Bytes 510 and 511 must hold the boot signature 55 AA.
  if (mbr[510] != 0x55 || mbr[511] != 0xAA) return -1;
  for (int k = 0; k < 4; ++k)
    if (mbr[446 + 16 * k + 4] == 0xEE) return -1;  // GPT: the MBR's signature is no disk id
  uint32_t id = 0;
  // The signature at offset 440 is copied in host byte order and returned as a 64-bit value, so no
  // signature equals -1.
  std::memcpy(&id, mbr + 440, 4);
  return id;
}

bool TBiosDrive::Contains_LogicalDrive(const std::string& LogDrvName) const {
  // An empty key means the name had no drive-letter form.
  const std::string key = Drive_Letter_Key(LogDrvName);
  if (key.empty() || !PartList) return false;
  for (int i = 0; i < PartList->Count(); ++i) {
    const TPartItem* item = PartList->Get_PartItem(i);
    // Partitions without mappings are skipped. Each mapped item's DriveLetter is compared with the
    // normalized key.
    if (!item->Mappings) continue;
    for (const TPartItem* mapped : *item->Mappings)
      if (mapped && mapped->DriveLetter == key) return true;
  }
  return false;
}

// ---- disks remembered by what identifies them ----

namespace {

// Numbers from 128 up are hard disks and lower numbers are floppies: 129 gives "HD129:" and 0
// gives "FD0:".
std::string Desc_Of(int32_t BiosNo) { return (BiosNo >= 128 ? "HD" : "FD") + std::to_string(BiosNo) + ":"; }

// "HD129: (/dev/nbd1 over 'x')": the disk's descriptor and what its device is now.
std::string Disk_Named(int32_t BiosNo) {
  const auto entry = Resolve_Device(NT_Device_Name(false, BiosNo));
  return Desc_Of(BiosNo) + (entry ? " (" + Device_Words(*entry) + ")" : "");
}

// The disks of BiosNos, each with what it is: "A", "A and B", "A, B and C".
std::string Disks_Named(const std::vector<int32_t>& BiosNos) {
  std::string s;
  for (size_t i = 0; i < BiosNos.size(); ++i)
    s += (i == 0 ? "" : i + 1 == BiosNos.size() ? " and " : ", ") + Disk_Named(BiosNos[i]);
  return s;
}

// The BIOS numbers of the disks Identity matches now, in order.
std::vector<int32_t> Bios_Numbers_Of_Identity(const std::string& Identity) {
  std::vector<int32_t> nos;
  // Disk indexes outside 0..127 are dropped, and the rest become 128 + n.
  for (const long n : Disk_Indexes_Of_Identity(Identity))
    if (n >= 0 && n <= 127) nos.push_back(static_cast<int32_t>(128 + n));
  return nos;
}

// The disk of BiosNo is a disk of Identity, and so are the disks of Others: the identity does
// not tell which of them was chosen. The user says whether BiosNo is the one to read (or to
// write, Write): True for Yes, No being the default.
bool Shared_Disk_Confirmed(int32_t BiosNo, const std::string& Identity, const std::string& Who,
                           const std::vector<int32_t>& Others, bool Write) {
  const std::string said =
      Format("%s names %s, chosen as the %s; %s is such a disk, and so is %s: what identified the disk "
             "chosen does not tell which of them it is.",
             Who, Desc_Of(BiosNo), Identity_Words(Identity), Disk_Named(BiosNo), Disks_Named(Others));
  // The double \r leaves a blank line between the explanation and the question.
  const std::string question = Format(Write ? "\r\rWrite to %s?" : "\r\rRead %s?", Desc_Of(BiosNo));
  // mbNo is the default button, so only an explicit Yes proceeds. Any other answer is logged as
  // declined.
  if (Message_Dlg(said + question, mtWarning, Btns(mbYes, mbNo), 0, mbNo) == mrYes) return true;
  LogMessage(said + (Write ? " Not written: the user chose so." : " Not read: the user chose so."));
  return false;
}

// Shared_Disk_Confirmed for a read: BiosNo, confirmed for the run, or -1 for nothing (Declined
// set).
int32_t Shared_Disk_To_Read(int32_t BiosNo, const std::string& Identity, const std::string& Who,
                            const std::vector<int32_t>& Others, bool* Declined) {
  // A Yes confirms the disk for the run, so later calls for the same attachment skip the question.
  if (Shared_Disk_Confirmed(BiosNo, Identity, Who, Others, false)) {
    Confirm_Disk(BiosNo);
    return BiosNo;
  }
  if (Declined) *Declined = true;
  return -1;
}

// The disks the user picked or confirmed in this run, each as its attachment and identity then.
std::set<std::string>& Confirmed() {
  // A function-local static, created on first use and kept until Forget_Confirmed_Disks clears it.
  static std::set<std::string> keys;
  return keys;
}

// The disk BiosNo names now as one attachment of one identity; "" when it names none.
std::string Confirmed_Key(int32_t BiosNo) {
  const auto entry = Resolve_Device(NT_Device_Name(false, BiosNo));
  const std::string attached = entry ? Attach_Key(*entry) : "";
  // The attachment and the identity are joined by a newline. A reattached disk therefore gets a
  // new key, and a disk with no attachment key gets "" and is never confirmed.
  return attached.empty() ? "" : attached + "\n" + Bios_Disk_Identity(BiosNo);
}

}  // namespace

bool Shared_Disk_To_Write(int32_t BiosNo, const std::string& Identity, const std::string& Who) {
  // An empty identity or a floppy is written without asking.
  if (Identity.empty() || BiosNo < 128) return true;
  std::vector<int32_t> others = Bios_Numbers_Of_Identity(Identity);
  // BiosNo is removed, so only the other matching disks remain.
  others.erase(std::remove(others.begin(), others.end(), BiosNo), others.end());
  return others.empty() || Shared_Disk_Confirmed(BiosNo, Identity, Who, others, true);
}

// A floppy always counts as the disk of its number.
bool TBiosDrive::Reads_Named_Disk() const { return No < 128 || Identity_Matches(Identity, Bios_Disk_Identity(No)); }

// The disk index is BiosNo - 128, and a floppy has no identity.
std::string Bios_Disk_Identity(int32_t BiosNo) { return BiosNo >= 128 ? Disk_Identity(BiosNo - 128) : ""; }

int32_t Disk_To_Read(int32_t BiosNo, const std::string& Identity, const std::string& Who, bool* Declined) {
  if (Declined) *Declined = false;
  // An identity of no known size (a device sysfs tells nothing of) cannot tell disks apart.
  if (Identity.empty() || BiosNo < 128 || Identity.ends_with("|0")) return BiosNo;
  const std::vector<int32_t> all = Bios_Numbers_Of_Identity(Identity);
  std::vector<int32_t> others;
  std::copy_if(all.begin(), all.end(), std::back_inserter(others), [&](int32_t no) { return no != BiosNo; });
  // If BiosNo is among the matches it still holds the chosen disk. The user is asked only when
  // other disks match too and this attachment was not confirmed in the run.
  if (others.size() < all.size())
    return others.empty() || Disk_Confirmed(BiosNo) ? BiosNo : Shared_Disk_To_Read(BiosNo, Identity, Who, others, Declined);
  // From here BiosNo no longer matches: its number names another disk or none.
  const std::string now = Bios_Disk_Identity(BiosNo);
  const std::string said = Format("%s names %s, chosen as the %s; %s is now %s.", Who, Desc_Of(BiosNo),
                                  Identity_Words(Identity), Desc_Of(BiosNo),
                                  now.empty() ? std::string("no disk") : "the " + Identity_Words(now));
  // A single other match is offered in BiosNo's place, and a Yes confirms and returns it.
  if (others.size() == 1) {
    const int32_t other = others[0];
    if (Message_Dlg(said + Format("\r\rThat disk is %s now. Read %s in its place?", Desc_Of(other), Desc_Of(other)),
                    mtWarning, Btns(mbYes, mbNo), 0) == mrYes) {
      Confirm_Disk(other);
      return other;
    }
    LogMessage(said + " Not read: the user chose so.");
    if (Declined) *Declined = true;
    return -1;
  } else if (others.size() > 1) {
    Message_Dlg(said + Format("\r\rSuch disks are %s now, and which of them was chosen cannot be told: nothing "
                              "is read in its place.",
                              Disks_Named(others)),
                mtError, Btn(mbOK), 0);
  } else {
    Message_Dlg(said + "\r\rThat disk is not attached now: nothing is read in its place.", mtError, Btn(mbOK), 0);
  }
  LogMessage(said + " Not read.");
  return -1;
}

void Confirm_Disk(int32_t BiosNo) {
  // A disk without a key is not remembered.
  if (const std::string key = Confirmed_Key(BiosNo); !key.empty()) Confirmed().insert(key);
}

bool Disk_Confirmed(int32_t BiosNo) {
  const std::string key = Confirmed_Key(BiosNo);
  return !key.empty() && Confirmed().count(key) != 0;
}

void Forget_Confirmed_Disks() { Confirmed().clear(); }

// ---- disks that refuse to open ----

std::vector<TRefusedDisk> Refused_Disks() {
  std::vector<TRefusedDisk> refused;
  // Numbers 128..143 cover physical drives 0..15, and numbers the catalog does not resolve are
  // skipped.
  for (int32_t n = 128; n <= 143; ++n) {
    const std::string name = NT_Device_Name(false, n);
    const auto entry = Resolve_Device(name);
    if (!entry) continue;
    uint32_t code = 0;
    std::string reason = Device_Open_Refusal(name, code);
    // Only a nonzero refusal code records the disk. substr(4) drops the first four characters of
    // the device name.
    if (code != 0) refused.push_back({name.substr(4), entry->Path, code, std::move(reason)});
  }
  return refused;
}

std::string Refused_Disks_Text(const std::vector<TRefusedDisk>& Refused, bool Root, const std::string& Again) {
  if (Refused.empty()) return "The system names no disk of this machine.";
  std::string s;
  bool permission = false;
  for (const TRefusedDisk& d : Refused) {
    s += Format("%s (%s) cannot be opened: %s\r", d.Path, d.Name, d.Reason);
    // A single ERROR_ACCESS_DENIED among the refusals makes the advice one about permission.
    permission = permission || d.Code == ERROR_ACCESS_DENIED;
  }
  s += "\r";
  // Without root, a permission refusal leads to the advice to run as root. As root it points to
  // what refuses even root. Any other refusal gets the advice about connection and other holders.
  if (permission && !Root)
    return s + "Disks open only with root rights: start the program as root, for example through \"sudo\".";
  if (permission)
    return s + "The program runs as root and is refused all the same: a security policy (SELinux, AppArmor), a "
               "kernel in lockdown or the device's own protection keeps the disk closed, and the system log "
               "(\"journalctl -k\" or \"dmesg\") tells which. Allow the access there, then " + Again + ".";
  return s + "Check that the disk is connected and that no other program holds it, then " + Again + ".";
}

}  // namespace rq
