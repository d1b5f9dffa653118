/*
 * Implements TList2, a list of 64-bit items kept in a vector with a separately tracked capacity,
 * and TList64, which adds a name and a sorted flag. Index-checked accessors raise EListError; Add
 * grows the capacity by steps before appending, and Insert appends and then rotates. Private
 * helpers supply a binary search that stops at the first equal item, a backward scan for extremes
 * and a joiner for the text forms. The bit-array view reuses the items: item 0 holds the bit count
 * and each later item holds 64 bits.
 */
#include "foundation/lists.h"

#include <algorithm>
#include <climits>

#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/xmlwriter.h"

namespace rq {
namespace {

// Negative items are cast to unsigned first, so -1 prints as sixteen F's.
std::string Hex(int64_t v) { return Format("%x", static_cast<uint64_t>(v)); }

[[noreturn]] void Bit_Range() { throw EListError("TList2.GetBit: Index out of range"); }

// The shared binary search: less(a, b) and equal(a, b) compare Item with a list item.
template <typename Cmp>
bool Search(const std::vector<int64_t>& items, int& Idx, Cmp cmp) {
  int low = 0, high = static_cast<int>(items.size()) - 1;
  Idx = -1;
  while (high >= low) {
    // The midpoint rounds up and is summed in 64 bits so it cannot overflow; on a match the search
    // keeps narrowing to the left, e.g. 3 in {1,3,3,3,5} ends at index 1.
    int middle = static_cast<int>((int64_t{low} + high + 1) / 2);
    int c = cmp(items[static_cast<size_t>(middle)]);
    if (c == 0) {
      Idx = middle;
      high = middle - 1;
    } else if (c < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  if (Idx >= 0) return true;
  // Nothing matched: low is the place that keeps the list ascending, e.g. 4 in {1,3,5} gives 2.
  Idx = low;
  return false;
}

// Walks from the last item to the first; an item at least as good replaces the extreme.
template <typename T, typename Better>
T Extreme(const std::vector<int64_t>& items, int& Idx, T start, Better better_or_equal) {
  T best = start;
  Idx = -1;
  // Scanning backwards with a not-strict comparison lets an earlier equal item replace a later
  // one, so the lowest index wins; an empty list leaves Idx at -1.
  for (size_t i = items.size(); i-- > 0;) {
    T v = static_cast<T>(items[i]);
    if (better_or_equal(v, best)) {
      best = v;
      Idx = static_cast<int>(i);
    }
  }
  return best;
}

template <typename F>
std::string Join(const std::vector<int64_t>& items, size_t n, const std::string& Delim, F text) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += Delim;
    s += text(items[i]);
  }
  return s;
}

}  // namespace

// --- the list itself ---

void TList2::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", Index));
}

void TList2::SetCount(int NewCount) {
  if (NewCount < 0) throw EListError(Format("List count out of bounds (%d)", NewCount));
  // Capacity grows before the resize; shrinking the count leaves the capacity as it was.
  if (NewCount > capacity_) SetCapacity(NewCount);
  items_.resize(static_cast<size_t>(NewCount), 0);
}

void TList2::SetCapacity(int NewCapacity) {
  if (NewCapacity < Count()) throw EListError(Format("List capacity out of bounds (%d)", NewCapacity));
  capacity_ = NewCapacity;  // bookkeeping only: storage grows with the items themselves
}

int64_t TList2::Get(int Index) const {
  CheckIndex(Index);
  return items_[static_cast<size_t>(Index)];
}

void TList2::Put(int Index, int64_t Item) {
  CheckIndex(Index);
  items_[static_cast<size_t>(Index)] = Item;
}

void TList2::Insert(int Index, int64_t Item) {
  // Index may equal Count, which appends; Add grows the capacity, and the rotate moves the new
  // last item to Index, e.g. {1,2,3} with Insert(1, 9) becomes {1,9,2,3}.
  if (Index < 0 || Index > Count()) throw EListError(Format("List index out of bounds (%d)", Index));
  Add(Item);
  std::rotate(items_.begin() + Index, items_.end() - 1, items_.end());
}

void TList2::Delete(int Index) {
  CheckIndex(Index);
  items_.erase(items_.begin() + Index);
}

void TList2::Clear() {
  items_.clear();
  // Storage is released as well and the capacity returns to 0.
  items_.shrink_to_fit();
  capacity_ = 0;
}

