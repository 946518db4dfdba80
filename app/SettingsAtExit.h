// What the main frame does with QVT.DAT when its window goes: a file that
// was there but failed to read is kept under a backup name before the new
// one is written.
#ifndef QVT_APP_SETTINGSATEXIT_H
#define QVT_APP_SETTINGSATEXIT_H

#include <string>
#include <vector>

#include "FileReplace.h"
#include "SettingsFile.h"

namespace qvt {

// The file calls of the exit write; tests derive from it to fail one.
class CSettingsFiles : public CFileWriter {
 public:
  virtual bool Exists(const std::wstring& path);
  // Renames; fails when `to` exists, so that no file is ever overwritten.
  virtual bool MoveNoReplace(const std::wstring& from, const std::wstring& to);
};

// How many backup names are tried before the exit gives up.
inline constexpr int kSettingsBackupNames = 1000;

// The backup names of a settings file, in the order they are tried:
// "QVT.DAT.bad" (index 0), "QVT.DAT.bad.1", "QVT.DAT.bad.2", ...
std::wstring SettingsBackupPath(const std::wstring& settingsPath, int index);

// Moves QVT.DAT to the first backup name that is free. True when it moved,
// or when the file is no longer there and so nothing needs keeping.
bool KeepFailedSettingsFile(const std::wstring& executableFolder, CSettingsFiles& files);

// Writes QVT.DAT at exit. After kFailed, or after kMissing when a QVT.DAT
// has appeared since, the file there is first moved to its backup name; when
// that fails nothing is written and the file stays.
// False when nothing new was written; the caller reports nothing.
bool SaveSettingsAtExit(const std::wstring& executableFolder, SettingsReadOutcome outcome,
                        const SettingsFileContents& contents, CSettingsFiles& files);
bool SaveSettingsAtExit(const std::wstring& executableFolder, SettingsReadOutcome outcome,
                        const SettingsFileContents& contents);

}  // namespace qvt

#endif
