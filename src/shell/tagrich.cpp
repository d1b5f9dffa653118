/*
 * Converts tag text to Qt rich text line by line. Lines with indent tags become rows of one shared
 * table, and other lines are joined with "<br>". Convert_Inline escapes stray "<", ">" and "&" and
 * keeps entities. It passes each tag to Convert_Tag, which rebuilds a fixed set of formatting
 * tags, links and font attributes with escaped values and drops the rest.
 */
#include "shell/tagrich.h"

#include <cctype>
#include <cstdlib>
#include <set>
#include <vector>

#include "foundation/strutils.h"

namespace rq {
namespace {

// The lines of tag text, split at "<br>" (any case) and at line ends.
std::vector<std::string> Split_Lines(const std::string& text) {
  // Starts with one empty line, so a text without breaks gives one line and an empty text gives
  // one empty line rather than none.
  std::vector<std::string> lines(1);
  const std::string low = Lower(text);
  for (size_t i = 0; i < text.size(); ++i) {
    // Matching on the lowered copy also catches "<BR>"; the extra three plus the loop's step skip
    // the whole tag. A "\r" is dropped only before "\n", so "a\r\nb" gives two clean lines.
    if (low.compare(i, 4, "<br>") == 0) {
      lines.emplace_back();
      i += 3;
    } else if (text[i] == '\n') {
      lines.emplace_back();
    } else if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      lines.back() += text[i];
    }
  }
  return lines;
}

// The value of attribute name in a tag's inside (quoted with " or ', or bare), or "".
std::string Attribute(const std::string& inside, const std::string& name) {
  const std::string low = Lower(inside);
  size_t p = 0;
  while ((p = low.find(name, p)) != std::string::npos) {
    // The name must follow whitespace, so "x" is not found inside "max=", and an "=" must follow
    // it, blanks allowed; otherwise the search goes on after this hit.
    bool starts = p > 0 && std::isspace(static_cast<unsigned char>(low[p - 1]));
    size_t q = p + name.size();
    while (q < low.size() && low[q] == ' ') ++q;
    if (!starts || q >= low.size() || low[q] != '=') { p += name.size(); continue; }
    ++q;
    while (q < low.size() && low[q] == ' ') ++q;
    if (q < inside.size() && (inside[q] == '"' || inside[q] == '\'')) {
      size_t e = inside.find(inside[q], q + 1);
      return inside.substr(q + 1, (e == std::string::npos ? inside.size() : e) - q - 1);
    }
    size_t e = q;
    while (e < inside.size() && !std::isspace(static_cast<unsigned char>(inside[e]))) ++e;
    return inside.substr(q, e - q);
  }
  return "";
}

std::string Attr_Escape(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The rich form of one tag (its inside, without "<" and ">"); empty when it is dropped.
std::string Convert_Tag(const std::string& inside, bool links) {
  static const std::set<std::string> kKept = {"b", "i", "u", "s", "sub", "sup", "p", "ul", "ol", "li"};
  bool closing = inside[0] == '/';
  std::string body = closing ? inside.substr(1) : inside;
  std::string name = Lower(body.substr(0, body.find_first_of(" \t/")));
  if (name == "hr") return closing ? "" : "<hr>";
  if (kKept.count(name)) return closing ? "</" + name + ">" : "<" + name + ">";
  if (name == "a" && links) return closing ? "</a>" : "<a href=\"" + Attr_Escape(Attribute(body, "href")) + "\">";
  if (name == "font") {
    if (closing) return "</font>";
    std::string out = "<font";
    for (const char* a : {"color", "face", "size"}) {
      std::string v = Attribute(body, a);
      if (!v.empty()) out += std::string(" ") + a + "=\"" + Attr_Escape(v) + "\"";
    }
    return out + ">";
  }
  return "";
}

// Length of an entity ("&amp;", "&#60;") starting at s[i], or 0.
size_t Entity_Length(const std::string& s, size_t i) {
  size_t j = i + 1;
  while (j < s.size() && j - i < 12 && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '#')) ++j;
  // Only letters, digits and "#" may follow "&", at most 11 of them, and a ";" must close the run.
  // "&amp;" gives 5, while "& x;" gives 0 and becomes "&amp;".
  return j > i + 1 && j < s.size() && s[j] == ';' ? j - i + 1 : 0;
}

// One piece of a line without indent tags.
std::string Convert_Inline(const std::string& s, bool links) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '<') {
      size_t e = s.find('>', i + 1);
      // A "<" counts as a tag only when a ">" follows with something between and the next
      // character is a letter or "/", so "a < b" and "<>" come out escaped.
      bool tagLike = e != std::string::npos && e > i + 1 &&
                     (std::isalpha(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '/');
      if (!tagLike) { out += "&lt;"; continue; }
      out += Convert_Tag(s.substr(i + 1, e - i - 1), links);
      i = e;
    } else if (c == '&') {
      size_t n = Entity_Length(s, i);
      // The rich-text view knows no "&apos;": it would show the entity itself.
      const std::string entity = n ? s.substr(i, n) : "&amp;";
      out += entity == "&apos;" ? "&#39;" : entity;
      if (n) i += n - 1;
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

struct Cell {
  int X = 0;
  std::string Text;
};

// The cells of a line split at its indent tags; a line without one is a single cell at 0.
std::vector<Cell> Split_Cells(const std::string& line) {
  std::vector<Cell> cells(1);
  const std::string low = Lower(line);
  size_t i = 0;
  for (size_t p; (p = low.find("<ind ", i)) != std::string::npos;) {
    size_t e = line.find('>', p);
    if (e == std::string::npos) break;
    cells.back().Text += line.substr(i, p - i);
    // Each indent tag opens a cell at its x value, 0 when missing or not a number; text before the
    // tag stays in the previous cell.
    cells.push_back({std::atoi(Attribute(line.substr(p + 1, e - p - 1), "x").c_str()), ""});
    i = e + 1;
  }
  cells.back().Text += line.substr(i);
  return cells;
}

std::string Table_Row(const std::vector<Cell>& cells, bool links) {
  std::string row = "<tr>";
  for (size_t j = 0; j < cells.size(); ++j) {
    row += "<td";
    // Each cell but the last is as wide as the gap to the next cell's start, never negative: cells
    // at 0, 40 and 30 give widths 40 and 0.
    if (j + 1 < cells.size()) row += " width=\"" + std::to_string(std::max(0, cells[j + 1].X - cells[j].X)) + "\"";
    row += ">" + Convert_Inline(cells[j].Text, links) + "</td>";
  }
  return row + "</tr>";
}

}  // namespace

std::string Tag_Text_To_Rich(const std::string& tagText, bool links) {
  std::string out;
  bool inTable = false, pendingBreak = false;
  for (const std::string& line : Split_Lines(tagText)) {
    auto cells = Split_Cells(line);
    // Consecutive lines with indent tags share one table, whose rows already break lines, so no
    // "<br>" goes between rows or after the table.
    if (cells.size() > 1) {
      if (!inTable) out += "<table cellspacing=\"0\" cellpadding=\"0\">";
      inTable = true;
      pendingBreak = false;
      out += Table_Row(cells, links);
      continue;
    }
    if (inTable) out += "</table>";
    else if (pendingBreak) out += "<br>";
    inTable = false;
    pendingBreak = true;
    out += Convert_Inline(line, links);
  }
  return inTable ? out + "</table>" : out;
}

}  // namespace rq
