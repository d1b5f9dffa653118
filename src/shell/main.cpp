#include "shell/main.h"

namespace rq {

TMainform::TMainform(QWidget* parent) : QMainWindow(parent) {
  setObjectName("Mainform");
  setWindowTitle("Raid Quorvex");
  resize(900, 640);
}

}  // namespace rq
