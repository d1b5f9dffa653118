#pragma once
// Token parsers. The delimiter is not a field of a parser but one process-wide value: a parser
// sets it when created and puts the previous value back when destroyed, so parsers form a stack
// and must be destroyed in reverse order of creation. Every call reads the delimiter in force
// at that moment: an outer parser must not be used while an inner one with another delimiter
// lives. User-interface thread only.
#include <cstdint>
#include <string>

namespace rq {

class TNewStringParser {
 public:
  // Text := AText, the process-wide delimiter := ADelimiter (the old one is kept), Index := 1.
  TNewStringParser(const std::string& ADelimiter, const std::string& AText);
  // Puts the delimiter that was in force at creation back.
  virtual ~TNewStringParser();
  TNewStringParser(const TNewStringParser&) = delete;
  TNewStringParser& operator=(const TNewStringParser&) = delete;

  // The token at the cursor; "" when the cursor is 0, beyond the text or on a delimiter.
  // The cursor does not move.
  std::string GetToken() const;
  // Moves the cursor behind the next delimiter; false (cursor 0) when there is none, false
  // (nothing changed) when the cursor is already 0 or beyond the text.
  bool NextToken();
  // 0 for an empty text, else the delimiters found without overlap plus 1.
  int32_t TokenCount() const;

  static const std::string& GetDelimiter();
  static void SetDelimiter(const std::string& d);

  const std::string& Text() const { return Text_; }
  int32_t Index() const { return Index_; }

 private:
  std::string Text_;          // the text being parsed
  std::string OldDelimiter_;  // the process-wide delimiter in force at creation
  int32_t Index_ = 1;         // 1-based position of the current token; 0 once no delimiter is left
};

// Walks lines: CR, LF and CRLF line ends all count as one break each (CRLF once).
class TNewLineParser : public TNewStringParser {
 public:
  explicit TNewLineParser(const std::string& AText);
};

}  // namespace rq
