#pragma once
// The windows of which the program keeps at most one (a tool window, the viewer, the help box).
#include <QPointer>
#include <utility>

namespace rq {

// Holds the one window of class W: made on first use, the same window on every later use, and
// forgotten as soon as Qt destroys it (closed with WA_DeleteOnClose, freed with its parent or
// deleted), so that no use ever reaches a freed window; the next use then makes a new one.
template <class W>
class TOneWindow {
 public:
  // The window; made by new W(args...) when there is none (the arguments count only then).
  template <class... A>
  W& Get(A&&... args) {
    if (!w_) w_ = new W(std::forward<A>(args)...);
    return *w_;
  }
  // The window; made by Make() (answering a new W*) when there is none.
  template <class F>
  W& Get_Made(F&& Make) {
    if (!w_) w_ = std::forward<F>(Make)();
    return *w_;
  }
  // The window while it exists, else nullptr; never makes one.
  W* Existing() const { return w_.data(); }
  // Deletes the window, when there is one.
  void Free() { delete w_.data(); }

 private:
  QPointer<W> w_;
};

// Shows w and brings it in front of the other windows; answers w.
template <class W>
W& To_Front(W& w) {
  w.show();
  w.raise();
  return w;
}

}  // namespace rq
