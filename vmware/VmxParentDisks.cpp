#include "VmxParentDisks.h"

#include "PathRules.h"
#include "TextForms.h"

namespace qvt {
namespace {

const wchar_t kBlanks[] = L" \t\r\n";

std::wstring Trimmed(const std::wstring& text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The value a line gives its key, or false for a line that assigns nothing.
bool LineValue(const std::wstring& line, std::wstring* value) {
  const std::size_t first = line.find_first_not_of(kBlanks);
  if (first == std::wstring::npos || line[first] == L'#') return false;
  const std::size_t equals = line.find(L'=');
  if (equals == std::wstring::npos) return false;
  const std::size_t start = line.find_first_not_of(L" \t", equals + 1);
  if (start == std::wstring::npos) return false;
  if (line[start] == L'"') {
    const std::size_t close = line.find(L'"', start + 1);
    *value = Trimmed(line.substr(
        start + 1, close == std::wstring::npos ? std::wstring::npos : close - start - 1));
    return true;
  }
  *value = Trimmed(line.substr(start, line.find(L'#', start) - start));
  return true;
}

int Hex(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// The bar escape undone wherever "|" has two hex digits behind it; a "|"
// without them stays. Wider than the reader's unescape on purpose: a value
// the reader refuses may still be one VMware reads.
std::wstring Unbarred(const std::wstring& value) {
  std::wstring out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == L'|' && i + 2 < value.size() && Hex(value[i + 1]) >= 0 &&
        Hex(value[i + 2]) >= 0) {
      out.push_back(static_cast<wchar_t>(Hex(value[i + 1]) * 16 + Hex(value[i + 2])));
      i += 2;
      continue;
    }
    out.push_back(value[i]);
  }
  return out;
}

// A name and the full path it stands for from its folder (empty when it is
// not a path that can be worked out).
struct Named {
  std::wstring name;
  std::wstring path;

  Named(const std::wstring& text, const std::wstring& folder) : name(text) {
    if (!MakeAbsolutePath(text, folder, &path)) path.clear();
  }
};

bool Same(const Named& value, const Named& disk) {
  if (!value.path.empty() && !disk.path.empty()) return EqualsNoCase(value.path, disk.path);
  return EqualsNoCase(value.name, disk.name);
}

}  // namespace

bool NamesParentDisk(const std::vector<std::string>& lines, const std::set<std::size_t>& skipLines,
                     const std::vector<std::wstring>& parentDisks, const std::wstring& parentFolder,
                     const std::wstring& childFolder) {
  std::vector<Named> disks;
  for (const std::wstring& name : parentDisks) {
    if (!name.empty()) disks.emplace_back(name, parentFolder);
  }
  if (disks.empty()) return false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (skipLines.count(i) != 0) continue;
    std::wstring value;
    if (!LineValue(AnsiToWide(lines[i]), &value) || value.empty()) continue;
    const Named asWritten(value, childFolder);
    const Named unbarred(Unbarred(value), childFolder);
    for (const Named& disk : disks) {
      if (Same(asWritten, disk) || Same(unbarred, disk)) return true;
    }
  }
  return false;
}

}  // namespace qvt
