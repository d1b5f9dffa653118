/*
 * Keeps the installed key state in a plain global pointer; while none is installed, a do-nothing
 * state answers that no key is down and the program is in front.
 */
#include "platform/keystate.h"

namespace rq {
namespace {

class NoKeys final : public KeyState {
 public:
  bool Key_Down(uint8_t) const override { return false; }
  bool Take_Key_Press(uint8_t) override { return false; }
  bool App_In_Front() const override { return true; }
  void Wait_Events() override {}
  void Flush_Key_Events() override {}
  void Bring_To_Front() override {}
};

NoKeys g_none;
KeyState* g_keys = nullptr;

}  // namespace

KeyState& Current_Key_State() { return g_keys ? *g_keys : g_none; }

KeyState* Set_Key_State(KeyState* k) {
  KeyState* old = g_keys;
  g_keys = k;
  return old;
}

}  // namespace rq
