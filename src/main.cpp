#include <QApplication>
#include <string>
#include <vector>

#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "shell/main.h"
#include "shell/qtui.h"

namespace {

// Qt's application with our exception hook: what escapes an event handler goes to the central
// error handler (unless it dealt with it already) and the program keeps running.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    bool handled = false;
    rq::Run_Guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
  }
};

}  // namespace

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  QApplication::setApplicationName("RAID Quorvex");
  rq::TQtServices services;  // dialogs, key state, text widths and screen behind their seams
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  rq::Init_Drive_Unit(args);         // the "multiimgsize" switch
  rq::Register_Image_Drive_Kind();   // image files open as RAID members
  rq::Register_Bios_Drive_Kind();    // and physical disks
  int result = 0;
  {
    rq::TMainform w;
    services.Ui().Set_Status_Bar(w.statusBar());
    rq::Run_Guarded([&] { w.FormCreate(); });
    w.show();
    result = QApplication::exec();
    w.FormDestroy();  // leaves the edit in hand and closes the members
  }
  rq::CloseLogFile();
  return result;
}
