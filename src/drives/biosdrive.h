#pragma once
// The physical disks of the machine as drives. A disk is named by its BIOS-style number: 0 and
// 1 are the floppies A: and B:, 128 + n is physical drive n ("HD128:" is the first disk). The
// drive opens its disk read-only at creation; the first write (or a lock for writing) takes the
// exclusive writable handle, which the system refuses while a partition of the disk is in use.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drives/DiskID32.h"
#include "drives/ScsiWrite10Helper.h"
#include "drives/lldrive.h"

namespace rq {

class TBiosDrive : public TLowLevelDrive {
 public:
  // Reads the disk's geometry and opens it. No is the number when the disk answered its
  // geometry, else -1 (no exception; the creator drops the drive). A text id names no disk.
  TBiosDrive(const TDriveId& DrvNo, LogMsgProc ALogProc);
  ~TBiosDrive() override;
  const char* ClassName() const override { return "TBiosDrive"; }
  std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override;
  // True when the bus query allowed SCSI writes, the disk is a removable USB disk of 512-byte
  // logical sectors and its sectors fit WRITE(10)'s 32-bit address.
  bool Is_Scsi_Writable() const override;
  // Writes Count sectors at LBAStart by WRITE(10), under the drive's lock (the exclusive
  // handle). True with 0. False, never with 0, when: the write mode is not direct (0xFE00); the
  // disk is not SCSI-writable (222 unless a code was given); the request lies outside the disk
  // or WRITE(10)'s reach (0xFF04); the lock fails (0xFE01); the device answers a SCSI status
  // (that status); or the command failed otherwise (the platform's code, else 0xFFFF).
  bool Scsi_Write(int64_t LBAStart, int32_t Count, const void* Buf, uint16_t& ErrCode) override;
  // No cylinder-head-sector access on this platform: raise for a negative Count (VQ#212 /
  // VQ#293); otherwise False with 0xFFFF, the failure posted.
  bool _Read_CHS(int64_t C, int64_t H, int64_t S, int32_t Count, void* Buf, uint16_t& ErrCode) override;
  bool _Write_CHS(int64_t C, int64_t H, int64_t S, int32_t Count, const void* Buf, uint16_t& ErrCode) override;
  int32_t DriveKind() const override { return 0; }
  int64_t Total_Sectors() const override { return X13Extensions ? LBASecs : Geo.Secs; }
  bool Is_X13() const { return X13Extensions; }
  // Closes the handle and opens the disk again; answers whether the open worked. The disk of
  // the number is opened only while it is the disk the drive read (its Identity).
  bool Reopen() override;
  // Switches the hot plan on and builds it anew (locks of an earlier plan released): one entry
  // for each partition of the partition list that is mapped to a volume drive, allowed the
  // measures of AllowedMeasures in upper case ("LV" when empty).
  void Enable_Hot(const std::string& AllowedMeasures) override;

  // Identity: empty for a floppy or when the disk does not tell (an identity failure never
  // raises out of here).
  std::string Get_HDD_ProductID() const;
  std::string Get_HDD_SerialNo() const;
  std::string Get_IDE_Name() const { return Get_HDD_ProductID(); }
  // The 32-bit disk signature of an MBR disk (read from sector 0); -1 when sector 0 cannot be
  // read, carries no boot signature 0x55AA, or is the protective MBR of a GPT disk.
  int64_t Get_Disk_ID();
  // True when a partition of this disk is mapped to the volume LogDrvName names ("e", "E:" and
  // "E:\" alike; only the first two characters count); False without a partition list or for a
  // name of another form.
  bool Contains_LogicalDrive(const std::string& LogDrvName) const;

  // --- texts ---
  std::string Info_Drive_Typ() const override;
  // The device node or file the drive opened (the catalog's name for its number then: the
  // number may name another disk later, the drive still reads its own).
  std::vector<std::string> Storage_Paths() const override;
  std::string Info_Drive_Letter_Virtual() const override;
  std::string Info_Drive_Letter_Ex() const override;
  std::string Info_Drive_Letter_Exx() const override;
  std::string Info_For_Treeview() const override;
  std::string Info_For_Treeview_Exx() const override;
  // The line of the disk in the lists the user picks from: what Info_For_Treeview says, with the
  // device and what it holds before the disk's name as the member rows give it ("Physical hard
  // drive 12.0 MB, /dev/loop1 over '/x/m2.img' (HD129:)").
  std::string Info_For_List() const;
  std::string Info() const override;
  std::string Info_Details_SalvoraX(bool Html) const override;
  // The platform's text for a device code ("<text> (<code>)"), else the drive model's.
  std::string Info_Error_Code(uint16_t ErrCode) const override;

  // True while the catalog's disk of the drive's number is the disk the drive opened (its
  // identity matches, Identity_Matches): a drive kept in a list is only the disk of its number
  // while this holds.
  bool Reads_Named_Disk() const;

  // --- fields ---
  std::string Identity;         // Disk_Identity of the disk when the drive opened it; "" for none
  std::string DevicePath;       // the node or file the drive opened; "" when it opened none
  bool X13Extensions = false;   // the geometry was read: sectors are addressed by number
  int64_t LBASecs = 0;          // 512-byte sectors of the disk (the geometry's total)
  int32_t IgnoreLockLevel = 0;  // lock failures the user chose to ignore; 0 here
  mutable std::unique_ptr<THDDInfo> HDDInfo;  // identity, created on first use
  uint32_t BusType = 0;         // the disk's bus (7 = USB)
  bool RemovableMedia = false;  // the disk reports removable media
  bool AllowScsiWrite = false;  // the bus query answered and the adapter limits were read
  TScsiDiskInfo ScsiDiskInfo;   // what WRITE(10) needs; filled when the disk qualifies

