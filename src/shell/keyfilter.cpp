#include "shell/keyfilter.h"

#include "shell/expertmode.h"

#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>

namespace rq {

namespace {

// The top-level window an event went to (the widget's window, or the window itself), or nullptr.
QObject* Top_Level_Of(QObject* o) {
  if (auto* w = qobject_cast<QWidget*>(o)) return w->window();
  return qobject_cast<QWindow*>(o);
}

bool Is_Shown(const QObject* o) {
  if (auto* w = qobject_cast<const QWidget*>(o)) return w->isVisible();
  if (auto* win = qobject_cast<const QWindow*>(o)) return win->isVisible();
  return false;
}

// False when the X server says key code Code is up; True when it is down or nobody can tell (no
// X11 connection, no code).
bool Keyboard_Holds(uint32_t Code) {
  auto* x11 = qApp && Code > 0 && Code < 256 ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return true;
  xcb_query_keymap_reply_t* r = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
  if (!r) return true;
  const bool down = (r->keys[Code / 8] >> (Code % 8)) & 1;
  std::free(r);
  return down;
}

}  // namespace

uint8_t Virtual_Key_Of(int k) {
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<uint8_t>(0x41 + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<uint8_t>(0x30 + (k - Qt::Key_0));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<uint8_t>(0x70 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return: case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
  }
}

TKeyStateFilter::TKeyStateFilter(QObject* parent) : QObject(parent), previous_(Set_Key_State(this)) {
  if (qApp) qApp->installEventFilter(this);
  // Long operations pump events without ever blocking; the loop blocks only when the program is
  // idle (or a dialog waits for the user). A press seen before that belongs to no operation.
  if (auto* d = QAbstractEventDispatcher::instance())
    connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (!waiting_) pressed_.reset();
    });
}

TKeyStateFilter::~TKeyStateFilter() {
  if (qApp) qApp->removeEventFilter(this);
  Set_Key_State(previous_);
}

bool TKeyStateFilter::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    auto* k = static_cast<QKeyEvent*>(event);
    const uint8_t vk = Virtual_Key_Of(k->key());
    if (vk && type == QEvent::KeyPress) {
      // A repeat says the key is still held, and where its release will go.
      down_.set(vk);
      if (QObject* top = Top_Level_Of(watched)) {
        holder_[vk] = top;
        shown_at_press_.set(vk, Is_Shown(top));
      }
      keycode_[vk] = k->nativeScanCode();
      if (!k->isAutoRepeat()) pressed_.set(vk);
    } else if (vk && !k->isAutoRepeat()) {
      down_.reset(vk);
    }
    if (discarding_) return true;
  } else if (type == QEvent::ShortcutOverride && discarding_) {
    return true;
  } else if (type == QEvent::ApplicationDeactivate) {
    down_.reset();  // releases outside the program are never seen: forget held keys
  } else if (type == QEvent::Quit && watched == qApp) {
    // The run ends: nothing may go on waiting for a key to come up.
    down_.reset();
    pressed_.reset();
  }
  return QObject::eventFilter(watched, event);
}

bool TKeyStateFilter::Key_Down(uint8_t vk) const {
  if (!down_.test(vk)) return false;
  if (shown_at_press_.test(vk) && !(holder_[vk] && Is_Shown(holder_[vk]))) return false;  // closed since
  return Keyboard_Holds(keycode_[vk]);
}

bool TKeyStateFilter::Take_Key_Press(uint8_t vk) {
  bool r = Key_Down(vk) || pressed_.test(vk);
  pressed_.reset(vk);
  return r;
}

bool TKeyStateFilter::App_In_Front() const {
  if (QApplication::activeWindow()) return true;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) return false;
  return true;  // no window of ours is shown
}

void TKeyStateFilter::Wait_Events() {
  QTimer wake;  // never sleep longer than this, so a lost release cannot hang the caller
  wake.start(50);
  const bool outer = waiting_;
  waiting_ = true;
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  waiting_ = outer;
}

void TKeyStateFilter::Flush_Key_Events() {
  discarding_ = true;
  QCoreApplication::processEvents();
  discarding_ = false;
}

void TKeyStateFilter::Bring_To_Front() {
  QWidget* w = QApplication::activeWindow();
  for (QWidget* t : QApplication::topLevelWidgets())
    if (!w && t->isVisible()) w = t;
  if (w) {
    w->raise();
    w->activateWindow();
  }
}

}  // namespace rq

namespace rq {

TExpertKeyFilter::TExpertKeyFilter(std::function<void()> OnCode, QObject* parent)
    : QObject(parent), onCode_(std::move(OnCode)) {
  if (qApp) qApp->installEventFilter(this);
}

TExpertKeyFilter::~TExpertKeyFilter() {
  if (qApp) qApp->removeEventFilter(this);
}

bool TExpertKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return QObject::eventFilter(watched, event);
  auto* k = static_cast<QKeyEvent*>(event);
  // A press nobody accepts is offered to the parents in turn, and the filter sees each offer.
  auto* from = qobject_cast<QWidget*>(lastReceiver_.data());
  const bool travelling =
      event == last_ && from && watched != from && static_cast<QWidget*>(watched)->isAncestorOf(from);
  last_ = event;
  lastReceiver_ = watched;
  if (travelling || k->isAutoRepeat()) return QObject::eventFilter(watched, event);
  if (Expert_Key_Down(Virtual_Key_Of(k->key())) && onCode_) onCode_();
  return QObject::eventFilter(watched, event);
}

}  // namespace rq
