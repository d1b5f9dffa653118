#pragma once
// The key state of the whole application, recorded by an event filter on the application object.
#include <QObject>
#include <QPointer>
#include <array>
#include <bitset>
#include <functional>

#include "platform/keystate.h"

namespace rq {

// The virtual-key number of a Qt key, or 0 for a key the program never tests.
uint8_t Virtual_Key_Of(int qtKey);

class TKeyStateFilter : public QObject, public KeyState {
  Q_OBJECT
 public:
  // Filters the application's events and installs itself as the key state while it lives.
  explicit TKeyStateFilter(QObject* parent = nullptr);
  ~TKeyStateFilter() override;

  // Held as far as the program can know: its press was seen and its release was not, the window
  // that took the press has not closed since (a box that closed on the press never sees the
  // release), and the keyboard itself says so where the platform tells (X11).
  bool Key_Down(uint8_t vk) const override;
  bool Take_Key_Press(uint8_t vk) override;
  bool App_In_Front() const override;
  void Wait_Events() override;
  void Flush_Key_Events() override;
  void Bring_To_Front() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::bitset<256> down_;     // keys whose press was seen and whose release was not
  std::array<QPointer<QObject>, 256> holder_;  // the top-level window that took each key's press
  std::bitset<256> shown_at_press_;            // and whether that window was shown then
  std::array<uint32_t, 256> keycode_{};        // each key's native key code at its press, 0 unknown
  // Keys pressed since their last Take_Key_Press while an operation ran. Forgotten whenever the
  // program waits idle for events (its main loop or a dialog's), so that a press no operation
  // asked about cannot cancel later work.
  std::bitset<256> pressed_;
  bool discarding_ = false;   // while true, key events are recorded but not delivered
  bool waiting_ = false;      // inside Wait_Events: an operation's own wait, not idleness
  KeyState* previous_;
};

}  // namespace rq

namespace rq {

// Watches every key press of the application for the expert code (Expert_Key_Down) and runs
// OnCode each time the code is complete. Auto-repeats are not counted, and a press travelling
// up from a widget to its parents counts once.
class TExpertKeyFilter : public QObject {
  Q_OBJECT
 public:
  // Filters the application's events while it lives.
  TExpertKeyFilter(std::function<void()> OnCode, QObject* parent = nullptr);
  ~TExpertKeyFilter() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> onCode_;
  const QEvent* last_ = nullptr;     // the press counted last
  QPointer<QObject> lastReceiver_;   // and the widget it was counted at
};

}  // namespace rq
