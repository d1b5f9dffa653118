#pragma once
#include <QMainWindow>

namespace rq {

// The program's main window.
class TMainform : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainform(QWidget* parent = nullptr);
};

}  // namespace rq
