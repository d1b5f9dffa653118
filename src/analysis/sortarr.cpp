// Binary search over a caller's sorted array.
#include "analysis/sortarr.h"

namespace rq {

const void* TSortedArray::At(int Idx) const {
  if (Idx < 0 || Idx >= ElemCnt) return nullptr;
  return pArr + static_cast<int64_t>(Idx) * ElemSize;
}

bool TSortedArray::Search(const void* Item, int& Idx, bool First) const {
  int lo = 0, hi = ElemCnt - 1;
  bool found = false;
  while (lo <= hi) {
    // The sum is taken in 64 bits, so lo + hi cannot overflow int. The midpoint rounds up: lo 2
    // and hi 3 give 3.
    int mid = static_cast<int>((int64_t{lo} + hi + 1) / 2);
    int c = CompProc(Item, At(mid));
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      found = true;
      Idx = mid;
      if (!First) return true;
      // The search keeps narrowing to the left of the match, so the last match recorded is the
      // lowest index.
      hi = mid - 1;
    }
  }
  // Without a match, lo has moved past every element below Item, which makes it the insertion
  // point.
  if (!found) Idx = lo;
  return found;
}

bool TSortedArray::Find(const void* Item, int& Idx) const { return Search(Item, Idx, false); }
bool TSortedArray::FindFirst(const void* Item, int& Idx) const { return Search(Item, Idx, true); }

}  // namespace rq
