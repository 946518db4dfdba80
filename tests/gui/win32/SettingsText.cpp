/*
 * Builds the QVT.DAT text a GUI test gives QVT.exe and reads numbers back out of the file it
 * wrote, using plain string search rather than an XML parser. GivenSettings::Text assembles the
 * file line by line with CRLF endings through Line, TextElement and ValueElement.
 * StoredNormalPosition and StoredBands rely on NumberIn, which finds an element by its open and
 * close tags and parses the text between them as a decimal number.
 */
#include "SettingsText.h"

#include <cstdlib>

#include "GuiHarness.h"

namespace qvt::gui {
namespace {

const char kLineEnd[] = "\r\n";

std::string Line(const std::string& name, long long value) {
  // Numbers are written in base 10 with no padding, so Line("x", -1) gives "<x>-1</x>" followed by
  // CRLF.
  return "<" + name + ">" + std::to_string(value) + "</" + name + ">" + kLineEnd;
}

}  // namespace

std::string TextElement(const std::string& name, const std::wstring& value) {
  // The value is converted to UTF-8 and placed in CDATA as it is, with no escaping; no line end is
  // added here, so callers append kLineEnd.
  return "<" + name + "><![CDATA[" + Utf8(value) + "]]></" + name + ">";
}

std::string ValueElement(const std::string& name, const std::wstring& value) {
  return "<" + name + ">" + Utf8(value) + "</" + name + ">";
}

std::string GivenSettings::Text() const {
  std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>") +
                     kLineEnd + "<qvtData>" + kLineEnd;
  if (normalPosition) {
    const RECT& r = *normalPosition;
    text += std::string("<windowData>") + kLineEnd + "<windowPlacement>" + kLineEnd;
    // length is the size of WINDOWPLACEMENT and flags is 0, so only showCmd varies in this part.
    text += Line("length", sizeof(WINDOWPLACEMENT)) + Line("flags", 0) + Line("showCmd", showCmd);
    text += std::string("<ptMinPosition>") + kLineEnd + Line("x", -1) + Line("y", -1) +
            "</ptMinPosition>" + kLineEnd;
    text += std::string("<ptMaxPosition>") + kLineEnd + Line("x", maxPosition.x) +
            Line("y", maxPosition.y) +
            "</ptMaxPosition>" + kLineEnd;
    text += std::string("<rcNormalPosition>") + kLineEnd + Line("left", r.left) +
            Line("top", r.top) + Line("right", r.right) + Line("bottom", r.bottom) +
            "</rcNormalPosition>" + kLineEnd;
    text += std::string("</windowPlacement>") + kLineEnd + "<bandInfoList>" + kLineEnd;
    // Bands are written in vector order; an empty vector still writes an empty bandInfoList.
    for (const GivenBand& band : bands) {
      text += std::string("<bandInfo>") + kLineEnd + Line("id", band.id) + Line("cx", band.cx) +
              Line("break", band.startsRow ? 1 : 0) + "</bandInfo>" + kLineEnd;
    }
    text += std::string("</bandInfoList>") + kLineEnd + "</windowData>" + kLineEnd;
  }
  bool player = false;
  // If a VMwarePlayer entry is in elements, the default is not written, so the name appears once;
  // otherwise the default comes before all other elements.
  for (const Element& element : elements) player = player || element.name == "VMwarePlayer";
  if (!player) text += TextElement("VMwarePlayer", L"") + kLineEnd;
  for (const Element& element : elements) {
    text += (element.isText ? TextElement(element.name, element.value)
                            : ValueElement(element.name, element.value)) +
            kLineEnd;
  }
  // The file ends with tabIndex -1 and an empty qvtList, so these settings list no open documents.
  text += Line("tabIndex", -1) + "<qvtList>" + kLineEnd + "</qvtList>" + kLineEnd +
          "</qvtData>" + kLineEnd;
  return text;
}

std::optional<long long> NumberIn(const std::string& text, const std::string& within,
                                  const std::string& name) {
  // The search for name starts at the within tag, and nesting is not checked: within
  // "rcNormalPosition" and name "left" finds the first <left> at or after <rcNormalPosition>, even
  // one in a later element.
  std::size_t from = 0;
  if (!within.empty()) {
    from = text.find("<" + within + ">");
    if (from == std::string::npos) return std::nullopt;
  }
  const std::string open = "<" + name + ">";
  const std::size_t at = text.find(open, from);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + open.size();
  const std::size_t end = text.find("</" + name + ">", start);
  // An empty element such as "<x></x>" gives nullopt rather than 0.
  if (end == std::string::npos || end == start) return std::nullopt;
  const std::string digits = text.substr(start, end - start);
  char* stop = nullptr;
  const long long value = std::strtoll(digits.c_str(), &stop, 10);
  // strtoll must consume every character, so "12 " and "1a" fail, while leading whitespace and a
  // sign are accepted; "-1" gives -1.
  if (stop != digits.c_str() + digits.size()) return std::nullopt;
  return value;
}

std::optional<RECT> StoredNormalPosition(const std::string& text) {
  const auto left = NumberIn(text, "rcNormalPosition", "left");
  const auto top = NumberIn(text, "rcNormalPosition", "top");
  const auto right = NumberIn(text, "rcNormalPosition", "right");
  const auto bottom = NumberIn(text, "rcNormalPosition", "bottom");
  if (!left || !top || !right || !bottom) return std::nullopt;
  // The values are narrowed to LONG with no range check.
  return RECT{static_cast<LONG>(*left), static_cast<LONG>(*top), static_cast<LONG>(*right),
              static_cast<LONG>(*bottom)};
}

std::vector<GivenBand> StoredBands(const std::string& text) {
  std::vector<GivenBand> bands;
  const std::size_t listEnd = text.find("</bandInfoList>");
  std::size_t at = text.find("<bandInfoList>");
  // If either list tag is missing, the result is an empty vector.
  if (at == std::string::npos || listEnd == std::string::npos) return bands;
  for (;;) {
    at = text.find("<bandInfo>", at);
    // A <bandInfo> past </bandInfoList> ends the loop, so blocks after the list are ignored.
    if (at == std::string::npos || at > listEnd) break;
    // If the close tag is missing, find returns npos and substr takes the rest of the text.
    const std::string block = text.substr(at, text.find("</bandInfo>", at) - at);
    const auto id = NumberIn(block, "", "id");
    const auto cx = NumberIn(block, "", "cx");
    const auto startsRow = NumberIn(block, "", "break");
    // A missing id or cx becomes the largest UINT through -1, and a missing break counts as not
    // starting a row.
    bands.push_back(GivenBand{static_cast<UINT>(id.value_or(-1)), static_cast<UINT>(cx.value_or(-1)),
                              startsRow.value_or(0) != 0});
    // Stepping one character past the current tag makes the next find move on to the following
    // <bandInfo>.
    at += 1;
  }
  return bands;
}

}  // namespace qvt::gui
