#include "SettingsAtExit.h"

#include <new>

#include "PlatformFile.h"

namespace qvt {

bool CSettingsFiles::Exists(const std::wstring& path) { return platform::PathExists(path); }

bool CSettingsFiles::MoveNoReplace(const std::wstring& from, const std::wstring& to) {
  return platform::FileMove(from, to);
}

std::wstring SettingsBackupPath(const std::wstring& settingsPath, int index) {
  std::wstring path = settingsPath + L".bad";
  if (index > 0) path += L"." + std::to_wstring(index);
  return path;
}

bool KeepFailedSettingsFile(const std::wstring& executableFolder, CSettingsFiles& files) {
  const std::wstring path = SettingsFilePath(executableFolder);
  if (path.empty()) return false;
  if (!files.Exists(path)) return true;
  for (int index = 0; index < kSettingsBackupNames; ++index) {
    const std::wstring backup = SettingsBackupPath(path, index);
    if (files.Exists(backup)) continue;
    // A name taken between the look and the move fails the move, never
    // overwrites; the exit then writes nothing rather than guess again.
    return files.MoveNoReplace(path, backup);
  }
  return false;
}

bool SaveSettingsAtExit(const std::wstring& executableFolder, SettingsReadOutcome outcome,
                        const SettingsFileContents& contents, CSettingsFiles& files) {
  try {
    // A file that was not there at start came from someone else while the
    // program ran (a user putting back a mended backup): it is no more ours
    // to overwrite than one that failed to read.
    const bool appeared = outcome == SettingsReadOutcome::kMissing &&
                          files.Exists(SettingsFilePath(executableFolder));
    const bool keepOld = outcome == SettingsReadOutcome::kFailed || appeared;
    if (keepOld && !KeepFailedSettingsFile(executableFolder, files)) return false;
    return WriteSettingsFile(executableFolder, contents, files);
  } catch (const std::bad_alloc&) {
    return false;  // called while the window goes: nothing may escape
  }
}

bool SaveSettingsAtExit(const std::wstring& executableFolder, SettingsReadOutcome outcome,
                        const SettingsFileContents& contents) {
  CSettingsFiles files;
  return SaveSettingsAtExit(executableFolder, outcome, contents, files);
}

}  // namespace qvt
