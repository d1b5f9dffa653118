#pragma once
// GUID partition tables: the names of the known partition-type GUIDs, the header signature test
// and the text form of the 16 GUID bytes of a partition entry.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rq {

// The known partition types as texts GUID + "," + name, the GUID in upper-case 8-4-4-4-12 form.
// Invariant: the texts stand in ascending order of their first 36 characters (the lookup's
// binary search relies on it).
class TGUIDList {
 public:
  // A list of texts[0..HighIndex] in their order (fewer when texts is shorter).
  TGUIDList(const char* const* texts, int HighIndex);
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Get(int Index) const { return items_.at(static_cast<size_t>(Index)); }
  // The index of the entry whose first 36 characters equal those of Guid, or -1.
  int Find(const std::string& Guid) const;

 private:
  std::vector<std::string> items_;
};

// The name of a partition type GUID text (compared by its first 36 characters, case-sensitive:
// texts from GPT_Guid_To_Hex are upper case); "" when the GUID is not known.
std::string Partition_GUID_To_String(const std::string& Guid);
// True when the 8 bytes read "EFI PART", the signature of a GPT header.
bool Is_GPT_Signature(std::span<const uint8_t, 8> Bytes);
// The GUID text of 16 bytes stored with their first three fields little-endian, upper case.
std::string GPT_Guid_To_Hex(std::span<const uint8_t, 16> Bytes);

}  // namespace rq
