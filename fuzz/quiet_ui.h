#pragma once
// Helpers shared by the fuzz targets: a UI service that answers every question without a window,
// and a scratch folder of the process for the files a target lays out.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/uiservice.h"

namespace rq::fuzz {

// Answers every question with Answer (Ignore unless told otherwise) and every picker with nothing.
class QuietUi final : public UiService {
 public:
  explicit QuietUi(int Answer = mrIgnore) : answer_(Answer) {}
  int Message_Dlg(const MessageDlgRequest&) override { return answer_; }
  int Task_Dlg(TaskDlgRequest&) override { return answer_; }
  int Error_Stack_Dlg(const ErrorStackDlgRequest&) override { return answer_; }
  std::optional<std::string> Open_File_Dlg(const FileDlgRequest&) override { return std::nullopt; }
  std::optional<std::string> Save_File_Dlg(const FileDlgRequest&) override { return std::nullopt; }
  std::optional<std::string> Select_Folder_Dlg(const FileDlgRequest&) override { return std::nullopt; }
  void Show_Html_Info(const std::string&, const std::string&, int, int) override {}
  void Beep() override {}
  void Set_Cursor(TCursor) override {}
  TCursor Get_Cursor() const override { return TCursor::crDefault; }
  void Set_Status_Text(int, const std::string&) override {}
  void Process_Messages() override {}

 private:
  int answer_;
};

// Installs a QuietUi once per process.
inline void Install_Quiet_Ui(int Answer = mrIgnore) {
  static QuietUi ui(Answer);
  Set_Ui(&ui);
}

// A folder of this process under /tmp, made on first use; Name tells the targets apart.
inline const std::filesystem::path& Scratch_Folder(const char* Name) {
  static const std::filesystem::path path = [Name] {
    std::string tmpl = std::string("/tmp/") + Name + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    return std::filesystem::path(tmpl);
  }();
  return path;
}

// Empties Folder, keeping it.
inline void Clear_Folder(const std::filesystem::path& Folder) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(Folder, ec)) std::filesystem::remove_all(e.path(), ec);
}

}  // namespace rq::fuzz
