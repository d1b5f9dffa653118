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

// One 8-bit string record per line of list; an empty array for no list.
DynVarRecArray StringList_To_VarRecs(const std::vector<std::string>* list);
// Releases the strings of arr and empties it.
void Free_VarRecs(DynVarRecArray& arr);

// The indent tag: move the writing position to x pixels from the left edge.
std::string Indent_Tag(int x);
// cells (row by row, a multiple of columns) laid out in columns: with tags, rows end in "<br>" and
// columns are placed by indent tags at indent + the widths of the columns before; without, rows
// end in CRLF and columns are padded with blanks. A column is as wide as its widest plain cell
// plus gap blanks, measured in the given font through the installed text measurer.
std::string Tag_Columns(bool tags, const std::string& fontName, int fontSize, int gap, int columns, int indent,
                        const std::vector<std::string>& cells);
// Plain text (CRLF line ends) of tag text split at "<br>", the "label: value" lines aligned on
// their colons. The label width is the longest label's, raised to minLabel and cut to maxLabel
// where those are >= 0. Lines with "<isep>" keep their colon in place; "<tab>".."</tab>" indents
// its lines by two more blanks.
std::string Tag_Columns_Tab(const std::string& text, int minLabel, int maxLabel);
// One aligned line: the label before the first colon, cut to labelWidth - 1 characters, then ":"
// and blanks to labelWidth, then the value without leading blanks. labelWidth 0 drops the label.
std::string Label_Line(const std::string& line, int labelWidth);

}  // namespace rq
