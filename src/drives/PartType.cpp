/*
 * Describes and displays the partitions found on drives. A static table names the MBR type bytes
 * and is expanded once into a 256-entry array. TPartList owns the TPartItem records, numbers each
 * one when it is appended and stores the MD5 of its boot sector through OpenSSL. Items link to one
 * another through Mappings, and each target also records the linking item in mappedBy_, so
 * Remove_Mapping and the destructor can clear pointers from both sides. The remaining members
 * build display texts from these fields and links, with one PCRE2 pattern stripping size texts
 * from descriptions.
 */
#include "drives/PartType.h"

// Must come before pcre2.h to select the 8-bit library, which the pcre2_ calls below use on char
// data.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <openssl/evp.h>
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "drives/lldrive.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/strutils.h"
#include "platform/winfolder.h"

namespace rq {

namespace {

// Bytes missing from this table keep empty names; a byte listed twice would take its last entry.
const std::pair<uint8_t, const char*> kTypeNames[] = {
    {0x01, "FAT12"}, {0x02, "XENIX root"}, {0x03, "XENIX user"}, {0x04, "FAT16"}, {0x06, "FAT16-Huge"},
    {0x07, "NTFS"}, {0x08, "OS/2 < V1.3 or DELL drive array or Commodore DOS or AIX"},
    {0x09, "AIX boot or file system"}, {0x0A, "OS/2 Boot Manager or OPUS or Swap"}, {0x0B, "FAT32"},
    {0x0C, "FAT32 LBA"}, {0x0D, "NTFS LBA"}, {0x0E, "FAT16 LBA"}, {0x10, "OPUS"},
    {0x11, "OS/2 Boot Manager, inactive type 01"}, {0x12, "Diagnostics"},
    {0x14, "OS/2 Boot Manager, hidden FAT16"}, {0x16, "OS/2 Boot Manager, hidden FAT16-Huge"},
    {0x17, "OS/2 Boot Manager, hidden NTFS"}, {0x18, "AST Windows swap file or Compaq System Diagnostics"},
    {0x1B, "Hidden FAT32"}, {0x1C, "Hidden FAT32 LBA"}, {0x1E, "Hidden FAT16 LBA"},
    {0x24, "NEC version of MS-DOS"}, {0x27, "Hidden FAT32 Rescue"}, {0x3C, "PowerQuest PartitionMagic recovery"},
    {0x3D, "Hidden Netware"}, {0x40, "Venix 80286"}, {0x41, "Personal RISC Boot or PowerPC boot"},
    {0x42, "Windows Dynamic Disk"}, {0x44, "GOBACK partition"}, {0x4F, "Oberon boot and data"},
    {0x50, "OnTrack Disk Manager (read-only)"}, {0x51, "OnTrack Disk Manager or Novell"},
    {0x52, "CP/M or Microport"}, {0x53, "OnTrack Disk Manager (write-only)"}, {0x54, "OnTrack Disk Manager (DDO)"},
    {0x56, "GoldenBow VFeature"}, {0x61, "SpeedStor"}, {0x62, "Available for assignment"},
    {0x63, "UNIX System V/386 or Mach or GNU"}, {0x64, "Novell 2"}, {0x65, "Novell 3 or 4"}, {0x66, "Novell"},
    {0x67, "Novell"}, {0x68, "Novell"}, {0x69, "Novell 5"}, {0x70, "DiskSecure Multi-Boot"}, {0x75, "PC/IX"},
    {0x80, "Minix (ver. 1.4a and earlier)"},
    {0x81, "Minix (ver. 1.4b and later) or Mitac Advanced Disk Manager or Linux"},
    {0x82, "Prime or Linux swap or Solaris UNIX"}, {0x83, "Linux"}, {0x84, "Hibernation partition"},
    {0x86, "FAT16 volume set"}, {0x87, "NTFS volume set"}, {0x8E, "Linux LVM"}, {0x93, "Ameba file system"},
    {0x94, "Ameba bad block table"}, {0x99, "Mylex EISA SCSI"}, {0x9F, "BSD"}, {0xA0, "Laptop hibernation"},
    {0xA5, "FreeBSD"}, {0xA6, "OpenBSD"}, {0xA8, "Mac OS-X"}, {0xA9, "NetBSD"}, {0xAB, "Mac OS-X boot"},
    {0xAF, "Mac OS-X HFS"}, {0xB7, "BSDI file system or secondarily swap"},
    {0xB8, "BSDI swap or secondarily file system"}, {0xBC, "Acronis backup"}, {0xBE, "Solaris boot partition"},
    {0xC1, "DR-DOS LOGIN.EXE-secured 12-bit FAT"}, {0xC2, "BlueSky Innovations boot manager"},
    {0xC3, "BlueSky Innovations boot manager"}, {0xC4, "DR-DOS LOGIN.EXE-secured 16-bit FAT"},
    {0xC5, "Available for assignment"}, {0xC6, "DR-DOS LOGIN.EXE-secured Huge"},
    {0xC7, "HPFS FT disabled mirrored partition or Cyrnix Boot"}, {0xD8, "CP/M 86"},
    {0xDB, "Concurrent DOS, CP/M and CTOS"}, {0xE1, "Speedstore"}, {0xE3, "Storage Dimensions"},
    {0xE4, "Speedstore"}, {0xEB, "BeOS BFS"}, {0xEE, "GUID Partition Table"}, {0xF1, "Storage Dimensions"},
    {0xF2, "DOS 3.3+ second partition"}, {0xF4, "Speedstore or Storage Dimensions"},
    {0xFB, "VMware File System partition"}, {0xFC, "VMware Swap partition"}, {0xFD, "Linux RAID partition"},
    {0xFE, "IBM PS/2 IML, LANstep"}, {0xFF, "Xenix Bad Block Tables"},
};

// The 256 names by type byte, built once.
const std::array<std::string, 256>& Type_Names() {
  static const std::array<std::string, 256> names = [] {
    std::array<std::string, 256> a;
    for (const auto& [type, name] : kTypeNames) a[type] = name;
    return a;
  }();
  return names;
}

// The program's one regular expression: a size text such as " 50 GB" (digits, unit).
pcre2_code* Size_Pattern() {
  // Compiled once without options, so the unit letters match only in upper case. A failed compile
  // leaves the pointer null for every later call.
  static pcre2_code* const re = [] {
    int err = 0;
    PCRE2_SIZE off = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(" *[0-9]+ *[KMGT]B"), PCRE2_ZERO_TERMINATED, 0, &err, &off,
                         nullptr);
  }();
  return re;
}

// s with every match of the size pattern removed; s unchanged when the substitution fails.
std::string Remove_Size_Texts(const std::string& s) {
  pcre2_code* re = Size_Pattern();
  if (!re) return s;
  // The extra byte holds the terminating zero that pcre2_substitute writes. len goes in as the
  // buffer size and comes out as the result length; a buffer that is too small makes rc negative.
  std::string out(s.size() + 1, '\0');  // removing never lengthens the text
  PCRE2_SIZE len = out.size();
  const int rc = pcre2_substitute(re, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, PCRE2_SUBSTITUTE_GLOBAL,
                                  nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>(""), 0,
                                  reinterpret_cast<PCRE2_UCHAR*>(out.data()), &len);
  if (rc < 0) return s;
  out.resize(len);
  return out;
}

bool Same_Text_Ignoring_Case(const std::string& a, const std::string& b) {
  // Lengths are compared first, so std::equal never reads past the end of b. Characters go through
  // unsigned char because std::toupper needs non-negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The drive letter of the system's Windows folder ("C:"); "" when there is none.
std::string System_Drive_Letter() { return Windows_Folder().substr(0, 2); }

}  // namespace

const std::string& Partition_Type_Name(uint8_t PartitionType) { return Type_Names()[PartitionType]; }

bool Is_Extended_Partition_Type(uint8_t PartitionType) {
  return PartitionType == 0x05 || PartitionType == 0x0F || PartitionType == 0x85;
}

std::string Md5_Of_Sector(const TBuf512& Sector) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // One-shot digest; on failure the text is "ERROR" instead of hex digits.
  if (EVP_Digest(Sector.data(), Sector.size(), md, &len, EVP_md5(), nullptr) != 1) return "ERROR";
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < len; ++i) {
    // High nibble first, so each byte gives two digits and MD5's 16 bytes give 32.
    s += kHex[md[i] >> 4];
    s += kHex[md[i] & 15];
  }
  return s;
}

