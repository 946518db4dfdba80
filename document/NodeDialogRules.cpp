/*
 * Puts the dialog rules into plain functions over the field records and typed texts: coordinate
 * parsing and the property dialog's OK, the path-kind radios, the child file name check, and the
 * parent hint's mode changes and final check. No control is touched here; a dialog passes texts in
 * and acts on the verdict. Paths are resolved through PathRules, and a hint's length is measured
 * in the engine's byte form from TextForms.
 */
#include "NodeDialogRules.h"

#include <limits>
#include <new>

#include "PathRules.h"
#include "TextForms.h"

namespace qvt {

// ---- Property dialog

std::wstring FormatWindowCoordinate(std::int32_t value) { return std::to_wstring(value); }

bool ParseWindowCoordinate(const std::wstring& text, std::int32_t* value) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == L'-';
  if (negative) at = 1;
  // An empty text or a lone "-" has no digits.
  if (at == text.size()) return false;
  // Summed as a negative number, whose range is the larger one.
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const wchar_t c = text[at];
    if (c < L'0' || c > L'9') return false;
    magnitude = magnitude * 10 + (c - L'0');
    // Checking after each digit keeps the sum far inside 64 bits. The limit is 2147483648, so
    // "-2147483648" passes, while "2147483648" gets through here and is refused by the check
    // against kMax below.
    if (magnitude > -kMin) return false;
  }
  const std::int64_t result = negative ? -magnitude : magnitude;
  if (result > kMax) return false;
  *value = static_cast<std::int32_t>(result);
  return true;
}

std::wstring WindowXText(const PropertyFields& fields) {
  return fields.hasWindowPos ? FormatWindowCoordinate(fields.windowPos.x) : std::wstring();
}

std::wstring WindowYText(const PropertyFields& fields) {
  return fields.hasWindowPos ? FormatWindowCoordinate(fields.windowPos.y) : std::wstring();
}

PropertyVerdict ApplyPropertyInput(const PropertyInput& input, PropertyFields* fields) {
  // The parse works on a copy, so a good X followed by a bad Y leaves the fields unchanged.
  WindowPos position = fields->windowPos;
  if (input.positionChecked) {
    if (!ParseWindowCoordinate(input.xText, &position.x)) return PropertyVerdict::kBadX;
    if (!ParseWindowCoordinate(input.yText, &position.y)) return PropertyVerdict::kBadY;
  }
  // With the box unchecked the old x and y are kept, so checking it again later shows them.
  fields->hasWindowPos = input.positionChecked;
  fields->windowPos = position;
  fields->title = input.title;
  fields->explanation = input.explanation;
  return PropertyVerdict::kAccept;
}

std::wstring DiskListFullPath(const PropertyFields& fields, std::size_t index) {
  if (index >= fields.hardDiskList.size()) return std::wstring();
  std::wstring full;
  if (!MakeAbsolutePath(fields.hardDiskList[index], fields.directory, &full)) return std::wstring();
  return full;
}

// ---- Path kind

bool PathTypeRadiosEnabled(const PathTypeFields& fields) { return fields.relativeExists; }

bool PathTypeOpensAbsolute(const PathTypeFields& fields) {
  // storeAbsolute matters only when a relative form exists.
  return fields.storeAbsolute || !fields.relativeExists;
}

std::wstring PathTypeStoredText(const PathTypeFields& fields, bool absoluteChecked) {
  // This is the same rule PathTypeOpensAbsolute uses. Without a relative form the absolute path is
  // stored whichever radio is passed in.
  if (absoluteChecked || !fields.relativeExists) return fields.absolutePath;
  return fields.relativePath;
}

// ---- Child file name

namespace {

bool IsBlank(wchar_t c) {
  // The blanks an edit control lets a user type or paste, the ideographic
  // space of Japanese input included.
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f' ||
         c == 0x3000;
}

std::wstring TrimBlanks(const std::wstring& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  // A text made only of blanks ends with first equal to last and gives "".
  return text.substr(first, last - first);
}

// Windows drops trailing dots and spaces from a file name when it creates
// or finds the file, so "a.vmdk." and "a.vmdk" are one file.
std::wstring DropTrailingDotsAndSpaces(std::wstring name) {
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
  return name;
}

bool IsForbiddenInFileName(wchar_t c) {
  // Codes below 0x20, tab and newline among them, are refused. Trimming removes them only at the
  // ends, so one in the middle reaches this check.
  if (c < 0x20) return true;
  switch (c) {
    case L'\\':
    case L'/':
    case L':':
    case L'*':
    case L'?':
    case L'"':
    case L'<':
    case L'>':
    case L'|':
      return true;
    default:
      return false;
  }
}

}  // namespace

