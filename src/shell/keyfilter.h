#pragma once
// The key state of the whole application, recorded by an event filter on the application object.
#include <QObject>
#include <bitset>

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

  bool Key_Down(uint8_t vk) const override { return down_.test(vk); }
  bool Take_Key_Press(uint8_t vk) override;
  bool App_In_Front() const override;
  void Wait_Events() override;
  void Flush_Key_Events() override;
  void Bring_To_Front() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::bitset<256> down_;     // keys held now
  std::bitset<256> pressed_;  // keys pressed since their last Take_Key_Press
  bool discarding_ = false;   // while true, key events are recorded but not delivered
  KeyState* previous_;
};

}  // namespace rq
