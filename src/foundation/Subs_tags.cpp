/*
 * Builds and renders the program's tag text. Make_Tags writes tag and value pairs from argument
 * records, and Html_To_Text reduces tag text to plain text. Tag_Columns measures the plain text of
 * cells through the installed text measurer and places columns either with indent tags or with
 * blank padding. Tag_Columns_Tab splits tag text at "<br>" and aligns its lines on their first
 * colon through Colon_Pos and Label_Line.
 */
#include "foundation/Subs_tags.h"

#include <algorithm>
#include <cctype>

#include "foundation/errdef.h"
#include "foundation/format.h"
#include "platform/textmeasure.h"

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
  // The next search starts behind the inserted text, so a replacement that contains what is not
  // replaced again.
  for (size_t p = Find_No_Case(s, what); p != std::string::npos; p = Find_No_Case(s, what, p + with.size()))
    s.replace(p, what.size(), with);
}

void Remove_Sections(std::string& s, const std::string& open, const std::string& close) {
  for (;;) {
    size_t a = s.find(open);
    if (a == std::string::npos) return;
    size_t b = s.find(close, a + open.size());
    if (b == std::string::npos) return;
    // Cuts from an opening marker through the first closing marker after it and repeats; an
    // opening marker with no close after it stops the loop and stays.
    s.erase(a, b + close.size() - a);
  }
}

int Width_Of(const std::string& text, const std::string& font, int size) {
  return Current_Text_Measurer().Text_Width(text, font, size);
}

// The widths of the columns: each the widest plain cell + gap blanks.
std::vector<int> Column_Widths(const std::string& font, int size, int gap, size_t columns,
                               const std::vector<std::string>& cells) {
  std::vector<int> widths(columns, 0);
  // A negative gap counts as no blanks.
  const std::string blanks(static_cast<size_t>(std::max(gap, 0)), ' ');
  for (size_t k = 0; k < cells.size(); ++k)
    widths[k % columns] = std::max(widths[k % columns], Width_Of(Html_To_Text(cells[k] + blanks), font, size));
  return widths;
}

// Appends blanks to line while it is narrower than width (and a blank still widens it).
void Pad_To(std::string& line, int width, const std::string& font, int size) {
  for (int w = Width_Of(line, font, size); w < width;) {
    line += ' ';
    int next = Width_Of(line, font, size);
    // Stops as soon as a blank no longer adds width, so a measurer that gives blanks no width
    // cannot make this loop forever.
    if (next <= w) return;
    w = next;
  }
}

int Count_Of(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
  return n;
}

std::vector<std::string> Split_At(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t a = 0;
  for (size_t b = s.find(sep); b != std::string::npos; a = b + sep.size(), b = s.find(sep, a))
    out.push_back(s.substr(a, b - a));
  out.push_back(s.substr(a));
  return out;
}

// The 1-based position of the line's first colon in its plain text; 0 for none or an "<isep>" line.
int Colon_Pos(const std::string& line) {
  // A line with "<isep>" reports no colon, so Label_Line leaves the whole line unaligned.
  if (line.find("<isep>") != std::string::npos) return 0;
  size_t p = Html_To_Text(line).find(':');
  return p == std::string::npos ? 0 : static_cast<int>(p + 1);
}

}  // namespace

std::string Make_Tags(const DynVarRecArray& args, const std::string& sep) {
  std::string out;
  // Arguments are read in (tag, value) pairs, and an odd last argument is ignored.
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    const TVarRec& tag = args[i];
    const TVarRec& val = args[i + 1];
    if (!Is_Text(tag.VType)) throw Exception("Make_Tags: invalid tag VType in TVarRec: " + std::to_string(tag.VType));
    std::string value;
    // Both integer kinds are kept in I, while vtExtended and every other kind lead to the throw
    // below.
    if (val.VType == TVarRec::vtInteger || val.VType == TVarRec::vtInt64) value = std::to_string(val.I);
    else if (val.VType == TVarRec::vtBoolean) value = val.B ? "True" : "False";
    else if (Is_Text(val.VType)) value = val.S;
    else throw Exception("Make_Tags: invalid value VType in TVarRec: " + std::to_string(val.VType));
    // The closing tag uses only the text before the first blank: tag "ind x=\"3\"" with value 7
    // gives "<ind x=\"3\">7</ind>".
    std::string name = tag.S.substr(0, tag.S.find(' '));
    if (i > 0) out += sep;
    out += "<" + tag.S + ">" + value + "</" + name + ">";
  }
  return out;
}

