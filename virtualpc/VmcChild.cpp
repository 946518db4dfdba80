/*
 * Builds a child machine's configuration from its parent's and returns it as bytes, writing
 * nothing. The source document is read, its saved-state path pair is optionally repointed, and
 * each hard disk location of the IDE adapter is resolved against the source's folder. The disk's
 * stored path text picks an index in `parentDisks`, and the entry at that index in `childDisks`
 * becomes the location's new path. MakeChildVmc only wraps Rewrite, so that running out of memory
 * comes back as an error code.
 */
#include "VmcChild.h"

#include <algorithm>
#include <new>

#include "PathRules.h"
#include "VmcElements.h"
#include "VmcFile.h"

namespace qvt {

using tinyxml2::XMLElement;

namespace {

// A location that named its disk only through its undo pair, or a pair
// with one member, still gets both members naming the child's disk: the
// elements are made, typed as Virtual PC types its path texts.
XMLElement* ChildElement(XMLElement* parent, const char* name) {
  XMLElement* child = parent->FirstChildElement(name);
  return child != nullptr ? child : parent->InsertNewChildElement(name);
}

XMLElement* PathMember(XMLElement* pair, const char* name) {
  XMLElement* member = pair->FirstChildElement(name);
  if (member != nullptr) return member;
  member = pair->InsertNewChildElement(name);
  member->SetAttribute("type", "string");
  return member;
}

// The relative form starts with ".\" or "..\", as Virtual PC writes it. On
// another drive there is none, and the absolute member alone names the file.
std::wstring SavedStateRelative(const std::wstring& targetFolder, const std::wstring& savedState) {
  // With no relative form, the relative member is emptied, because SetElementText removes the text
  // when it is given an empty string.
  if (!IsSameDrive(targetFolder, savedState)) return std::wstring();
  std::wstring relative = RelativePath(targetFolder + L"\\", savedState);
  // A result that does not already begin with "..\" gets ".\" in front. A three-character "..\" is
  // prefixed as well, because of the size test.
  if (relative.size() < 4 || relative.compare(0, 3, L"..\\") != 0) relative = L".\\" + relative;
  return relative;
}

VmcChildError Rewrite(const std::wstring& source, const std::wstring& target,
                      const std::vector<std::wstring>& parentDisks,
                      const std::vector<std::wstring>& childDisks,
                      const std::wstring& savedState, std::string* bytes) {
  tinyxml2::XMLDocument document;
  if (!ReadVmcFile(source, &document)) return VmcChildError::kRead;
  const std::wstring targetFolder = FolderOfPath(target);

  if (!savedState.empty()) {
    XMLElement* path = FindSavedStatePath(&document);
    XMLElement* relative = path == nullptr ? nullptr : path->FirstChildElement("relative");
    XMLElement* absolute = path == nullptr ? nullptr : path->FirstChildElement("absolute");
    // Unlike the disk pairs, the saved-state members are never created: both must already be in
    // the file.
    if (relative == nullptr || absolute == nullptr) return VmcChildError::kNoSavedStatePath;
    SetElementText(relative, SavedStateRelative(targetFolder, savedState));
    SetElementText(absolute, savedState);
  }

  XMLElement* adapter = FindIdeAdapter(&document);
  if (adapter == nullptr) return VmcChildError::kNoIdeAdapter;
  const std::wstring sourceFolder = FolderOfPath(source);
  for (XMLElement* location : HardDiskLocations(adapter)) {
    const ResolvedPath disk = ResolveLocationDisk(location, sourceFolder);
    // A location whose disk is not found on disk is left exactly as it was.
    if (!disk.resolved) continue;
    // The match is on the stored text (the relative or absolute form as written, from the undo
    // pair first), so `parentDisks` must hold those same forms.
    const auto found = std::find(parentDisks.begin(), parentDisks.end(), disk.stored);
    const auto index = static_cast<std::size_t>(found - parentDisks.begin());
    if (found == parentDisks.end() || index >= childDisks.size()) {
      return VmcChildError::kDiskNotListed;
    }
    const std::wstring& entry = childDisks[index];
    // The undo pair is emptied because ResolveLocationDisk tries it before `pathname`; left
    // filled, it would still name the parent's disk.
    if (XMLElement* undo = location->FirstChildElement("undo_pathname")) {
      if (XMLElement* member = undo->FirstChildElement("relative")) SetElementText(member, L"");
      if (XMLElement* member = undo->FirstChildElement("absolute")) SetElementText(member, L"");
    }
    XMLElement* pathname = ChildElement(location, "pathname");
    std::wstring full;
    // When `entry` does not resolve, a plain join with the target folder stands in as the absolute
    // form.
    if (!MakeAbsolutePath(entry, targetFolder, &full)) full = targetFolder + L"\\" + entry;
    SetElementText(PathMember(pathname, "relative"), entry);
    SetElementText(PathMember(pathname, "absolute"), full);
  }
  *bytes = VmcFileBytes(document);
  return VmcChildError::kNone;
}

}  // namespace

VmcChildError MakeChildVmc(const std::wstring& source, const std::wstring& target,
                           const std::vector<std::wstring>& parentDisks,
                           const std::vector<std::wstring>& childDisks,
                           const std::wstring& savedState, std::string* bytes) {
  // Only std::bad_alloc is turned into a code; any other exception passes to the caller.
  try {
    return Rewrite(source, target, parentDisks, childDisks, savedState, bytes);
  } catch (const std::bad_alloc&) {
    return VmcChildError::kNoMemory;
  }
}

}  // namespace qvt