// ---- TPartItem ----

namespace {
void Erase(std::vector<TPartItem*>& v, const TPartItem* p) { v.erase(std::remove(v.begin(), v.end(), p), v.end()); }
}  // namespace

TPartItem::~TPartItem() {
  Remove_Mapping();
  // Iterates a copy of mappedBy_. Each listed item is still alive, because an owner's own
  // Remove_Mapping erases it from this list. Removing this item from their Mappings leaves them no
  // pointer to freed memory.
  for (TPartItem* owner : std::vector<TPartItem*>(mappedBy_))
    if (owner->Mappings) Erase(*owner->Mappings, this);
}

std::string TPartItem::Tlt() const { return Drive ? Drive->Tlt() : ""; }

void TPartItem::Add_Mapping(TPartItem* Item) {
  if (!Mappings) Mappings = std::make_unique<std::vector<TPartItem*>>();
  Mappings->push_back(Item);
  Item->mappedBy_.push_back(this);
}

void TPartItem::Remove_Mapping() {
  if (!Mappings) return;
  // Moving the vector out and resetting it first means Mappings is already null during the loop,
  // and any later call returns at once.
  const std::vector<TPartItem*> targets = std::move(*Mappings);
  Mappings.reset();
  for (TPartItem* other : targets) {
    Erase(other->mappedBy_, this);
    // When the target also maps this item, the link is broken from both sides. With A and B mapped
    // to each other, A's call also drops A from B's Mappings and drops B from A's mappedBy_.
    if (other->Mappings) {
      Erase(*other->Mappings, this);
      Erase(mappedBy_, other);
    }
  }
}

