// Loading a text file for the viewer.
#include "shell/textload.h"

#include <QByteArray>
#include <QStringDecoder>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "foundation/errdef.h"
#include "foundation/format.h"

namespace rq {

namespace {

// Drops the bytes of a UTF-8 sequence that the byte limit cut short, so that a cut file does not
// count as invalid UTF-8 only for its last character.
void Trim_Cut_Sequence(QByteArray& bytes) {
  int i = bytes.size() - 1, back = 0;
  while (i >= 0 && back < 3 && (static_cast<uint8_t>(bytes[i]) & 0xC0) == 0x80) --i, ++back;
  if (i < 0) return;
  const auto lead = static_cast<uint8_t>(bytes[i]);
  const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (need > back + 1) bytes.truncate(i);
}

// UTF-8 when the bytes are valid UTF-8, otherwise Latin-1 (every byte stays one character).
QString Decode_Text(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes);
}

}  // namespace

TLoadedText Read_Text_File(const std::string& name, int64_t maxBytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec))
    throw EFOpenError(Format("Cannot open file \"%s\". It is not a regular file.", name));
  std::ifstream in(name, std::ios::binary);
  if (!in) throw EFOpenError(Format("Cannot open file \"%s\".", name));
  TLoadedText r;
  const auto size = std::filesystem::file_size(name, ec);
  r.FileSize = ec ? 0 : static_cast<int64_t>(size);
  QByteArray bytes(static_cast<qsizetype>(std::max<int64_t>(0, maxBytes)), '\0');
  in.read(bytes.data(), bytes.size());
  if (in.bad()) throw EFOpenError(Format("Cannot read file \"%s\".", name));
  bytes.truncate(static_cast<qsizetype>(in.gcount()));
  // One byte more tells a file of exactly maxBytes from a longer one, also while it grows.
  r.Truncated = bytes.size() == maxBytes && in.peek() != std::char_traits<char>::eof();
  if (r.Truncated) Trim_Cut_Sequence(bytes);
  r.FileSize = std::max<int64_t>(r.FileSize, bytes.size());
  r.Text = Decode_Text(bytes);
  return r;
}

int64_t View_Line_Count(const QString& text) {
  if (text.isEmpty()) return 0;
  const int64_t breaks = text.count(QLatin1Char('\n'));
  return breaks + (text.endsWith(QLatin1Char('\n')) ? 0 : 1);
}

}  // namespace rq
