/*
 * Turns a help request into a topic number and shows it. Show_Help_For walks up from a widget to
 * the first positive "HelpContext" property. Show_Help_Topic passes that number to the installed
 * viewer, or to the default one when none is installed. The default viewer maps the number to a
 * page in the help folder beside the executable and keeps one dialog in Window, building it on
 * first use and later only changing its page and raising it. Viewer() holds the installed function
 * for the whole run.
 */
#include "shell/apphelp.h"

#include <QCoreApplication>
#include <QDialog>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>

#include "foundation/MyDialogs.h"
#include "foundation/format.h"
#include "shell/onewindow.h"

namespace rq {

namespace {

TOneWindow<QDialog> Window;  // the one help window, kept while it is open

THelpViewer& Viewer() {
  static THelpViewer v;
  return v;
}

std::string Help_Folder() { return QCoreApplication::applicationDirPath().toStdString() + "/help"; }

// Without the page no dialog is built: a positive context gets a message naming its number, 0 or
// below the plain one.
void Default_Viewer(int context) {
  const std::string page = Help_Page(Help_Folder(), context);
  if (page.empty()) {
    Message_Dlg(context > 0 ? Format("No help is installed for this topic (help context %d).", context)
                            : std::string("No help is installed."),
                mtInformation, Btn(mbOK));
    return;
  }
  QDialog& box = Window.Get_Made([] {
    auto* box = new QDialog(nullptr);
    box->setObjectName("f_help");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle("RAID Quorvex Help");
    box->resize(640, 520);
    auto* browser = new QTextBrowser(box);
    browser->setObjectName("HelpBrowser");
    browser->setOpenExternalLinks(false);  // pages of the folder only; nothing else is started
    browser->setSearchPaths({QString::fromStdString(Help_Folder())});
    (new QVBoxLayout(box))->addWidget(browser);
    return box;
  });
  // Runs on every call, also when the window already exists, so a second request moves the open
  // window to the new topic.
  box.findChild<QTextBrowser*>("HelpBrowser")->setSource(QUrl::fromLocalFile(QString::fromStdString(page)));
  To_Front(box);
}

}  // namespace

int Help_Context_Of(const QWidget* w) {
  for (; w; w = w->parentWidget()) {
    const int ctx = w->property("HelpContext").toInt();
    if (ctx > 0) return ctx;
  }
  return 0;
}

THelpViewer Set_Help_Viewer(THelpViewer viewer) {
  THelpViewer previous = Viewer();
  Viewer() = std::move(viewer);
  return previous;
}

void Show_Help_Topic(int Context) {
  if (Viewer()) Viewer()(Context);
  else Default_Viewer(Context);
}

void Show_Help_For(const QWidget* w) { Show_Help_Topic(Help_Context_Of(w)); }

std::string Help_Page(const std::string& Folder, int Context) {
  // Example: Folder "h" and Context 12 give "h/12.html"; 0 or below gives "h/index.html". The
  // error_code form makes a missing path answer "" instead of throwing.
  const std::string page = Folder + "/" + (Context > 0 ? std::to_string(Context) + ".html" : std::string("index.html"));
  std::error_code ec;
  return std::filesystem::is_regular_file(page, ec) ? page : std::string();
}

}  // namespace rq
