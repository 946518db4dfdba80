#include "PlayerMru.h"

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

#include "CodePage.h"
#include "PathRules.h"
#include "PlatformFile.h"
#include "TextForms.h"
#include "VmxEscape.h"
#include "XmlText.h"

namespace qvt {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kListPrefix = "pref.mruVM";

// One line of the file: its text and, apart, its own line end ("\r\n",
// "\n", or "" for a last line without one), so that both go back unchanged.
struct Line {
  std::string_view text;
  std::string_view end;
};

// A line of the list: `pref.mruVM<number>.<key> = "<value>"`.
struct ListLine {
  std::size_t line = 0;
  std::int32_t number = 0;
  std::size_t numberAt = 0;
  std::size_t numberLength = 0;
  std::string_view key;
  std::size_t valueAt = 0;
  std::size_t valueLength = 0;
};

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t feed = bytes.find('\n', at);
    if (feed == std::string_view::npos) {
      lines.push_back({bytes.substr(at), std::string_view()});
      break;
    }
    std::size_t cut = feed;
    if (cut > at && bytes[cut - 1] == '\r') --cut;
    lines.push_back({bytes.substr(at, cut - at), bytes.substr(cut, feed + 1 - cut)});
    at = feed + 1;
  }
  return lines;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// A whole line `<key> = "<value>"` with blanks (space, tab) allowed at its
// start, around "=" and after the value, and a "#" comment after that: the
// key (without blanks or "=") and where the value stands in the line.
bool ParseQuotedSetting(std::string_view text, std::string_view* key, std::size_t* valueAt,
                        std::size_t* valueLength) {
  std::size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  const std::size_t keyAt = at;
  while (at < text.size() && !IsBlank(text[at]) && text[at] != '=') ++at;
  if (at == keyAt) return false;
  *key = text.substr(keyAt, at - keyAt);
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at == text.size() || text[at] != '=') return false;
  ++at;
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at == text.size() || text[at] != '"') return false;
  const std::size_t close = text.find('"', ++at);
  if (close == std::string_view::npos) return false;
  *valueAt = at;
  *valueLength = close - at;
  at = close + 1;
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at == text.size() || text[at] == '#';
}

// Decimal digits to a signed 32-bit number; false when it does not fit.
bool ParseNumber(std::string_view digits, std::int32_t* number) {
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return false;
  }
  *number = static_cast<std::int32_t>(value);
  return true;
}

enum class ParseResult { kNotListLine, kListLine, kBadNumber };

// VMware reads its keys in any case, and Player itself writes
// "displayName", so the prefix and the key are matched without regard to
// case; the key after the number is any word ("filename", "displayName",
// "index", ...), as every line of an entry goes with its entry.
ParseResult ParseListLine(std::string_view text, ListLine* out) {
  std::string_view key;
  std::size_t valueAt = 0;
  std::size_t valueLength = 0;
  if (!ParseQuotedSetting(text, &key, &valueAt, &valueLength)) return ParseResult::kNotListLine;
  if (key.size() <= kListPrefix.size() ||
      !EqualsAsciiNoCase(key.substr(0, kListPrefix.size()), kListPrefix)) {
    return ParseResult::kNotListLine;
  }
  std::size_t at = kListPrefix.size();
  const std::size_t digitsAt = at;
  while (at < key.size() && IsDigit(key[at])) ++at;
  const std::size_t digits = at - digitsAt;
  if (digits == 0 || at == key.size() || key[at] != '.') return ParseResult::kNotListLine;
  const std::string_view word = key.substr(at + 1);
  if (word.empty()) return ParseResult::kNotListLine;
  for (const char c : word) {
    if (!IsWordChar(c)) return ParseResult::kNotListLine;
  }
  const auto keyAt = static_cast<std::size_t>(key.data() - text.data());
  if (!ParseNumber(key.substr(digitsAt, digits), &out->number)) return ParseResult::kBadNumber;
  out->numberAt = keyAt + digitsAt;
  out->numberLength = digits;
  out->key = word;
  out->valueAt = valueAt;
  out->valueLength = valueLength;
  return ParseResult::kListLine;
}

bool IsUtf8EncodingLine(std::string_view text) {
  std::string_view key;
  std::size_t valueAt = 0;
  std::size_t valueLength = 0;
  return ParseQuotedSetting(text, &key, &valueAt, &valueLength) &&
         EqualsAsciiNoCase(key, ".encoding") &&
         EqualsAsciiNoCase(text.substr(valueAt, valueLength), "UTF-8");
}

// The file's text decoded; false for bytes that are no valid UTF-8 in a
// UTF-8 file (such a value names no machine).
bool Decode(std::string_view bytes, bool utf8, std::wstring* text) {
  if (utf8) return xml::Utf8ToWide(bytes, text);
  *text = platform::AnsiToWide(std::string(bytes));
  return true;
}

// The text in the file's encoding; false when the encoding cannot hold it,
// as the converters would put "?" or U+FFFD in its place and the entry
// would name another machine.
bool Encode(const std::wstring& text, bool utf8, std::string* bytes) {
  std::string encoded = utf8 ? WideToUtf8(text) : platform::WideToAnsi(text);
  std::wstring back;
  if (!Decode(encoded, utf8, &back) || back != text) return false;
  *bytes = std::move(encoded);
  return true;
}

bool NamesMachine(std::string_view value, bool utf8, const std::wstring& machinePath) {
  std::wstring text;
  if (!Decode(value, utf8, &text)) return false;
  // Player writes its values with the bar escape; a value that does not
  // unescape is compared as it stands.
  std::wstring path;
  if (!UnescapeVmxValue(text, &path)) path = text;
  return EqualsNoCase(path, machinePath);
}

