#pragma once
// Which keys are down, as the program's key tests need it. The shell installs an application-wide
// event filter that records key presses and releases; tests install a fake. Key codes are the
// virtual-key numbers the program tests (Esc 0x1B, Page Up .. Down 0x21 .. 0x28).
#include <cstdint>

namespace rq {

enum : uint8_t {
  VK_ESCAPE = 0x1B, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
  VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28
};

class KeyState {
 public:
  virtual ~KeyState() = default;
  // True while the key is held down. Only held keys count: a key toggled on earlier is not down.
  virtual bool Key_Down(uint8_t vk) const = 0;
  // True when the key is held now or was pressed since the previous call for it; clears that memory.
  // A press counts only while an operation runs: one made while the program sat idle is forgotten.
  virtual bool Take_Key_Press(uint8_t vk) = 0;
  // True when no window of the program exists or one of them is the active window.
  virtual bool App_In_Front() const = 0;
  // Lets window events run, waiting briefly for the next one (no busy loop).
  virtual void Wait_Events() = 0;
  // Drops every pending key press and release that has not been delivered yet.
  virtual void Flush_Key_Events() = 0;
  // Brings the program's main window to the front.
  virtual void Bring_To_Front() = 0;
};

// The installed key state; without one, no key is ever down and the program counts as in front.
KeyState& Current_Key_State();
// Installs k (not owned) and answers the previous one; nullptr restores the default.
KeyState* Set_Key_State(KeyState* k);

}  // namespace rq
