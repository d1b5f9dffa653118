#pragma once
// The user-interface service of the program: Qt boxes, file pickers, cursor, beep and status.
#include <QPointer>
#include <QStatusBar>
#include <memory>
#include <string>
#include <vector>

#include "platform/keystate.h"
#include "platform/screeninfo.h"
#include "platform/textmeasure.h"

#include "platform/uiservice.h"

namespace rq {

// Shows text in panel index of the status bar: a label of its own per panel, as wide as the text
// in the bar's font plus 5 pixels. Panels up to index are created when missing.
void Set_Status_Panel(QStatusBar* bar, int index, const std::string& text);

// The file a save dialog answers for File typed or picked with the file type Filter chosen
// ("LZ4-Compressed Image (*.imz)"): File itself when its name has an extension, else File with
// the chosen type's extension (when the type names exactly one, "*.imz"), else with DefaultExt
// (none when that is empty).
std::string Save_Name_For_Filter(const std::string& File, const std::string& Filter, const std::string& DefaultExt);

// The names typed into a file dialog's name field: one name, or several each in double quotes
// ("a.tcl" "b.tcl"). A leading "~/" is the home folder; a relative name is taken in Folder.
std::vector<std::string> Typed_File_Names(const std::string& Text, const std::string& Folder);

// Selected followed by each typed name it does not already hold.
std::vector<std::string> With_Typed_Names(std::vector<std::string> Selected, const std::vector<std::string>& Typed);

// Makes the threads of Qt's global pool now and keeps them for the whole run (at most
// kPaintThreads of them). Qt draws and converts large images on that pool's threads and waits for
// them; a pool thread the system refuses to create later (out of memory or tasks, as under an
// address-space limit while a copy's member threads hold their share) is never run, and the
// window, with the copy it shows, would wait for it without end. Called once, at start-up, before
// anything is painted. Raises nothing.
void Keep_Paint_Threads();
inline constexpr int kPaintThreads = 4;

class TQtUi : public UiService {
 public:
  // Installs itself as the service while it lives.
  TQtUi();
  ~TQtUi() override;
  // The status bar that status texts go to (none until the main window sets one).
  void Set_Status_Bar(QStatusBar* bar) { status_ = bar; }

  int Message_Dlg(const MessageDlgRequest& r) override;
  int Task_Dlg(TaskDlgRequest& r) override;
  int Error_Stack_Dlg(const ErrorStackDlgRequest& r) override;
  std::optional<std::string> Open_File_Dlg(const FileDlgRequest& r) override;
  std::optional<std::string> Save_File_Dlg(const FileDlgRequest& r) override;
  std::vector<std::string> Open_Files_Dlg(const FileDlgRequest& r) override;
  std::optional<std::string> Select_Folder_Dlg(const FileDlgRequest& r) override;
  void Show_Html_Info(const std::string& caption, const std::string& html, int width, int height) override;
  void Beep() override;
  void Set_Cursor(TCursor c) override;
  TCursor Get_Cursor() const override { return cursor_; }
  void Set_Status_Text(int panel, const std::string& text) override;
  void Process_Messages() override;

 private:
  UiService* previous_;
  QPointer<QStatusBar> status_;
  TCursor cursor_ = TCursor::crDefault;
};

}  // namespace rq

namespace rq {

// Everything the shell puts behind the platform seams, installed while it lives: the dialog
// service, the application-wide key state, the font-metrics text measurer and the screen info.
class TQtServices {
 public:
  TQtServices();
  ~TQtServices();
  TQtUi& Ui() { return ui_; }

 private:
  TQtUi ui_;
  std::unique_ptr<KeyState> keys_;
  std::unique_ptr<TextMeasurer> measurer_;
  std::unique_ptr<ScreenInfo> screen_;
  const TextMeasurer* prevMeasurer_;
  const ScreenInfo* prevScreen_;
};

}  // namespace rq