bool TPartItem::Compare_To_DiskExtent(const TDISK_EXTENT& Extent) const {
  // Without a drive the multiplier is 1, so the extent's length in 512-byte sectors must equal
  // Sectors exactly; with a multiplier of 8, a difference from -7 to 7 still matches.
  const int64_t m = Drive ? Drive->Get_Sector_Multiplier() : 1;
  const int64_t diff = Extent.ExtentLength / 512 - Sectors;
  // Disk number 0 matches BIOS drive number 128, disk 1 matches 129, and so on.
  return int64_t{Extent.DiskNumber} + 128 == BiosDriveNumber && Extent.StartingOffset / 512 == StartSector &&
         diff > -m && diff < m;
}

bool TPartItem::Compare_To_DeviceNumber(const TSTORAGE_DEVICE_NUMBER& Number) const {
  // Only DeviceType 7 can match, and the device number is offset by 128 the same way as in
  // Compare_To_DiskExtent.
  return Number.DeviceType == 7 && int64_t{Number.DeviceNumber} + 128 == BiosDriveNumber &&
         int64_t{Number.PartitionNumber} == PartitionNumber;
}

std::string TPartItem::Desc_Shortened() const {
  // Size texts are stripped before the shortening, so "Data 50 GB GPT partition 2" gives "Data GPT
  // part 2".
  return Replace_All(Remove_Size_Texts(Desc), " GPT partition ", " GPT part ");
}

std::string TPartItem::Info_StartSector() const { return Format("%.0n", StartSector) + Tlt(); }
std::string TPartItem::Info_Sectors() const { return Format("%.0n", Sectors) + Tlt(); }

std::string TPartItem::Info() const {
  // PartitionNumber is printed as an integer after the letter and #, and both sector texts carry
  // the Tlt() suffix.
  return Format("%s#%d sector %s (%s sectors)", DriveLetter, PartitionNumber, Info_StartSector(), Info_Sectors());
}

