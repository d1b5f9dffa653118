/*
 * Stands in for the user interface in tests: the constructor installs this object as the service
 * and the destructor puts back the one it replaced. Each dialog method turns its request into a
 * UiCall and hands it to Next, which records it and takes the front of one shared answer queue.
 * Answers must therefore be queued in the order the questions arrive. An answer whose kind (path
 * or not) does not match the question is reported as a failure but still returned.
 */
#include "support/scripted_ui.h"

#include <gtest/gtest.h>

namespace rq::test {

ScriptedUi::ScriptedUi() : previous_(Set_Ui(this)) {}

ScriptedUi::~ScriptedUi() {
  Set_Ui(previous_);
  // The previous service is restored first. Leftover answers fail the test only in strict mode.
  if (strict_ && !answers_.empty()) ADD_FAILURE() << answers_.size() << " scripted answer(s) never asked for";
}

ScriptedUi& ScriptedUi::Answer(int modalResult) {
  answers_.push_back({modalResult, std::nullopt, false, false});
  return *this;
}

ScriptedUi& ScriptedUi::Answer_Path(std::optional<std::string> path) {
  answers_.push_back({mrOk, std::move(path), true, false});
  return *this;
}

ScriptedUi& ScriptedUi::Answer_Task(int modalResult, bool verificationChecked) {
  answers_.push_back({modalResult, std::nullopt, false, verificationChecked});
  return *this;
}

ScriptedUi::Answer_ ScriptedUi::Next(const UiCall& call) {
  calls_.push_back(call);
  if (answers_.empty()) {
    if (strict_) ADD_FAILURE() << "unexpected " << call.Kind << " question: " << call.Title << " | " << call.Text;
    // An unscripted question gets Cancel with no path, which a picker reports as a cancelled
    // choice.
    return {mrCancel, std::nullopt, false, false};
  }
  Answer_ a = answers_.front();
  answers_.pop_front();
  // Answer and Answer_Task queue IsPath false, so a question from one of the three pickers that
  // meets them is flagged, and so is a message box that meets Answer_Path.
  if (a.IsPath != (call.Kind == "open" || call.Kind == "save" || call.Kind == "folder"))
    ADD_FAILURE() << "scripted answer of the wrong kind for " << call.Kind << " question: " << call.Text;
  return a;
}

int ScriptedUi::Message_Dlg(const MessageDlgRequest& r) {
  return Next({"message", "", r.Title, r.Msg, r.Buttons, {}, r.DefaultButton}).Result;
}

int ScriptedUi::Task_Dlg(TaskDlgRequest& r) {
  Answer_ a = Next({"task", r.Caption, r.Title, r.Text, 0, r.Captions});
  // The scripted check-box state is written back into the caller's request.
  r.VerificationChecked = a.Verification;
  return a.Result;
}

int ScriptedUi::Error_Stack_Dlg(const ErrorStackDlgRequest& r) {
  return Next({"error", r.Caption, r.Title, r.Text, r.Buttons, {}}).Result;
}

std::optional<std::string> ScriptedUi::Next_Path(UiCall call) { return Next(call).Path; }

std::optional<std::string> ScriptedUi::Open_File_Dlg(const FileDlgRequest& r) {
  return Next_Path({"open", "", r.Title, r.InitialPath, 0, {}});
}
std::optional<std::string> ScriptedUi::Save_File_Dlg(const FileDlgRequest& r) {
  return Next_Path({"save", "", r.Title, r.InitialPath, 0, {}});
}
std::optional<std::string> ScriptedUi::Select_Folder_Dlg(const FileDlgRequest& r) {
  return Next_Path({"folder", "", r.Title, r.InitialPath, 0, {}});
}

void ScriptedUi::Show_Html_Info(const std::string& caption, const std::string& html, int, int) {
  // An info page is recorded but takes no answer from the queue.
  calls_.push_back({"info", caption, "", html, 0, {}});
}

void ScriptedUi::Set_Status_Text(int, const std::string& text) { status_.push_back(text); }

}  // namespace rq::test
