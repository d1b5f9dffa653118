#pragma once
// A text output (a report, an audit, a converted probe file) created for this run alone: through
// Create_Private_Output, so never through a link planted at its name and never over a file being
// read, and written through a std::ostream.
#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace rq {

class TPrivateTextFile {
 public:
  // Raises as Create_Private_Output: EFCreateError "Cannot create file <Path>. <reason>".
  explicit TPrivateTextFile(const std::string& Path);
  ~TPrivateTextFile();  // closes quietly when Close did not run
  TPrivateTextFile(const TPrivateTextFile&) = delete;
  TPrivateTextFile& operator=(const TPrivateTextFile&) = delete;
  std::ostream& Out() { return *out_; }
  // Writes out what is buffered and closes. Raises EInOutError when a write or the close failed.
  void Close();

 private:
  FILE* f_;
  std::unique_ptr<std::streambuf> buf_;
  std::unique_ptr<std::ostream> out_;
};

}  // namespace rq
