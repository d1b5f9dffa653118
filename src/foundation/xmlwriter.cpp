/*
 * Reads and writes the values of the list forms' XML. The typed getters look up a child node
 * through pugixml and fall back to the caller's default when it is missing or unreadable. Integer
 * text goes through Try_Int64, which reads decimal or "$"/"0x" hex. Xml_Unescape relies on
 * Decode_Entity and Append_Utf8. Blobs are base64 text, and any encoding other than "BASE64" is
 * run-length packed before encoding and unpacked after decoding.
 */
#include "foundation/xmlwriter.h"

#include <cctype>
#include <cstring>

#include "foundation/errdef.h"
#include "foundation/runlength.h"
#include "foundation/strutils.h"

namespace rq {
namespace {

bool Is_Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool Equal_NoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int Hex_Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads hex digits (1..16) as an unsigned value; false when the text is not that.
bool Read_Hex(std::string_view s, uint64_t& v) {
  // Sixteen hex digits are exactly 64 bits, so a longer run is refused before the shifts could
  // lose high digits.
  if (s.empty() || s.size() > 16) return false;
  v = 0;
  for (char c : s) {
    int d = Hex_Digit(c);
    if (d < 0) return false;
    // Each digit shifts in as the next four bits: "1F" gives 1, then 0x10 | 15 = 31.
    v = v << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

// Reads optionally signed decimal digits within the signed 64-bit range.
bool Read_Decimal(std::string_view s, int64_t& v) {
  bool neg = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s.empty()) return false;
  // A negative number may reach a magnitude of 2^63, so "-9223372036854775808" reads, while a
  // positive one stops at 2^63 - 1.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t u = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // This tests u * 10 + d <= limit without overflowing. With limit 9223372036854775807, u =
    // 922337203685477580 and d = 8, the bound is 922337203685477579, so the text is refused.
    if (u > (limit - d) / 10) return false;
    u = u * 10 + d;
  }
  // Unsigned 0 - u wraps to the two's-complement pattern, so the cast yields the negative value,
  // including INT64_MIN.
  v = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  return true;
}

bool Try_Int64(std::string_view text, int64_t& v) {
  const std::string trimmed = Trim(text, kWhiteSpace);
  const std::string_view s = trimmed;
  uint64_t u = 0;
  if (!s.empty() && s[0] == '$') {
    if (!Read_Hex(s.substr(1), u)) return false;
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    if (!Read_Hex(s.substr(2), u)) return false;
  } else {
    return Read_Decimal(s, v);
  }
  v = static_cast<int64_t>(u);
  return true;
}

// The caller passes only valid scalar values. For example, 0xE9 becomes 0xC0 | 3 = 0xC3, then 0x80
// | 0x29 = 0xA9.
void Append_Utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the entity body (between "&" and ";"); false when it is not one we know.
bool Decode_Entity(std::string_view body, std::string& out) {
  static const std::pair<const char*, char> named[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [name, ch] : named) {
    if (body == name) {
      out += ch;
      return true;
    }
  }
  // A numeric reference needs "#" and at least one character after it.
  if (body.size() < 2 || body[0] != '#') return false;
  uint64_t cp = 0;
  bool hex = body[1] == 'x' || body[1] == 'X';
  std::string_view digits = body.substr(hex ? 2 : 1);
  // Eight digits at most keep cp well inside 64 bits until the range check below.
  if (digits.empty() || digits.size() > 8) return false;
  for (char c : digits) {
    int d = hex ? Hex_Digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) return false;
    cp = cp * (hex ? 16 : 10) + static_cast<uint64_t>(d);
  }
  // Zero, values beyond Unicode and surrogate halves are refused, so the reference stays in the
  // text as written.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  Append_Utf8(out, static_cast<uint32_t>(cp));
  return true;
}

}  // namespace

// --- parsed documents ---

pugi::xml_node XmlChild(pugi::xml_node node, const std::string& name) {
  // A null node yields an empty node instead of a lookup, so the getters below chain without
  // checks.
  return node ? node.child(name.c_str()) : pugi::xml_node();
}

std::string XmlChildText(pugi::xml_node node, const std::string& name, const std::string& Default) {
  pugi::xml_node c = XmlChild(node, name);
  return c ? std::string(c.child_value()) : Default;
}

int64_t XmlChildInt(pugi::xml_node node, const std::string& name, int64_t Default) {
  pugi::xml_node c = XmlChild(node, name);
  if (!c) return Default;
  std::string text = c.child_value();
  // The text is trimmed before "$" is prefixed so the marker touches the digits. A HEX value
  // already written with "0x" becomes "$0x…", which fails and gives Default.
  if (std::string_view(c.attribute("encoding").value()) == "HEX") text = "$" + Trim(text, kWhiteSpace);
  int64_t v = 0;
  return Try_Int64(text, v) ? v : Default;
}