std::string TPartItem::Info2() const { return Logical ? DriveLetter : Physical_Drive_Partition(); }

std::string TPartItem::Physical_Drive_Partition() const {
  if (Logical) return "???";
  if (PartitionNumber == 0) return Format("%s#FREE", DriveLetter);
  return Format("%s#%d", DriveLetter, PartitionNumber);
}

std::string TPartItem::Part_Info() const {
  // Example: "NTFS (C:) 50 GB" gives "NTFS (C:)"; when there are several parentheses, the last one
  // wins.
  const size_t p = Desc.rfind(')');
  return p == std::string::npos ? "" : Desc.substr(0, p + 1);
}

bool TPartItem::Physical_Might_Be_LogicalDrive(const TLowLevelDrive* ADrive) const {
  if (!Mappings) return false;
  // Null entries are skipped; a null ADrive matches a mapped item that has no drive.
  return std::any_of(Mappings->begin(), Mappings->end(), [&](const TPartItem* p) { return p && p->Drive == ADrive; });
}

bool TPartItem::Physical_Might_Be_SystemDrive() const {
  const std::string sys = System_Drive_Letter();
  if (sys.empty()) return false;  // no Windows folder: no letter can be the system's
  // A logical item is tested by its own letter, and a physical one through the letters of the
  // items it maps to.
  if (Logical) return Same_Text_Ignoring_Case(DriveLetter, sys);
  if (!Mappings) return false;
  return std::any_of(Mappings->begin(), Mappings->end(),
                     [&](const TPartItem* p) { return p && Same_Text_Ignoring_Case(p->DriveLetter, sys); });
}

TLowLevelDrive* TPartItem::Physical_Mapped_LogicalDrive() const {
  // Exactly one mapping is required: no mapping, several mappings or an ambiguous item give
  // nullptr, as does a null sole entry.
  if (Ambigous || !Mappings || Mappings->size() != 1) return nullptr;
  return Mappings->front() ? Mappings->front()->Drive : nullptr;
}

std::string TPartItem::Physical_Partition_Type_AsString() const {
  // Example: an extended item of type 7 reads "Ext. NTFS (7)", and a non-extended item of unnamed
  // type 5 reads " (5)".
  return std::string(Extended ? "Ext. " : "") + Partition_Type_Name(PartitionType) + " (" +
         std::to_string(PartitionType) + ")";
}

std::string TPartItem::Get_Capacity_AsString() const { return Size_Str(double(Sectors) * 512, 4); }

template <class F>
std::string TPartItem::Join_Mapped(const std::string& sep, F f) const {
  if (Ambigous) return "??";
  if (!Mappings) return "?";
  std::string s;
  for (size_t i = 0; i < Mappings->size(); ++i) {
    if (i > 0) s += sep;
    // A null entry adds nothing but still gets its separator, so [A, null, B] joined with "/"
    // gives "A//B". A non-null but emptied vector gives "" rather than "?".
    if ((*Mappings)[i]) s += f(*(*Mappings)[i]);
  }
  return s;
}

std::string TPartItem::Mapped_Drive() const {
  return Join_Mapped("", [](const TPartItem& p) { return p.DriveLetter; });
}
std::string TPartItem::Mapped_PartitionNumber() const {
  return Join_Mapped("/", [](const TPartItem& p) { return std::to_string(p.PartitionNumber); });
}
std::string TPartItem::Mapped_StartSector() const {
  return Join_Mapped("/", [](const TPartItem& p) { return p.Info_StartSector(); });
}
std::string TPartItem::Mapped_Sectors() const {
  return Join_Mapped("/", [](const TPartItem& p) { return p.Info_Sectors(); });
}
std::string TPartItem::Mapped_Capacity() const {
  return Join_Mapped("/", [](const TPartItem& p) { return p.Get_Capacity_AsString(); });
}
std::string TPartItem::Info_Mappings() const {
  return Join_Mapped("", [](const TPartItem& p) { return p.Info(); });
}

