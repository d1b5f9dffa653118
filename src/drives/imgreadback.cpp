#include "drives/imgreadback.h"

#include <memory>
#include <algorithm>
#include <optional>
#include <vector>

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

// Why the opened image s of Size bytes is no whole image although its size says so ("" when it
// is one): its format finds it incomplete (a segment its container needs is not under its name),
// or its last sector cannot be read as a reader reads it.
std::string Unreadable_End(TStream64& s, int64_t Size) {
  if (!s.Incomplete_Reason().empty()) return "it is incomplete: " + s.Incomplete_Reason();
  if (Size <= 0) return "";
  const int64_t last = std::min<int64_t>(Size, 512);
  std::vector<uint8_t> sector(static_cast<size_t>(last));
  if (s.Seek64(Size - last, soBeginning) != Size - last || s.Read(sector.data(), last) != last)
    return "its last sector cannot be read";
  return "";
}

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
      why = Unreadable_End(*s, read);
      s->Close();
    } catch (const std::exception& e) {
      why = e.what();
    }
  }
  if (read == Bytes && why.empty()) return;
  const std::string opens =
      read < 0 ? "cannot be opened: " + why
      : read == Bytes ? Format("opens as %.0n bytes, but %s", static_cast<double>(read), why)
               : Format("opens as %.0n bytes (%.0n sectors)", static_cast<double>(read), static_cast<double>(read / 512));
  const std::string hint = read < 0 || read == Bytes ? ""
                           : read < Bytes ? " Its name is read as a follow-on segment, or a segment is missing."
                                          : " A file beside it is read as its next segment.";
  throw EInOutError(Format("The image '%s' was written whole, %.0n bytes, but opened by its name it %s.%s It is not "
                           "ready: rename it, or the files beside it, before it is used.",
                           First, static_cast<double>(Bytes), opens, hint),
                    1117);
}

}  // namespace rq
