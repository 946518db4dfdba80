#include "ScreenShotDialog.h"

#include "../../resources/resource.h"
#include "PictureBitmap.h"

namespace qvt::win32 {
namespace {

RectRecord ChildRect(HWND dialog, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return RectRecord{r.left, r.top, r.right, r.bottom};
}

void MoveTo(HWND hwnd, const RectRecord& r) {
  if (hwnd == nullptr) return;
  MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

}  // namespace

CScreenShotDialog::CScreenShotDialog() : CModelessDialog(IDD_SCREENSHOT) {}

CScreenShotDialog::~CScreenShotDialog() {
  // Here rather than in the base's destructor, so that this class still
  // sees WM_DESTROY and frees the picture.
  Destroy();
  ReleaseBitmap();  // when the window was never made
}

void CScreenShotDialog::OnInitDialog() {
  const HWND dialog = Handle();
  placeholder_.Attach(GetDlgItem(dialog, IDC_SCREENSHOT_PLACEHOLDER));
  RECT client{};
  GetClientRect(dialog, &client);
  initialClient_ = SIZE{client.right, client.bottom};
  const int gripWidth = GetSystemMetrics(SM_CXVSCROLL);
  const int gripHeight = GetSystemMetrics(SM_CYHSCROLL);
  sizeGrip_ = CreateWindowExW(0, L"SCROLLBAR", L"",
                              WS_CHILD | WS_VISIBLE | SBS_SIZEGRIP | SBS_SIZEBOXBOTTOMRIGHTALIGN,
                              client.right - gripWidth, client.bottom - gripHeight, gripWidth,
                              gripHeight, dialog, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (placeholder_.Handle() != nullptr) {
    initialLayout_.placeholder = ChildRect(dialog, placeholder_.Handle());
  }
  if (HWND fit = GetDlgItem(dialog, IDC_SCREENSHOT_FIT)) {
    initialLayout_.fitCheck = ChildRect(dialog, fit);
  }
  if (HWND cancel = GetDlgItem(dialog, IDCANCEL)) initialLayout_.cancel = ChildRect(dialog, cancel);
  initialLayout_.sizeGrip = RectRecord{client.right - gripWidth, client.bottom - gripHeight,
                                       client.right, client.bottom};
  laidOut_ = true;

  const RectRecord& p = initialLayout_.placeholder;
  // Without its picture control the window would show nothing: it ends.
  if (!control_.Create(dialog, RECT{p.left, p.top, p.right, p.bottom})) {
    Destroy();
    return;
  }
  CheckDlgButton(dialog, IDC_SCREENSHOT_FIT, BST_CHECKED);
  ApplyMode();
}

bool CScreenShotDialog::OnCommand(WORD id, WORD code) {
  switch (id) {
    case IDCANCEL:  // the button, Escape and the close box
      ShowWindow(Handle(), SW_HIDE);
      return true;
    case IDOK:  // Enter: there is nothing to confirm, and the window stays
      return true;
    case IDC_SCREENSHOT_FIT:
      if (code == BN_CLICKED) ApplyMode();
      return true;
    default:
      return false;
  }
}

bool CScreenShotDialog::OnMessage(UINT message, WPARAM, LPARAM lParam, INT_PTR* result) {
  switch (message) {
    case WM_SIZE:
      Layout(LOWORD(lParam), HIWORD(lParam));
      *result = 0;
      return true;
    case WM_DESTROY:
      OnDestroy();
      return false;  // the system's handling goes on
    default:
      return false;
  }
}

void CScreenShotDialog::OnDestroy() {
  laidOut_ = false;
  sizeGrip_ = nullptr;
  placeholder_.Attach(nullptr);
  // The picture goes with the window.
  control_.SetPicture(nullptr, 0, 0);
  ReleaseBitmap();
}

void CScreenShotDialog::Layout(int width, int height) {
  if (!laidOut_) return;
  const ScreenshotDialogLayout layout =
      LayoutScreenshotDialog(initialLayout_, initialClient_.cx, initialClient_.cy, width, height);
  MoveTo(placeholder_.Handle(), layout.placeholder);
  MoveTo(control_.Handle(), layout.placeholder);
  MoveTo(GetDlgItem(Handle(), IDC_SCREENSHOT_FIT), layout.fitCheck);
  MoveTo(GetDlgItem(Handle(), IDCANCEL), layout.cancel);
  MoveTo(sizeGrip_, layout.sizeGrip);
}

void CScreenShotDialog::ApplyMode() {
  if (Handle() == nullptr) return;
  control_.SetFit(IsDlgButtonChecked(Handle(), IDC_SCREENSHOT_FIT) == BST_CHECKED);
}

void CScreenShotDialog::ShowPicture(std::unique_ptr<Picture> picture) {
  HBITMAP bitmap = picture != nullptr ? CreatePictureBitmap(*picture) : nullptr;
  control_.SetPicture(bitmap, bitmap != nullptr ? picture->width : 0,
                      bitmap != nullptr ? picture->height : 0);
  ReleaseBitmap();
  bitmap_ = bitmap;
  ApplyMode();
}

void CScreenShotDialog::ReleaseBitmap() {
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  bitmap_ = nullptr;
}

bool CScreenShotDialog::IsVisible() const {
  return Handle() != nullptr && IsWindowVisible(Handle()) != FALSE;
}

void CScreenShotDialog::Show() {
  if (Handle() == nullptr) return;
  ShowWindow(Handle(), SW_SHOW);
  SetForegroundWindow(Handle());
}

}  // namespace qvt::win32
