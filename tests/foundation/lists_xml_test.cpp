/*
 * Tests the XML form of TList2 and TList64: the exact text that ToXml writes, and round trips in
 * each encoding, including the AUTO choices. Each round trip goes through both readers:
 * CreateFromXml on a parsed pugixml node and CreateFromXmlText on raw text. It also covers
 * escaping of names and delimiters, "NIL" for a missing list, where the two readers differ, and
 * checks on claimed counts made before memory is reserved.
 */
#include <gtest/gtest.h>

#include <functional>

#include "foundation/errdef.h"
#include "foundation/lists.h"
#include "foundation/xmlwriter.h"

namespace rq {
namespace {

// Mixes zeros, negatives and large multiples; once n > 2, INT64_MIN and INT64_MAX sit at indexes 1
// and 2, so every encoding meets both extremes.
std::vector<int64_t> Sample(int n) {
  std::vector<int64_t> v;
  for (int i = 0; i < n; ++i) v.push_back(i % 7 == 3 ? -i : i % 5 == 0 ? 0 : int64_t{i} * 1000003);
  if (n > 2) v[1] = INT64_MIN, v[2] = INT64_MAX;
  return v;
}

// Reads an XML form back through the parsed-document reader.
template <typename L>
std::unique_ptr<L> Through_Nodes(const std::string& xml) {
  pugi::xml_document doc;
  // ToXml writes sibling elements with no root, so the text is wrapped in <list> before parsing.
  std::string wrapped = "<list>" + xml + "</list>";
  EXPECT_TRUE(doc.load_string(wrapped.c_str())) << xml;
  return L::CreateFromXml(doc.child("list"));
}

std::string Message_Of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

// Returns the first attribute of the <items> element, which ToXml writes as the encoding, or "" if
// there is none.
std::string Written_Encoding(const std::string& xml) {
  std::vector<std::string> n, v;
  ElementAttributes(xml, "items", n, v);
  return v.empty() ? "" : v[0];
}

TEST(ListXml, ExactText) {
  TList2 l;
  l.Add(int64_t{1});
  l.Add(int64_t{-1});
  // TList2 joins capacity and count with CRLF, with no break before items; the encoding and the
  // delimiter go in attributes.
  EXPECT_EQ(l.ToXml("STRING", ","),
            "<capacity>4</capacity>\r\n<count>2</count><items encoding=\"STRING\" delim=\",\">1,-1</items>");
  TList64 n("n");
  n.Add(int64_t{1});
  n.Add(int64_t{-1});
  // TList64 writes name and sorted between count and items; HEX writes -1 as its 16-digit two's
  // complement.
  EXPECT_EQ(n.ToXml("HEX", ";"),
            "<capacity>4</capacity>\r\n<count>2</count>\r\n<name>n</name>\r\n<sorted>False</sorted>"
            "<items encoding=\"HEX\" delim=\";\">1;FFFFFFFFFFFFFFFF</items>");
  EXPECT_EQ(TList2().ToXml("STRING", ","),
            "<capacity>0</capacity>\r\n<count>0</count><items encoding=\"STRING\" delim=\",\"></items>");
  // A null list writes "NIL".
  EXPECT_EQ(TList2::ToXml(nullptr, "STRING", ","), "NIL");
}

TEST(ListXml, RoundTripsInEveryEncodingThroughBothReaders) {
  struct Case {
    const char* encoding;
    int count;
    const char* written;
  };
  // AUTO writes STRING for 9 items and CBASE64 for 10. "AUTO HEX 500" writes HEX below 500 items
  // and CBASE64 from 500. The written field is the encoding expected in the attribute.
  const Case cases[] = {
      {"STRING", 0, "STRING"},        {"STRING", 12, "STRING"},  {"HEX", 12, "HEX"},
      {"BASE64", 0, "BASE64"},        {"BASE64", 13, "BASE64"},  {"CBASE64", 40, "CBASE64"},
      {"AUTO", 9, "STRING"},          {"AUTO", 10, "CBASE64"},   {"AUTO HEX 500", 499, "HEX"},
      {"AUTO HEX 500", 500, "CBASE64"}, {"CBASE64", 1, "CBASE64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " x" + std::to_string(c.count));
    TList64 l("sched");
    l.Add(Sample(c.count));
    // The flag is set so that the round trip shows it survives.
    l.fSorted = true;
    std::string xml64 = l.ToXml(c.encoding, ",");
    EXPECT_EQ(Written_Encoding(xml64), c.written);
    std::unique_ptr<TList64> read64[] = {Through_Nodes<TList64>(xml64), TList64::CreateFromXmlText(xml64)};
    for (const auto& r : read64) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->Items(), l.Items());
      EXPECT_EQ(r->Name, "sched");
      EXPECT_TRUE(r->fSorted);
    }
    // The copy keeps the items but has no name or sorted flag, so its XML takes the TList2 form.
    TList2 b = l;
    std::string xml2 = b.ToXml(c.encoding, ";");
    std::unique_ptr<TList2> read2[] = {Through_Nodes<TList2>(xml2), TList2::CreateFromXmlText(xml2)};
    for (const auto& r : read2) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->Items(), b.Items());
      // Capacity need not match the original, only hold the items.
      EXPECT_GE(r->Capacity(), r->Count());
    }
  }
}

