/*
 * Tests the XML helpers at three levels: pugixml node accessors that fall back to defaults, and
 * plain-text scanning for tags, element bodies and attributes. It also checks entity escaping,
 * integer parsing, and base64 and blob encodings. "CBASE64" blobs are run-length packed before
 * base64, and the damaged-blob test builds its input with RunLengthPackBound and RunLengthPack to
 * corrupt specific header bytes.
 */
#include "foundation/xmlwriter.h"

#include <gtest/gtest.h>

#include "foundation/errdef.h"
#include "foundation/runlength.h"

namespace rq {
namespace {

// Child text has its entities decoded. encoding="HEX" makes XmlChildInt read sixteen f's as -1.
// Unreadable text, a missing child or a null parent gives the default. "0" reads as false, while
// "a&b" with a default of true stays true.
TEST(XmlNodes, ChildAccessWithDefaults) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<l><n>a&amp;b</n><h encoding=\"HEX\">ffffffffffffffff</h><i>42</i>"
                              "<bad>x1</bad><b>TRUE</b><z>0</z><e k=\"v\"/></l>"));
  pugi::xml_node l = doc.child("l");
  EXPECT_EQ(XmlChildText(l, "n", "d"), "a&b");
  EXPECT_EQ(XmlChildText(l, "missing", "d"), "d");
  EXPECT_EQ(XmlChildInt(l, "h", 0), -1);
  EXPECT_EQ(XmlChildInt(l, "i", 0), 42);
  EXPECT_EQ(XmlChildInt(l, "bad", 7), 7);
  EXPECT_EQ(XmlChildInt(pugi::xml_node(), "i", 9), 9);
  EXPECT_TRUE(XmlChildBool(l, "b", false));
  EXPECT_FALSE(XmlChildBool(l, "z", true));
  EXPECT_TRUE(XmlChildBool(l, "n", true));
  EXPECT_EQ(XmlChildAttr(l, "e", "k", "-"), "v");
  EXPECT_EQ(XmlChildAttr(l, "e", "q", "-"), "-");
  EXPECT_FALSE(XmlChild(l, "nothing"));
}

TEST(XmlText, FindTagSkipsLongerNames) {
  const std::string t = "<itemsX a=\"1\"><items>1</items><items b=\"2\">";
  size_t pos = 0;
  // pos ends one past the '<' of each match: the "<items>" at index 14 gives 15, and the one at
  // index 30 gives 31. "<itemsX" is skipped, and pos returns to 0 when nothing is left.
  ASSERT_TRUE(Find_Tag(t, "items", pos));
  EXPECT_EQ(pos, 15u);
  ASSERT_TRUE(Find_Tag(t, "items", pos));
  EXPECT_EQ(pos, 31u);
  EXPECT_FALSE(Find_Tag(t, "items", pos));
  EXPECT_EQ(pos, 0u);
}

TEST(XmlText, ElementTextTable) {
  struct Case {
    const char* text;
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {"<a>1</a><b>2</b>", "b", "2"},
      {"<a x=\"1\">in</a>", "a", "in"},
      {"<a><a>in</a>out</a>", "a", "<a>in</a>out"},
      {"<a>1<a>2<a>3</a></a></a>tail</a>", "a", "1<a>2<a>3</a></a>"},
      {"<ab>no</ab>", "a", "DEF"},
      {"<a>open", "a", "DEF"},
      {"<a></a>", "a", "DEF"},
      {"<a><a>x</a>", "a", "DEF"},
  };
  // Nested elements of the same name are matched by depth, so the outer element ends at its own
  // closing tag. A longer name, an unclosed element and empty content all give the default.
  for (const auto& c : cases) EXPECT_EQ(ElementText(c.text, c.name, "DEF"), c.want) << c.text;
}

TEST(XmlText, TakeAndStripElements) {
  std::string t = "x<a>1<a>2</a></a>y<b>3</b>";
  // The element and its tags are cut out of t and the inner text is returned. An unclosed element
  // returns "" and empties the whole string. StripElements drops elements with their contents, but
  // any unbalanced or stray tag makes it return "".
  EXPECT_EQ(Take_Element(t, "a"), "1<a>2</a>");
  EXPECT_EQ(t, "xy<b>3</b>");
  std::string broken = "x<a>1";
  EXPECT_EQ(Take_Element(broken, "a"), "");
  EXPECT_EQ(broken, "");
  EXPECT_EQ(StripElements("AAAA<c x=\"1\">junk</c>BB<d>e</d>CC"), "AAAABBCC");
  EXPECT_EQ(StripElements("plain"), "plain");
  EXPECT_EQ(StripElements("ab<unclosed>cd"), "");
  EXPECT_EQ(StripElements("< <> </x> <"), "");
}

TEST(XmlText, AttributesNeedDoubleQuotes) {
  std::vector<std::string> n, v;
  // Only double-quoted values are read. When the element is not found, the result is false and the
  // name list is left empty. Parse_Attributes reads only pairs that lie between its two positions,
  // so 1..5 takes a="1" and stops before b.
  ASSERT_TRUE(ElementAttributes("<x/><items encoding=\"HEX\" delim=\";\">1</items>", "items", n, v));
  EXPECT_EQ(n, (std::vector<std::string>{"encoding", "delim"}));
  EXPECT_EQ(v, (std::vector<std::string>{"HEX", ";"}));
  EXPECT_FALSE(ElementAttributes("<x a=\"1\">", "items", n, v));
  EXPECT_TRUE(n.empty());
  EXPECT_FALSE(Parse_Attributes("a=1 b=2", n, v, 1, 7));
  const std::string t = "a=\"1\" b=\"2\"";
  ASSERT_TRUE(Parse_Attributes(t, n, v, 1, 5));  // only the first pair lies in range
  EXPECT_EQ(n, std::vector<std::string>{"a"});
  EXPECT_EQ(v, std::vector<std::string>{"1"});
}

