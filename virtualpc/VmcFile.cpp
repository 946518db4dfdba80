#include "VmcFile.h"

#include <cstdint>
#include <cstring>

#include "FileSystem.h"
#include "TextForms.h"

namespace qvt {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;
using tinyxml2::XMLText;

namespace {

// The code units after the byte-order mark hold no NUL (tinyxml2 would
// stop reading there and drop the rest without a word) and no surrogate
// without its partner.
bool AcceptableUnits(const std::string& bytes) {
  bool wantLow = false;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const unsigned unit = static_cast<unsigned char>(bytes[i]) |
                          static_cast<unsigned char>(bytes[i + 1]) << 8;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (unit == 0 || wantLow != low) return false;
    wantLow = high;
  }
  return !wantLow;
}

// Whether the reference at `at` (an "&") is one tinyxml2 reads rightly into
// an XML character: one of the five named entities, or a number that is a
// character other than NUL (tinyxml2 would end its string there and drop the
// rest of the value unseen), a surrogate or beyond U+10FFFF. tinyxml2 takes
// any other "&" as it stands, but once the text before it has shrunk (a line
// end or an entity read) it writes a stale byte in its place.
bool GoodReference(const std::string& text, std::size_t at) {
  for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
    if (text.compare(at, std::strlen(name), name) == 0) return true;
  }
  std::size_t i = at + 1;
  if (i >= text.size() || text[i] != '#') return false;
  ++i;
  const bool hex = i < text.size() && text[i] == 'x';
  if (hex) ++i;
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] != ';'; ++i, ++digits) {
    const char c = text[i];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0x10FFFF) return false;
  }
  return i < text.size() && digits != 0 && value != 0 && (value < 0xD800 || value > 0xDFFF);
}

// Scans the tag that opens at `at` (a "<") to its ">" or to a "<" outside
// quotes; *end is where the scan goes on. Its attribute values hold good
// references only, and no "<": XML allows none there, and tinyxml2, which
// takes one, would have a "<![CDATA[" or "<!--" there hide a bare "&" behind
// it from the scan.
bool TagReadable(const std::string& text, std::size_t at, std::size_t* end) {
  std::size_t i = at + 1;
  while (i < text.size() && text[i] != '>' && text[i] != '<') {
    if (text[i] != '"' && text[i] != '\'') {
      ++i;
      continue;
    }
    const char quote = text[i];
    for (++i; i < text.size() && text[i] != quote; ++i) {
      if (text[i] == '<' || (text[i] == '&' && !GoodReference(text, i))) return false;
    }
    if (i < text.size()) ++i;
  }
  *end = i;
  return true;
}

// Every "&" outside comments, CDATA sections, processing instructions and
// "<!" declarations (where tinyxml2 reads it as it stands, and so does XML)
// begins a good reference. A bare "&" is not well-formed XML either.
bool ReferencesReadable(const std::string& text) {
  static const struct {
    const char* open;
    const char* close;
  } kLiteral[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      if (!GoodReference(text, i)) return false;
      ++i;
      continue;
    }
    bool skipped = false;
    if (text[i] == '<') {
      for (const auto& literal : kLiteral) {
        if (text.compare(i, std::strlen(literal.open), literal.open) != 0) continue;
        const std::size_t close = text.find(literal.close, i + std::strlen(literal.open));
        if (close == std::string::npos) return true;  // tinyxml2 refuses it
        i = close + std::strlen(literal.close);
        skipped = true;
        break;
      }
      if (!skipped) {
        if (!TagReadable(text, i, &i)) return false;
        continue;
      }
    }
    if (!skipped) ++i;
  }
  return true;
}

// A character above U+FFFF that a reference put into the document comes out
// of tinyxml2 as four bytes, which Utf8ToUtf16Bytes does not take: written
// as its surrogate pair, each unit on its own, as the file's own pairs are.
std::string FourByteSequencesAsPairs(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0xF0 || lead > 0xF4 || i + 3 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    std::uint32_t code = lead & 0x07u;
    for (std::size_t k = 1; k <= 3; ++k) {
      code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    i += 3;
    code -= 0x10000;
    for (const std::uint32_t unit : {0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF)}) {
      out.push_back(static_cast<char>(0xE0 | unit >> 12));
      out.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return out;
}

}  // namespace

bool ParseVmcBytes(const std::string& bytes, XMLDocument* document) {
  if (bytes.size() < 3 || bytes.size() > kVmcMaxBytes || bytes.size() % 2 != 0) return false;
  if (static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE) {
    return false;
  }
  if (!AcceptableUnits(bytes)) return false;
  if (!document->ProcessEntities() || document->WhitespaceMode() != tinyxml2::PRESERVE_WHITESPACE) {
    return false;
  }
  const std::string text = Utf16BytesToUtf8(bytes.substr(2), true);
  if (!ReferencesReadable(text)) return false;
  if (document->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return false;
  // Text beside the root element is not XML, and the printer could not lay
  // it out so that it reads back the same.
  for (const XMLNode* node = document->FirstChild(); node != nullptr; node = node->NextSibling()) {
    if (node->ToText() != nullptr) return false;
  }
  return document->RootElement() != nullptr;
}

bool ReadVmcFile(const std::wstring& path, XMLDocument* document) {
  FileHandle file = OpenFile(path, true);
  if (!file.IsOpen()) return false;
  std::uint64_t size = 0;
  std::string bytes;
  bool ok = GetFileSize(file, &size) && size >= 3 && size <= kVmcMaxBytes && size % 2 == 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    ok = ReadAt(file, 0, static_cast<std::uint32_t>(size), &bytes[0]);
  }
  CloseFile(&file);
  return ok && ParseVmcBytes(bytes, document);
}

