#include "TabRules.h"

#include "PathRules.h"
#include "StoredPath.h"

namespace qvt {
namespace {

std::wstring FolderWithBackslash(const std::wstring& folder) {
  if (folder.empty() || folder.back() == L'\\') return folder;
  return folder + L'\\';
}

// The path as the file system resolves it; the text itself when it cannot
// be normalised, so that such a path still equals itself.
std::wstring ComparablePath(const std::wstring& path) {
  std::wstring normal;
  return NormalizePath(path, &normal) ? normal : path;
}

}  // namespace

int NextTabIndex(int tabCount, int selected, bool backward) {
  if (selected < 0 || selected >= tabCount) return -1;
  if (backward) return selected > 0 ? selected - 1 : -1;
  return selected + 1 < tabCount ? selected + 1 : -1;
}

int TabAfterSelectedRemoved(int removed, int remaining) {
  if (remaining <= 0) return -1;
  if (removed < 0) return 0;
  return removed < remaining ? removed : remaining - 1;
}

bool SameDocumentPath(const std::wstring& a, const std::wstring& b) {
  return EqualsNoCase(ComparablePath(a), ComparablePath(b));
}

int FindOpenDocument(const std::vector<std::wstring>& documentPaths, const std::wstring& path) {
  for (std::size_t i = 0; i < documentPaths.size(); ++i) {
    if (SameDocumentPath(documentPaths[i], path)) return static_cast<int>(i);
  }
  return -1;
}

std::wstring DocumentTabText(const std::wstring& documentPath) {
  std::wstring folder;
  std::wstring name;
  SplitFileName(documentPath, &folder, &name);
  return name;
}

bool TabEditInput(const std::wstring& title, const std::wstring& documentPath,
                  bool datPathAbsolute, const std::wstring& executableFolder,
                  TabEditFields* fields) {
  if (executableFolder.empty()) return false;
  TabEditFields made;
  made.title = title;
  made.path.absolutePath = documentPath;
  // The same rule as the write of QVT.DAT, so that the dialog shows what
  // the file will hold.
  made.path.relativeExists = RelativeFormLeadingBack(FolderWithBackslash(executableFolder),
                                                     documentPath, &made.path.relativePath);
  if (!made.path.relativeExists) made.path.relativePath = documentPath;
  made.path.storeAbsolute = datPathAbsolute;
  *fields = std::move(made);
  return true;
}

bool TabEditDatPathAbsolute(const TabEditFields& edited, bool current) {
  return edited.path.relativeExists ? edited.path.storeAbsolute : current;
}

void ExitTabList(const std::vector<ExitTab>& strip, int selected,
                 const std::vector<StartListEntry>& kept, std::vector<OpenTabRecord>* tabs,
                 std::int32_t* tabIndex) {
  std::vector<OpenTabRecord> written;
  std::int32_t index = -1;
  for (std::size_t i = 0; i < strip.size(); ++i) {
    if (!strip[i].known) continue;
    if (static_cast<int>(i) == selected) index = static_cast<std::int32_t>(written.size());
    written.push_back(strip[i].record);
  }
  for (const StartListEntry& entry : kept) {
    OpenTabRecord record;
    record.title = entry.title;
    record.documentPath = entry.path;
    record.datPathAbsolute = entry.pathAbsolute;
    record.storedPath = entry.storedPath;
    written.push_back(std::move(record));
  }
  *tabs = std::move(written);
  *tabIndex = index;
}

}  // namespace qvt
