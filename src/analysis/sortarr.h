#pragma once
// Binary search over a sorted array that the caller owns.
#include <cstdint>

namespace rq {

// -1, 0 or 1 as the sought Item is below, equal to or above the element Elem.
using TSortedArrayCompare = int (*)(const void* Item, const void* Elem);

class TSortedArray {
 public:
  // The array stays the caller's and must already be ascending by CompProc.
  TSortedArray(const void* APArr, int AElemSize, int AElemCnt, TSortedArrayCompare ACompProc)
      : pArr(static_cast<const uint8_t*>(APArr)), ElemSize(AElemSize), ElemCnt(AElemCnt), CompProc(ACompProc) {}

  // Element Idx, or nullptr outside 0..ElemCnt-1.
  const void* At(int Idx) const;
  // True with Idx at some matching element, or False with Idx at the insertion point (the
  // first element above Item).
  bool Find(const void* Item, int& Idx) const;
  // As Find, but a match gives the lowest matching index.
  bool FindFirst(const void* Item, int& Idx) const;

  const uint8_t* pArr;  // first element; not owned
  int ElemSize;         // bytes per element, > 0
  int ElemCnt;          // elements at pArr, >= 0
  TSortedArrayCompare CompProc;

 private:
  bool Search(const void* Item, int& Idx, bool First) const;
};

}  // namespace rq
