/*
 * Converts element text between the UTF-8 of the tinyxml2 document and wide strings, going through
 * little-endian UTF-16 byte strings. It finds fixed element paths in a .vmc document: the IDE
 * adapter and the saved-state path. It also lists the adapter's hard disk locations and resolves a
 * relative/absolute path pair to a file that exists. For a location, the undo pair is preferred
 * over `pathname`.
 */
#include "VmcElements.h"

#include <cstring>

#include "PathRules.h"
#include "TextForms.h"
#include "FileSystem.h"

namespace qvt {

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

std::wstring VmcTextToWide(const char* text) {
  std::wstring out;
  if (text == nullptr) return out;
  const std::string bytes = Utf8ToUtf16Bytes(text, true);
  out.reserve(bytes.size() / 2);
  // Bytes are taken in pairs, low byte first, so 0x41 0x00 gives L'A'. A trailing odd byte is
  // dropped by the loop bound.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return out;
}

std::string WideToVmcText(const std::wstring& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (wchar_t unit : text) {
    // Each unit is masked to 16 bits, so every wchar_t yields exactly two bytes, whatever the
    // width of wchar_t.
    const auto code = static_cast<std::uint32_t>(unit) & 0xFFFF;
    bytes.push_back(static_cast<char>(code & 0xFF));
    bytes.push_back(static_cast<char>(code >> 8));
  }
  return Utf16BytesToUtf8(bytes, true);
}

std::wstring ElementText(const XMLElement* element) {
  if (element == nullptr) return std::wstring();
  return VmcTextToWide(element->GetText());
}

void SetElementText(XMLElement* element, const std::wstring& text) {
  // Only text children are removed; child elements and other nodes stay. `next` is read before the
  // delete, because DeleteChild frees the node.
  for (XMLNode* child = element->FirstChild(); child != nullptr;) {
    XMLNode* next = child->NextSibling();
    if (child->ToText() != nullptr) element->DeleteChild(child);
    child = next;
  }
  // Empty text leaves no text node, so GetText returns null and ElementText reads an empty string.
  if (text.empty()) return;
  tinyxml2::XMLText* node = element->GetDocument()->NewText(WideToVmcText(text).c_str());
  element->InsertFirstChild(node);
}

namespace {

// Follows the first child element of each name in turn. It returns null as soon as any level is
// missing.
XMLElement* FindPath(tinyxml2::XMLDocument* document, std::initializer_list<const char*> names) {
  XMLNode* at = document;
  for (const char* name : names) {
    at = at->FirstChildElement(name);
    if (at == nullptr) return nullptr;
  }
  return at->ToElement();
}

// An exact byte match of the whole text. A missing element or an element with no text never
// matches.
bool HasText(const XMLElement* element, const char* text) {
  const char* own = element == nullptr ? nullptr : element->GetText();
  return own != nullptr && std::strcmp(own, text) == 0;
}

}  // namespace

XMLElement* FindIdeAdapter(tinyxml2::XMLDocument* document) {
  return FindPath(document, {"preferences", "hardware", "pci_bus", "ide_adapter"});
}

XMLElement* FindSavedStatePath(tinyxml2::XMLDocument* document) {
  return FindPath(document,
                  {"preferences", "settings", "configuration", "saved_state", "path"});
}

// Walks every ide_controller in document order. A location is kept only when its id attribute is
// exactly "0" and its drive_type text is exactly "1".
std::vector<XMLElement*> HardDiskLocations(XMLElement* ideAdapter) {
  std::vector<XMLElement*> locations;
  for (XMLElement* controller = ideAdapter->FirstChildElement("ide_controller");
       controller != nullptr; controller = controller->NextSiblingElement("ide_controller")) {
    for (XMLElement* location = controller->FirstChildElement("location"); location != nullptr;
         location = location->NextSiblingElement("location")) {
      const char* id = location->Attribute("id");
      if (id == nullptr || std::strcmp(id, "0") != 0) continue;
      if (!HasText(location->FirstChildElement("drive_type"), "1")) continue;
      locations.push_back(location);
    }
  }
  return locations;
}

ResolvedPath ResolvePathPair(const XMLElement* pair, const std::wstring& vmcFolder) {
  ResolvedPath result;
  if (pair == nullptr) return result;
  const std::wstring relative = ElementText(pair->FirstChildElement("relative"));
  std::wstring full;
  // The relative member wins only if it resolves against `vmcFolder` to an existing file. `stored`
  // keeps the text as written.
  if (!relative.empty() && MakeAbsolutePath(relative, vmcFolder, &full) && PathExists(full)) {
    result.resolved = true;
    result.stored = relative;
    result.full = full;
    return result;
  }
  const std::wstring absolute = ElementText(pair->FirstChildElement("absolute"));
  // As a fallback, the absolute member must be a valid path that exists. `full` is normalized when
  // that succeeds, and otherwise copied as is.
  if (!absolute.empty() && IsValidPath(absolute) && PathExists(absolute)) {
    result.resolved = true;
    result.stored = absolute;
    if (!NormalizePath(absolute, &result.full)) result.full = absolute;
  }
  // When neither member resolves, the result is returned as default-constructed.
  return result;
}

ResolvedPath ResolveLocationDisk(const XMLElement* location, const std::wstring& vmcFolder) {
  // An undo pair that resolves takes precedence; only otherwise does `pathname` decide.
  ResolvedPath undo = ResolvePathPair(location->FirstChildElement("undo_pathname"), vmcFolder);
  if (undo.resolved) return undo;
  return ResolvePathPair(location->FirstChildElement("pathname"), vmcFolder);
}

}  // namespace qvt
