// The places in a .vmc document that the program reads and rewrites, and
// how a relative/absolute path pair names a file.
#ifndef QVT_VIRTUALPC_VMCELEMENTS_H
#define QVT_VIRTUALPC_VMCELEMENTS_H

#include <string>
#include <vector>

#include <tinyxml2.h>

namespace qvt {

// Element text as the program's strings. The document holds each UTF-16
// code unit of the file on its own (as Utf16BytesToUtf8 made it), so these
// convert code unit by code unit and give back exactly what the file held.
std::wstring VmcTextToWide(const char* text);
std::string WideToVmcText(const std::wstring& text);

// The text of an element (its first child when that is text); "" for none.
std::wstring ElementText(const tinyxml2::XMLElement* element);
// Replaces the element's text, keeping its other children; an empty text
// leaves the element with no text at all.
void SetElementText(tinyxml2::XMLElement* element, const std::wstring& text);

// preferences/hardware/pci_bus/ide_adapter, or null.
tinyxml2::XMLElement* FindIdeAdapter(tinyxml2::XMLDocument* document);
// preferences/settings/configuration/saved_state/path, or null.
tinyxml2::XMLElement* FindSavedStatePath(tinyxml2::XMLDocument* document);
// The hard disks of every controller of the adapter in document order: the
// "location" elements with id "0" whose "drive_type" text is "1".
std::vector<tinyxml2::XMLElement*> HardDiskLocations(tinyxml2::XMLElement* ideAdapter);

// The file a relative/absolute pair names. The "relative" text is taken
// from `vmcFolder` (no trailing backslash) and must name an existing file;
// else the "absolute" text must be a valid path of an existing file.
struct ResolvedPath {
  bool resolved = false;
  std::wstring stored;  // the member's text as the file holds it
  std::wstring full;    // normalised full path
};
ResolvedPath ResolvePathPair(const tinyxml2::XMLElement* pair, const std::wstring& vmcFolder);
// The undo pair first, then "pathname".
ResolvedPath ResolveLocationDisk(const tinyxml2::XMLElement* location,
                                 const std::wstring& vmcFolder);

}  // namespace qvt

#endif
