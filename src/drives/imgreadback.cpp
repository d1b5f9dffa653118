#include "drives/imgreadback.h"

#include <memory>
#include <optional>

#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "foundation/segchain.h"
#include "foundation/stream64.h"
#include "platform/uiservice.h"

namespace rq {

namespace {

// While it lives, every question is answered as a cancel without being shown (and logged):
// the look at a finished image is no place for a question. Events still run.
class TQuietUi : public UiService {
 public:
  TQuietUi() : previous_(Set_Ui(this)) {}
  ~TQuietUi() override { Set_Ui(previous_); }
  TQuietUi(const TQuietUi&) = delete;
  TQuietUi& operator=(const TQuietUi&) = delete;

  int Message_Dlg(const MessageDlgRequest& r) override { return Unasked(r.Msg, mrCancel); }
  int Task_Dlg(TaskDlgRequest& r) override { return Unasked(r.Text, mrCancel); }
  int Error_Stack_Dlg(const ErrorStackDlgRequest& r) override { return Unasked(r.Text, mrCancel); }
  std::optional<std::string> Open_File_Dlg(const FileDlgRequest& r) override { return Unpicked(r); }
  std::optional<std::string> Save_File_Dlg(const FileDlgRequest& r) override { return Unpicked(r); }
  std::optional<std::string> Select_Folder_Dlg(const FileDlgRequest& r) override { return Unpicked(r); }
  void Show_Html_Info(const std::string&, const std::string&, int, int) override {}
  void Beep() override {}
  void Set_Cursor(TCursor c) override {
    if (previous_) previous_->Set_Cursor(c);
  }
  TCursor Get_Cursor() const override { return previous_ ? previous_->Get_Cursor() : TCursor::crDefault; }
  void Set_Status_Text(int panel, const std::string& text) override {
    if (previous_) previous_->Set_Status_Text(panel, text);
  }
  void Process_Messages() override {
    if (previous_) previous_->Process_Messages();
  }

 private:
  static int Unasked(const std::string& text, int answer) {
    LogMessage("Reading the finished image back: " + text);
    return answer;
  }
  static std::optional<std::string> Unpicked(const FileDlgRequest& r) {
    Unasked(r.Title, mrCancel);
    return std::nullopt;
  }
  UiService* previous_;
};

}  // namespace

void Check_Image_Reads_Back(const std::string& First, int64_t Bytes) {
  int64_t read = -1;
  std::string why;
  {
    TQuietUi quiet;
    try {
      const int64_t segment = Get_Image_Multi_Default() ? Image_Fragment_Size() : kSingleFileSegmentSize;
      std::unique_ptr<TStream64> s = Image_Stream_Kind_For(First)->Open(First, fmOpenRead, segment);
      read = s->GetSize64();
      s->Close();
    } catch (const std::exception& e) {
      why = e.what();
    }
  }
  if (read == Bytes) return;
  const std::string opens =
      read < 0 ? "cannot be opened: " + why
               : Format("opens as %.0n bytes (%.0n sectors)", static_cast<double>(read), static_cast<double>(read / 512));
  const std::string hint = read < 0       ? ""
                           : read < Bytes ? " Its name is read as a follow-on segment, or a segment is missing."
                                          : " A file beside it is read as its next segment.";
  throw EInOutError(Format("The image '%s' was written whole, %.0n bytes, but opened by its name it %s.%s It is not "
                           "ready: rename it, or the files beside it, before it is used.",
                           First, static_cast<double>(Bytes), opens, hint),
                    1117);
}

}  // namespace rq