int TList2::IndexOf(int64_t Item) const {
  auto it = std::find(items_.begin(), items_.end(), Item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

int TList2::Add(int64_t Item) {
  if (Count() == capacity_) {
    // Growth runs 0, 4, 8, 12, 28, 44, 60, 76, 95: by 4 up to 8, by 16 up to 64, then by a
    // quarter. It happens only when the count has reached the capacity.
    int delta = capacity_ > 64 ? capacity_ / 4 : capacity_ > 8 ? 16 : 4;
    SetCapacity(capacity_ + delta);
  }
  items_.push_back(Item);
  return Count() - 1;
}

int TList2::Add(int32_t Item) { return Add(static_cast<int64_t>(Item)); }
// The value is widened as unsigned, so 0xFFFFFFFF is stored as 4294967295, not -1.
int TList2::Add(uint32_t Item) { return Add(static_cast<int64_t>(uint64_t{Item})); }
int TList2::Add(uint64_t Item) { return Add(static_cast<int64_t>(Item)); }
int TList2::Add(const void* Item) { return Add(static_cast<int64_t>(reinterpret_cast<uintptr_t>(Item))); }

void TList2::AppendFrom(const TList2* FromList) {
  if (!FromList) return;
  // Add would grow the very vector being iterated when FromList is this list; with the copy,
  // appending a list to itself doubles it once.
  std::vector<int64_t> copy = FromList->items_;  // FromList may be this list
  for (int64_t v : copy) Add(v);
}

void TList2::PutNativeIntString(int Index, const std::string& Text) {
  int64_t v = 0;
  try {
    v = Xml_Str_To_Int64(Text);
  } catch (const EConvertError&) {
    v = 0;
  }
  Put(Index, v);
}

// --- searches and extremes ---

bool TList2::FindFirstNativeInt(int64_t Item, int& Idx) const {
  return Search(items_, Idx, [Item](int64_t x) { return Item < x ? -1 : Item > x ? 1 : 0; });
}

bool TList2::FindFirstNativeUInt(uint64_t Item, int& Idx) const {
  return Search(items_, Idx, [Item](int64_t s) {
    // Stored items are compared as unsigned, so the list must be ascending in unsigned order,
    // where negative items come after positive ones.
    uint64_t x = static_cast<uint64_t>(s);
    return Item < x ? -1 : Item > x ? 1 : 0;
  });
}

bool TList2::FindFirst(int64_t Item, int& Idx, const TCompFunc& CompFunc) const {
  return Search(items_, Idx, [&](int64_t x) { return CompFunc(Item, x); });
}

int64_t TList2::LargestNativeInt(int& Idx) const {
  return Extreme<int64_t>(items_, Idx, INT64_MIN, [](int64_t v, int64_t b) { return v >= b; });
}
uint64_t TList2::LargestNativeUInt(int& Idx) const {
  return Extreme<uint64_t>(items_, Idx, 0, [](uint64_t v, uint64_t b) { return v >= b; });
}
int64_t TList2::SmallestNativeInt(int& Idx) const {
  return Extreme<int64_t>(items_, Idx, INT64_MAX, [](int64_t v, int64_t b) { return v <= b; });
}
uint64_t TList2::SmallestNativeUInt(int& Idx) const {
  return Extreme<uint64_t>(items_, Idx, UINT64_MAX, [](uint64_t v, uint64_t b) { return v <= b; });
}

// --- copies and texts ---

std::unique_ptr<TList2> TList2::GetClone() const { return std::make_unique<TList2>(*this); }

std::unique_ptr<TList2> TList2::GetCloneWithoutDuplicates() const {
  auto c = std::make_unique<TList2>();
  for (size_t i = 0; i < items_.size(); ++i)
    if (i == 0 || items_[i] != items_[i - 1]) c->Add(items_[i]);
  return c;
}

// Only the existing items change; the count stays the same.
void TList2::InitializeAll(int64_t Value) { std::fill(items_.begin(), items_.end(), Value); }

std::string TList2::AllNativeIntAsString(const std::string& Delim) const {
  return Join(items_, items_.size(), Delim, [](int64_t v) { return std::to_string(v); });
}

std::string TList2::AllNativeIntAsHex(const std::string& Delim) const {
  return Join(items_, items_.size(), Delim, Hex);
}

// The base version ignores the flag and always gives hex.
std::string TList2::MoreText(int64_t Remaining, bool) const { return Hex(Remaining); }

std::string TList2::GetInfoItems(bool HexForm, int MaxItems) const {
  auto num = [HexForm](int64_t v) { return HexForm ? Hex(v) : std::to_string(v); };
  // The count in the head follows HexForm too. Once MaxItems items are out the rest is summarized,
  // e.g. five items with MaxItems 2 give "TList2 (5): 1 2...(3 more)..."; a negative MaxItems
  // never matches, so every item is listed.
  std::string s = InfoName() + " (" + num(Count()) + "):";
  for (int i = 0; i < Count(); ++i) {
    if (i == MaxItems) return s + "...(" + MoreText(Count() - i, HexForm) + " more)...";
    s += " " + num(items_[static_cast<size_t>(i)]);
  }
  return s;
}

std::string TList2::GetInfoItems(const TList2* List, bool HexForm, int MaxItems) {
  return List ? List->GetInfoItems(HexForm, MaxItems) : "nil";
}

// --- bit-array view ---

void TList2::PutBitCount(int64_t BC) {
  // One count item plus one item per started 64 bits, e.g. 100 bits need 1 + 2 = 3 items; the
  // upper test keeps that count within int.
  if (BC < 0 || (BC + 63) / 64 + 1 > INT_MAX) throw EListError(Format("List count out of bounds (%d)", BC));
  SetCount(static_cast<int>((BC + 63) / 64 + 1));
  // SetCount keeps existing words and zeroes the added ones, so when the bit count is changed the
  // old bits below it remain.
  items_[0] = BC;
}

bool TList2::GetBit(int64_t Index) const {
  // The item that holds the bit must exist too: item 0 may have been changed by hand.
  if (items_.empty() || Index < 0 || Index >= items_[0] || Index / 64 + 1 >= Count()) Bit_Range();
  // Bit Index lives in item Index / 64 + 1 at position Index % 64, e.g. bit 70 is bit 6 of item 2.
  return (static_cast<uint64_t>(items_[static_cast<size_t>(Index / 64 + 1)]) >> (Index % 64)) & 1;
}

void TList2::PutBit(int64_t Index, bool Item) {
  if (items_.empty() || Index < 0 || Index >= items_[0] || Index / 64 + 1 >= Count()) Bit_Range();
  auto& word = items_[static_cast<size_t>(Index / 64 + 1)];
  uint64_t mask = uint64_t{1} << (Index % 64);
  // The mask is applied in unsigned arithmetic, so bit 63 can be set or cleared without a signed
  // shift.
  word = static_cast<int64_t>(Item ? static_cast<uint64_t>(word) | mask : static_cast<uint64_t>(word) & ~mask);
}

void TList2::ClearAllBits() {
  // Item 0, the bit count, is kept.
  if (items_.size() > 1) std::fill(items_.begin() + 1, items_.end(), 0);
}

// --- TList64 ---

int TList64::Add(const std::vector<int64_t>& Arr) {
  int last = 0;
  // The base Add leaves fSorted as it was; the result 0 for an empty array looks the same as index
  // 0.
  for (int64_t v : Arr) last = TList2::Add(v);
  return last;
}

void TList64::PutInt64(int Index, int64_t Item) {
  Put(Index, Item);
  fSorted = false;
}

void TList64::Sort_By_Int64() {
  std::sort(items_.begin(), items_.end());
  fSorted = true;
}

// std::unique removes only adjacent equal items, which is why the combined method sorts first;
// fSorted is left as it was.
void TList64::Remove_Duplicates() { items_.erase(std::unique(items_.begin(), items_.end()), items_.end()); }

void TList64::Sort_By_Int64_and_Remove_Duplicates() {
  Sort_By_Int64();
  Remove_Duplicates();
}

std::unique_ptr<TList64> TList64::GetClone() const { return std::make_unique<TList64>(*this); }

std::unique_ptr<TList64> TList64::GetCloneWithoutDuplicates() const {
  auto c = std::make_unique<TList64>(*this);
  c->Remove_Duplicates();
  // The flag is cleared even when the source was sorted.
  c->fSorted = false;
  return c;
}

int64_t TList64::Median(int Perc, int MinIndex) const {
  if (items_.empty()) return 0;
  // The product is formed in 64 bits so Perc * Count cannot overflow, e.g. Perc 50 with Count 7
  // gives 3. The upper clamp comes last, so a MinIndex past the end still yields the last item.
  int64_t i = int64_t{Perc} * Count() / 100;
  if (i < MinIndex) i = MinIndex;
  if (i > Count() - 1) i = Count() - 1;
  return Get(static_cast<int>(i));
}

std::string TList64::AllInt64AsString(const std::string& Delim, int MaxItems) const {
  size_t n = MaxItems > 0 ? std::min(items_.size(), static_cast<size_t>(MaxItems)) : items_.size();
  return Join(items_, n, Delim, [](int64_t v) { return std::to_string(v); });
}

std::string TList64::DebugInfo() const {
  // The fields are separated by carriage returns alone.
  return "Name: " + Name + "\rCount: " + std::to_string(Count()) + "\rSorted: " + (fSorted ? "TRUE" : "FALSE") +
         "\r[" + AllNativeIntAsHex("-") + "]";
}

std::string TList64::MoreText(int64_t Remaining, bool HexForm) const {
  // Unlike the base version, this follows HexForm.
  return HexForm ? Hex(Remaining) : std::to_string(Remaining);
}

}  // namespace rq
