#pragma once
// Gives a new control the name code and tests find it by.
#include <QString>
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

}  // namespace rq