TEST(ListXml, NamesAndDelimitersAreEscaped) {
  TList64 l("a<b & \"c\" 'd' </name>");
  l.Add(std::vector<int64_t>{5, -6});
  // Each delimiter is an XML special character; both readers must see the same name and items
  // after escaping.
  for (const char* delim : {"&", "<", "\""}) {
    std::string xml = l.ToXml("STRING", delim);
    pugi::xml_document doc;
    std::string wrapped = "<list>" + xml + "</list>";
    ASSERT_TRUE(doc.load_string(wrapped.c_str())) << xml;
    std::unique_ptr<TList64> read[] = {TList64::CreateFromXml(doc.child("list")), TList64::CreateFromXmlText(xml)};
    for (const auto& r : read) {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->Name, l.Name);
      EXPECT_EQ(r->Items(), l.Items());
    }
  }
}

TEST(ListXml, MissingLists) {
  EXPECT_EQ(TList2::CreateFromXmlText(""), nullptr);
  EXPECT_EQ(TList64::CreateFromXmlText("NIL"), nullptr);
  // The wrapped text is <list>NIL</list>, which reads as no list.
  EXPECT_EQ(Through_Nodes<TList2>("NIL"), nullptr);
  EXPECT_EQ(TList64::CreateFromXml(pugi::xml_node()), nullptr);
}

TEST(ListXml, ReaderDifferences) {
  const std::string noEncoding = "<count>2</count><items>5,,7</items>";
  // Parsed-node reader: TList2 defaults to STRING, TList64 requires the attribute.
  EXPECT_EQ(Through_Nodes<TList2>(noEncoding)->Items(), (std::vector<int64_t>{5, 7}));
  EXPECT_EQ(Message_Of([&] { Through_Nodes<TList64>(noEncoding); }), "Invalid encoding in TList64.CreateFromXml: ");
  // Raw-text reader: both default to STRING.
  EXPECT_EQ(TList64::CreateFromXmlText(noEncoding)->Items(), (std::vector<int64_t>{5, 7}));
  const std::string bad = "<items encoding=\"ZIP\">1</items>";
  EXPECT_EQ(Message_Of([&] { TList2::CreateFromXmlText(bad); }), "Invalid encoding in TList2.CreateFromXml: ZIP");
  EXPECT_EQ(Message_Of([&] { TList64::CreateFromXmlText(bad); }), "Invalid encoding in TList64.CreateFromXmlText: ZIP");
  EXPECT_EQ(Message_Of([&] { TList2().ToXml("ZIP", ","); }), "Invalid encoding in TList2.ToXml: ZIP");
  // "AUTO HEX" without a number is rejected when writing.
  EXPECT_EQ(Message_Of([&] { TList64().ToXml("AUTO HEX", ","); }), "Invalid encoding in TList64.ToXml: AUTO HEX");
  // G is not a hex digit.
  EXPECT_THROW(TList2::CreateFromXmlText("<items encoding=\"HEX\">1,G</items>"), EConvertError);
  // HEX items from 8000000000000000 on read back as negative numbers, in either letter case.
  EXPECT_EQ(TList2::CreateFromXmlText("<items encoding=\"HEX\" delim=\"\">ffffffffffffffff,8000000000000000</items>")
                ->Items(),
            (std::vector<int64_t>{-1, INT64_MIN}));
}

TEST(ListXml, StripElementsOnlyInTheList64TextReader) {
  TList2 l;
  l.Add(int64_t{1});
  l.Add(int64_t{2});
  std::string xml = l.ToXml("BASE64", ",");
  // at points just past the end of the <items> start tag, so the insert lands four characters into
  // the base64 text. The TList64 text reader strips the element, while TList2 fails to decode.
  size_t at = xml.find("\">") + 2;
  xml.insert(at + 4, "<note>x</note>");
  EXPECT_EQ(TList64::CreateFromXmlText(xml)->Items(), (std::vector<int64_t>{1, 2}));
  EXPECT_THROW(TList2::CreateFromXmlText(xml), EConvertError);
}

TEST(ListXml, OutsideCountsAreCheckedBeforeAllocating) {
  // A short packed blob claiming a huge count.
  const std::string huge = "<count>16777217</count><items encoding=\"CBASE64\">AAAAAA==</items>";
  // Both readers reject the claimed count before decoding, as they also reject a negative count.
  EXPECT_THROW(TList2::CreateFromXmlText(huge), EListError);
  EXPECT_THROW(Through_Nodes<TList2>(huge), EListError);
  EXPECT_THROW(TList2::CreateFromXmlText("<count>-1</count><items encoding=\"BASE64\">AA==</items>"), EListError);
  // Plain base64 that cannot hold the count.
  EXPECT_THROW(TList2::CreateFromXmlText("<count>1000000</count><items encoding=\"BASE64\">AAAA</items>"),
               EStreamError);
  // A capacity is only a hint: a huge one is clamped, not reserved.
  auto l = TList2::CreateFromXmlText("<capacity>2000000000</capacity><items>1</items>");
  // The capacity is clamped to XML_Max_Count.
  EXPECT_EQ(l->Capacity(), XML_Max_Count);
  // A packed blob holding more than the count leaves the items at 0.
  TList2 three;
  for (int i = 1; i <= 3; ++i) three.Add(int32_t{i});
  std::string xml = three.ToXml("CBASE64", ",");
  // With the count lowered to 2 under a three-item blob, the reader yields two zeros, not the
  // first two items.
  xml.replace(xml.find("<count>3"), 8, "<count>2");
  EXPECT_EQ(TList2::CreateFromXmlText(xml)->Items(), (std::vector<int64_t>{0, 0}));
}

}  // namespace
}  // namespace rq
