/*
 * Maps button kinds to modal results and keeps the installed UI service in one pointer. When no
 * service is installed, Ui() falls back to a headless service that writes each request to stderr
 * and answers mrCancel, or nothing for pickers.
 */
#include "platform/uiservice.h"

#include <cstdio>

namespace rq {

int Button_Modal_Result(TMsgDlgBtn b) {
  // This table is indexed by TMsgDlgBtn number, so its order must follow that enum: mbHelp (10)
  // gives mrNone and mbClose (11) gives mrClose. Any number past 11 also gives mrNone.
  static constexpr int kResults[] = {mrYes, mrNo, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore,
                                     mrAll, mrNoToAll, mrYesToAll, mrNone, mrClose};
  return b < sizeof(kResults) / sizeof(kResults[0]) ? kResults[b] : mrNone;
}

namespace {

class HeadlessUi final : public UiService {
 public:
  int Message_Dlg(const MessageDlgRequest& r) override { return Tell("message", r.Title + " " + r.Msg); }
  int Task_Dlg(TaskDlgRequest& r) override { return Tell("task", r.Title + " " + r.Text); }
  int Error_Stack_Dlg(const ErrorStackDlgRequest& r) override { return Tell("error", r.Title + " " + r.Text); }
  std::optional<std::string> Open_File_Dlg(const FileDlgRequest& r) override { Tell("open file", r.Title); return std::nullopt; }
  std::optional<std::string> Save_File_Dlg(const FileDlgRequest& r) override { Tell("save file", r.Title); return std::nullopt; }
  std::optional<std::string> Select_Folder_Dlg(const FileDlgRequest& r) override { Tell("folder", r.Title); return std::nullopt; }
  void Show_Html_Info(const std::string& caption, const std::string&, int, int) override { Tell("info", caption); }
  void Beep() override {}
  // The cursor is kept only so that Get_Cursor answers what was last set.
  void Set_Cursor(TCursor c) override { cursor_ = c; }
  TCursor Get_Cursor() const override { return cursor_; }
  void Set_Status_Text(int, const std::string&) override {}
  void Process_Messages() override {}

 private:
  // Every dialog kind routes through here, so each box answers mrCancel, the value the interface
  // names for a box that could not be shown.
  static int Tell(const char* kind, const std::string& text) {
    std::fprintf(stderr, "raidquorvex: no user interface for %s: %s\n", kind, text.c_str());
    return mrCancel;
  }
  TCursor cursor_ = TCursor::crDefault;
};

// The service is built on first use, as a function-local static, so it exists whenever Ui() falls
// back to it, whatever the static initialization order.
HeadlessUi& Headless() {
  static HeadlessUi h;
  return h;
}

UiService* g_ui = nullptr;

}  // namespace

UiService& Ui() { return g_ui ? *g_ui : Headless(); }

UiService* Set_Ui(UiService* s) {
  UiService* old = g_ui;
  g_ui = s;
  return old;
}

}  // namespace rq
