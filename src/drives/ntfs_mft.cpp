// MFT FILE records: validity, fixups and the attribute walk.
#include <algorithm>
#include <cstring>

#include "drives/ntfs.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"

namespace rq {

namespace {

// The n UTF-16 characters at p as text.
std::string Utf16_Text(const uint8_t* p, int n) {
  char16_t chars[255];
  // Names longer than 255 characters are cut to their first 255, the size of the local array.
  n = std::min(n, 255);
  for (int i = 0; i < n; ++i) chars[i] = static_cast<char16_t>(Get_LE(p + 2 * i, 2));
  return WideChars_To_Str(chars, n);
}

// Offsets inside a $FILE_NAME value.
constexpr int kFnNameLength = 64, kFnNameSpace = 65, kFnName = 66;
constexpr uint8_t kDosNameSpace = 2;

}  // namespace

// ---- attributes ----

std::string TMftAttribute::Name() const { return Utf16_Text(v_.p + Name_Offset(), Name_Length()); }

int64_t TMftAttribute::VCN_To_LCN(int64_t vcn) const {
  // A resident attribute has no run list, so asking it for a cluster raises rather than answering.
  if (Is_Resident()) Raise_Notify("Cannot retrieve LCN for resident data");
  // A VCN outside this extent's First_VCN..Last_VCN answers -1 before any run is decoded.
  if (vcn < First_VCN() || vcn > Last_VCN()) return -1;
  // The run decoder is bounded by the attribute's own length, counted from the run list's offset.
  return Decode_Data_Runs(vcn, First_VCN(), v_.p + Run_Offset(), Length() - Run_Offset());
}

// Turns the resident-attribute raise and an extent that does not start at VCN 0 into the same -1.
int64_t TMftAttribute::First_LCN() const {
  try {
    int64_t lcn = VCN_To_LCN(0);
    return lcn < 0 ? -1 : lcn;
  } catch (...) {
    return -1;
  }
}

// ---- record header and fixups ----

bool TMftRecord::Is_Valid(bool skipFixupCheck) const {
  // A header needs at least 48 readable bytes and the "FILE" signature before any field is
  // trusted.
  if (!v_.Has(0, 48) || std::memcmp(p_, "FILE", 4) != 0) return false;
  int64_t alloc = Bytes_Allocated(), used = Bytes_In_Use(), usa = USA_Offset();
  // The update sequence array holds USA_Count 16-bit entries; for offset 48 and count 3 it ends at
  // 54.
  int64_t usaEnd = usa + 2 * int64_t{USA_Count()};
  if (alloc < 1024 || alloc > 4096 || used > alloc) return false;
  // The array must end inside the bytes in use and before the first attribute, and start at 42 or
  // later.
  if (usaEnd > used || usaEnd > First_Attribute_Offset() || usa < 42) return false;
  if (skipFixupCheck) return true;
  // Entry 0 of the array is the sequence number; the last two bytes of each 512-byte block must
  // equal it, so a 1024-byte record checks offsets 510 and 1022.
  uint64_t usn = v_.LE(static_cast<size_t>(usa), 2);
  for (int64_t k = 1; k * 512 <= alloc; ++k) {
    if (!v_.Has(static_cast<size_t>(k * 512 - 2), 2)) return false;  // the record is cut short
    if (v_.LE(static_cast<size_t>(k * 512 - 2), 2) != usn) return false;
  }
  return true;
}

size_t TMftRecord::Fixup_Pos(int k, bool writing) const {
  int count = USA_Count();
  // A negative k counts as 0 here so the unsigned offset cannot wrap before the check below
  // refuses it.
  size_t pos = size_t{USA_Offset()} + 2 * static_cast<size_t>(k < 0 ? 0 : k);
  // The array itself must lie in the buffer too: the record's header is outside input.
  if (k < 1 || k >= count || !v_.Has(pos, 2))
    Raise_Notify_Fmt(writing ? "Invalid fixup index: %d, must be in %d..%d (VQ#1824)"
                             : "Invalid fixup index: %d, must be in %d..%d",
                     k, 1, count - 1);
  return pos;
}

uint16_t TMftRecord::Fixup(int k) const { return static_cast<uint16_t>(Get_LE(p_ + Fixup_Pos(k, false), 2)); }

void TMftRecord::Set_Fixup(int k, uint16_t value) {
  size_t pos = Fixup_Pos(k, true);
  p_[pos] = static_cast<uint8_t>(value);
  p_[pos + 1] = static_cast<uint8_t>(value >> 8);
}

// Puts entry k back into the last two bytes of block k. Fixup raises when the array has fewer
// entries than the record has blocks, since Is_Valid does not compare the two.
void TMftRecord::Apply_Fixups() {
  for (int64_t k = 1; k * 512 <= int64_t{Bytes_Allocated()}; ++k) {
    size_t end = static_cast<size_t>(k * 512 - 2);
    if (!v_.Has(end, 2)) return;  // blocks beyond the buffer are not ours to write
    uint16_t value = Fixup(static_cast<int>(k));
    p_[end] = static_cast<uint8_t>(value);
    p_[end + 1] = static_cast<uint8_t>(value >> 8);
  }
}

int64_t TMftRecord::Record_Number() const {
  // The number is read only when the header reaches past offset 48; a shorter header answers -1.
  return First_Attribute_Offset() > 48 ? static_cast<int64_t>(v_.LE(44, 4)) : -1;
}

std::string TMftRecord::Flags_Info() const {
  std::string s = "__";
  if (Is_Directory()) s[0] = 'D';
  // 'X' marks a record whose flag bit 0 is clear.
  if ((Flags() & 1) == 0) s[1] = 'X';
  return s;
}

// ---- the attribute walk ----

int64_t TMftRecord::Walk_Limit() const { return std::min<int64_t>(Bytes_In_Use(), static_cast<int64_t>(v_.len)); }

std::optional<TMftAttribute> TMftRecord::Attribute_At(int64_t off) const {
  // The walk is bounded by both the bytes in use and the bytes actually in the buffer.
  int64_t R = Walk_Limit() - off;
  if (R <= 23) return std::nullopt;
  const uint8_t* a = p_ + off;
  uint32_t type = static_cast<uint32_t>(Get_LE(a, 4));
  // The length is read as signed, so a value with its top bit set becomes negative and fails the
  // len < 8 test.
  int64_t len = static_cast<int32_t>(Get_LE(a + 4, 4));
  if (type == kAttrEnd || len > R) return std::nullopt;
  if (type < 0x10 || type > 0xE0 || type % 16 != 0 || len < 8 || len > 32767) return std::nullopt;
  // The name is 2 x name-length bytes at the name offset, and it must end inside the attribute.
  int64_t nameEnd = static_cast<int64_t>(Get_LE(a + 10, 2)) + 2 * int64_t{a[9]};
  if (nameEnd > len) return std::nullopt;
  if (a[8] == 0) {
    int64_t valueOff = static_cast<int64_t>(Get_LE(a + 20, 2)), valueLen = static_cast<int64_t>(Get_LE(a + 16, 2));
    if (valueOff + valueLen > len || nameEnd > valueOff) return std::nullopt;
  } else {
    if (len < 64) return std::nullopt;  // before the run offset is read: it lies beyond 24
    int64_t runOff = static_cast<int64_t>(Get_LE(a + 32, 2));
    if (runOff > len || nameEnd > runOff) return std::nullopt;
  }
  // The attribute keeps its offset so Next_Attribute can step past it.
  return TMftAttribute(a, static_cast<int32_t>(len), static_cast<int32_t>(off));
}

std::optional<TMftAttribute> TMftRecord::First_Attribute() const {
  // The first-attribute offset lies in the header's first 24 bytes, so those must be readable
  // first.
  if (!v_.Has(0, 24)) return std::nullopt;
  return Attribute_At(First_Attribute_Offset());
}

std::optional<TMftAttribute> TMftRecord::Next_Attribute(const TMftAttribute& attr) const {
  // Every accepted attribute is at least 8 bytes long, so each step moves forward and the walk
  // ends.
  return Attribute_At(int64_t{attr.Offset()} + attr.Length());
}

uint64_t TMftRecord::Standard_Time(int valueOffset) const {
  for (auto a = First_Attribute(); a; a = Next_Attribute(*a)) {
    if (a->Type() != kAttrStandardInformation || !a->Is_Unnamed()) continue;
    // Only the first unnamed standard-information attribute is looked at; if it is non-resident or
    // too short for the 8-byte time, the answer is 0.
    if (!a->Is_Resident() || a->Value_Length() < valueOffset + 8) return 0;
    return Get_LE(a->Value() + valueOffset, 8);
  }
  return 0;
}

uint64_t TMftRecord::Creation_Time() const { return Standard_Time(0); }
uint64_t TMftRecord::Modification_Time() const { return Standard_Time(8); }

std::optional<TMftAttribute> TMftRecord::Find_Data_Attribute() const {
  for (auto a = First_Attribute(); a; a = Next_Attribute(*a))
    if (a->Type() == kAttrData && a->Is_Unnamed() && (a->Is_Resident() || a->First_VCN() == 0)) return a;
  return std::nullopt;
}

std::optional<TMftAttribute> TMftRecord::Find_I30_Allocation(int64_t vcn) const {
  for (auto a = First_Attribute(); a; a = Next_Attribute(*a))
    if (a->Type() == kAttrIndexAllocation && !a->Is_Resident() && a->Name() == "$I30" && a->First_VCN() <= vcn &&
        vcn <= a->Last_VCN())
      return a;
  return std::nullopt;
}

bool TMftRecord::File_Name_And_Parent(std::string& name, int64_t& parent) const {
  // parent is set for each unnamed name attribute met, so a false answer can still leave the
  // parent of a skipped name.
  parent = -1;
  for (auto a = First_Attribute(); a; a = Next_Attribute(*a)) {
    if (a->Type() != kAttrFileName || !a->Is_Unnamed()) continue;
    // A value that cannot hold its own name is damage: it ends the walk.
    if (!a->Is_Resident() || a->Value_Length() < kFnName) return false;
    const uint8_t* v = a->Value();
    parent = MFT_Ref_Number(v);
    int n = v[kFnNameLength];
    // The name needs 66 + 2n bytes of value; with n = 8 that is 82.
    if (a->Value_Length() < kFnName + 2 * n) return false;
    // Empty names and names in namespace 2 are skipped, so a later name attribute is used when
    // there is one.
    if (n > 0 && v[kFnNameSpace] != kDosNameSpace) {
      name = Utf16_Text(v + kFnName, n);
      return true;
    }
  }
  return false;
}

std::string TMftRecord::File_Name() const {
  std::string name;
  int64_t parent = -1;
  return File_Name_And_Parent(name, parent) ? name : std::string();
}

}  // namespace rq
