#pragma once
// Loading a text file for the text viewer, widget-free: at most a given number of bytes of a
// regular file, decoded as UTF-8 or, when the bytes are not valid UTF-8, as Latin-1.
#include <QString>
#include <cstdint>
#include <string>

namespace rq {

struct TLoadedText {
  QString Text;
  int64_t FileSize = 0;    // the file's length (at least the bytes read)
  bool Truncated = false;  // the file holds more than the bytes read
};

// Reads at most maxBytes of the regular file name. A UTF-8 sequence cut by the limit is dropped,
// so that a cut file does not count as invalid UTF-8 only for its last character. Raises
// EFOpenError when it is no regular file (a pipe or device could block or never end) or cannot
// be read.
TLoadedText Read_Text_File(const std::string& name, int64_t maxBytes);

// The number of lines a text holds as a line list counts them: 0 for "", and a final line break
// opens no further line. Both "\n" and "\r\n" end a line.
int64_t View_Line_Count(const QString& text);

}  // namespace rq