TEST(XmlEscaping, RoundTripsAndDecodesReferences) {
  const std::string raw = "a<b>&\"c'd\" &amp;";
  // All five special characters are escaped, including the & of an existing entity, so unescaping
  // restores the raw text. Decimal and hex references decode to UTF-8, while unknown names, a lone
  // & and &#0; are left as they are.
  EXPECT_EQ(Xml_Escape(raw), "a&lt;b&gt;&amp;&quot;c&apos;d&quot; &amp;amp;");
  EXPECT_EQ(Xml_Unescape(Xml_Escape(raw)), raw);
  EXPECT_EQ(Xml_Unescape("&#65;&#x42;&#xE9;&bogus; & &#0;"), "AB\xC3\xA9&bogus; & &#0;");
}

TEST(XmlNumbers, ConversionTable) {
  const std::pair<const char*, int64_t> good[] = {
      {"0", 0}, {" -12 ", -12}, {"$FF", 255}, {"$ffffffffffffffff", -1}, {"0x8000000000000000", INT64_MIN},
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}, {"+5", 5}};
  // $ or 0x selects hex. Sixteen hex digits wrap into negatives. Blanks around the number and a +
  // sign are accepted.
  for (const auto& [t, v] : good) EXPECT_EQ(Xml_Str_To_Int64(t), v) << t;
  // Each failure raises EConvertError quoting the text: a sign after $, a seventeenth hex digit, a
  // decimal one past INT64_MAX, or an inner blank.
  for (const char* t : {"", "-", "1x", "9223372036854775808", "$", "$10000000000000000", "$-1", "1 2"}) {
    try {
      Xml_Str_To_Int64(t);
      ADD_FAILURE() << t;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(t) + "' is not a valid integer value");
    }
  }
}

TEST(Base64, KnownVectorsAndErrors) {
  const std::pair<std::string, std::string> rows[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFF\xFE", "//4="}};
  for (const auto& [plain, coded] : rows) {
    // Output is padded with '=' to a multiple of four. Decoding skips CR, LF and blanks, and
    // raises EConvertError on any other character outside the alphabet.
    EXPECT_EQ(Base64_Encode(plain.data(), plain.size()), coded);
    std::vector<uint8_t> back = Base64_Decode(coded);
    EXPECT_EQ(std::string(back.begin(), back.end()), plain);
  }
  std::vector<uint8_t> spaced = Base64_Decode("Zm9v\r\n Yg==");
  EXPECT_EQ(std::string(spaced.begin(), spaced.end()), "foob");
  EXPECT_THROW(Base64_Decode("Zm9*"), EConvertError);
}

TEST(Blobs, RoundTripAndShortDestinations) {
  std::vector<uint8_t> data(100, 0);
  data[50] = 9;
  for (const char* enc : {"BASE64", "CBASE64"}) {
    // DecodeBlob returns the number of bytes written, and a full round trip rewrites all 0xEE
    // fill.
    std::string text = EncodeBlob(enc, data.data(), data.size());
    std::vector<uint8_t> back(100, 0xEE);
    EXPECT_EQ(DecodeBlob(enc, text, back.data(), back.size()), 100u) << enc;
    EXPECT_EQ(back, data) << enc;
  }
  // A packed blob longer than the destination writes nothing.
  std::vector<uint8_t> small(99, 0xEE);
  // A packed blob of 100 bytes does not fit 99, so nothing is written and 0 is returned. Plain
  // base64 of 99 bytes into a 100-byte destination raises EStreamError instead.
  EXPECT_EQ(DecodeBlob("CBASE64", EncodeBlob("CBASE64", data.data(), 100), small.data(), small.size()), 0u);
  EXPECT_EQ(small, std::vector<uint8_t>(99, 0xEE));
  // Plain base64 shorter than the destination.
  try {
    DecodeBlob("BASE64", EncodeBlob("BASE64", data.data(), 99), small.data(), 100);
    ADD_FAILURE();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "missing data in binary stream");
  }
}

TEST(Blobs, DamagedPackedBlobLeavesDestinationUnchanged) {
  std::vector<uint8_t> data(64, 3);
  std::vector<uint8_t> packed(RunLengthPackBound(64));
  // Packing 64 equal bytes gives the valid blob that the two copies below damage.
  packed.resize(RunLengthPack(data.data(), packed.data(), 64, packed.size()));
  std::vector<uint8_t> shortHeader = packed;
  shortHeader[0] = 80;  // claims more bytes than the blocks hold
  std::vector<uint8_t> badBlock = packed;
  badBlock[4] = 0x70;  // block length past the end
  // Raising the header length or pushing a block length past the end raises ERunLengthError before
  // any byte reaches the destination, so the 0xEE fill survives.
  for (const auto& bad : {shortHeader, badBlock}) {
    std::vector<uint8_t> dest(80, 0xEE);
    EXPECT_THROW(DecodeBlob("CBASE64", Base64_Encode(bad.data(), bad.size()), dest.data(), dest.size()),
                 ERunLengthError);
    EXPECT_EQ(dest, std::vector<uint8_t>(80, 0xEE));
  }
  std::vector<uint8_t> dest(8);
  // Even a very short packed input raises ERunLengthError rather than writing a partial result.
  EXPECT_THROW(DecodeBlob("CBASE64", "AAA=", dest.data(), dest.size()), ERunLengthError);
}

}  // namespace
}  // namespace rq
