// A copy of QVT.exe in a folder of its own, so that each test has its own
// QVT.DAT and its own single-instance claim (the claim is named after the
// executable's full path). The folder is removed at the end unless the test
// asked to keep it for a look after a failure.
#ifndef QVT_TESTS_GUI_QVTSANDBOX_H
#define QVT_TESTS_GUI_QVTSANDBOX_H

#include <windows.h>

#include <string>
#include <vector>

#include "GuiHarness.h"

namespace qvt::gui {

// The name of the settings file beside QVT.exe.
inline constexpr wchar_t kSettingsFileName[] = L"QVT.DAT";

class QvtSandbox {
 public:
  // Makes <build>/gui-runs/<label>-<unique> and copies QVT.exe into it; see
  // IsReady and Error.
  explicit QvtSandbox(const std::wstring& label);
  // Ends a QVT still running (closed as by the user, or killed when the
  // folder is kept), then removes the folder unless kept.
  ~QvtSandbox();
  QvtSandbox(const QvtSandbox&) = delete;
  QvtSandbox& operator=(const QvtSandbox&) = delete;

  bool IsReady() const { return ready_; }
  const std::wstring& Error() const { return error_; }
  const std::wstring& Folder() const { return folder_; }
  std::wstring Executable() const { return folder_ + L"\\QVT.exe"; }
  std::wstring PathOf(const std::wstring& name) const { return folder_ + L"\\" + name; }

  // Files of the sandbox, by name.
  bool WriteFile(const std::wstring& name, const std::string& bytes);
  bool ReadFile(const std::wstring& name, std::string* bytes) const;
  bool FileExists(const std::wstring& name) const;
  // The names of the files in the folder, sorted.
  std::vector<std::wstring> FileNames() const;
  bool WriteSettings(const std::string& bytes) { return WriteFile(kSettingsFileName, bytes); }
  // The QVT.DAT bytes; empty when there is no file.
  std::string ReadSettings() const;

  // Starts QVT.exe of the sandbox and waits for its main window; the window
  // or nullptr (with Error set). A QVT started before must have ended.
  HWND Start();
  Process& Qvt() { return qvt_; }
  HWND MainWindow() const { return main_; }
  // Posts 終了 and waits for the end; true with exit code 0.
  bool Exit();

  // Keeps the folder (and says where) instead of removing it.
  void Keep() { keep_ = true; }

 private:
  void RemoveFolder();

  std::wstring folder_;
  std::wstring error_;
  bool ready_ = false;
  bool keep_ = false;
  Process qvt_;
  HWND main_ = nullptr;
};

}  // namespace qvt::gui

#endif
