/*
 * Maps partition-type GUID texts to names and tests and formats the raw bytes of GPT headers and
 * entries. The name table is sorted by GUID text. On the first call of Partition_GUID_To_String it
 * is wrapped once into a static TGUIDList. That list's Find does a binary search on the first 36
 * characters and returns an index, and the name is then cut from the matching entry. The signature
 * test and the GUID text need no table.
 */
#include "drives/gpt.h"

#include <cstring>

#include "foundation/Subs.h"

namespace rq {

namespace {

// The length of a GUID text in 8-4-4-4-12 form (32 hex digits and 4 hyphens). Both the entries and
// the searched text are cut to this length.
constexpr int kGuidLen = 36;

// Sorted by GUID text (see TGUIDList).
const char* const kPartitionTypes[] = {
    "00000000-0000-0000-0000-000000000000,Unused entry",
    "024DEE41-33E7-11D3-9D69-0008C781F39F,MBR partition scheme",
    "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F,Linux - Swap partition",
    "21686148-6449-6E6F-744E-656564454649,BIOS Boot partition",
    "2DB519C4-B10F-11DC-B99B-0019D1879648,NetBSD - Concatenated partition",
    "2DB519EC-B10F-11DC-B99B-0019D1879648,NetBSD - Encrypted partition",
    "37AFFC90-EF7D-4E96-91C3-2D7AE055B174,Windows - IBM General Parallel File System (GPFS) partition",
    "426F6F74-0000-11AA-AA11-00306543ECAC,Mac OS X - Apple Boot partition",
    "48465300-0000-11AA-AA11-00306543ECAC,Mac OS X - Hierarchical File System Plus (HFS+) partition",
    "49F48D32-B10E-11DC-B99B-0019D1879648,NetBSD - Swap partition",
    "49F48D5A-B10E-11DC-B99B-0019D1879648,NetBSD - FFS partition",
    "49F48D82-B10E-11DC-B99B-0019D1879648,NetBSD - LFS partition",
    "49F48DAA-B10E-11DC-B99B-0019D1879648,NetBSD - RAID partition",
    "4C616265-6C00-11AA-AA11-00306543ECAC,Mac OS X - Apple Label",
    "516E7CB4-6ECF-11D6-8FF8-00022D09712B,FreeBSD - Data partition",
    "516E7CB5-6ECF-11D6-8FF8-00022D09712B,FreeBSD - Swap partition",
    "516E7CB6-6ECF-11D6-8FF8-00022D09712B,FreeBSD - Unix File System (UFS) partition",
    "516E7CB8-6ECF-11D6-8FF8-00022D09712B,FreeBSD - Vinum volume manager partition",
    "516E7CBA-6ECF-11D6-8FF8-00022D09712B,FreeBSD - ZFS partition",
    "52414944-0000-11AA-AA11-00306543ECAC,Mac OS X - Apple RAID partition",
    "52414944-5F4F-11AA-AA11-00306543ECAC,Mac OS X - Apple RAID partition (offline)",
    "5265636F-7665-11AA-AA11-00306543ECAC,Mac OS X - Apple TV Recovery partition",
    "55465300-0000-11AA-AA11-00306543ECAC,Mac OS X - Apple UFS",
    "5808C8AA-7E8F-42E0-85D2-E1E90434CFB3,Windows - Logical Disk Manager metadata partition",
    "6A82CB45-1DD2-11B2-99A6-080020736631,Solaris - Boot partition",
    "6A85CF4D-1DD2-11B2-99A6-080020736631,Solaris - Root partition",
    "6A87C46F-1DD2-11B2-99A6-080020736631,Solaris - Swap partition",
    "6A898CC3-1DD2-11B2-99A6-080020736631,Mac OS X - ZFS or Solaris - /usr partition",
    "6A8B642B-1DD2-11B2-99A6-080020736631,Solaris - Backup partition",
    "6A8D2AC7-1DD2-11B2-99A6-080020736631,Solaris - Reserved partition",
    "6A8EF2E9-1DD2-11B2-99A6-080020736631,Solaris - /var partition",
    "6A90BA39-1DD2-11B2-99A6-080020736631,Solaris - /home partition",
    "6A9283A5-1DD2-11B2-99A6-080020736631,Solaris - Alternate sector",
    "6A945A3B-1DD2-11B2-99A6-080020736631,Solaris - Reserved partition",
    "6A96237F-1DD2-11B2-99A6-080020736631,Solaris - Reserved partition",
    "6A9630D1-1DD2-11B2-99A6-080020736631,Solaris - Reserved partition",
    "6A980767-1DD2-11B2-99A6-080020736631,Solaris - Reserved partition",
    "75894C1E-3AEB-11D3-B7C1-7B03A0000000,HP-UX - Data partition",
    "7C3457EF-0000-11AA-AA11-00306543ECAC,Mac OS X - APFS Container",
    "83BD6B9D-7F41-11DC-BE0B-001560B84F0F,FreeBSD - Boot partition",
    "8DA63339-0007-60C0-C436-083AC8230908,Linux - Reserved",
    "A19D880F-05FC-4D3B-A006-743F0F84911E,Linux - RAID partition",
    "AF9B60A0-1431-4F62-BC68-3311714A69AD,Windows - Logical Disk Manager data partition",
    "C12A7328-F81F-11D2-BA4B-00A0C93EC93B,EFI System partition",
    "DE94BBA4-06D1-4D40-A16A-BFD50179D6AC,Windows - Windows Recovery Environment",
    "E2A1E728-32E3-11D6-A682-7B03A0000000,HP-UX - Service Partition",
    "E3C9E316-0B5C-4DB8-817D-F92DF00215AE,Windows - Microsoft Reserved Partition",
    "E6D6D379-F507-44C2-A23C-238F2A3DF928,Linux - Logical Volume Manager (LVM) partition",
    "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7,Windows or Linux data partition",
};
// The number of rows, counted from the array itself, so adding a row needs no other change.
constexpr int kPartitionTypeCount = static_cast<int>(sizeof kPartitionTypes / sizeof kPartitionTypes[0]);

// Created on first lookup, freed at program end.
const TGUIDList& Guid_List() {
  // TGUIDList takes the last index, so count minus one puts every row into the list. The
  // function-local static is built on first use, and the language makes that initialisation
  // thread-safe.
  static const TGUIDList list(kPartitionTypes, kPartitionTypeCount - 1);
  return list;
}

// The first 36 characters (fewer for a shorter text).
std::string Key(const std::string& s) { return s.substr(0, kGuidLen); }

}  // namespace

// Copies the texts in the caller's order without sorting them, so only the table's own order makes
// Find's binary search valid.
TGUIDList::TGUIDList(const char* const* texts, int HighIndex) {
  for (int i = 0; i <= HighIndex; ++i) items_.emplace_back(texts[i]);
}

int TGUIDList::Find(const std::string& Guid) const {
  // Upper-case hex digits and hyphens compare the same bytewise as by the locale's collation,
  // and the hyphens stand at the same places in every entry.
  const std::string key = Key(Guid);
  // Binary search over the closed range [lo, hi]. Writing mid as lo + (hi - lo) / 2 keeps it in
  // range.
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    // A negative result means the entry sorts before the key, so the search moves to the right
    // half. A Guid shorter than 36 characters never equals a 36-character key and ends at -1. A
    // Guid followed by more text, such as a whole table row, is still found because both sides are
    // cut.
    const int c = Key(items_[static_cast<size_t>(mid)]).compare(key);
    if (c == 0) return mid;
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  // Also the result for a lower-case GUID, since the comparison is bytewise and case-sensitive.
  return -1;
}

std::string Partition_GUID_To_String(const std::string& Guid) {
  const TGUIDList& list = Guid_List();
  const int i = list.Find(Guid);
  // An unknown GUID gives the empty text. Otherwise the entry is split at ',' by Char_Field and
  // field 2 is returned.
  return i < 0 ? "" : Char_Field(list.Get(i), ',', 2);
}

// Compares exactly eight bytes, so no terminating zero is involved.
bool Is_GPT_Signature(std::span<const uint8_t, 8> Bytes) { return std::memcmp(Bytes.data(), "EFI PART", 8) == 0; }

std::string GPT_Guid_To_Hex(std::span<const uint8_t, 16> Bytes) { return Guid_To_Hex(Bytes); }

}  // namespace rq
