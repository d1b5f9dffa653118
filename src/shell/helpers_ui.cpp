/*
 * Implements the list, resource, progress and url helpers declared in helpers_ui.h. The two
 * Rotate_List overloads share Left_Shift, which turns a signed right rotation into the left amount
 * std::rotate takes. Pump_Progress_Events uses the caller's pumping flag to stop nested pumps.
 */
#include "shell/helpers_ui.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QUrl>
#include <QWidget>
#include <algorithm>

#include "foundation/Subs_ui.h"
#include "platform/keystate.h"
#include "platform/process.h"
#include "platform/uiservice.h"

namespace rq {

namespace {

// The rotation of a list of count items by n as a left-rotation amount for std::rotate.
size_t Left_Shift(size_t count, int n) {
  // An empty list is left as it is, which also keeps the modulo below from dividing by zero.
  if (count == 0) return 0;
  auto c = static_cast<long>(count);
  // For count 5: n = 7 gives right 2 and a left shift of 3; n = -1 gives right 4 and a left shift
  // of 1; n = 5 gives right 0 and a shift of 0.
  long right = ((n % c) + c) % c;  // n > 0 rotates right
  return static_cast<size_t>((c - right) % c);
}

}  // namespace

int Checked_Count(const QListWidget* box) {
  int n = 0;
  for (int i = 0; box && i < box->count(); ++i)
    if (box->item(i)->checkState() == Qt::Checked) ++n;
  return n;
}

std::string First_Checked_Text(const QListWidget* box) {
  for (int i = 0; box && i < box->count(); ++i)
    if (box->item(i)->checkState() == Qt::Checked) return box->item(i)->text().toStdString();
  return "";
}

void Rotate_List(std::vector<std::string>& list, int n) {
  std::rotate(list.begin(), list.begin() + static_cast<long>(Left_Shift(list.size(), n)), list.end());
}

void Rotate_List(QStringList& list, int n) {
  std::rotate(list.begin(), list.begin() + static_cast<long>(Left_Shift(static_cast<size_t>(list.size()), n)), list.end());
}

void Load_Png_Resource(QLabel* image, const std::string& name) {
  const QString n = QString::fromStdString(name);
  // The first path that exists and loads as PNG wins; if neither does, the loop ends and the error
  // is raised.
  for (const QString& path : {":/png/" + n + ".png", ":/" + n}) {
    QPixmap p;
    if (QFile::exists(path) && p.load(path, "PNG")) {
      image->setPixmap(p);
      return;
    }
  }
  throw EResNotFound("Resource " + name + " not found");
}

bool Pump_Progress_Events(QWidget* w, bool& pumping) {
  if (pumping) {
    w->repaint();
    return false;
  }
  // The guard clears pumping again on return or on an exception, so the next call pumps events
  // again.
  struct Pumping {
    bool& flag;
    explicit Pumping(bool& f) : flag(f) { flag = true; }
    ~Pumping() { flag = false; }
  } guard(pumping);
  Ui().Process_Messages();
  w->repaint();
  KeyState& keys = Current_Key_State();
  // Take_Key_Press clears the press it reports, so one Esc is answered only once.
  if (!keys.App_In_Front() || !keys.Take_Key_Press(VK_ESCAPE)) return false;
  Wait_Esc_Released();
  Ui().Process_Messages();
  return true;
}

bool Open_Url_For_User(const QUrl& url) {
  TInvokingUser user;
  // When the program is not running on behalf of another user, the desktop service opens the url
  // directly.
  if (!Invoking_User(user)) return QDesktopServices::openUrl(url);
  QString text = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
  if (text.startsWith('-')) text.prepend("./");  // a name, never an option
  return Start_User_Program("xdg-open", {text.toStdString()}, "") == 0;
}

}  // namespace rq
