/*
 * Builds UTF-16 message text from the string table, fills the insert into every "%0", and joins
 * path lists into one multi-line insert.
 */
#include "MessageText.h"

#include <cstring>
#include <string_view>

#include "StringTable.h"
#include "XmlText.h"

namespace qvt {

std::wstring StringTextWide(int id) {
  const char* text = StringText(id);
  std::wstring wide;
  // Text that fails UTF-8 decoding gives an empty string, the same as a missing id.
  if (text == nullptr || !xml::Utf8ToWide(std::string_view(text, std::strlen(text)), &wide)) {
    return std::wstring();
  }
  return wide;
}

std::wstring MessageText(int textId, const std::wstring& insert) {
  const std::wstring text = StringTextWide(textId);
  std::wstring out;
  out.reserve(text.size() + insert.size());
  std::size_t from = 0;
  for (;;) {
    // The search always runs in the template, just past the last marker; with insert "C:\a", "%0
    // or %0" becomes "C:\a or C:\a".
    const std::size_t at = text.find(L"%0", from);
    if (at == std::wstring::npos) break;
    out.append(text, from, at - from);
    out += insert;
    from = at + 2;
  }
  out.append(text, from, std::wstring::npos);
  return out;
}

std::wstring JoinedLines(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const std::wstring& line : lines) {
    // The separator goes only between lines, so there is no trailing newline, and an empty list
    // gives "".
    if (!text.empty()) text += L'\n';
    text += line;
  }
  return text;
}

}  // namespace qvt
