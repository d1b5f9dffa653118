/*
 * Checks three stacks: an integer stack that grows by a fixed delta, a byte heap stack, and the
 * global stack that Push_Cursor, Pop_Cursor and TCursorGuard share for saved cursors. Underflow is
 * reported as an ENotifyException, and Notify_Of turns that into a string so each case can compare
 * the exact message. The cursor test drives a scripted UI, so the cursor can be read back after
 * each pop and after guards unwind.
 */
#include "foundation/stacks.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/errdef.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// Returns the message of the ENotifyException that f raises, or a fixed marker when it raises
// none; any other exception passes through to the test.
std::string Notify_Of(const std::function<void()>& f) {
  try {
    f();
  } catch (const ENotifyException& e) {
    return e.Message();
  }
  return "(no notification)";
}

TEST(TIStack, GrowsByDeltaAndUnderflows) {
  TIStack s(10);
  for (int i = 0; i < 11; ++i) s.Push(i);
  // With a delta of 10, the eleventh push makes the stack grow once, to a capacity of 20.
  EXPECT_EQ(s.Capacity(), 20);
  for (int i = 10; i >= 0; --i) EXPECT_EQ(s.Pop(), i);
  EXPECT_EQ(Notify_Of([&] { s.Pop(); }), "Stack under flow");
}

TEST(TStack, HeapGrowsByDeltaOrCount) {
  TStack s(64);
  uint8_t three[3] = {1, 2, 3}, hundred[100] = {};
  hundred[99] = 7;
  s.Push(three, 3);
  // Three bytes fit in the first 64-byte grant.
  EXPECT_EQ(s.HeapLength(), 64u);
  s.Push(hundred, 100);
  // The 100-byte push does not fit in the 61 bytes left, and the heap grows by the count 100
  // rather than by the delta 64, to 164; HeapPtr is 3 + 100.
  EXPECT_EQ(s.HeapLength(), 164u);
  EXPECT_EQ(s.HeapPtr(), 103);
  // Pop(n) returns a pointer to the top n bytes, so the last byte pushed, hundred[99], comes back
  // first.
  EXPECT_EQ(s.Pop(1)[0], 7);
  uint8_t back[3] = {};
  s.Pop(99);
  s.Pop(back, 3);
  EXPECT_EQ(back[2], 3);
  s.Recycle();
  EXPECT_EQ(s.HeapLength(), 0u);
}

TEST(TStack, UnderflowRemovesNothing) {
  TStack s(64);
  uint8_t one = 9;
  s.Push(&one, 1);
  // A failed pop leaves the stack as it was: both forms report 1 stacked byte and 64 available,
  // and HeapPtr is still 1 afterwards.
  EXPECT_EQ(Notify_Of([&] { s.Pop(2); }),
            "Stack underflow: requested bytes: 2, stacked bytes: 1, available bytes: 64 (VQ#92)");
  uint8_t two[2];
  EXPECT_EQ(Notify_Of([&] { s.Pop(two, 2); }),
            "Stack underflow: requested bytes: 2, stacked bytes: 1, available bytes: 64 (VQ#80)");
  EXPECT_EQ(s.HeapPtr(), 1);
  EXPECT_EQ(*s.Pop(1), 9);
  // A negative push count is an argument error, while a negative pop is reported as an underflow,
  // here with 0 bytes stacked after the earlier Pop(1).
  EXPECT_THROW(s.Push(&one, -1), EArgumentOutOfRangeException);
  EXPECT_EQ(Notify_Of([&] { s.Pop(-1); }),
            "Stack underflow: requested bytes: -1, stacked bytes: 0, available bytes: 64 (VQ#92)");
}

TEST(Cursor, NestedPairsAndGuardsRestoreTheCursor) {
  test::ScriptedUi ui;
  // Starts the global stack empty, so the final HeapPtr of 0 shows that every cursor this test
  // saved was taken off again.
  Reset_Global_Stacks();
  ui.Set_Cursor(TCursor::crAppStart);
  Push_Cursor();
  ui.Set_Cursor(TCursor::crHourGlass);
  Push_Cursor();
  ui.Set_Cursor(TCursor::crDefault);
  Pop_Cursor();
  EXPECT_EQ(ui.Get_Cursor(), TCursor::crHourGlass);
  Pop_Cursor();
  EXPECT_EQ(ui.Get_Cursor(), TCursor::crAppStart);
  // A failure inside guarded work still restores the cursor.
  try {
    // The default guard saves the current cursor and shows the hourglass, and the inner guard
    // saves that and shows the default; unwinding both on the throw brings back the start cursor.
    TCursorGuard outer;
    EXPECT_EQ(ui.Get_Cursor(), TCursor::crHourGlass);
    TCursorGuard inner(TCursor::crDefault);
    throw EAbort("stop");
  } catch (const EAbort&) {
  }
  EXPECT_EQ(ui.Get_Cursor(), TCursor::crAppStart);
  EXPECT_EQ(Global_Stack().HeapPtr(), 0);
  // Both pushes have been popped, so one more pop underflows.
  EXPECT_THROW(Pop_Cursor(), ENotifyException);
}

}  // namespace
}  // namespace rq
