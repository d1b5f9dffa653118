#pragma once
// A user-interface service for tests: answers questions from a queue, records every question,
// and fails the running test on a question it was not told to expect.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/uiservice.h"

namespace rq::test {

struct UiCall {
  std::string Kind;      // "message", "task", "error", "open", "save", "folder", "info"
  std::string Caption;
  std::string Title;
  std::string Text;
  TMsgDlgButtons Buttons = 0;
  std::vector<std::string> Captions;  // task dialog custom buttons
  TMsgDlgBtn Default = mbHelp;        // a message box's default button (Help: none named)
};

class ScriptedUi : public UiService {
 public:
  ScriptedUi();   // installs itself as the service
  ~ScriptedUi() override;  // restores the previous one; fails the test on unused answers

  // Queues the answer (a modal result) of the next question.
  ScriptedUi& Answer(int modalResult);
  // Queues the answer of the next file or folder picker (nothing = the user cancelled).
  ScriptedUi& Answer_Path(std::optional<std::string> path);
  // Queues the answer of the next task dialog together with the check box state it reports.
  ScriptedUi& Answer_Task(int modalResult, bool verificationChecked);

  const std::vector<UiCall>& Calls() const { return calls_; }
  size_t Pending() const { return answers_.size(); }
  int Beeps() const { return beeps_; }
  std::vector<std::string> Status() const { return status_; }
  // Reports unexpected questions as failures (the default); off, they answer Cancel silently.
  void Set_Strict(bool strict) { strict_ = strict; }

  int Message_Dlg(const MessageDlgRequest& r) override;
  int Task_Dlg(TaskDlgRequest& r) override;
  int Error_Stack_Dlg(const ErrorStackDlgRequest& r) override;
  std::optional<std::string> Open_File_Dlg(const FileDlgRequest& r) override;
  std::optional<std::string> Save_File_Dlg(const FileDlgRequest& r) override;
  std::optional<std::string> Select_Folder_Dlg(const FileDlgRequest& r) override;
  void Show_Html_Info(const std::string& caption, const std::string& html, int width, int height) override;
  void Beep() override { ++beeps_; }
  void Set_Cursor(TCursor c) override { cursor_ = c; }
  TCursor Get_Cursor() const override { return cursor_; }
  void Set_Status_Text(int panel, const std::string& text) override;
  void Process_Messages() override {}

 private:
  struct Answer_ {
    int Result = mrCancel;
    std::optional<std::string> Path;
    bool IsPath = false;
    bool Verification = false;
  };
  Answer_ Next(const UiCall& call);
  std::optional<std::string> Next_Path(UiCall call);

  UiService* previous_;
  std::deque<Answer_> answers_;
  std::vector<UiCall> calls_;
  std::vector<std::string> status_;
  int beeps_ = 0;
  bool strict_ = true;
  TCursor cursor_ = TCursor::crDefault;
};

}  // namespace rq::test
