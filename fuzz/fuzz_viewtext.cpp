// Loads the fuzz bytes as a file for the text viewer: the first byte picks the byte limit, so
// that files are cut inside UTF-8 sequences too. The text must keep every byte it read (as UTF-8
// or Latin-1) and never reach past the limit.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "quiet_ui.h"
#include "shell/textload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string file = (rq::fuzz::Scratch_Folder("fuzz-viewtext") / "text.txt").string();
  const int64_t limit = data[0];
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  const rq::TLoadedText t = rq::Read_Text_File(file, limit);
  const int64_t body = static_cast<int64_t>(size - 1);
  if (t.Truncated != (body > limit) || t.FileSize != body) __builtin_trap();
  // Every character stands for one to four bytes, and the cut drops at most three.
  if (t.Text.toUtf8().size() > limit * 2 || (body <= limit && t.Text.size() > body)) __builtin_trap();
  (void)rq::View_Line_Count(t.Text);
  return 0;
}
