/*
 * Runs a private copy of QVT.exe in a new folder under gui-runs beside the program's folder. The
 * constructor makes the folder and copies the executable. Start launches the copy and waits for
 * its main frame window, Exit posts the exit command and requires exit code 0, and the destructor
 * ends any QVT still running, then deletes the files and the folder unless Keep was called. Every
 * file helper resolves names through PathOf, so they work only inside the folder. Failures are
 * reported through error_ rather than exceptions, and ready_ stays false after a failed setup,
 * which makes Start return nullptr.
 */
#include "QvtSandbox.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "MainFrame.h"
#include "resource.h"

namespace qvt::gui {
namespace {

// The text before the last slash or backslash, so "C:\b\bin" gives "C:\b"; empty when the path has
// neither.
std::wstring Parent(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Folder names stay unique across test programs and runs: process id, time
// and a counter within the process.
std::wstring UniqueName(const std::wstring& label) {
  // Gives names such as "label-1234-5678901-1". The counter separates two sandboxes made within
  // the same tick by one process.
  static unsigned counter = 0;
  return label + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++counter);
}

// Closes the handle on every return path of WriteFile and ReadFile. INVALID_HANDLE_VALUE, which
// CreateFileW returns on failure, marks a handle with nothing to close.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE Get() const { return handle_; }
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace

QvtSandbox::QvtSandbox(const std::wstring& label) {
  const std::wstring runs = Parent(ProgramDirectory()) + L"\\gui-runs";
  // The result is ignored because the folder normally exists from earlier sandboxes; a real
  // failure shows at the next CreateDirectoryW.
  CreateDirectoryW(runs.c_str(), nullptr);
  folder_ = runs + L"\\" + UniqueName(label);
  if (!CreateDirectoryW(folder_.c_str(), nullptr)) {
    error_ = L"cannot make the folder " + folder_ + L", error " + std::to_wstring(GetLastError());
    return;
  }
  // QVT.exe is linked statically and needs no file of its own beside it.
  if (!CopyFileW(QvtExecutable().c_str(), Executable().c_str(), TRUE)) {
    error_ = L"cannot copy QVT.exe to " + folder_ + L", error " + std::to_wstring(GetLastError());
    return;
  }
  ready_ = true;
}

QvtSandbox::~QvtSandbox() {
  // A kept folder shows the files as they were when the test failed: QVT is
  // ended without the exit that would write QVT.DAT.
  if (!keep_ && qvt_.IsRunning() && IsWindow(main_)) {
    DWORD code = 0;
    CloseAndWait(qvt_, main_, &code);
  }
  qvt_.Kill();
  if (keep_) {
    std::fwprintf(stderr, L"QVT sandbox kept: %ls\n", folder_.c_str());
    return;
  }
  RemoveFolder();
}

std::vector<std::wstring> QvtSandbox::FileNames() const {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  // "." and ".." carry the directory attribute, so the check below skips them along with any
  // folder.
  HANDLE search = FindFirstFileW((folder_ + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

void QvtSandbox::RemoveFolder() {
  if (folder_.empty()) return;
  // The sandbox holds only files; a folder made inside it stays and keeps
  // the sandbox, which the next look will show.
  for (const std::wstring& name : FileNames()) DeleteFileW(PathOf(name).c_str());
  RemoveDirectoryW(folder_.c_str());
}

bool QvtSandbox::WriteFile(const std::wstring& name, const std::string& bytes) {
  // CREATE_ALWAYS replaces an existing file, and share mode 0 keeps others from opening it during
  // the write.
  FileHandle file(CreateFileW(PathOf(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) return false;
  DWORD written = 0;
  return ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) != FALSE &&
         written == bytes.size();
}

bool QvtSandbox::ReadFile(const std::wstring& name, std::string* bytes) const {
  bytes->clear();
  FileHandle file(CreateFileW(PathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsOpen()) return false;
  LARGE_INTEGER size;
  // Refuses files over 64 MiB (64 << 20 = 67,108,864 bytes), which also keeps the DWORD cast below
  // from truncating.
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > (64 << 20)) return false;
  std::string data(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  // An empty file skips ReadFile and succeeds with empty bytes.
  if (!data.empty() &&
      (!::ReadFile(file.Get(), &data[0], static_cast<DWORD>(data.size()), &read, nullptr) ||
       read != data.size())) {
    return false;
  }
  *bytes = std::move(data);
  return true;
}

bool QvtSandbox::FileExists(const std::wstring& name) const {
  return GetFileAttributesW(PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string QvtSandbox::ReadSettings() const {
  std::string bytes;
  // A missing file and an empty file both give an empty string, because the result of ReadFile is
  // not checked.
  ReadFile(kSettingsFileName, &bytes);
  return bytes;
}

HWND QvtSandbox::Start() {
  main_ = nullptr;
  if (!ready_) return nullptr;
  if (qvt_.IsRunning()) {
    error_ = L"the QVT.exe started before still runs";
    return nullptr;
  }
  qvt_ = Process::Start(Executable(), &error_);
  if (!qvt_.IsStarted()) return nullptr;
  // Waits for a window of the main frame's class owned by the new process.
  main_ = WaitForWindow(qvt_.Id(), win32::kMainFrameClassName, nullptr);
  if (main_ == nullptr) {
    error_ = L"no main window of " + Executable() + L" appeared within " +
             std::to_wstring(kWaitMs) + L" ms";
  }
  return main_;
}

bool QvtSandbox::Exit() {
  if (main_ == nullptr) return false;
  PostCommand(main_, ID_APP_EXIT);
  // 99 is nonzero, so a code left unset after the wait cannot pass as a clean exit.
  DWORD code = 99;
  if (!qvt_.WaitForExit(kWaitMs, &code)) {
    error_ = L"QVT.exe did not end after 終了";
    return false;
  }
  if (code != 0) {
    error_ = L"QVT.exe ended with code " + std::to_wstring(code);
    return false;
  }
  return true;
}

}  // namespace qvt::gui
