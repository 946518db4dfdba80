#include "FileDialogs.h"

#include <commdlg.h>

#include <vector>

namespace qvt::win32 {
namespace {

// Long enough for the longest path the system can name.
constexpr DWORD kPathChars = 32768;

std::wstring FilterWithNuls(const std::wstring& filter) {
  std::wstring out = filter;
  for (wchar_t& c : out) {
    if (c == L'|') c = L'\0';
  }
  // The list ends with two NULs.
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

bool RunFileDialog(HWND owner, const FileDialogRequest& request, bool save, std::wstring* path) {
  const std::wstring filter = FilterWithNuls(request.filter);
  std::vector<wchar_t> buffer(kPathChars, L'\0');
  if (request.initialPath.size() < kPathChars) {
    request.initialPath.copy(buffer.data(), request.initialPath.size());
  }
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = kPathChars;
  ofn.lpstrTitle = request.title.empty() ? nullptr : request.title.c_str();
  ofn.lpstrDefExt = request.defaultExtension.empty() ? nullptr : request.defaultExtension.c_str();
  ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_NOCHANGEDIR;
  ofn.Flags |= save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
  const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!chosen) return false;
  *path = buffer.data();
  return true;
}

}  // namespace

bool ChooseFileToOpen(HWND owner, const FileDialogRequest& request, std::wstring* path) {
  return RunFileDialog(owner, request, false, path);
}

bool ChooseFileToSave(HWND owner, const FileDialogRequest& request, std::wstring* path) {
  return RunFileDialog(owner, request, true, path);
}

}  // namespace qvt::win32