std::string Html_To_Text(const std::string& text) {
  std::string s = text;
  // Line breaks become CRLF before tags are stripped; otherwise the generic loop below would
  // delete them without a trace.
  Replace_All_No_Case(s, "<BR>", "\r\n");
  Replace_All_No_Case(s, "<HR>", "\r\n");
  // Only "<z>" and "<Z>" sections are removed with their content, before the generic loop, which
  // would remove just the markers and keep the text between them.
  Remove_Sections(s, "<z>", "</z>");
  Remove_Sections(s, "<Z>", "</Z>");
  // A '<' with no '>' after it stays, together with everything that follows it.
  for (size_t a = s.find('<'); a != std::string::npos; a = s.find('<', a)) {
    size_t b = s.find('>', a);
    if (b == std::string::npos) break;
    // The search continues at a, because the erase moved the text after the tag there.
    s.erase(a, b - a + 1);
  }
  return s;
}

DynVarRecArray StringList_To_VarRecs(const std::vector<std::string>* list) {
  DynVarRecArray out;
  if (list == nullptr) return out;
  out.reserve(list->size());
  // Each line becomes a vtString record through the std::string constructor.
  for (const std::string& line : *list) out.emplace_back(line);
  return out;
}

void Free_VarRecs(DynVarRecArray& arr) {
  // Swapping with an empty array releases the capacity as well as the strings.
  DynVarRecArray().swap(arr);
}

std::string Indent_Tag(int x) { return Format("<ind x=\"%d\">", x); }

std::string Tag_Columns(bool tags, const std::string& fontName, int fontSize, int gap, int columns, int indent,
                        const std::vector<std::string>& cells) {
  if (columns < 1) return "";
  const size_t c = static_cast<size_t>(columns);
  const std::vector<int> widths = Column_Widths(fontName, fontSize, gap, c, cells);
  const std::string lineEnd = tags ? "<br>" : "\r\n";
  std::string out;
  // The last row may be shorter than columns when the cells do not fill it.
  for (size_t row = 0; row * c < cells.size(); ++row) {
    if (row > 0) out += lineEnd;
    std::string line = tags && indent >= 1 ? Indent_Tag(indent) : "";
    int edge = 0;  // the right edge of the columns written so far
    for (size_t j = 0; j < c && row * c + j < cells.size(); ++j) {
      line += cells[row * c + j];
      // The last column of a row gets no indent tag or padding after it.
      if (j + 1 == c) break;
      edge += widths[j];
      // edge adds up the widths before the next column: with widths 50 and 80 and indent 10, the
      // second column starts at x=60 and the third at x=140.
      if (tags) line += Indent_Tag(indent + edge);
      else Pad_To(line, edge, fontName, fontSize);
    }
    out += line;
  }
  return out;
}

std::string Label_Line(const std::string& line, int labelWidth) {
  const std::string plain = Html_To_Text(line);
  const int p = Colon_Pos(line);
  std::string label;
  if (labelWidth != 0 && p != 0) {
    // p is the 1-based colon position, so the label keeps at most p - 1 characters, and at most
    // labelWidth - 1. "Size: 10" with labelWidth 8 gives "Size:" padded to 8, then "10".
    size_t keep = static_cast<size_t>(std::max(0, std::min(p - 1, labelWidth - 1)));
    label = plain.substr(0, keep) + ":";
    if (static_cast<int>(label.size()) < labelWidth) label.append(static_cast<size_t>(labelWidth) - label.size(), ' ');
  }
  // p is found in the plain text, so the offsets match. A line with no colon (p = 0) keeps its
  // whole plain text as value.
  std::string value = plain.substr(static_cast<size_t>(p));
  value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
  return label + value;
}

std::string Tag_Columns_Tab(const std::string& text, int minLabel, int maxLabel) {
  const std::vector<std::string> lines = Split_At(text, "<br>");
  int a = 0;
  for (const std::string& line : lines) a = std::max(a, Colon_Pos(line));
  // a is the label width including the colon. minLabel can only raise it, and maxLabel is applied
  // last, so it wins when both are given.
  if (minLabel >= 0 && minLabel >= a) a = minLabel;
  if (maxLabel >= 0 && a >= maxLabel) a = maxLabel;
  std::string out;
  int s = 0;  // blanks of "<tab>" nesting; an unbalanced "</tab>" may take it below 0
  for (const std::string& line : lines) {
    // The indent of a "<tab>" applies to its own line, while a "</tab>" reduces it only from the
    // next line.
    s += 2 * Count_Of(line, "<tab>");
    out += std::string(static_cast<size_t>(std::max(s, 0)), ' ') + Label_Line(line, a) + "\r\n";
    s -= 2 * Count_Of(line, "</tab>");
  }
  return out;
}

}  // namespace rq
