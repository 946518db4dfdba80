// The screenshot window of a running QVT: made hidden at start, shown by
// its menu command with the fit box checked, hidden (not destroyed) by
// Cancel, Escape and the close box, its controls following its size, and
// a blank area of the dialog face colour while it has no picture.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "RunningQvt.h"
#include "ScreenShotControl.h"
#include "SettingsText.h"
#include "resource.h"

namespace qvt::gui {
namespace {

const char kCrLf[] = "\r\n";
const wchar_t kDocument[] = L"shots.qvt";
const wchar_t kCaption[] = L"スクリーンショット";

std::string NodeText(const std::string& title, const std::string& vmx, const std::string& children) {
  return std::string("<VMwareNode>") + kCrLf + "<title><![CDATA[" + title + "]]></title>" + kCrLf +
         "<directory><![CDATA[]]></directory>" + kCrLf + "<vmxFile><![CDATA[" + vmx +
         "]]></vmxFile>" + kCrLf + "<hardDiskList>" + kCrLf + "<hardDisk><![CDATA[" + title +
         ".vmdk]]></hardDisk>" + kCrLf + "</hardDiskList>" + kCrLf +
         "<explanation><![CDATA[]]></explanation>" + kCrLf + "<VMwareNodeList>" + kCrLf +
         children + "</VMwareNodeList>" + kCrLf + "</VMwareNode>" + kCrLf;
}

// A root machine "base" with one child "child".
std::string DocumentText() {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>") + kCrLf +
         "<qvt>" + kCrLf + "<type>VMware</type>" + kCrLf +
         NodeText("base", "base.vmx", NodeText("child", "child.vmx", "")) + "</qvt>" + kCrLf;
}

// A configuration with one disk; suspended when `suspendFile` is not empty.
std::string VmxText(const std::string& name, const std::string& suspendFile) {
  std::string text = std::string("config.version = \"8\"") + kCrLf + "virtualHW.version = \"7\"" +
                     kCrLf + "scsi0.present = \"TRUE\"" + kCrLf + "scsi0:0.present = \"TRUE\"" +
                     kCrLf + "scsi0:0.fileName = \"" + name + ".vmdk\"" + kCrLf +
                     "displayName = \"" + name + "\"" + kCrLf;
  if (!suspendFile.empty()) text += "checkpoint.vmState = \"" + suspendFile + "\"" + kCrLf;
  return text;
}

// QVT.DAT whose start list opens the document and selects its tab.
std::string SettingsOpening(const std::wstring& path) {
  const std::string list = std::string("<tabIndex>0</tabIndex>") + kCrLf + "<qvtList>" + kCrLf +
                           "<qvt>" + kCrLf + TextElement("title", L"文書") + kCrLf +
                           TextElement("path", path) + kCrLf + "</qvt>" + kCrLf + "</qvtList>" +
                           kCrLf;
  std::string text = GivenSettings{}.Text();
  const std::string empty =
      std::string("<tabIndex>-1</tabIndex>") + kCrLf + "<qvtList>" + kCrLf + "</qvtList>" + kCrLf;
  const std::size_t at = text.find(empty);
  if (at == std::string::npos) return std::string();
  return text.replace(at, empty.size(), list);
}

HWND FindDescendant(HWND parent, const wchar_t* className, int id) {
  struct Search {
    const wchar_t* className;
    int id;
    HWND found;
  } search{className, id, nullptr};
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (ClassName(window) == s->className && (s->id < 0 || GetDlgCtrlID(window) == s->id)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The window's rectangle in its parent's client coordinates.
RECT RectInParent(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

// The pixels of the window's client area as the screen shows them, top row
// first, as COLORREF values.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> colours;
  COLORREF At(int x, int y) const {
    return colours[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)];
  }
};

bool GrabClient(HWND window, Pixels* out) {
  RECT client{};
  if (!GetClientRect(window, &client)) return false;
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  out->width = client.right;
  out->height = client.bottom;
  if (out->width <= 0 || out->height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = out->width;
  info.bmiHeader.biHeight = -out->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = bitmap != nullptr && memory != nullptr;
  if (ok) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, out->width, out->height, screen, origin.x, origin.y, SRCCOPY) !=
         FALSE;
    GdiFlush();
    if (ok) {
      const auto* p = static_cast<const unsigned char*>(bits);
      const std::size_t count =
          static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height);
      out->colours.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        out->colours[i] = RGB(p[i * 4 + 2], p[i * 4 + 1], p[i * 4]);
      }
    }
    SelectObject(memory, old);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

std::string Hex(COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof(text), "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

class ScreenshotWindowTest : public QvtSandboxTest {
 protected:
  void SetUp() override {
    QvtSandboxTest::SetUp();
    if (HasFatalFailure()) return;
    WriteFiles();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(sandbox_.WriteFile(kDocument, DocumentText()));
    ASSERT_TRUE(sandbox_.WriteSettings(SettingsOpening(sandbox_.PathOf(kDocument))));
    main_ = StartSandboxQvt();
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
      tree_ = FindDescendant(main_, WC_TREEVIEWW, IDC_TREE_VIEW);
      LRESULT root = 0;
      return tree_ != nullptr && SendBounded(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0, &root) &&
             root != 0;
    })) << "the document's tree did not fill";
  }

