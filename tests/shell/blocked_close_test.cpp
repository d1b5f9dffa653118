// Closing the main window while a modal window blocks it: the window manager's request is
// recognised among X11 events, and during a copy it asks, as the copy window's close box does,
// whether to cancel the copy.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/blockedclose.h"
#include "shell/main.h"
#include "shell/named.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

TEST(BlockedClose, RecognisesOnlyTheCloseRequestForItsWindow) {
  constexpr uint32_t kWindow = 0x2a00007, kProtocols = 301, kDelete = 302, kTakeFocus = 303;
  struct Case {
    uint8_t ResponseType;
    uint8_t Format;
    uint32_t Window, Type, Protocol;
    bool Close;
  };
  for (const Case& c : {Case{XCB_CLIENT_MESSAGE, 32, kWindow, kProtocols, kDelete, true},
                        Case{XCB_CLIENT_MESSAGE | 0x80, 32, kWindow, kProtocols, kDelete, true},  // sent by a client
                        Case{XCB_CLIENT_MESSAGE, 32, kWindow + 1, kProtocols, kDelete, false},    // another window
                        Case{XCB_CLIENT_MESSAGE, 32, kWindow, kProtocols, kTakeFocus, false},     // focus, no close
                        Case{XCB_CLIENT_MESSAGE, 32, kWindow, 999, kDelete, false},               // not a protocol
                        Case{XCB_CLIENT_MESSAGE, 8, kWindow, kProtocols, kDelete, false},
                        Case{XCB_KEY_PRESS, 32, kWindow, kProtocols, kDelete, false}}) {
    xcb_client_message_event_t e{};
    e.response_type = c.ResponseType;
    e.format = c.Format;
    e.window = c.Window;
    e.type = c.Type;
    e.data.data32[0] = c.Protocol;
    EXPECT_EQ(Is_Close_Request(&e, kWindow, kProtocols, kDelete), c.Close)
        << int(c.ResponseType) << " " << c.Window << " " << c.Type << " " << c.Protocol;
  }
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  EXPECT_FALSE(Is_Close_Request(&e, 0, 0, 0));  // atoms unknown: nothing is a close request
  EXPECT_FALSE(Is_Close_Request(nullptr, kWindow, kProtocols, kDelete));
}

TEST(BlockedClose, ClosingTheMainWindowDuringACopyAsksWhetherToCancel) {
  test::ScriptedUi ui;
  ui.Answer(mrNo).Answer(mrYes);
  TMainform main;
  auto* copy = Named_Child<Tf_copyprogress>(main, "f_copyprogress");
  ASSERT_NE(copy, nullptr);
  std::vector<bool> running;
  copy->Prepare_Job([&](QListWidget*, QLabel*, QLabel*, QLabel*, QProgressBar*, bool& r) {
    main.Close_While_Blocked();  // No: the copy goes on
    running.push_back(r);
    main.Close_While_Blocked();  // Yes: it stops
    running.push_back(r);
  });
  EXPECT_EQ(copy->Show_Modal(), mrCancel);
  EXPECT_EQ(running, (std::vector<bool>{true, false}));
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[0].Text, "Do you want to cancel?");
  main.Close_While_Blocked();  // no copy, no modal window: nothing to ask
  EXPECT_EQ(ui.Calls().size(), 2u);
}

uint32_t Intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr);
  const uint32_t atom = r ? r->atom : 0;
  std::free(r);
  return atom;
}

// On a real X server (run the tests with QT_QPA_PLATFORM=xcb under Xvfb): the window manager's
// request, sent while a modal window is open, reaches the watch instead of being dropped.
TEST(BlockedClose, AWindowManagersRequestReachesTheWatchOnX11) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) GTEST_SKIP() << "not on an X server";
  xcb_connection_t* c = x11->connection();
  QWidget window;
  window.show();
  int asked = 0;
  TBlockedCloseWatch watch(&window, [&] { ++asked; });
  QDialog modal;
  QTimer::singleShot(0, &modal, [&] {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = uint32_t(window.winId());
    e.type = Intern(c, "WM_PROTOCOLS");
    e.data.data32[0] = Intern(c, "WM_DELETE_WINDOW");
    xcb_send_event(c, 0, e.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
    xcb_flush(c);
    QTimer::singleShot(500, &modal, [&] { modal.reject(); });
  });
  modal.exec();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(window.isVisible());  // the request did not close the blocked window
}

}  // namespace
}  // namespace rq
