// Converts the fuzz bytes as a probe's ".mft" sector samples into a compressed image. Whatever
// sectors the records name, the conversion must ask before an image beyond a plausible size
// (answered No here) and let stop end it inside a long run of zeros: stop ends every run after a
// few calls, so no input may keep one busy or fill the disk.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "analysis/probefiles.h"
#include "foundation/errdef.h"
#include "foundation/segchain.h"
#include "quiet_ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rq::fuzz::Install_Quiet_Ui(rq::mrNo);
  static const std::filesystem::path dir = rq::fuzz::Scratch_Folder("fuzz-mftimc");
  const std::string src = (dir / "m.mft").string(), dst = (dir / "m.imc").string();
  rq::fuzz::Clear_Folder(dir);
  std::ofstream(src, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  int calls = 0;
  try {
    rq::Mft_To_Imc(src, dst, [&](int64_t, int64_t) { return ++calls > 3; });
  } catch (const rq::EReadError&) {  // a record cut short at the end
  }
  // Three calls allow at most three 64 MiB pieces of zeros: a few thousand sparse chunks. A
  // stopped conversion leaves its image under the working name, a finished one under dst.
  for (const std::string& name : {dst, rq::Working_Name(dst)}) {
    std::error_code ec;
    const uintmax_t bytes = std::filesystem::file_size(name, ec);
    if (!ec && bytes > (uint64_t{4} << 20)) __builtin_trap();
  }
  return 0;
}
