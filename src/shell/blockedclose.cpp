/*
 * Watches the raw X11 events ahead of Qt for the window manager's close request aimed at one
 * widget's window. When a different modal widget is active, it swallows that event and runs the
 * owner's callback instead. The constructor looks up the two protocol atoms once through the
 * application's xcb connection and registers the filter, and the destructor removes it. Without an
 * X11 connection the atoms stay 0, and Is_Close_Request then never matches.
 */
#include "shell/blockedclose.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>

namespace rq {

namespace {

uint32_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
  const uint32_t atom = r ? r->atom : 0;
  std::free(r);
  return atom;
}

}  // namespace

bool Is_Close_Request(const void* Event, uint32_t Window, uint32_t Protocols, uint32_t DeleteWindow) {
  const auto* e = static_cast<const xcb_generic_event_t*>(Event);
  // The 0x7f mask drops the high bit the server sets on events sent by another client, which is
  // how the window manager's client message arrives.
  if (!e || Protocols == 0 || DeleteWindow == 0 || (e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* m = static_cast<const xcb_client_message_event_t*>(Event);
  return m->format == 32 && m->window == Window && m->type == Protocols && m->data.data32[0] == DeleteWindow;
}

TBlockedCloseWatch::TBlockedCloseWatch(QWidget* Window, std::function<void()> OnBlockedClose)
    : window_(Window), on_blocked_close_(std::move(OnBlockedClose)) {
  if (auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
    if (xcb_connection_t* c = x11->connection()) {
      protocols_ = Atom(c, "WM_PROTOCOLS");
      delete_window_ = Atom(c, "WM_DELETE_WINDOW");
    }
  }
  if (qApp) qApp->installNativeEventFilter(this);
}

TBlockedCloseWatch::~TBlockedCloseWatch() {
  if (qApp) qApp->removeNativeEventFilter(this);
}

bool TBlockedCloseWatch::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr*) {
  if (EventType != "xcb_generic_event_t" || !window_->windowHandle()) return false;
  if (!Is_Close_Request(Message, uint32_t(window_->winId()), protocols_, delete_window_)) return false;
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || modal == window_) return false;  // not blocked: the window's own close handling runs
  on_blocked_close_();
  return true;
}

}  // namespace rq
