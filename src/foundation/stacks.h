#pragma once
// Two small stacks and their process-wide instances: TIStack of 64-bit integers, and TStack, a
// byte stack that pushes and pops raw byte runs. The screen cursor is saved on Global_Stack
// around long operations, so nested operations restore each other's cursors in order.
#include <cstdint>
#include <vector>

#include "foundation/lists.h"
#include "platform/uiservice.h"

namespace rq {

class TIStack : public TList2 {
 public:
  explicit TIStack(int32_t ADelta) : Delta(ADelta) {}
  int32_t Delta;  // items by which the capacity grows when it is full

  void Push(int64_t Item);
  // Returns and removes the last item. Raises ENotifyException "Stack under flow" when empty.
  int64_t Pop();
};

class TStack {
 public:
  explicit TStack(int32_t ADelta) : Delta(ADelta) {}
  int32_t Delta;  // the least growth of the heap in bytes

  // Copies Cnt bytes from X onto the stack; a full heap grows by max(Delta, Cnt). Raises
  // ENotifyException "Stack overflow, could not allocate additional %d bytes to Stack of %d
  // bytes (VQ#105)" when it cannot grow, EArgumentOutOfRangeException for a negative Cnt.
  void Push(const void* X, int32_t Cnt);
  // Copies the top Cnt bytes into X and removes them. Raises ENotifyException "Stack underflow:
  // requested bytes: %d, stacked bytes: %d, available bytes: %d (VQ#80)" when fewer are stacked,
  // removing nothing.
  void Pop(void* X, int32_t Cnt);
  // Removes the top Cnt bytes and returns where they begin inside the heap; they stay readable
  // there only until the next Push. Raises as above with "(VQ#92)".
  const uint8_t* Pop(int32_t Cnt);
  // Shrinks the heap to the bytes stacked.
  void Recycle();

  int32_t HeapPtr() const { return heapPtr_; }
  size_t HeapLength() const { return heap_.size(); }

 private:
  void Check_Pop(int32_t Cnt, const char* tag) const;

  std::vector<uint8_t> heap_;  // the storage; its length only grows, except through Recycle
  int32_t heapPtr_ = 0;        // bytes stacked, <= heap_.size(); the top is heap_[heapPtr_ - 1]
};

// The process-wide stacks (Delta 10 and 64), created on first use.
TIStack& Global_IStack();
TStack& Global_Stack();
// Empties both process-wide stacks (for tests).
void Reset_Global_Stacks();

// Saves the current screen cursor (2 bytes) on Global_Stack / restores the last one saved.
// Pop_Cursor raises the underflow error when nothing is saved.
void Push_Cursor();
void Pop_Cursor();

// Saves the cursor and shows Shown for its lifetime; the saved cursor comes back when it ends,
// also when the guarded work raised.
class TCursorGuard {
 public:
  explicit TCursorGuard(TCursor Shown = TCursor::crHourGlass);
  ~TCursorGuard();
  TCursorGuard(const TCursorGuard&) = delete;
  TCursorGuard& operator=(const TCursorGuard&) = delete;
};

}  // namespace rq