namespace {

constexpr const char* kLineEnd = "\r\n";

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsBlankText(const XMLNode* node) {
  const XMLText* text = node->ToText();
  if (text == nullptr || text->CData()) return false;
  for (const char* p = text->Value(); *p != '\0'; ++p) {
    if (!IsXmlSpace(*p)) return false;
  }
  return true;
}

// Text that means something beside other children (anything but the
// layout between elements): its element is printed as it was read, with no
// layout added, so that the text reads back the same.
bool HasMixedContent(const XMLElement* element) {
  const XMLNode* first = element->FirstChild();
  if (first == nullptr || first->NextSibling() == nullptr) return false;
  for (const XMLNode* child = first; child != nullptr; child = child->NextSibling()) {
    if (child->ToText() != nullptr && !IsBlankText(child)) return true;
  }
  return false;
}

void AppendEscapedText(const char* text, std::string* out) {
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      // A reader turns a raw carriage return into a line feed.
      case '\r': *out += "&#13;"; break;
      default: out->push_back(*p);
    }
  }
}

// Double quotes unless the value holds one and no single quote. Line ends
// and tabs go as references: a reader normalises them to spaces otherwise.
void AppendAttributeValue(const char* value, std::string* out) {
  bool hasDouble = false;
  bool hasSingle = false;
  for (const char* p = value; *p != '\0'; ++p) {
    hasDouble |= *p == '"';
    hasSingle |= *p == '\'';
  }
  const char quote = hasDouble && !hasSingle ? '\'' : '"';
  out->push_back(quote);
  for (const char* p = value; *p != '\0'; ++p) {
    switch (*p) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '\t': *out += "&#9;"; break;
      case '\n': *out += "&#10;"; break;
      case '\r': *out += "&#13;"; break;
      case '"':
        if (quote == '"') {
          *out += "&quot;";
        } else {
          out->push_back(*p);
        }
        break;
      default: out->push_back(*p);
    }
  }
  out->push_back(quote);
}

// The XML declaration itself, not another processing instruction.
bool IsXmlDeclaration(const char* value) {
  return value[0] == 'x' && value[1] == 'm' && value[2] == 'l' &&
         (value[3] == '\0' || IsXmlSpace(value[3]));
}

void PrintNode(const XMLNode* node, int depth, bool laidOut, std::string* out);

void PrintElement(const XMLElement* element, int depth, bool laidOut, std::string* out) {
  if (laidOut) out->append(static_cast<std::size_t>(depth), '\t');
  *out += '<';
  *out += element->Name();
  for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
    *out += ' ';
    *out += a->Name();
    *out += '=';
    AppendAttributeValue(a->Value(), out);
  }
  const XMLNode* first = element->FirstChild();
  if (first == nullptr) {
    *out += " />";
    return;
  }
  *out += '>';
  if (first->NextSibling() == nullptr && first->ToText() != nullptr) {
    PrintNode(first, 0, false, out);
  } else if (!laidOut || HasMixedContent(element)) {
    for (const XMLNode* child = first; child != nullptr; child = child->NextSibling()) {
      PrintNode(child, 0, false, out);
    }
  } else {
    for (const XMLNode* child = first; child != nullptr; child = child->NextSibling()) {
      if (IsBlankText(child)) continue;
      *out += kLineEnd;
      PrintNode(child, depth + 1, true, out);
    }
    *out += kLineEnd;
    out->append(static_cast<std::size_t>(depth), '\t');
  }
  *out += "</";
  *out += element->Name();
  *out += '>';
}

// `laidOut`: tabs go before the node; false inside text, where they would
// become part of it.
void PrintNode(const XMLNode* node, int depth, bool laidOut, std::string* out) {
  if (const XMLElement* element = node->ToElement()) {
    PrintElement(element, depth, laidOut, out);
    return;
  }
  if (const XMLText* text = node->ToText()) {
    if (text->CData()) {
      *out += "<![CDATA[";
      *out += text->Value();
      *out += "]]>";
    } else {
      AppendEscapedText(text->Value(), out);
    }
    return;
  }
  if (laidOut) out->append(static_cast<std::size_t>(depth), '\t');
  if (const tinyxml2::XMLComment* comment = node->ToComment()) {
    *out += "<!--";
    *out += comment->Value();
    *out += "-->";
  } else if (const tinyxml2::XMLDeclaration* declaration = node->ToDeclaration()) {
    if (IsXmlDeclaration(declaration->Value())) {
      *out += "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
    } else {
      *out += "<?";
      *out += declaration->Value();
      *out += "?>";
    }
  } else if (const tinyxml2::XMLUnknown* unknown = node->ToUnknown()) {
    *out += "<!";
    *out += unknown->Value();
    *out += '>';
  }
}

}  // namespace

std::string PrintVmcDocument(const XMLDocument& document) {
  std::string out;
  for (const XMLNode* node = document.FirstChild(); node != nullptr; node = node->NextSibling()) {
    PrintNode(node, 0, true, &out);
    out += kLineEnd;
  }
  return out;
}

std::string VmcFileBytes(const XMLDocument& document) {
  return "\xFF\xFE" + Utf8ToUtf16Bytes(FourByteSequencesAsPairs(PrintVmcDocument(document)), true);
}

}  // namespace qvt
