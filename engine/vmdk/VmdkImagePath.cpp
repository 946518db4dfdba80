/*
 * Checks and resolves the file names a VMDK descriptor holds. VmdkNameIsWellFormed accepts a
 * relative name or a drive-letter absolute name, walking it one Shift_JIS character at a time.
 * VmdkResolveName converts a name to Shift_JIS, checks it and resolves it against a base path.
 * VmdkExtentFile uses that resolution for extent names, except that an embedded sparse
 * descriptor's extent is the disk's own file.
 */
#include "VmdkImagePath.h"

#include "EnginePath.h"
#include "TextConvert.h"

namespace qvt {
namespace {

bool IsAsciiLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Characters a Windows file name may not hold (the backslash is the
// separator and is judged on its own).
bool IsForbidden(std::uint8_t c) {
  switch (c) {
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return c < 0x20 || c == 0x7F;
  }
}

}  // namespace

bool VmdkNameIsWellFormed(TextView name) {
  std::uint32_t at = 0;
  // A drive prefix must be a letter, a colon and a backslash: "C:\a" starts the walk at 3, while
  // "C:a" or a bare "C:" is refused.
  if (name.length >= 2 && IsAsciiLetter(name.data[0]) && name.data[1] == ':') {
    if (name.length < 3 || name.data[2] != '\\') return false;
    at = 3;
  }
  // An empty name, a name that is only a drive, or one that begins with a backslash (such as "\a"
  // or "\\server") is refused.
  if (at == name.length || name.data[at] == '\\') return false;
  bool lastWasBackslash = false;
  // Character by character: a Shift_JIS trail byte may be 0x5C or 0x7C and
  // is neither a backslash nor a bar.
  while (at < name.length) {
    // Zero means the bytes do not form a Shift_JIS character, and the name is refused.
    const std::uint32_t n = CharLength(ENC_SHIFT_JIS, name.data + at, name.length - at);
    if (n == 0) return false;
    if (n == 1) {
      const std::uint8_t c = name.data[at];
      if (c == '\\') {
        // Two backslashes in a row would make an empty path component.
        if (lastWasBackslash) return false;
        lastWasBackslash = true;
        ++at;
        continue;
      }
      if (IsForbidden(c)) return false;
    }
    lastWasBackslash = false;
    at += n;
  }
  // A trailing backslash names a folder, not a file.
  return !lastWasBackslash;
}

DiskResult VmdkResolveName(const PathBuffer& base, TextView name, TextEncoding nameEnc,
                           PathBuffer* out) {
  PathBuffer converted;
  if (!TextConvertAppend(&converted.buffer, ENC_SHIFT_JIS, name, nameEnc) ||
      !BufferTerminate(&converted.buffer, ENC_SHIFT_JIS)) {
    return DISK_E_FORMAT;
  }
  if (!VmdkNameIsWellFormed(BufferView(converted.buffer))) return DISK_E_FORMAT;
  if (!PathResolve(BufferView(base.buffer), ENC_SHIFT_JIS, BufferView(converted.buffer),
                   ENC_SHIFT_JIS, out, ENC_SHIFT_JIS)) {
    return DISK_E_FORMAT;
  }
  return DISK_OK;
}

DiskResult VmdkExtentFile(const PathBuffer& diskPath, const VmdkDescriptor& descriptor,
                          bool embedded, std::uint32_t index, PathBuffer* out) {
  if (index >= descriptor.extentCount) return DISK_E_FORMAT;
  // A single-file sparse disk carries its descriptor inside the extent, so the extent is the
  // disk's own file, whatever name the descriptor gives.
  if (embedded && descriptor.flat == 0) {
    *out = diskPath;
    return DISK_OK;
  }
  return VmdkResolveName(diskPath, descriptor.extents[index].fileName,
                         static_cast<TextEncoding>(descriptor.textEncoding), out);
}

}  // namespace qvt
