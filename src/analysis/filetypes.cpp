// The file-type table and its indexes.
#include "analysis/filetypes.h"

#include <algorithm>

namespace rq {

// Only the records whose leading bytes are known are listed; each stays in leading-byte order.
const TFileTypeRec kFileTypes[] = {
    {3, {'B', 'M', 'P', 0}, 2, {0x42, 0x4D}},
    {3, {'E', 'X', 'E', 0}, 2, {0x4D, 0x5A}},
    {2, {'G', 'Z', 0, 0}, 3, {0x1F, 0x8B, 0x08}},
    {3, {'J', 'P', 'G', 0}, 3, {0xFF, 0xD8, 0xFF}},
    {3, {'Z', 'I', 'P', 0}, 4, {0x50, 0x4B, 0x03, 0x04}},
    {3, {'P', 'D', 'F', 0}, 7, {0x25, 0x50, 0x44, 0x46, 0x2D, 0x31, 0x2E}},
    {3, {'P', 'N', 'G', 0}, 8, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}},
    {3, {'D', 'O', 'C', 0}, 8, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}},
    {3, {'I', 'M', 'G', 0}, 8, {0xFA, 0x33, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C}},
};
// The count follows the table itself, so adding or removing a record needs no other change; here
// it is 9.
const int kFileTypeCount = static_cast<int>(std::size(kFileTypes));

// Returns -1, 0 or 1 for the sorted array's search. For example, BMP (2 bytes) comes before GZ
// (3), and GZ comes before JPG because 0x1F < 0xFF.
int Compare_File_Type_Recs(const void* Item, const void* Elem) {
  auto a = static_cast<const TFileTypeRec*>(Item);
  auto b = static_cast<const TFileTypeRec*>(Elem);
  if (a->LeadCnt != b->LeadCnt) return a->LeadCnt < b->LeadCnt ? -1 : 1;
  // The bound of 8 keeps a LeadCnt above 8 from reading past Lead.
  for (int i = 0; i < a->LeadCnt && i < 8; ++i)
    if (a->Lead[i] != b->Lead[i]) return a->Lead[i] < b->Lead[i] ? -1 : 1;
  return 0;
}

namespace {

// One function-local slot shared by build, lookup and free, created on first use.
std::unique_ptr<TFileTypeIndex>& Index_Slot() {
  static std::unique_ptr<TFileTypeIndex> index;
  return index;
}

}  // namespace

void Build_File_Type_Index() {
  auto index = std::make_unique<TFileTypeIndex>(TFileTypeIndex{
      TSortedArray(kFileTypes, sizeof(TFileTypeRec), kFileTypeCount, Compare_File_Type_Recs), {}});
  // Clipping ExtLen to 4 keeps the string within Ext, so GZ yields "GZ".
  for (const TFileTypeRec& r : kFileTypes)
    index->ByExt.push_back({std::string(r.Ext, std::min<size_t>(r.ExtLen, 4)), &r});
  // A stable sort keeps equal extensions in table order, as the header promises.
  std::stable_sort(index->ByExt.begin(), index->ByExt.end(),
                   [](const TFileTypeExt& a, const TFileTypeExt& b) { return a.Ext < b.Ext; });
  Index_Slot() = std::move(index);
}

const TFileTypeIndex* File_Type_Index() { return Index_Slot().get(); }

// Afterwards File_Type_Index answers nullptr until the next build.
void Free_File_Type_Index() { Index_Slot().reset(); }

}  // namespace rq
