#pragma once
// Tag text: the program's small markup for reports, drive descriptions, info boxes and log
// entries ("<br>", "<HR>", "<ind x=\"n\">", "<isep>", "<tab>", "<z>...</z>", other tags).
#include <cstdint>
#include <string>
#include <vector>

namespace rq {

// One argument record of a run-time argument list (type tags as the program stores them).
struct TVarRec {
  enum : uint8_t { vtInteger = 0, vtBoolean = 1, vtExtended = 3, vtString = 11, vtWideString = 15, vtInt64 = 16,
                   vtUnicodeString = 17 };
  uint8_t VType = vtString;
  int64_t I = 0;
  bool B = false;
  double F = 0;
  std::string S;  // UTF-8

  TVarRec(int32_t v) : VType(vtInteger), I(v) {}
  TVarRec(int64_t v) : VType(vtInt64), I(v) {}
  TVarRec(bool v) : VType(vtBoolean), B(v) {}
  TVarRec(double v) : VType(vtExtended), F(v) {}
  TVarRec(const char* s) : VType(vtString), S(s) {}
  TVarRec(std::string s) : VType(vtString), S(std::move(s)) {}
};
using DynVarRecArray = std::vector<TVarRec>;

// "<tag attrs>value</tag>" for each (tag, value) pair, joined by sep. Values are not escaped.
// Raises rq::Exception for a tag or value of a type it cannot write.
std::string Make_Tags(const DynVarRecArray& args, const std::string& sep);
// The plain text of tag text: "<br>"/"<HR>" become CRLF, "<z>..</z>" sections and tags go.
std::string Html_To_Text(const std::string& text);

}  // namespace rq