 protected:
  // Count sectors at LBA through the device, in transfers of at most 128 sectors (the most one
  // device call moves), so that a read of any length asks no question. Raise ENotifyException for a negative Count
  // (VQ#172 / VQ#242) and for a first sector outside the disk (VQ#185 / VQ#269), ErrCode
  // 0xFFFF; else True, or False with the device's code and the failure posted.
  bool _Read(int64_t LBA, int32_t Count, void* Buf, uint16_t& ErrCode) override;
  bool _Write(int64_t LBA, int32_t Count, const void* Buf, uint16_t& ErrCode) override;
  // A reader over the disk's open device (not opened again by name: a disk that went away must
  // not bring another in its place), in large transfers of its own alignment.
  std::unique_ptr<TPositionalReader> _Concurrent_Reader() override;
  // Takes the exclusive writable handle, so that a disk in use fails the lock before any write.
  bool _Lock() override;
  bool _Unlock() override { return true; }

 private:
  void Read_Geometry(int32_t number);
  void Query_Bus();
  std::string Treeview_Text(const std::string& letter) const;
  // Checks a transfer's count and first sector, raising with the texts of the direction.
  void Check_Transfer(int64_t LBA, int32_t Count, bool write, uint16_t& ErrCode) const;
};

// Registers TBiosDrive in the drive factory under "TBiosDrive" (its id is the BIOS number).
void Register_Bios_Drive_Kind();

// The BIOS number (128 + n) of the disk "\\.\PHYSICALDRIVEn" that a path names when it is a
// block device (directly or through links: "/dev/loop1", "/dev/disk/by-id/..."), so that a disk
// given by its path opens as that disk; -1 for a path that is no block device, or a block device
// that is no disk of the catalog (a partition, say).
int32_t Bios_Number_Of_Path(const std::string& Path);

// ---- disks remembered by what identifies them ----

// The identity of the disk of BIOS number BiosNo (128 + n) now; "" when none.
std::string Bios_Disk_Identity(int32_t BiosNo);
// The disk to read for BiosNo, chosen as the disk of Identity (disks matched by
// Identity_Matches): BiosNo when Identity is empty or its disk is that of the number and of no
// other number. Where other attached disks match too, Who ("Member 2", "The virtual image
// 'a.vim'") is said to name a disk the identity does not single out, each of them named, and
// the user asked whether to read BiosNo (Yes answers it; No, the default, -1). Where the number
// names another disk now, that is said: when one other disk matches, the user is offered it (Yes
// answers its number); when several do they are named and -1 answered; when none does, -1.
// A disk the user picked or confirmed in this run (Confirm_Disk) is read without asking again
// while it stays attached; Yes confirms the disk read.
// -1: nothing is read; Declined (when given) tells whether that was the user's No. Raises
// nothing of its own.
int32_t Disk_To_Read(int32_t BiosNo, const std::string& Identity, const std::string& Who, bool* Declined = nullptr);

// Remembers that the user picked the disk BiosNo names now (from a list of disks) or confirmed
// it as the disk of a row or a virtual image: while it stays attached (Attach_Key) it is not
// asked about again in this run. A disk detached and attached again is another attachment.
void Confirm_Disk(int32_t BiosNo);
// True while the disk BiosNo names now is one the user picked or confirmed in this run.
bool Disk_Confirmed(int32_t BiosNo);
// Forgets every disk picked or confirmed (a new case; tests).
void Forget_Confirmed_Disks();

// Whether the disk of BiosNo, chosen as the disk of Identity (a destination disk), is to be
// written: True unasked where no other attached disk matches Identity (Identity_Matches) or
// Identity is empty; where others do, Who ("The destination chosen") is said to name a disk the
// identity does not single out, each of them named as Disk_To_Read names them, and the user
// asked whether to write to BiosNo (No, the default: False). Raises nothing of its own.
bool Shared_Disk_To_Write(int32_t BiosNo, const std::string& Identity, const std::string& Who);

// A disk of the machine that the device catalog names but that refuses to open.
struct TRefusedDisk {
  std::string Name;    // "PHYSICALDRIVE0"
  std::string Path;    // the node or file the catalog names for it ("/dev/vda")
  uint32_t Code = 0;   // the Windows number of the refusal (5: permission)
  std::string Reason;  // the system's own words (Device_Open_Refusal)
};
// The disks 0..15 of the catalog that refuse to open now, in their order. Raises nothing.
std::vector<TRefusedDisk> Refused_Disks();
// What to tell the user where the machine's disks are missing from a list: each refused disk
// with the system's reason, then what to try (ending in Again, "choose ... again"). Starting the
// program as root is advised only when it does not run as root (Root) and a refusal is one of
// permission; run as root, a refusal of permission points to what refuses even root. Without a
// refused disk: that the system names no disk.
std::string Refused_Disks_Text(const std::vector<TRefusedDisk>& Refused, bool Root, const std::string& Again);

}  // namespace rq
