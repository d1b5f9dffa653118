/*
 * Implements the token parsers on top of one delimiter string kept in a function-local static,
 * which starts as "," and is shared by every parser. A parser's constructor saves that value and
 * installs its own, and its destructor restores the saved one. GetToken and NextToken read the
 * delimiter at the moment of the call and work on a 1-based cursor into the stored text.
 * TNewLineParser first rewrites every line end to CRLF and then parses with CRLF as the delimiter.
 */
#include "foundation/Subs_parsers.h"

#include "foundation/Subs.h"

namespace rq {
namespace {

std::string& Shared_Delimiter() {
  static std::string d = ",";
  return d;
}

std::string To_CRLF(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      // Skips the LF of a CR LF pair so that the pair gives one CRLF, while a lone CR or LF also
      // becomes CRLF: "a\rb\nc\r\nd" becomes "a\r\nb\r\nc\r\nd".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

TNewStringParser::TNewStringParser(const std::string& ADelimiter, const std::string& AText)
    : Text_(AText), OldDelimiter_(GetDelimiter()) {
  SetDelimiter(ADelimiter);
}

TNewStringParser::~TNewStringParser() { SetDelimiter(OldDelimiter_); }

const std::string& TNewStringParser::GetDelimiter() { return Shared_Delimiter(); }
void TNewStringParser::SetDelimiter(const std::string& d) { Shared_Delimiter() = d; }

std::string TNewStringParser::GetToken() const {
  const std::string& d = GetDelimiter();
  if (Index_ <= 0 || Text_.empty() || Index_ > static_cast<int32_t>(Text_.size())) return "";
  size_t at = static_cast<size_t>(Index_) - 1;
  if (d.empty()) return Text_;
  // A cursor that sits at the start of a delimiter names the empty token between two delimiters.
  if (Text_.compare(at, d.size(), d) == 0) return "";
  // rfind from at finds the nearest delimiter that starts before the cursor. For example, with
  // "ab,cd" and Index 4, at is 3, prev is 2, start is 3 and no delimiter follows, so the token is
  // "cd".
  size_t prev = Text_.rfind(d, at);
  size_t start = prev == std::string::npos ? 0 : prev + d.size();
  size_t end = Text_.find(d, at);
  return Text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool TNewStringParser::NextToken() {
  const std::string& d = GetDelimiter();
  if (Index_ <= 0 || Text_.empty() || Index_ > static_cast<int32_t>(Text_.size())) return false;
  // An empty delimiter never separates anything, so the cursor drops to 0 at the first step.
  size_t p = d.empty() ? std::string::npos : Text_.find(d, static_cast<size_t>(Index_) - 1);
  if (p == std::string::npos) {
    Index_ = 0;
    return false;
  }
  // Puts the cursor just behind the delimiter, 1-based. With "ab,cd" and Index 1, p is 2 and Index
  // becomes 4 (the 'c'). For "ab," it becomes 4, which is beyond the text, so later calls of
  // GetToken give "".
  Index_ = static_cast<int32_t>(p + d.size()) + 1;
  return true;
}

// The count comes from Split_Count, so "a,,b" counts 3 and "a," counts 2 with the default
// delimiter.
int32_t TNewStringParser::TokenCount() const { return Text_.empty() ? 0 : Split_Count(Text_, GetDelimiter()); }

// The text is converted before the base constructor installs "\r\n", so the stored text never
// holds a lone CR or LF.
TNewLineParser::TNewLineParser(const std::string& AText) : TNewStringParser("\r\n", To_CRLF(AText)) {}

}  // namespace rq