bool XmlChildBool(pugi::xml_node node, const std::string& name, bool Default) {
  pugi::xml_node c = XmlChild(node, name);
  if (!c) return Default;
  const std::string trimmed = Trim(c.child_value(), kWhiteSpace);
  const std::string_view s = trimmed;
  if (Equal_NoCase(s, "true")) return true;
  if (Equal_NoCase(s, "false")) return false;
  int64_t v = 0;
  // The numeric fallback makes "2" True and "0" False. Any other text gives Default.
  return Try_Int64(s, v) ? v != 0 : Default;
}

std::string XmlChildAttr(pugi::xml_node node, const std::string& name, const std::string& attribute,
                         const std::string& Default) {
  // An empty node gives an empty attribute, so a missing child also ends at Default.
  pugi::xml_attribute a = XmlChild(node, name).attribute(attribute.c_str());
  return a ? std::string(a.value()) : Default;
}

// --- escaping and numbers ---

std::string Xml_Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Xml_Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    size_t semi = text[i] == '&' ? text.find(';', i + 1) : std::string_view::npos;
    // The distance cap lets the body reach nine characters, which is enough for "#1114111" or
    // "#x10FFFF". When decoding fails, only the "&" is copied and the scan goes on from the next
    // character.
    if (semi != std::string_view::npos && semi - i <= 10 && Decode_Entity(text.substr(i + 1, semi - i - 1), out)) {
      i = semi;
    } else {
      out += text[i];
    }
  }
  return out;
}

int64_t Xml_Str_To_Int64(std::string_view text) {
  int64_t v = 0;
  // The message quotes the text untrimmed, exactly as given.
  if (!Try_Int64(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return v;
}

// --- blobs ---

std::string Base64_Encode(const void* data, size_t n) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  // Every three bytes, or a final partial group, take four characters.
  out.reserve((n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = static_cast<uint32_t>(p[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(p[i + 1]) << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    // A missing second or third byte is padded with "=": one byte gives "xx==".
    out += i + 1 < n ? alphabet[v >> 6 & 63] : '=';
    out += i + 2 < n ? alphabet[v & 63] : '=';
  }
  return out;
}

std::vector<uint8_t> Base64_Decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') break;
    else if (Is_Blank(c)) continue;
    else throw EConvertError("Invalid character in base64 text");
    // Only 24 bits are kept. Leftover bits are always fewer than 8, so nothing needed is lost, and
    // trailing bits too few for a byte are dropped.
    acc = (acc << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Shifting off the leftover bits leaves the next byte in the low 8 bits, which the cast
      // keeps.
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

std::string EncodeBlob(const std::string& encoding, const void* data, size_t n) {
  if (encoding == "BASE64") return Base64_Encode(data, n);
  // The buffer is sized for the worst case, and only the len bytes actually packed are encoded.
  std::vector<uint8_t> packed(RunLengthPackBound(n));
  size_t len = RunLengthPack(data, packed.data(), n, packed.size());
  return Base64_Encode(packed.data(), len);
}

size_t DecodeBlob(const std::string& encoding, std::string_view text, void* destination, size_t size) {
  std::vector<uint8_t> bytes = Base64_Decode(text);
  if (encoding == "BASE64") {
    // Decoded bytes beyond size are ignored.
    if (bytes.size() < size) throw EStreamError("missing data in binary stream");
    if (size) std::memcpy(destination, bytes.data(), size);
    return size;
  }
  // Unpacking starts four bytes in, past the length that RunLengthUnpackedSize reads from the
  // front of the stream.
  uint32_t n = RunLengthUnpackedSize(bytes.data(), bytes.size());
  // This case is not an error: the caller sees 0 and the destination is untouched.
  if (n > size) return 0;
  // Unpacked aside first, so a damaged stream leaves the destination as it was.
  std::vector<uint8_t> plain(n);
  size_t got = RunLengthUnpack(bytes.data() + 4, plain.data(), bytes.size() - 4, plain.size());
  // Fewer unpacked bytes than announced means damage, and the destination has not been written
  // yet.
  if (got != n) throw ERunLengthError("Damaged packed data: " + std::to_string(got) + " of " + std::to_string(n) + " bytes");
  if (n) std::memcpy(destination, plain.data(), n);
  return n;
}

}  // namespace rq
