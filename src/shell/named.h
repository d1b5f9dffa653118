#pragma once
// Gives a new control the name code and tests find it by.
#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace rq {

// Sets w's objectName to name and answers w, so that a control is made and named in one line.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

template <class W>
W* Named(W* w, const std::string& name) {
  w->setObjectName(QString::fromStdString(name));
  return w;
}

// The control under Parent (at any depth) of exactly that name and class: how tests and tools
// reach a window's controls, which the window keeps to itself. Raises std::logic_error when there
// is none, so that a misspelt or renamed control fails where it is reached.
template <class W>
W* Named_Child(const QObject& Parent, const std::string& Name) {
  if (W* w = Parent.findChild<W*>(QString::fromStdString(Name))) return w;
  throw std::logic_error("no control \"" + Name + "\" of that class under \"" + Parent.objectName().toStdString() +
                         "\"");
}

}  // namespace rq
