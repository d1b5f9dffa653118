// The raw-text XML routines: element and attribute access on XML text without a parser.
#include "foundation/xmlwriter.h"

#include <algorithm>

namespace rq {
namespace {

constexpr size_t npos = std::string::npos;

// The element found by Locate: 0-based offsets of its "<", its inner text and its closing tag.
struct ElementSpan {
  size_t Start = npos, Inner = npos, Close = npos, End = npos;
};

// Finds the first complete element of that name, pairing nested ones; Start is npos if none.
ElementSpan Locate(const std::string& text, const std::string& name) {
  ElementSpan s;
  size_t open = 0;
  if (!Find_Tag(text, name, open)) return s;
  size_t gt = text.find('>', open - 1);
  if (gt == npos) return s;
  const std::string closing = "</" + name + ">";
  size_t close = text.find(closing, gt + 1);
  // Each further opening tag before the current closing tag belongs to a nested element.
  for (size_t next = open; close != npos && Find_Tag(text, name, next) && next - 1 < close;)
    close = text.find(closing, close + closing.size());
  if (close == npos) return s;
  s.Start = open - 1;
  s.Inner = gt + 1;
  s.Close = close;
  s.End = close + closing.size();
  return s;
}

bool Is_Name_Start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

bool Find_Tag(const std::string& text, const std::string& name, size_t& position) {
  const std::string tag = "<" + name;
  for (size_t p = text.find(tag, position); p != npos; p = text.find(tag, p + 1)) {
    size_t after = p + tag.size();
    if (after < text.size() && (text[after] == ' ' || text[after] == '>')) {
      position = p + 1;
      return true;
    }
  }
  position = 0;
  return false;
}

std::string ElementText(const std::string& text, const std::string& name, const std::string& Default) {
  ElementSpan s = Locate(text, name);
  if (s.Start == npos || s.Close == s.Inner) return Default;
  return text.substr(s.Inner, s.Close - s.Inner);
}

std::string Take_Element(std::string& text, const std::string& name) {
  ElementSpan s = Locate(text, name);
  if (s.Start == npos) {
    text.clear();
    return "";
  }
  std::string inner = text.substr(s.Inner, s.Close - s.Inner);
  text.erase(s.Start, s.End - s.Start);
  return inner;
}

std::string StripElements(const std::string& text) {
  std::string rest = text;
  // Every round cuts an element out or empties the text, so this ends.
  for (size_t lt = rest.find('<'); lt != npos; lt = rest.find('<')) {
    size_t gt = rest.find('>', lt);
    size_t blank = rest.find(' ', lt);
    size_t end = blank != npos && (gt == npos || blank < gt) ? blank : gt;
    std::string name = rest.substr(lt + 1, end == npos ? npos : end - lt - 1);
    Take_Element(rest, name);
  }
  return rest;
}

bool ElementAttributes(const std::string& text, const std::string& name, std::vector<std::string>& names,
                       std::vector<std::string>& values) {
  names.clear();
  values.clear();
  size_t p = text.find("<" + name);
  if (p == npos) return false;
  size_t from = p + 1 + name.size();  // 0-based index of the first character after the name
  size_t gt = text.find('>', from);
  size_t to = gt == npos ? text.size() : gt;  // 0-based, exclusive
  return Parse_Attributes(text, names, values, from + 1, to);
}

bool Parse_Attributes(const std::string& text, std::vector<std::string>& names, std::vector<std::string>& values,
                      size_t from, size_t to) {
  names.clear();
  values.clear();
  if (from < 1) from = 1;
  size_t end = std::min(to, text.size());  // 0-based, exclusive
  for (size_t i = from - 1; i < end;) {
    if (!Is_Name_Start(text[i])) {
      ++i;
      continue;
    }
    size_t n0 = i;
    while (i < end && text[i] != ' ' && text[i] != '=') ++i;
    size_t q1 = text.find('"', i);
    if (q1 == npos || q1 >= end) break;
    size_t q2 = text.find('"', q1 + 1);
    if (q2 == npos || q2 >= end) break;
    names.push_back(text.substr(n0, i - n0));
    values.push_back(text.substr(q1 + 1, q2 - q1 - 1));
    i = q2 + 1;
  }
  return !names.empty();
}

}  // namespace rq
