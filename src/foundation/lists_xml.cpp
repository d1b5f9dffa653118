// The stream and XML forms of TList2 and TList64.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <sstream>

#include "foundation/Subs_tags.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/lists.h"
#include "foundation/strutils.h"
#include "foundation/xmlwriter.h"

namespace rq {

// Items travel as little-endian 8-byte values in streams and blobs.
static_assert(std::endian::native == std::endian::little);

namespace {

const char* const kCrlf = "\r\n";

// Reads a number of the XML form: empty text is 0, anything else must convert.
int64_t Number_Or_Zero(const std::string& text) {
  std::string t = Trim(text, kWhiteSpace);
  return t.empty() ? 0 : Xml_Str_To_Int64(t);
}

// "AUTO" and "AUTO <enc> <limit>" resolved by the item count; other encodings as they are.
// Answers "" for an AUTO form it cannot read.
std::string Resolve_Encoding(const std::string& Encoding, int count) {
  // The exact "AUTO" chooses by XML_Auto_Limit; longer "AUTO ..." forms are parsed below, and
  // every other value passes through untouched for ToXml or ReadXmlItems to check.
  if (Encoding == "AUTO") return count < XML_Auto_Limit ? "STRING" : "CBASE64";
  if (Encoding.size() <= 4 || Encoding.compare(0, 4, "AUTO") != 0) return Encoding;
  // Splits on whitespace into the word AUTO, an encoding and a limit: "AUTO HEX 100" gives HEX for
  // 50 items and CBASE64 for 100 or more.
  std::istringstream fields(Encoding);
  std::string auto_, enc, limit;
  fields >> auto_ >> enc >> limit;
  int64_t lim = 0;
  try {
    lim = Xml_Str_To_Int64(limit);
  } catch (const EConvertError&) {
    // An unreadable limit answers "", which no caller accepts, so ToXml reports the original
    // Encoding instead.
    return "";
  }
  return count < lim ? enc : "CBASE64";
}

bool Is_Blob(const std::string& E) { return E == "BASE64" || E == "CBASE64"; }

void Check_Xml_Count(int64_t count) {
  if (count < 0 || count > XML_Max_Count) throw EListError(Format("Invalid list count in XML: %d", count));
}

int Clamped_Capacity(int64_t capacity) {
  // Unlike the count, which Check_Xml_Count refuses when out of range, the capacity is clamped: -5
  // becomes 0, and anything above XML_Max_Count becomes XML_Max_Count.
  return static_cast<int>(std::clamp<int64_t>(capacity, 0, XML_Max_Count));
}

// The Boolean reading of the sorted element's text: False unless it reads as True.
bool Text_Bool(const std::string& text) {
  const std::string t = Lower(Trim(text, kWhiteSpace));
  if (t == "true") return true;
  try {
    // "TRUE" and " 1 " read as true; "", "false" and "0" read as false, and so does a word such as
    // "yes", because its conversion error is caught.
    return !t.empty() && t != "false" && Xml_Str_To_Int64(t) != 0;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace

// --- stream form ---

void TList2::LoadFromStream(TStream& AStream) {
  int32_t n = 0;
  // The stream form is a 4-byte count followed by count 8-byte items, the layout SaveToStream
  // writes.
  AStream.ReadBuffer(&n, 4);
  if (n < 0) throw EListError(Format("List count out of bounds (%d)", n));
  // A count the stream cannot back is refused before it decides an allocation.
  if (int64_t{n} * 8 > AStream.Size() - AStream.Position()) throw EStreamError("Stream read error");
  // The list is sized first so that ReadBuffer has room in items_ for all n items.
  SetCount(n);
  if (n) AStream.ReadBuffer(items_.data(), int64_t{n} * 8);
}

void TList2::SaveToStream(TStream& AStream) const {
  int32_t n = Count();
  AStream.WriteBuffer(&n, 4);
  if (n) AStream.WriteBuffer(items_.data(), int64_t{n} * 8);
}

std::unique_ptr<TList2> TList2::CreateFromStream(TStream& AStream) {
  auto l = std::make_unique<TList2>();
  l->LoadFromStream(AStream);
  return l;
}

// --- writing XML ---

std::string TList2::XmlHead() const {
  return Make_Tags({"capacity", int32_t{Capacity()}, "count", int32_t{Count()}}, kCrlf);
}

std::string TList64::XmlHead() const {
  return TList2::XmlHead() + kCrlf + Make_Tags({"name", Xml_Escape(Name), "sorted", fSorted}, kCrlf);
}

std::string TList2::ToXml(const std::string& Encoding, const std::string& Delim) const {
  std::string E = Resolve_Encoding(Encoding, Count());
  std::string text;
  if (E == "STRING") text = Xml_Escape(AllNativeIntAsString(Delim));
  else if (E == "HEX") text = Xml_Escape(AllNativeIntAsHex(Delim));
  else if (Is_Blob(E)) text = EncodeBlob(E, items_.data(), items_.size() * 8);
  else throw Exception("Invalid encoding in " + ListClassName() + ".ToXml: " + (E.empty() ? Encoding : E));
  return XmlHead() + "<items encoding=\"" + Xml_Escape(E) + "\" delim=\"" + Xml_Escape(Delim) + "\">" + text +
         "</items>";
}

std::string TList2::ToXml(const TList2* List, const std::string& Encoding, const std::string& Delim) {
  // A null list becomes "NIL", which Is_Nil_Node and CreateFromXmlText read back as nullptr.
  return List ? List->ToXml(Encoding, Delim) : "NIL";
}

// --- reading XML ---

void TList2::ReadXmlItems(const std::string& E, char Delim, const std::string& Text, bool HaveItems, int64_t Count,
                          const std::string& Where) {
  if (E == "STRING" || E == "HEX") {
    // The text forms ignore Count and append one item per token; each HEX token is converted with
    // "$" placed before it.
    const std::string prefix = E == "HEX" ? "$" : "";
    // Repeated delimiters are skipped; blank tokens read as 0.
    for (size_t p = 0; p < Text.size();) {
      size_t q = Text.find(Delim, p);
      if (q == std::string::npos) q = Text.size();
      std::string token = Trim(Text.substr(p, q - p), kWhiteSpace);
      // When q equals p, two delimiters are adjacent and nothing is added, so "1,,2" gives 1 and
      // 2. "1, ,2" gives 1, 0 and 2, and a trailing delimiter adds nothing.
      if (q > p) Add(token.empty() ? int64_t{0} : Xml_Str_To_Int64(prefix + token));
      p = q + 1;
    }
    return;
  }
  if (!Is_Blob(E)) throw Exception("Invalid encoding in " + Where + ": " + E);
  Check_Xml_Count(Count);
  // Plain base64 must hold every item; refused before the count decides an allocation.
  if (E == "BASE64" && HaveItems && Count > 0 && Count * 8 > static_cast<int64_t>(Text.size() / 4 * 3))
    throw EStreamError("missing data in binary stream");
  SetCount(static_cast<int>(Count));
  if (Count > 0 && HaveItems) DecodeBlob(E, Text, items_.data(), items_.size() * 8);
}

void TList2::LoadXmlNode(pugi::xml_node Node, const std::string& DefaultEncoding, const std::string& Where) {
  SetCapacity(Clamped_Capacity(XmlChildInt(Node, "capacity", 0)));
  pugi::xml_node items = XmlChild(Node, "items");
  std::string E = XmlChildAttr(Node, "items", "encoding", DefaultEncoding);
  std::string d = XmlChildAttr(Node, "items", "delim", ",");
  // Only the blob forms read the count element; the text forms take their count from their tokens.
  int64_t count = Is_Blob(E) ? XmlChildInt(Node, "count", 0) : 0;
  // Only the delimiter's first character is used, and an empty one falls back to ','. With no
  // items element, the text is empty and HaveItems is false.
  ReadXmlItems(E, d.empty() ? ',' : d[0], items ? items.child_value() : "", bool(items), count, Where);
}

namespace {

bool Is_Nil_Node(pugi::xml_node Node) { return !Node || Trim(Node.child_value(), kWhiteSpace) == "NIL"; }

// The parts of the raw-text form that both list classes read.
struct XmlTextParts {
  int64_t Capacity = 0, Count = 0;
  std::string Encoding = "STRING";
  char Delim = ',';
  std::string Items;  // the items element's text as written (still escaped)
};

XmlTextParts Read_Text_Parts(const std::string& text) {
  XmlTextParts p;
  p.Capacity = Number_Or_Zero(ElementText(text, "capacity", "0"));
  p.Count = Number_Or_Zero(ElementText(text, "count", "0"));
  std::vector<std::string> names, values;
  ElementAttributes(text, "items", names, values);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "encoding") p.Encoding = Xml_Unescape(values[i]);
    if (names[i] == "delim") {
      std::string d = Xml_Unescape(values[i]);
      if (!d.empty()) p.Delim = d[0];
    }
  }
  p.Items = ElementText(text, "items", "");
  return p;
}

}  // namespace

std::unique_ptr<TList2> TList2::CreateFromXml(pugi::xml_node Node) {
  if (Is_Nil_Node(Node)) return nullptr;
  auto l = std::make_unique<TList2>();
  // A missing encoding defaults to STRING here. TList64 passes "", which ReadXmlItems refuses.
  l->LoadXmlNode(Node, "STRING", "TList2.CreateFromXml");
  return l;
}

std::unique_ptr<TList64> TList64::CreateFromXml(pugi::xml_node Node) {
  if (Is_Nil_Node(Node)) return nullptr;
  auto l = std::make_unique<TList64>(XmlChildText(Node, "name", ""));
  l->LoadXmlNode(Node, "", "TList64.CreateFromXml");
  // The sorted flag is set after loading, so the items as read are not re-sorted.
  l->fSorted = XmlChildBool(Node, "sorted", false);
  return l;
}

std::unique_ptr<TList2> TList2::CreateFromXmlText(const std::string& XmlText) {
  std::string t = Trim(XmlText, kWhiteSpace);
  if (t.empty() || t == "NIL") return nullptr;
  XmlTextParts p = Read_Text_Parts(t);
  auto l = std::make_unique<TList2>();
  l->SetCapacity(Clamped_Capacity(p.Capacity));
  // Items are unescaped only after Read_Text_Parts has located them. HaveItems is true whenever
  // the raw items text is non-empty.
  l->ReadXmlItems(p.Encoding, p.Delim, Xml_Unescape(p.Items), !p.Items.empty(), p.Count, "TList2.CreateFromXml");
  return l;
}

std::unique_ptr<TList64> TList64::CreateFromXmlText(const std::string& XmlText) {
  std::string t = Trim(XmlText, kWhiteSpace);
  if (t.empty() || t == "NIL") return nullptr;
  XmlTextParts p = Read_Text_Parts(t);
  auto l = std::make_unique<TList64>(Xml_Unescape(ElementText(t, "name", "")));
  l->SetCapacity(Clamped_Capacity(p.Capacity));
  // For TList64 only, blob text goes through StripElements before it is unescaped.
  std::string items = Is_Blob(p.Encoding) ? StripElements(p.Items) : p.Items;
  l->ReadXmlItems(p.Encoding, p.Delim, Xml_Unescape(items), !items.empty(), p.Count, "TList64.CreateFromXmlText");
  // The sorted flag uses the lenient Text_Bool, so unreadable text gives false rather than
  // raising.
  l->fSorted = Text_Bool(ElementText(t, "sorted", ""));
  return l;
}

}  // namespace rq
