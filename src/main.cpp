#include <QApplication>

#include "shell/main.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Raid Quorvex");
  rq::TMainform w;
  w.show();
  return QApplication::exec();
}
