#include <QApplication>

#include "shell/main.h"
#include "shell/qtui.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Raid Quorvex");
  rq::TQtServices services;  // dialogs, key state, text widths and screen behind their seams
  rq::TMainform w;
  w.show();
  return QApplication::exec();
}