std::string TPartItem::Info_Mappings2() const {
  std::string s = std::string(Ambigous ? "*" : "") + Info2() + " =>";
  // Has_Mappings also treats an emptied vector as having no mappings. A * before a text marks an
  // ambiguous item.
  if (!Has_Mappings()) return s + " (none)";
  for (const TPartItem* p : *Mappings) {
    if (p) s += " " + std::string(p->Ambigous ? "*" : "") + p->Info2();
  }
  return s;
}

// ---- TPartList ----

TPartItem* TPartList::Get_PartItem(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  return items_[static_cast<size_t>(Index)].get();
}

void TPartList::Put_PartItem(int Index, std::unique_ptr<TPartItem> Item) {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  items_[static_cast<size_t>(Index)] = std::move(Item);
}

void TPartList::Insert_PartItem(int Index, std::unique_ptr<TPartItem> Item) {
  // Count itself is allowed here and appends. Existing items keep their PartitionNumber after an
  // insert.
  if (Index < 0 || Index > Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  items_.insert(items_.begin() + Index, std::move(Item));
}

TPartItem* TPartList::Add_PartItem(bool Logical, bool Bootable, uint8_t PartitionType, int64_t StartSector,
                                   int64_t Sectors, bool Extended, const TBuf512& OriginalBootSector,
                                   TLowLevelDrive* Drive, int32_t BiosDriveNumber, const std::string& DriveLetter,
                                   const std::string& Desc, const std::string& GUID) {
  auto item = std::make_unique<TPartItem>();
  item->Logical = Logical;
  item->Bootable = Bootable;
  item->PartitionType = PartitionType;
  item->StartSector = StartSector;
  item->Sectors = Sectors;
  item->Extended = Extended;
  item->PartitionNumber = Count() + 1;
  item->GUID = GUID;
  item->OriginalBootSector = OriginalBootSector;
  item->Md5Hash = Md5_Of_Sector(OriginalBootSector);
  item->BiosDriveNumber = BiosDriveNumber;
  item->DriveLetter = DriveLetter;
  item->Desc = Desc;
  item->Drive = Drive;
  items_.push_back(std::move(item));
  return items_.back().get();
}

std::string TPartList::Info_Details_SalvoraX(const TPartList* List, bool Html, const std::string& Tlt) {
  return List ? List->Info_Details_SalvoraX(Html, Tlt) : "";
}

std::string TPartList::Info_Details_SalvoraX(bool Html, const std::string& Tlt) const {
  const std::string br = Html ? "<br>" : "\r\n";
  std::string s = "<isep>" + std::string(Html ? "<u>" : "") + "Partitions:" + (Html ? "</u>" : "");
  for (int i = 0; i < Count(); ++i) {
    const TPartItem& p = *items_[static_cast<size_t>(i)];
    // Only the first item opens an outer <tab>, which is closed once after the loop when there was
    // any item. Each item's detail row opens and closes its own <tab>.
    s += br + (i == 0 ? "<tab>" : "");
    // Extended items get the deeper indent of 20, and bootable ones get a leading *.
    s += Tag_Columns(true, "Segoe UI", 10, 0, 2, 0,
                     {p.Extended ? "<ind x=\"20\">" : "<ind x=\"10\">", Format("%s%s", p.Bootable ? "*" : "", p.Desc)});
    s += br + "<tab>";
    s += Tag_Columns(true, "Segoe UI", 10, 0, 2, 40,
                     {"Sector:", Format("%.0n", p.StartSector) + Tlt + " (" + Format("%.0n", p.Sectors) + Tlt + ")",
                      "Mapping:", p.Info_Mappings2(), "Hash:", p.Md5Hash});
    s += "</tab>";
  }
  if (Count() > 0) s += "</tab>";
  return s;
}

std::string Drive_Letter_Key(const std::string& LogDrvName) {
  const std::string key = Upper((LogDrvName + ":").substr(0, 2));
  // For an empty name the text is just ":", so key[1] reads the terminating NUL of std::string and
  // the check fails, giving "".
  return key[0] >= 'A' && key[0] <= 'Z' && key[1] == ':' ? key : "";
}

}  // namespace rq