NewNameVerdict JudgeNewName(const std::wstring& source, const std::wstring& typed,
                            std::wstring* accepted) {
  // Trimming comes first, then the dots and spaces go. "a.vmdk .\t" becomes "a.vmdk ." and then
  // "a.vmdk".
  const std::wstring name = DropTrailingDotsAndSpaces(TrimBlanks(typed));
  if (name.empty()) return NewNameVerdict::kEmpty;
  for (wchar_t c : name) {
    if (IsForbiddenInFileName(c)) return NewNameVerdict::kBadCharacter;
  }
  // The source is cleaned the same way, so typing "A.VMDK." against source "a.vmdk" gives
  // kSameAsSource.
  if (EqualsNoCase(name, DropTrailingDotsAndSpaces(TrimBlanks(source)))) {
    return NewNameVerdict::kSameAsSource;
  }
  *accepted = name;
  return NewNameVerdict::kAccept;
}

// ---- Hard disk image property

namespace {

std::wstring FolderWithBackslash(const std::wstring& diskPath) {
  std::wstring folder;
  std::wstring name;
  SplitFileName(diskPath, &folder, &name);
  return folder;
}

// The relative path from the disk's folder to `target`; false when the
// result would be longer than the path rules allow.
bool RelativeFromDisk(const std::wstring& diskPath, const std::wstring& target,
                      std::wstring* relative) {
  // An allocation failure in RelativePath is reported as false; the callers then keep the absolute
  // text.
  try {
    *relative = RelativePath(diskPath, target);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Both named with the same letters once normalised; names that do not
// normalise are compared as they are.
bool SameFile(const std::wstring& a, const std::wstring& b) {
  std::wstring normalA = a;
  std::wstring normalB = b;
  NormalizePath(a, &normalA);
  NormalizePath(b, &normalB);
  return EqualsNoCase(normalA, normalB);
}

}  // namespace

HintPathMode InitialHintMode(const std::wstring& hint) {
  if (!IsValidPath(hint)) return HintPathMode::kAbsolute;
  return IsAbsolutePath(hint) ? HintPathMode::kAbsolute : HintPathMode::kRelative;
}

bool ApplyBrowsedParent(const std::wstring& diskPath, const std::wstring& chosen,
                        HintPathMode* mode, std::wstring* hint) {
  // Choosing the disk's own file is refused before the mode or hint is touched.
  if (SameFile(chosen, diskPath)) return false;
  // When the drives differ or no relative form can be made, the code falls through to the absolute
  // path and switches the mode, so the mode matches the form of the text written.
  if (*mode == HintPathMode::kRelative && IsSameDrive(diskPath, chosen)) {
    std::wstring relative;
    if (RelativeFromDisk(diskPath, chosen, &relative)) {
      *hint = relative;
      return true;
    }
  }
  *hint = chosen;
  *mode = HintPathMode::kAbsolute;
  return true;
}

void ConvertHintToAbsolute(const std::wstring& diskPath, HintPathMode* mode, std::wstring* hint) {
  *mode = HintPathMode::kAbsolute;
  if (!IsValidPath(*hint) || IsAbsolutePath(*hint)) return;
  std::wstring absolute;
  // The disk's folder is put in front of the relative text and the result is normalised. If
  // normalising fails, the relative text stays while the mode says absolute.
  if (NormalizePath(FolderWithBackslash(diskPath) + *hint, &absolute)) *hint = absolute;
}

void ConvertHintToRelative(const std::wstring& diskPath, HintPathMode* mode, std::wstring* hint) {
  *mode = HintPathMode::kRelative;
  // An absolute hint on another drive keeps its text even though the mode is now relative.
  if (!IsValidPath(*hint) || !IsAbsolutePath(*hint) || !IsSameDrive(*hint, diskPath)) return;
  std::wstring relative;
  if (RelativeFromDisk(diskPath, *hint, &relative)) *hint = relative;
}

HintVerdict JudgeParentHint(const std::wstring& diskPath, const std::wstring& hint) {
  std::string engine;
  try {
    engine = ToEnginePath(hint);
  } catch (const std::bad_alloc&) {
    return HintVerdict::kNotConvertible;
  }
  // The length is counted in engine bytes, not characters. If each character took two bytes, 300
  // characters would be 600 bytes and kTooLong.
  if (engine.size() > kMaxParentHintBytes) return HintVerdict::kTooLong;
  // An empty hint is refused here, though InitialHintMode accepts one when the dialog opens.
  if (hint.empty() || !IsValidPath(hint)) return HintVerdict::kMalformed;
  std::wstring resolved;
  // A relative hint is resolved against the disk's own folder, the folder ConvertHintToAbsolute
  // also uses, so a hint naming the disk's own file name is caught below as kNamesItself.
  if (!MakeAbsolutePath(hint, FolderWithBackslash(diskPath), &resolved)) {
    return HintVerdict::kMalformed;
  }
  if (SameFile(resolved, diskPath)) return HintVerdict::kNamesItself;
  return HintVerdict::kAccept;
}

}  // namespace qvt
