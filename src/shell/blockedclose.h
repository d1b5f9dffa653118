#pragma once
// The window manager's close button on a window that a modal window blocks: Qt drops that request
// before the window sees it, so a user closing the main window during a copy would get no answer
// at all. This filter sees the request first (on X11, the only window system whose requests the
// program can read) and hands it to the window's owner, which can ask what the user wants.
#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>

class QWidget;

namespace rq {

// True when Event (an xcb event) is the window manager's request to close Window: a client
// message of type Protocols whose first value is DeleteWindow.
bool Is_Close_Request(const void* Event, uint32_t Window, uint32_t Protocols, uint32_t DeleteWindow);

class TBlockedCloseWatch : public QAbstractNativeEventFilter {
 public:
  // Installs itself for the application's lifetime of this object; OnBlockedClose runs when the
  // window manager asks to close Window while a modal window blocks it. Does nothing where the
  // window system is not X11.
  TBlockedCloseWatch(QWidget* Window, std::function<void()> OnBlockedClose);
  ~TBlockedCloseWatch() override;
  TBlockedCloseWatch(const TBlockedCloseWatch&) = delete;
  TBlockedCloseWatch& operator=(const TBlockedCloseWatch&) = delete;

  bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

 private:
  QWidget* window_;
  std::function<void()> on_blocked_close_;
  uint32_t protocols_ = 0, delete_window_ = 0;  // 0 where the atoms are unknown
};

}  // namespace rq
