#pragma once
// The table of file-type records (an extension and the leading bytes of such files), stored in
// the order of their leading bytes, with the two indexes that start-up builds over it: a binary
// search by leading bytes and a sorted list of the extensions.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/sortarr.h"

namespace rq {

// One 14-byte record; all fields are bytes, so the layout has no padding.
struct TFileTypeRec {
  uint8_t ExtLen;    // 0..4
  char Ext[4];       // upper case; the characters beyond ExtLen are undefined
  uint8_t LeadCnt;   // 2..8
  uint8_t Lead[8];   // the bytes beyond LeadCnt are undefined
};
static_assert(sizeof(TFileTypeRec) == 14);

// The records, ascending by Compare_File_Type_Recs.
extern const TFileTypeRec kFileTypes[];
extern const int kFileTypeCount;

// Fewer leading bytes is smaller; equal counts compare the bytes one by one, unsigned.
int Compare_File_Type_Recs(const void* Item, const void* Elem);

struct TFileTypeExt {
  std::string Ext;
  const TFileTypeRec* Rec;
};

struct TFileTypeIndex {
  TSortedArray ByLead;               // over kFileTypes
  std::vector<TFileTypeExt> ByExt;   // ascending by extension; equal ones in table order
};

// Builds the two indexes (replacing earlier ones); start-up calls it once.
void Build_File_Type_Index();
// The indexes, or nullptr before Build_File_Type_Index or after Free_File_Type_Index.
const TFileTypeIndex* File_Type_Index();
void Free_File_Type_Index();

}  // namespace rq
