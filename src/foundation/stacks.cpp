/*
 * Implements the two stacks and the cursor save and restore that uses them. TStack keeps raw bytes
 * in a vector whose length only grows, except through Recycle. heapPtr_ marks the top. Pops are
 * checked against heapPtr_ before anything is removed.
 */
#include "foundation/stacks.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"

namespace rq {

// --- TIStack ---

void TIStack::Push(int64_t Item) {
  // A Delta of zero or less leaves growth to Add.
  if (Count() == Capacity() && Delta > 0) SetCapacity(Capacity() + Delta);
  Add(Item);
}

int64_t TIStack::Pop() {
  if (Count() == 0) Raise_Notify("Stack under flow");
  int64_t v = Get(Count() - 1);
  Delete(Count() - 1);
  return v;
}

// --- TStack ---

void TStack::Push(const void* X, int32_t Cnt) {
  if (Cnt < 0) throw EArgumentOutOfRangeException(Format("TStack.Push: invalid byte count %d", Cnt));
  if (heap_.size() < static_cast<size_t>(heapPtr_) + static_cast<size_t>(Cnt)) {
    // With a 64-byte heap holding 60 bytes, pushing 10 bytes grows it to 128.
    size_t grown = heap_.size() + static_cast<size_t>(std::max(Delta, Cnt));
    try {
      // heapPtr_ is 32 bits, so the heap must never outgrow its range.
      if (grown > INT32_MAX) throw std::bad_alloc();
      heap_.resize(grown);
    } catch (const std::bad_alloc&) {
      Raise_Notify(Format("Stack overflow, could not allocate additional %d bytes to Stack of %d bytes (VQ#105)",
                          Cnt, static_cast<int64_t>(heap_.size())));
    }
  }
  if (Cnt) std::memcpy(heap_.data() + heapPtr_, X, static_cast<size_t>(Cnt));
  heapPtr_ += Cnt;
}

void TStack::Check_Pop(int32_t Cnt, const char* tag) const {
  // Also refuses when heapPtr_ exceeds the heap, so the read below stays inside it.
  if (Cnt < 0 || static_cast<size_t>(heapPtr_) > heap_.size() || heapPtr_ < Cnt)
    Raise_Notify(Format("Stack underflow: requested bytes: %d, stacked bytes: %d, available bytes: %d ", Cnt,
                        heapPtr_, static_cast<int64_t>(heap_.size())) + tag);
}

void TStack::Pop(void* X, int32_t Cnt) {
  Check_Pop(Cnt, "(VQ#80)");
  heapPtr_ -= Cnt;
  if (Cnt) std::memcpy(X, heap_.data() + heapPtr_, static_cast<size_t>(Cnt));
}

const uint8_t* TStack::Pop(int32_t Cnt) {
  Check_Pop(Cnt, "(VQ#92)");
  heapPtr_ -= Cnt;
  // The next Push may resize the heap and move these bytes.
  return heap_.data() + heapPtr_;
}

void TStack::Recycle() {
  if (heap_.size() > static_cast<size_t>(heapPtr_)) {
    heap_.resize(static_cast<size_t>(heapPtr_));
    heap_.shrink_to_fit();
  }
}

// --- the process-wide stacks and the cursor ---

TIStack& Global_IStack() {
  static TIStack s(10);
  return s;
}

TStack& Global_Stack() {
  static TStack s(64);
  return s;
}

void Reset_Global_Stacks() {
  Global_IStack().Clear();
  // Assigning a fresh stack releases the storage; Clear would only reset the count.
  Global_Stack() = TStack(64);
}

void Push_Cursor() {
  // The cursor is stored as 2 bytes, so Pop_Cursor must pop exactly sizeof(int16_t).
  int16_t c = static_cast<int16_t>(Ui().Get_Cursor());
  Global_Stack().Push(&c, sizeof c);
}

void Pop_Cursor() {
  int16_t c = 0;
  Global_Stack().Pop(&c, sizeof c);
  Ui().Set_Cursor(static_cast<TCursor>(c));
}

TCursorGuard::TCursorGuard(TCursor Shown) {
  Push_Cursor();
  Ui().Set_Cursor(Shown);
}

TCursorGuard::~TCursorGuard() {
  try {
    // The catch keeps the destructor from throwing while an exception unwinds the guarded work.
    Pop_Cursor();
  } catch (const std::exception& e) {
    LogMessage(std::string("Pop_Cursor failed: ") + e.what());
  }
}

}  // namespace rq
