/*
 * Builds the JSON text printed for --json by plain string concatenation, with no parser or tree.
 * JsonString escapes and quotes one string. JsonObject appends each key and value to members_ as
 * it is added, and Json() wraps them in braces. JsonArray joins elements that are already JSON,
 * and Raw inserts one as a member value, so nesting works by passing one builder's output into
 * another.
 */
#include "JsonText.h"

namespace qvt::qvtdisk {
namespace {

// The length of the valid UTF-8 sequence at `at` (shortest form, no
// surrogates, at most U+10FFFF); 0 when there is none.
std::size_t Utf8Length(const std::string& s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t low = 0;
  std::uint32_t code = 0;
  // Bytes below 0x80 stand alone; 0x80 to 0xC1 reach the final else, being continuation bytes or
  // leads that could only make overlong two-byte forms.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    low = 0x80;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = 0x800;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = 0x10000;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the string counts as invalid instead of being read past.
  if (at + length > s.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3Fu);
  }
  // E0 80 80 gives code 0, below low 0x800, and ED A0 80 gives the surrogate 0xD800, so both are
  // refused; C3 A9 gives 0xE9 and length 2.
  if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c >= 0x80) {
      const std::size_t n = Utf8Length(text, at);
      // Only the one bad byte is replaced by U+FFFD and skipped, so the next byte is tried as a
      // fresh start.
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++at;
        continue;
      }
      out.append(text, at, n);
      at += n;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++at;
  }
  return out + "\"";
}

void JsonObject::Key(const std::string& key) {
  // members_ stays empty until the first key, so Json() on an empty object gives {}, and each
  // later member is preceded by ", ".
  if (!members_.empty()) members_ += ", ";
  members_ += JsonString(key) + ": ";
}

JsonObject& JsonObject::Text(const std::string& key, const std::string& value) {
  Key(key);
  members_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Number(const std::string& key, std::uint64_t value) {
  Key(key);
  members_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Flag(const std::string& key, bool value) {
  Key(key);
  members_ += value ? "true" : "false";
  return *this;
}

// The caller must pass valid JSON; it is appended unchecked.
JsonObject& JsonObject::Raw(const std::string& key, const std::string& json) {
  Key(key);
  members_ += json;
  return *this;
}

std::string JsonArray(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ", ";
    out += elements[i];
  }
  return out + "]";
}

}  // namespace qvt::qvtdisk
