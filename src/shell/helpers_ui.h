#pragma once
// Small helpers on widgets and string lists.
#include <QStringList>
#include <string>
#include <vector>

#include "foundation/errdef.h"

class QLabel;
class QListWidget;
class QUrl;
class QWidget;

namespace rq {

RQ_DECLARE_EXCEPTION(EResNotFound, Exception);

// The number of checked items of a check-list box (0 for an empty box).
int Checked_Count(const QListWidget* box);
// The text of the first checked item in item order; empty when none is checked.
std::string First_Checked_Text(const QListWidget* box);
// Rotates the list in place: n > 0 moves its last n items, in their order, to the front; n < 0
// moves its first -n items to the end. |n| is taken modulo the count, so ±count changes nothing.
void Rotate_List(std::vector<std::string>& list, int n);
void Rotate_List(QStringList& list, int n);
// Shows the PNG picture stored among the program's resources under name (":/png/<name>.png" or
// ":/<name>"). Raises EResNotFound "Resource <name> not found" when there is none.
void Load_Png_Resource(QLabel* image, const std::string& name);
// One refresh of a progress window that an operation feeds without a modal loop: lets pending
// events run and repaints w. Re-entered from inside that event pump (pumping is set), it only
// repaints. Answers True when the Esc key was pressed while a program window was in front.
bool Pump_Progress_Events(QWidget* w, bool& pumping);

// Opens url (a web address or a file) in the desktop's program for it. Run as root for another
// user (sudo, pkexec), that program runs as that user through xdg-open, never as root. Answers
// whether it was started.
bool Open_Url_For_User(const QUrl& url);

}  // namespace rq
