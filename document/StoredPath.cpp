#include "StoredPath.h"

#include <new>
#include <utility>

#include "PathRules.h"

namespace qvt {

bool ResolveRelative(const std::wstring& folder, const std::wstring& text, std::wstring* path) {
  std::wstring joined = folder + text;
  if (text.empty()) StripTrailingBackslash(&joined);
  return NormalizePath(joined, path);
}

bool RelativeFormLeadingBack(const std::wstring& base, const std::wstring& target,
                             std::wstring* text) {
  bool relative = false;
  std::wstring candidate;
  try {
    candidate = RelativeIfSameDrive(base, target, &relative);
  } catch (const std::bad_alloc&) {
    return false;  // longer than the path limit
  }
  std::wstring baseFolder;
  std::wstring baseName;
  SplitFileName(base, &baseFolder, &baseName);
  std::wstring back;
  std::wstring expected;
  // A form that looks absolute ("D:\x", from a folder named "D:" that a
  // drive-relative text once gave) would be read back as that absolute
  // path; ".\" in front keeps it relative and leading to the same place.
  if (relative && IsAbsolutePath(candidate)) candidate.insert(0, L".\\");
  if (!relative || !ResolveRelative(baseFolder, candidate, &back) ||
      !NormalizePath(target, &expected) || !EqualsNoCase(back, expected)) {
    return false;
  }
  *text = std::move(candidate);
  return true;
}

}  // namespace qvt
