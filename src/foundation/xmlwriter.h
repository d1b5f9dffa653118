#pragma once
// XML helpers of the list forms: child access on a parsed document, element access on raw XML
// text without a parser, escaping, and the binary blob encodings "BASE64" and "CBASE64"
// (run-length packed, then base64). Base64 is the standard alphabet with "=" padding and no
// line breaks.
#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rq {

// --- parsed documents (a missing node or child gives the default) ---

// Returns the child element of that name, or an empty node.
pugi::xml_node XmlChild(pugi::xml_node node, const std::string& name);
// Returns the child's value text (entities already decoded), or Default.
std::string XmlChildText(pugi::xml_node node, const std::string& name, const std::string& Default);
// Returns the child's value as an integer, read as hexadecimal when the child has
// encoding="HEX"; Default when the child is missing or its text does not read as an integer.
int64_t XmlChildInt(pugi::xml_node node, const std::string& name, int64_t Default);
// Returns the child's value as a Boolean ("True"/"False" in any case, or a number: not 0 is
// True); Default when missing or unreadable.
bool XmlChildBool(pugi::xml_node node, const std::string& name, bool Default);
// Returns the value of the child's attribute, or Default.
std::string XmlChildAttr(pugi::xml_node node, const std::string& name, const std::string& attribute,
                         const std::string& Default);

// --- raw text (positions are 1-based; 0 means none) ---

// Searches from position + 1 on for "<" + name followed by a blank or ">"; sets position to its
// index, or 0. Returns whether one was found.
bool Find_Tag(const std::string& text, const std::string& name, size_t& position);
// Returns the inner text of the first element of that name, pairing nested elements of the
// same name; Default when there is no complete element or it is empty.
std::string ElementText(const std::string& text, const std::string& name, const std::string& Default);
// Returns the inner text of the first element of that name and cuts the whole element out of
// text; when no complete element is found, returns "" and empties text.
std::string Take_Element(std::string& text, const std::string& name);
// Returns the text with every element (tags and contents) removed.
std::string StripElements(const std::string& text);
// Parses the attributes of the first "<" + name; returns False when it does not occur,
// otherwise whether any attribute was found. Values are returned as written (not unescaped).
bool ElementAttributes(const std::string& text, const std::string& name, std::vector<std::string>& names,
                       std::vector<std::string>& values);
// Collects name="value" pairs from text[from..to] (1-based, inclusive); values without double
// quotes are not recognised. Returns whether any pair was found.
bool Parse_Attributes(const std::string& text, std::vector<std::string>& names, std::vector<std::string>& values,
                      size_t from, size_t to);

// Returns text with & < > " ' replaced by their entities, safe in element text and attributes.
std::string Xml_Escape(std::string_view text);
// Returns text with the five named entities and numeric character references decoded; any other
// "&" stays as it is.
std::string Xml_Unescape(std::string_view text);

// Reads text as a signed 64-bit integer: optional sign and decimal digits, or "$"/"0x" and up to
// 16 hex digits (values from 0x8000000000000000 on wrap to negative); blanks around it are
// allowed. Raises EConvertError "'<text>' is not a valid integer value".
int64_t Xml_Str_To_Int64(std::string_view text);

// --- blobs ---

std::string Base64_Encode(const void* data, size_t n);
// Decodes base64 text (white space is skipped). Raises EConvertError for other characters.
std::vector<uint8_t> Base64_Decode(std::string_view text);

// "BASE64": base64 of the n bytes; any other encoding: base64 of their run-length packed stream.
std::string EncodeBlob(const std::string& encoding, const void* data, size_t n);
// "BASE64": decodes size bytes into destination; raises EStreamError "missing data in binary
// stream" when the text holds fewer. Any other encoding: unpacks the packed stream into
// destination when it fits size; when its unpacked length exceeds size nothing is written and
// 0 is returned. Returns the bytes written. Raises ERunLengthError for a damaged packed stream,
// in which case destination is untouched.
size_t DecodeBlob(const std::string& encoding, std::string_view text, void* destination, size_t size);

}  // namespace rq
