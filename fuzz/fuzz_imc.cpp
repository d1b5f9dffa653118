// Opens a compressed image container made of the fuzz bytes and reads its first chunks. Every
// question is answered Ignore, so each damaged chunk is decoded and then read as zeros; the
// reader must never touch memory outside its buffers, whatever the root, index and chunks say.
// The input's length picks the root's writer state (none, busy, or closed at a length that may
// lie past the file's end), so that unfinished and cut containers are read as well.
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
#include "quiet_ui.h"

namespace {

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
  rq::fuzz::Install_Quiet_Ui(rq::mrIgnore);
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
  if (size % 3 != 0) {
    const char* tag = size % 3 == 1 ? rq::kWriterBusyTag : rq::kWriterClosedTag;
    std::copy(tag, tag + 8, file.begin() + rq::kWriterStateAt);
    const uint64_t closedAt = size * 2;
    for (int b = 0; b < 8; ++b) file[rq::kClosedLengthAt + b] = static_cast<uint8_t>(closedAt >> (8 * b));
  }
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
