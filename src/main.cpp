#include <QApplication>
#include <QSocketNotifier>
#include <memory>
#include <string>
#include <vector>

#include "drives/biosdrive.h"
#include "drives/drvlist.h"
#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "drives/vimage.h"
#include "drives/volumeio.h"
#include "shell/main.h"
#include "shell/qtui.h"
#include "shell/u_fcopy.h"
#include "foundation/errdef.h"
#include "foundation/logmsg.h"
#include "platform/termsignal.h"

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
  rq::Keep_Paint_Threads();  // before anything is painted, while threads are there to be had
  rq::TQtServices services;  // dialogs, key state, text widths and screen behind their seams
  // The units' start-up work: the drive layer starts with device writes refused and reads the
  // "multiimgsize" switch; the drive kinds the member names can name are registered.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  rq::Exception_Descriptions();
  rq::Init_Drive_Unit(args);
  rq::Register_Image_Drive_Kind();    // image files open as RAID members
  rq::Register_Bios_Drive_Kind();     // and physical disks
  rq::Register_Logical_Disk_Kind();   // volumes by drive letter
  rq::Register_Scheduled_Drive_Kind();  // virtual images (".vim")
  QApplication::setApplicationName("RAID Quorvex");
  int result = 0;
  {
    // The windows that must exist before they are used, in this order; the others are made on
    // first use.
    rq::TMainform w;
    services.Ui().Set_Status_Bar(w.statusBar());
    rq::Run_Guarded([&] { w.FormCreate(); });
    rq::Drive_Copy_Window();
    w.Raid_Calc_Window();
    w.show();
    // A logout or a service stop (SIGTERM, SIGINT, SIGHUP, SIGQUIT) ends the program through its
    // event loops: a copy running sees the request, ends as a cancel with its end status in the
    // log and keeps its working names; then the program shuts down as on Exit, asking nothing.
    // A signal ignored at the start (as under nohup) stays ignored.
    std::unique_ptr<QSocketNotifier> termination;
    if (rq::Install_Termination_Handler()) {
      termination = std::make_unique<QSocketNotifier>(rq::Termination_Wake_Fd(), QSocketNotifier::Read);
      QObject::connect(termination.get(), &QSocketNotifier::activated, [&termination] {
        termination->setEnabled(false);
        rq::LogMessage("Terminated by a signal (" + rq::Signal_Name(rq::Termination_Signal()) + ")");
        QCoreApplication::exit(128 + rq::Termination_Signal());
      });
    }
    result = QApplication::exec();
    rq::Run_Guarded([&] { w.FormDestroy(); });  // leaves the edit in hand, closes the members
  }
  rq::Free_Global_Drive_List();
  rq::CloseLogFile();
  return result;
}
