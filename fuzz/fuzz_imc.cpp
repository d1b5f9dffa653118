// Opens a compressed image container made of the fuzz bytes and reads its first chunks. Every
// question is answered Ignore, so each damaged chunk is decoded and then read as zeros; the
// reader must never touch memory outside its buffers, whatever the root, index and chunks say.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/errdef.h"
#include "foundation/stc64.h"
#include "platform/uiservice.h"

namespace {

class IgnoringUi final : public rq::UiService {
 public:
  int Message_Dlg(const rq::MessageDlgRequest&) override { return rq::mrIgnore; }
  int Task_Dlg(rq::TaskDlgRequest&) override { return rq::mrIgnore; }
  int Error_Stack_Dlg(const rq::ErrorStackDlgRequest&) override { return rq::mrIgnore; }
  std::optional<std::string> Open_File_Dlg(const rq::FileDlgRequest&) override { return std::nullopt; }
  std::optional<std::string> Save_File_Dlg(const rq::FileDlgRequest&) override { return std::nullopt; }
  std::optional<std::string> Select_Folder_Dlg(const rq::FileDlgRequest&) override { return std::nullopt; }
  void Show_Html_Info(const std::string&, const std::string&, int, int) override {}
  void Beep() override {}
  void Set_Cursor(rq::TCursor) override {}
  rq::TCursor Get_Cursor() const override { return rq::TCursor::crDefault; }
  void Set_Status_Text(int, const std::string&) override {}
  void Process_Messages() override {}
};

// The container file, made once per process.
const std::string& Scratch_File() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/fuzz-imc-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(tmpl);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IgnoringUi ui;
  rq::Set_Ui(&ui);
  // The fuzz bytes fill the root's fields after the magic (size, counts, engine), then follow the
  // root from the top index sector at 512 on, so the fuzzer spends its time on the fields, the
  // index and the chunks rather than on finding the magic.
  std::vector<uint8_t> file(512, 0);
  std::copy(rq::kSqueezedMagicV2.begin(), rq::kSqueezedMagicV2.end(), file.begin());
  const size_t head = std::min<size_t>(size, 22);
  std::copy(data, data + head, file.begin() + 27);
  file[0x1F9] = 2;  // top index sector at 512
  file.insert(file.end(), data + head, data + size);
  if (file.size() < 1024) file.resize(1024, 0);
  FILE* f = std::fopen(Scratch_File().c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  try {
    rq::TSqueezedStream s(Scratch_File(), rq::fmOpenRead, rq::kSingleFileSegmentSize, 0, 3);
    std::vector<uint8_t> buf(rq::kChunkSize);
    for (int64_t n : {0, 1, 2, 62, 63, 64, 3969}) {  // slots of the first and later index sectors
      s.Seek64(n * rq::kChunkSize, rq::soBeginning);
      if (s.Read(buf.data(), rq::kChunkSize) != rq::kChunkSize) __builtin_trap();
    }
  } catch (const rq::Exception&) {
  }
  return 0;
}
