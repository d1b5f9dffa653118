#pragma once
#include <bitset>
#include <functional>

#include "platform/keystate.h"

namespace rq::test {

// A key state that tests set by hand; installs itself while it lives. Each Wait_Events() call runs
// the scripted event step (e.g. a key release arriving), so waiting loops end deterministically.
class FakeKeyState : public KeyState {
 public:
  FakeKeyState() : previous_(Set_Key_State(this)) {}
  ~FakeKeyState() override { Set_Key_State(previous_); }

  void Press(uint8_t vk) { down_.set(vk); pressed_.set(vk); }
  void Release(uint8_t vk) { down_.reset(vk); }
  // A press and release that happened between two tests of the key.
  void Tap(uint8_t vk) { pressed_.set(vk); }
  void Set_In_Front(bool v) { front_ = v; }
  // Runs on each Wait_Events(), standing for the window events that arrive meanwhile.
  void On_Wait(std::function<void()> step) { step_ = std::move(step); }
  int Waits() const { return waits_; }
  int Flushes() const { return flushes_; }
  int Fronts() const { return fronts_; }

  bool Key_Down(uint8_t vk) const override { return down_.test(vk); }
  bool Take_Key_Press(uint8_t vk) override {
    bool r = down_.test(vk) || pressed_.test(vk);
    pressed_.reset(vk);
    return r;
  }
  bool App_In_Front() const override { return front_; }
  void Wait_Events() override {
    ++waits_;
    if (step_) step_();
  }
  void Flush_Key_Events() override { ++flushes_; }
  void Bring_To_Front() override { ++fronts_; }

 private:
  std::bitset<256> down_, pressed_;
  bool front_ = true;
  std::function<void()> step_;
  int waits_ = 0, flushes_ = 0, fronts_ = 0;
  KeyState* previous_;
};

}  // namespace rq::test