void AppendNewEntry(const std::string& path, const std::string& title, bool withIndex,
                    std::string_view end, std::string* out) {
  out->append("pref.mruVM0.filename = \"").append(path).append("\"").append(end);
  out->append("pref.mruVM0.displayname = \"").append(title).append("\"").append(end);
  if (withIndex) out->append("pref.mruVM0.index = \"0\"").append(end);
}

}  // namespace

bool RewritePlayerMru(const std::string& fileBytes, const std::wstring& machinePath,
                      const std::wstring& title, std::string* newBytes) {
  std::string_view bytes(fileBytes);
  // A file saved as UTF-16 (by an editor; Player never writes one) would
  // get lines in another encoding in its middle.
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") return false;
  const bool hasBom = bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom;
  // The mark stays at the very start, before a new entry that goes first.
  if (hasBom) bytes.remove_prefix(kUtf8Bom.size());
  const std::vector<Line> lines = SplitLines(bytes);

  bool utf8 = hasBom;
  std::vector<ListLine> list;
  bool hasIndexLines = false;
  bool machineListed = false;
  std::int32_t machineNumber = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!utf8 && IsUtf8EncodingLine(lines[i].text)) utf8 = true;
    ListLine entry;
    const ParseResult parsed = ParseListLine(lines[i].text, &entry);
    if (parsed == ParseResult::kBadNumber) return false;
    if (parsed != ParseResult::kListLine) continue;
    entry.line = i;
    if (EqualsAsciiNoCase(entry.key, "index")) hasIndexLines = true;
    list.push_back(entry);
  }
  // Decoded only once the encoding is known: ".encoding" may stand anywhere.
  for (const ListLine& entry : list) {
    if (!EqualsAsciiNoCase(entry.key, "filename")) continue;
    if (NamesMachine(lines[entry.line].text.substr(entry.valueAt, entry.valueLength), utf8,
                     machinePath)) {
      // The last line that names the machine counts.
      machineListed = true;
      machineNumber = entry.number;
    }
  }

  std::string path;
  std::string shownTitle;
  if (!Encode(EscapeVmxLineValue(machinePath), utf8, &path) ||
      !Encode(EscapeVmxLineValue(title), utf8, &shownTitle)) {
    return false;
  }
  std::string_view end = "\r\n";
  for (const Line& line : lines) {
    if (!line.end.empty()) {
      end = line.end;
      break;
    }
  }

  std::string out;
  out.reserve(fileBytes.size() + path.size() + shownTitle.size() + 128);
  if (hasBom) out.append(kUtf8Bom);
  std::size_t next = 0;  // the next entry of `list`
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (next == list.size() || list[next].line != i) {
      out.append(line.text).append(line.end);
      continue;
    }
    const ListLine& entry = list[next++];
    if (next == 1) AppendNewEntry(path, shownTitle, hasIndexLines, end, &out);
    if (machineListed && entry.number == machineNumber) continue;
    std::int32_t number = entry.number;
    if (!machineListed || entry.number < machineNumber) {
      if (number == std::numeric_limits<std::int32_t>::max()) return false;
      ++number;
    }
    const std::string oldDigits = std::to_string(entry.number);
    const std::string newDigits = std::to_string(number);
    const std::string_view text = line.text;
    out.append(text.substr(0, entry.numberAt)).append(newDigits);
    std::size_t at = entry.numberAt + entry.numberLength;
    // An index value that repeats the entry's number follows it, so that
    // Player does not find the entry under its old place.
    if (EqualsAsciiNoCase(entry.key, "index") &&
        text.substr(entry.valueAt, entry.valueLength) == oldDigits) {
      out.append(text.substr(at, entry.valueAt - at)).append(newDigits);
      at = entry.valueAt + entry.valueLength;
    }
    out.append(text.substr(at)).append(line.end);
  }
  if (list.empty()) {
    // Appended after a last line without a line end, the entry would run
    // into that line.
    if (!lines.empty() && lines.back().end.empty()) out.append(end);
    AppendNewEntry(path, shownTitle, hasIndexLines, end, &out);
  }
  *newBytes = std::move(out);
  return true;
}

bool UpdatePlayerMru(const CQVTNode& node, const std::wstring& iniPath) {
  CFileWriter files;
  return UpdatePlayerMru(node, iniPath, files);
}

bool UpdatePlayerMru(const CQVTNode& node, const std::wstring& iniPath, CFileWriter& files) {
  platform::NativeFile file;
  if (!platform::FileOpen(iniPath, platform::FileAccess::kReadShared, &file)) return false;
  std::uint64_t size = 0;
  std::string bytes;
  bool ok = platform::FileGetSize(file, &size) && size <= kMaxPreferencesBytes;
  if (ok) {
    bytes.assign(static_cast<std::size_t>(size), '\0');
    ok = size == 0 || platform::FileReadAt(file, 0, static_cast<std::uint32_t>(size), bytes.data());
  }
  platform::FileClose(&file);
  if (!ok) return false;

  std::string newBytes;
  if (!RewritePlayerMru(bytes, node.directory + L"\\" + node.vmxFile, node.title, &newBytes)) {
    return false;
  }
  // Through a temporary file and a move: truncated and written in place, a
  // failure midway would leave Player's whole preferences cut off.
  return ReplaceFileContents(iniPath, newBytes, files);
}

}  // namespace qvt
