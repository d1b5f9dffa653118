#include <QApplication>

#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "drives/vimage.h"
#include "drives/volumeio.h"
#include "shell/main.h"
#include "shell/qtui.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Raid Quorvex");
  rq::TQtServices services;  // dialogs, key state, text widths and screen behind their seams
  rq::Register_Image_Drive_Kind();  // image files open as RAID members
  rq::Register_Bios_Drive_Kind();   // and physical disks
  rq::Register_Scheduled_Drive_Kind();  // virtual images (".vim")
  rq::Register_Logical_Disk_Kind();     // volumes by drive letter
  rq::TMainform w;
  w.show();
  return QApplication::exec();
}
