#include "foundation/Subs_tags.h"

#include <algorithm>
#include <cctype>

#include "foundation/errdef.h"

namespace rq {

namespace {

bool Is_Text(uint8_t t) {
  return t == TVarRec::vtString || t == TVarRec::vtWideString || t == TVarRec::vtUnicodeString;
}

// Position of needle in hay from `from`, ignoring ASCII case; npos when absent.
size_t Find_No_Case(const std::string& hay, const std::string& needle, size_t from = 0) {
  auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(std::min(from, hay.size())), hay.end(),
                        needle.begin(), needle.end(), [](char a, char b) {
                          return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                        });
  return it == hay.end() ? std::string::npos : static_cast<size_t>(it - hay.begin());
}

void Replace_All_No_Case(std::string& s, const std::string& what, const std::string& with) {
  for (size_t p = Find_No_Case(s, what); p != std::string::npos; p = Find_No_Case(s, what, p + with.size()))
    s.replace(p, what.size(), with);
}

void Remove_Sections(std::string& s, const std::string& open, const std::string& close) {
  for (;;) {
    size_t a = s.find(open);
    if (a == std::string::npos) return;
    size_t b = s.find(close, a + open.size());
    if (b == std::string::npos) return;
    s.erase(a, b + close.size() - a);
  }
}

}  // namespace

std::string Make_Tags(const DynVarRecArray& args, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    const TVarRec& tag = args[i];
    const TVarRec& val = args[i + 1];
    if (!Is_Text(tag.VType)) throw Exception("Make_Tags: invalid tag VType in TVarRec: " + std::to_string(tag.VType));
    std::string value;
    if (val.VType == TVarRec::vtInteger || val.VType == TVarRec::vtInt64) value = std::to_string(val.I);
    else if (val.VType == TVarRec::vtBoolean) value = val.B ? "True" : "False";
    else if (Is_Text(val.VType)) value = val.S;
    else throw Exception("Make_Tags: invalid value VType in TVarRec: " + std::to_string(val.VType));
    std::string name = tag.S.substr(0, tag.S.find(' '));
    if (i > 0) out += sep;
    out += "<" + tag.S + ">" + value + "</" + name + ">";
  }
  return out;
}

std::string Html_To_Text(const std::string& text) {
  std::string s = text;
  Replace_All_No_Case(s, "<BR>", "\r\n");
  Replace_All_No_Case(s, "<HR>", "\r\n");
  Remove_Sections(s, "<z>", "</z>");
  Remove_Sections(s, "<Z>", "</Z>");
  for (size_t a = s.find('<'); a != std::string::npos; a = s.find('<', a)) {
    size_t b = s.find('>', a);
    if (b == std::string::npos) break;
    s.erase(a, b - a + 1);
  }
  return s;
}

}  // namespace rq