  // The machines' configurations; a derived test adds its suspend files.
  virtual void WriteFiles() {
    ASSERT_TRUE(sandbox_.WriteFile(L"base.vmx", VmxText("base", "")));
    ASSERT_TRUE(sandbox_.WriteFile(L"child.vmx", VmxText("child", "")));
  }

  // Chooses スクリーンショット表示 and waits for the window; its handle.
  HWND ShowWindowFromMenu() {
    PostCommand(main_, ID_OPTION_SHOW_SCREENSHOT);
    HWND dialog = WaitForDialog(sandbox_.Qvt().Id(), kCaption, main_);
    if (dialog != nullptr) control_ = FindDescendant(dialog, win32::kScreenShotControlClassName, -1);
    return dialog;
  }

  bool WaitHidden(HWND dialog) {
    return WaitUntil([&] { return IsWindow(dialog) && !IsWindowVisible(dialog); });
  }

  void SaveArtifact(HWND window, const std::wstring& name) {
    std::wstring error;
    EXPECT_TRUE(SaveWindowPng(window, ArtifactDirectory() + L"\\" + name, &error))
        << Utf8(error);
  }

  // Every pixel of the control's client area has the dialog face colour.
  ::testing::AssertionResult ControlIsBlank() {
    // The window paints after it was shown; give it the time it needs.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    Pixels pixels;
    int wrong = 0;
    WaitUntil(
        [&] {
          if (!GrabClient(control_, &pixels)) return false;
          wrong = 0;
          for (COLORREF c : pixels.colours) wrong += c != face ? 1 : 0;
          return wrong == 0;
        },
        5000);
    if (pixels.colours.empty()) return ::testing::AssertionFailure() << "no pixels";
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " of " << pixels.colours.size()
                                         << " pixels are not the face colour " << Hex(face)
                                         << ", e.g. " << Hex(pixels.At(0, 0));
  }

  HWND main_ = nullptr;
  HWND tree_ = nullptr;
  HWND control_ = nullptr;
};

TEST_F(ScreenshotWindowTest, MadeHiddenAndShownByItsMenuCommandWithFitChecked) {
  EXPECT_EQ(FindProcessWindow(sandbox_.Qvt().Id(), L"#32770", kCaption, nullptr), nullptr)
      << "the window shows before it is asked for";
  HWND dialog = ShowWindowFromMenu();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), main_);
  EXPECT_EQ(ButtonCheck(dialog, IDC_SCREENSHOT_FIT), BST_CHECKED);
  EXPECT_EQ(ItemText(dialog, IDC_SCREENSHOT_FIT), L"ウィンドウサイズに合わせて表示(&S)");
  EXPECT_EQ(ItemText(dialog, IDCANCEL), L"キャンセル");
  EXPECT_TRUE((GetWindowLongW(dialog, GWL_STYLE) & WS_THICKFRAME) != 0);
  // The placeholder stays hidden; the picture control lies exactly over it.
  HWND placeholder = GetDlgItem(dialog, IDC_SCREENSHOT_PLACEHOLDER);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_FALSE(IsWindowVisible(placeholder));
  ASSERT_NE(control_, nullptr);
  EXPECT_TRUE(IsWindowVisible(control_));
  EXPECT_TRUE(SameRect(RectInParent(control_), RectInParent(placeholder)));
  // No picture (the selected machine is powered off): a blank area, no bars.
  EXPECT_TRUE(ControlIsBlank());
  EXPECT_EQ(GetWindowLongW(control_, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0);
  SaveArtifact(dialog, L"screenshot-window-blank.png");
}

