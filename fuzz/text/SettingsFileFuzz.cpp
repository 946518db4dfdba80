// QVT.DAT, kept for years beside the executable and edited by hand: a file
// that reads whole is written back at exit (the start list's entries as
// they were stored, or as opened documents), reads back as the same values,
// and writing that again gives the same bytes.
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "SettingsFile.h"

namespace qvt {
namespace {

const wchar_t kExecutableFolder[] = L"C:\\Program Files\\QVT\\";

void CheckSameSettings(const SettingsFileRead& a, const SettingsFileRead& b) {
  const Settings& s = a.settings;
  const Settings& t = b.settings;
  QVT_FUZZ_CHECK(s.VMwarePlayer == t.VMwarePlayer);
  QVT_FUZZ_CHECK(s.secondExecute == t.secondExecute);
  QVT_FUZZ_CHECK(s.secondExecuteLeafNodeOnly == t.secondExecuteLeafNodeOnly);
  QVT_FUZZ_CHECK(s.secondExecuteName == t.secondExecuteName);
  QVT_FUZZ_CHECK(s.executeFunction == t.executeFunction);
  QVT_FUZZ_CHECK(s.renameVmxExtension == t.renameVmxExtension);
  QVT_FUZZ_CHECK(s.fileDeleteAllowUndo == t.fileDeleteAllowUndo);
  QVT_FUZZ_CHECK(s.setDisplayName == t.setDisplayName);
  QVT_FUZZ_CHECK(s.createIndependentDiskChild == t.createIndependentDiskChild);
  QVT_FUZZ_CHECK(s.preventFragment == t.preventFragment);
  QVT_FUZZ_CHECK(s.preferencesIni == t.preferencesIni);
  QVT_FUZZ_CHECK(s.copyNvram == t.copyNvram);
  QVT_FUZZ_CHECK(s.datQvtAbsolute == t.datQvtAbsolute);
  QVT_FUZZ_CHECK(s.qvtNodeAbsolute == t.qvtNodeAbsolute);
  const HardDiskExecuteSettings& h = a.hardDisk;
  const HardDiskExecuteSettings& k = b.hardDisk;
  QVT_FUZZ_CHECK(h.hardDiskExecute1Path == k.hardDiskExecute1Path);
  QVT_FUZZ_CHECK(h.hardDiskExecute1LeafNodeOnly == k.hardDiskExecute1LeafNodeOnly);
  QVT_FUZZ_CHECK(h.hardDiskExecute1Name == k.hardDiskExecute1Name);
  QVT_FUZZ_CHECK(h.hardDiskExecute2Path == k.hardDiskExecute2Path);
  QVT_FUZZ_CHECK(h.hardDiskExecute2LeafNodeOnly == k.hardDiskExecute2LeafNodeOnly);
  QVT_FUZZ_CHECK(h.hardDiskExecute2Name == k.hardDiskExecute2Name);
  if (a.placementRead) {
    QVT_FUZZ_CHECK(b.placementRead);
    const WindowPlacementRecord& p = a.placement;
    const WindowPlacementRecord& q = b.placement;
    QVT_FUZZ_CHECK(p.length == q.length && p.flags == q.flags && p.showCmd == q.showCmd);
    QVT_FUZZ_CHECK(p.ptMinPosition.x == q.ptMinPosition.x && p.ptMinPosition.y == q.ptMinPosition.y);
    QVT_FUZZ_CHECK(p.ptMaxPosition.x == q.ptMaxPosition.x && p.ptMaxPosition.y == q.ptMaxPosition.y);
    QVT_FUZZ_CHECK(p.rcNormalPosition.left == q.rcNormalPosition.left &&
                   p.rcNormalPosition.top == q.rcNormalPosition.top &&
                   p.rcNormalPosition.right == q.rcNormalPosition.right &&
                   p.rcNormalPosition.bottom == q.rcNormalPosition.bottom);
  }
  QVT_FUZZ_CHECK(a.bands.size() == b.bands.size());
  for (std::size_t i = 0; i < a.bands.size(); ++i) {
    QVT_FUZZ_CHECK(a.bands[i].id == b.bands[i].id && a.bands[i].cx == b.bands[i].cx &&
                   a.bands[i].newRow == b.bands[i].newRow);
  }
  QVT_FUZZ_CHECK(a.tabIndex == b.tabIndex);
  QVT_FUZZ_CHECK(a.startList.size() == b.startList.size());
  for (std::size_t i = 0; i < a.startList.size(); ++i) {
    QVT_FUZZ_CHECK(a.startList[i].title == b.startList[i].title);
    QVT_FUZZ_CHECK(a.startList[i].path == b.startList[i].path);
    QVT_FUZZ_CHECK(a.startList[i].pathAbsolute == b.startList[i].pathAbsolute);
  }
}

// What the exit writes after this read: the settings in force, and the
// start list as tabs — unopened (the stored text goes back as it was) or
// opened (the document's path, stored as the entry was).
SettingsFileContents ContentsOf(const SettingsFileRead& read, bool opened) {
  SettingsFileContents contents;
  contents.settings = read.settings;
  contents.hardDisk = read.hardDisk;
  contents.placement = read.placement;
  contents.bands = read.bands;
  contents.tabIndex = read.tabIndex;
  for (const StartListEntry& entry : read.startList) {
    OpenTabRecord tab;
    tab.title = entry.title;
    tab.documentPath = entry.path;
    tab.datPathAbsolute = entry.pathAbsolute;
    if (!opened) tab.storedPath = entry.storedPath;
    contents.tabs.push_back(tab);
  }
  return contents;
}

void CheckRoundTrip(const SettingsFileRead& read, bool opened) {
  const std::string saved = SettingsText(ContentsOf(read, opened), kExecutableFolder);
  SettingsFileRead again;
  QVT_FUZZ_CHECK(ParseSettingsText(saved, kExecutableFolder, &again));
  CheckSameSettings(read, again);
  QVT_FUZZ_CHECK(SettingsText(ContentsOf(again, opened), kExecutableFolder) == saved);
}

}  // namespace
}  // namespace qvt

QVT_FUZZ_TARGET(SettingsFile) {
  using namespace qvt;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  SettingsFileRead read;
  // A file that did not read whole is kept under a backup name, not
  // written over: only a whole read goes round.
  if (!ParseSettingsText(bytes, kExecutableFolder, &read)) return 0;
  CheckRoundTrip(read, false);
  CheckRoundTrip(read, true);
  return 0;
}
