// qvt_dialog_host: shows one of the node and tab dialogs of QVT, as QVT's
// document frames and tab strip will, so that the dialogs are tested as real
// windows before the windows that open them exist. The request file named by
// QVT_DIALOG_HOST_REQUEST says which dialog and with which fields; when the
// dialog closes the host writes the fields it got back (and whether OK or
// Cancel closed it) to the result file the request names, and exits.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <clocale>
#include <string>

#include "DialogHostRecord.h"
#include "NodeDialogFields.h"
#include "NodeDialogs.h"

namespace {

using qvt::gui::DialogHostRecord;

std::wstring Flag(bool on) { return on ? L"1" : L"0"; }

qvt::PathTypeFields PathFields(const DialogHostRecord& request) {
  qvt::PathTypeFields fields;
  fields.absolutePath = request.Get("absolutePath");
  fields.relativePath = request.Get("relativePath");
  fields.relativeExists = request.Get("relativeExists") == L"1";
  fields.storeAbsolute = request.Get("storeAbsolute") == L"1";
  return fields;
}

void AddPathFields(const qvt::PathTypeFields& fields, DialogHostRecord* result) {
  result->Add("absolutePath", fields.absolutePath);
  result->Add("relativePath", fields.relativePath);
  result->Add("relativeExists", Flag(fields.relativeExists));
  result->Add("storeAbsolute", Flag(fields.storeAbsolute));
}

// Runs the requested dialog owned by `owner`; the fields it gave back.
DialogHostRecord RunDialog(HWND owner, const DialogHostRecord& request) {
  DialogHostRecord result;
  const std::wstring dialog = request.Get("dialog");
  bool ok = false;
  if (dialog == L"property") {
    qvt::PropertyFields fields;
    fields.title = request.Get("title");
    fields.directory = request.Get("directory");
    fields.vmxFile = request.Get("vmxFile");
    fields.hardDiskList = request.All("disk");
    fields.explanation = request.Get("explanation");
    fields.hasWindowPos = request.Get("hasWindowPos") == L"1";
    fields.windowPos.x = std::stoi(request.Get("x"));
    fields.windowPos.y = std::stoi(request.Get("y"));
    ok = qvt::win32::ShowPropertyDialog(owner, &fields);
    result.Add("title", fields.title);
    result.Add("explanation", fields.explanation);
    result.Add("hasWindowPos", Flag(fields.hasWindowPos));
    result.Add("x", std::to_wstring(fields.windowPos.x));
    result.Add("y", std::to_wstring(fields.windowPos.y));
  } else if (dialog == L"folder") {
    qvt::PathTypeFields fields = PathFields(request);
    ok = qvt::win32::ShowFolderInfoDialog(owner, &fields);
    AddPathFields(fields, &result);
  } else if (dialog == L"tab") {
    qvt::TabEditFields fields;
    fields.title = request.Get("title");
    fields.path = PathFields(request);
    ok = qvt::win32::ShowTabEditDialog(owner, &fields);
    result.Add("title", fields.title);
    AddPathFields(fields.path, &result);
  } else if (dialog == L"newname") {
    std::wstring name = request.Get("name");
    ok = qvt::win32::ShowInputNewNameDialog(owner, request.Get("source"), &name);
    result.Add("name", name);
  } else {
    result.Add("error", L"unknown dialog " + dialog);
  }
  result.Add("answer", ok ? L"ok" : L"cancel");
  return result;
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  std::setlocale(LC_ALL, "");
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  wchar_t requestPath[MAX_PATH * 4] = {};
  if (GetEnvironmentVariableW(qvt::gui::kDialogHostRequestVariable, requestPath,
                              MAX_PATH * 4) == 0) {
    return 2;
  }
  DialogHostRecord request;
  if (!request.Read(requestPath)) return 3;

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &OwnerProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = qvt::gui::kDialogHostOwnerClass;
  RegisterClassW(&windowClass);
  HWND owner = CreateWindowExW(0, qvt::gui::kDialogHostOwnerClass, L"QVT dialog host",
                               WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 900, 700, nullptr,
                               nullptr, instance, nullptr);
  if (owner == nullptr) return 4;

  const DialogHostRecord result = RunDialog(owner, request);
  DestroyWindow(owner);
  CoUninitialize();
  return result.Write(request.Get("result")) ? 0 : 5;
}