TEST_F(ScreenshotWindowTest, CancelEscapeAndTheCloseBoxHideTheWindowWithoutDestroyingIt) {
  HWND dialog = ShowWindowFromMenu();
  ASSERT_NE(dialog, nullptr);
  struct Way {
    const char* name;
    std::function<bool()> hide;
  };
  const Way ways[] = {
      {"Cancel", [&] { return PostButtonClick(dialog, IDCANCEL); }},
      {"Escape", [&] { return PressKeys(dialog, {VK_ESCAPE}); }},
      {"close box", [&] { return PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE; }},
  };
  for (const Way& way : ways) {
    ASSERT_TRUE(IsWindowVisible(dialog)) << way.name;
    ASSERT_TRUE(way.hide()) << way.name;
    EXPECT_TRUE(WaitHidden(dialog)) << way.name << " did not hide the window";
    EXPECT_TRUE(IsWindow(dialog)) << way.name << " destroyed the window";
    // The command shows the same window again.
    EXPECT_EQ(ShowWindowFromMenu(), dialog) << way.name;
  }
  // Enter has nothing to confirm and leaves it shown.
  ASSERT_TRUE(PressKeys(dialog, {VK_RETURN}));
  Sleep(300);  // nothing to wait for: the window must stay as it is
  EXPECT_TRUE(IsWindowVisible(dialog));
}

TEST_F(ScreenshotWindowTest, ControlsFollowTheWindowSize) {
  HWND dialog = ShowWindowFromMenu();
  ASSERT_NE(dialog, nullptr);
  HWND check = GetDlgItem(dialog, IDC_SCREENSHOT_FIT);
  HWND cancel = GetDlgItem(dialog, IDCANCEL);
  ASSERT_TRUE(check != nullptr && cancel != nullptr && control_ != nullptr);
  const RECT picture0 = RectInParent(control_);
  const RECT check0 = RectInParent(check);
  const RECT cancel0 = RectInParent(cancel);
  RECT window0{};
  GetWindowRect(dialog, &window0);

  struct Change {
    int dx;
    int dy;
  };
  for (const Change& c : {Change{160, 90}, Change{-60, -40}, Change{0, 0}}) {
    ASSERT_TRUE(SetWindowPos(dialog, nullptr, 0, 0, window0.right - window0.left + c.dx,
                             window0.bottom - window0.top + c.dy,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    const RECT picture = RectInParent(control_);
    EXPECT_EQ(picture.left, picture0.left) << c.dx;
    EXPECT_EQ(picture.top, picture0.top) << c.dx;
    EXPECT_EQ(picture.right, picture0.right + c.dx) << c.dx;
    EXPECT_EQ(picture.bottom, picture0.bottom + c.dy) << c.dx;
    EXPECT_TRUE(SameRect(picture, RectInParent(GetDlgItem(dialog, IDC_SCREENSHOT_PLACEHOLDER))))
        << "the placeholder and the picture parted";
    const RECT box = RectInParent(check);
    EXPECT_EQ(box.left, check0.left) << c.dx;
    EXPECT_EQ(box.top, check0.top + c.dy) << c.dx;
    EXPECT_EQ(box.right, check0.right + c.dx) << c.dx;
    EXPECT_EQ(box.bottom, check0.bottom + c.dy) << c.dx;
    const RECT button = RectInParent(cancel);
    EXPECT_EQ(button.left, cancel0.left + c.dx) << c.dx;
    EXPECT_EQ(button.top, cancel0.top + c.dy) << c.dx;
    EXPECT_EQ(button.right - button.left, cancel0.right - cancel0.left) << c.dx;
    EXPECT_EQ(button.bottom - button.top, cancel0.bottom - cancel0.top) << c.dx;
    if (c.dx > 0) {
      EXPECT_TRUE(ControlIsBlank());
      SaveArtifact(dialog, L"screenshot-window-larger.png");
    }
  }
}

TEST_F(ScreenshotWindowTest, FitBoxSwitchesModesWithoutBarsWhileThereIsNoPicture) {
  HWND dialog = ShowWindowFromMenu();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(ClickCheckTo(dialog, IDC_SCREENSHOT_FIT, false));
  EXPECT_EQ(GetWindowLongW(control_, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0);
  EXPECT_TRUE(ControlIsBlank());
  ASSERT_TRUE(ClickCheckTo(dialog, IDC_SCREENSHOT_FIT, true));
  EXPECT_TRUE(ControlIsBlank());
}

}  // namespace
}  // namespace qvt::gui
