// The screenshot window of a running QVT: made hidden at start, shown by
// its menu command with the fit box checked, hidden (not destroyed) by
// Cancel, Escape and the close box, its controls following its size, and
// a blank area of the dialog face colour while it has no picture. Then the
// whole road of a picture: a suspended machine's overlay in the tree, and
// the PNG in its suspend file on the screen, stretched, at full size,
// scrolled, and with margins when it is smaller than the window.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "PngBuilder.h"
#include "RemoteControls.h"
#include "RunningQvt.h"
#include "ScreenShotControl.h"
#include "SettingsText.h"
#include "VmssBuilder.h"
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

namespace qvt::gui {
namespace {

// Flat colour blocks, so that a stretched picture can be checked at the
// blocks' centres whatever the scale. Only 0 and 255 in each channel: the
// decoder's gamma step keeps both as they are.
constexpr int kBlock = 100;
const COLORREF kBlockColours[] = {RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255),
                                  RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 0, 255),
                                  RGB(255, 255, 255), RGB(0, 0, 0)};

// Neighbours differ both across and down.
COLORREF BlockColour(int x, int y) {
  return kBlockColours[(x / kBlock + 3 * (y / kBlock)) % 8];
}

std::string BlocksVmss(int width, int height) {
  test::PngImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.colour = test::kPngRgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const COLORREF c = BlockColour(x, y);
      image.samples.push_back(GetRValue(c));
      image.samples.push_back(GetGValue(c));
      image.samples.push_back(GetBValue(c));
    }
  }
  const std::vector<std::uint8_t> png = test::EncodePng(image);
  if (png.empty()) return std::string();
  const std::vector<std::uint8_t> vmss = test::ScreenshotVmss(png);
  return std::string(vmss.begin(), vmss.end());
}

// "base" powered off, "child" suspended with a picture of 800 × 600 blocks
// (larger than the window at its first size).
class SuspendedScreenshotTest : public ScreenshotWindowTest {
 protected:
  void WriteFiles() override {
    ASSERT_TRUE(sandbox_.WriteFile(L"base.vmx", VmxText("base", "")));
    ASSERT_TRUE(sandbox_.WriteFile(L"child.vmx", VmxText("child", "child.vmss")));
    WritePicture(800, 600);
  }

  void WritePicture(int width, int height) {
    const std::string vmss = BlocksVmss(width, height);
    ASSERT_FALSE(vmss.empty()) << "libpng wrote no stream";
    ASSERT_TRUE(sandbox_.WriteFile(L"child.vmss", vmss));
    pictureWidth_ = width;
    pictureHeight_ = height;
  }

  // Selects the root and then the child: a change of selection either way,
  // so the frame reads the child's suspend file anew.
  void SelectChild() {
    LRESULT root = 0, child = 0, ok = 0;
    ASSERT_TRUE(SendBounded(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0, &root) && root != 0);
    ASSERT_TRUE(SendBounded(tree_, TVM_GETNEXTITEM, TVGN_CHILD, root, &child) && child != 0);
    ASSERT_TRUE(SendBounded(tree_, TVM_SELECTITEM, TVGN_CARET, root, &ok) && ok != 0);
    ASSERT_TRUE(SendBounded(tree_, TVM_SELECTITEM, TVGN_CARET, child, &ok) && ok != 0);
  }

  // Waits until the control shows what `expected` says for each point of
  // its client area that `expected` gives a colour for (nullopt: skip).
  ::testing::AssertionResult ControlShows(
      const std::function<std::optional<COLORREF>(int x, int y, const Pixels&)>& expected,
      const char* what) {
    Pixels pixels;
    std::string first;
    int wrong = 0;
    WaitUntil(
        [&] {
          if (!GrabClient(control_, &pixels)) return false;
          wrong = 0;
          first.clear();
          for (int y = 0; y < pixels.height; ++y) {
            for (int x = 0; x < pixels.width; ++x) {
              const std::optional<COLORREF> want = expected(x, y, pixels);
              if (!want || pixels.At(x, y) == *want) continue;
              if (wrong++ == 0) {
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                        Hex(pixels.At(x, y)) + ", not " + Hex(*want);
              }
            }
          }
          return wrong == 0;
        },
        5000);
    if (pixels.colours.empty()) return ::testing::AssertionFailure() << what << ": no pixels";
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": " << wrong << " pixels wrong, first "
                                         << first;
  }

  // Full size scrolled to (sx, sy): the picture's pixel (x + sx, y + sy),
  // the face colour beyond the picture.
  ::testing::AssertionResult ShowsFullSizeAt(int sx, int sy, const char* what) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    return ControlShows(
        [&](int x, int y, const Pixels&) -> std::optional<COLORREF> {
          if (x + sx >= pictureWidth_ || y + sy >= pictureHeight_) return face;
          return BlockColour(x + sx, y + sy);
        },
        what);
  }

  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
};

TEST_F(SuspendedScreenshotTest, ReadPowerStateSetsTheOverlays) {
  PostCommand(main_, ID_OPTION_READ_POWER_STATE);
  std::vector<TreeItem> roots;
  EXPECT_TRUE(WaitUntil([&] {
    roots.clear();
    return TreeItems(tree_, &roots) && roots.size() == 1 && roots[0].Overlay() != 0;
  })) << "no overlay appeared";
  ASSERT_EQ(roots.size(), 1u);
  ASSERT_EQ(roots[0].children.size(), 1u);
  EXPECT_EQ(roots[0].Overlay(), 2) << "powered off";
  EXPECT_EQ(roots[0].children[0].Overlay(), 3) << "suspended";
}

TEST_F(SuspendedScreenshotTest, SelectedSuspendedMachineShowsItsPictureStretchedAndAtFullSize) {
  HWND dialog = ShowWindowFromMenu();
  ASSERT_NE(dialog, nullptr);
  ASSERT_NO_FATAL_FAILURE(SelectChild());

  // Fit: the picture stretched to the client area, checked at the centres
  // of the blocks as they land there.
  EXPECT_TRUE(ControlShows(
      [&](int x, int y, const Pixels& p) -> std::optional<COLORREF> {
        const int px = x * pictureWidth_ / p.width;
        const int py = y * pictureHeight_ / p.height;
        // Only points well inside a block: no rounding can move them out.
        const int inX = px % kBlock, inY = py % kBlock;
        if (inX < 20 || inX > 80 || inY < 20 || inY > 80) return std::nullopt;
        return BlockColour(px, py);
      },
      "fit"));
  EXPECT_EQ(GetWindowLongW(control_, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0);
  SaveArtifact(dialog, L"screenshot-window-fit.png");

  // Full size: unscaled from the top-left corner, with both bars.
  ASSERT_TRUE(ClickCheckTo(dialog, IDC_SCREENSHOT_FIT, false));
  EXPECT_TRUE(ShowsFullSizeAt(0, 0, "full size"));
  EXPECT_EQ(GetWindowLongW(control_, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL),
            WS_HSCROLL | WS_VSCROLL);
  SaveArtifact(dialog, L"screenshot-window-full-size.png");

  // Scrolled a line right and a page down.
  ASSERT_TRUE(SendBounded(control_, WM_HSCROLL, SB_LINERIGHT, 0, nullptr));
  EXPECT_TRUE(ShowsFullSizeAt(1, 0, "a line right"));
  RECT client{};
  GetClientRect(control_, &client);
  ASSERT_TRUE(SendBounded(control_, WM_VSCROLL, SB_PAGEDOWN, 0, nullptr));
  // A page is the client height, unless that passes the last position.
  EXPECT_TRUE(ShowsFullSizeAt(1, std::min<int>(client.bottom, pictureHeight_ - client.bottom),
                              "a page down"));
  // Far past the end stops at the last position: the picture's bottom-right
  // corner at the client's.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(SendBounded(control_, WM_HSCROLL, SB_PAGERIGHT, 0, nullptr));
    ASSERT_TRUE(SendBounded(control_, WM_VSCROLL, SB_PAGEDOWN, 0, nullptr));
  }
  EXPECT_TRUE(ShowsFullSizeAt(pictureWidth_ - client.right, pictureHeight_ - client.bottom,
                              "at the end"));
  SaveArtifact(dialog, L"screenshot-window-scrolled.png");

  // Back to fit and to full size again: the top-left corner.
  ASSERT_TRUE(ClickCheckTo(dialog, IDC_SCREENSHOT_FIT, true));
  ASSERT_TRUE(ClickCheckTo(dialog, IDC_SCREENSHOT_FIT, false));
  EXPECT_TRUE(ShowsFullSizeAt(0, 0, "full size again"));

  // Hidden and shown again, the picture is still there.
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  ASSERT_TRUE(WaitHidden(dialog));
  ASSERT_EQ(ShowWindowFromMenu(), dialog);
  EXPECT_TRUE(ShowsFullSizeAt(0, 0, "shown again"));

  // The powered-off root gives no picture: blank.
  LRESULT root = 0, ok = 0;
  ASSERT_TRUE(SendBounded(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0, &root));
  ASSERT_TRUE(SendBounded(tree_, TVM_SELECTITEM, TVGN_CARET, root, &ok) && ok != 0);
  EXPECT_TRUE(ControlIsBlank());
  EXPECT_EQ(GetWindowLongW(control_, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0);

  // A machine chosen while the window is hidden is what it shows next.
  ASSERT_NO_FATAL_FAILURE(SelectChild());
  ASSERT_TRUE(ShowsFullSizeAt(0, 0, "the child once more"));
  ASSERT_TRUE(PostButtonClick(dialog, IDCANCEL));
  ASSERT_TRUE(WaitHidden(dialog));
  ASSERT_TRUE(SendBounded(tree_, TVM_SELECTITEM, TVGN_CARET, root, &ok) && ok != 0);
  ASSERT_EQ(ShowWindowFromMenu(), dialog);
  EXPECT_TRUE(ControlIsBlank());
}

// One mouse event at a point of the screen, as the user's hand would make it.
bool SendMouse(DWORD flags, POINT screen) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  input.mi.dx = static_cast<LONG>((screen.x * 65536 + width / 2) / width);
  input.mi.dy = static_cast<LONG>((screen.y * 65536 + height / 2) / height);
  input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  return SendInput(1, &input, sizeof(input)) == 1;
}

// Dragging the horizontal thumb reaches the control as SB_THUMBTRACK, whose
// position the control takes from the bar (SIF_TRACKPOS) rather than from
// the message; the picture follows the thumb while it is dragged.
TEST_F(SuspendedScreenshotTest, DraggingTheThumbScrollsThePicture) {
  HWND dialog = ShowWindowFromMenu();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(ClickCheckTo(dialog, IDC_SCREENSHOT_FIT, false));
  ASSERT_NO_FATAL_FAILURE(SelectChild());
  ASSERT_TRUE(ShowsFullSizeAt(0, 0, "before the drag"));
  ASSERT_TRUE(WaitUntil([&] {
    SetForegroundWindow(dialog);
    return GetForegroundWindow() == dialog;
  }, 5000));

  // The bar lies below the client area; its thumb starts after the left
  // arrow while the position is 0.
  RECT client{};
  GetClientRect(control_, &client);
  POINT grip{GetSystemMetrics(SM_CXHSCROLL) + 8, client.bottom + GetSystemMetrics(SM_CYHSCROLL) / 2};
  ClientToScreen(control_, &grip);
  const int drag = 40;
  ASSERT_TRUE(SendMouse(0, grip));
  ASSERT_TRUE(SendMouse(MOUSEEVENTF_LEFTDOWN, grip));
  // From here on the button is let go on every path, or it would stay down
  // for the tests that follow.
  for (int step = 10; step <= drag; step += 10) {
    EXPECT_TRUE(SendMouse(0, POINT{grip.x + step, grip.y}));
  }
  // While the button is still down: the picture has moved with the thumb.
  int moved = 0;
  Pixels pixels;
  EXPECT_TRUE(WaitUntil([&] {
    if (!GrabClient(control_, &pixels)) return false;
    // The first block's right edge, seen at row 0, gives the position.
    for (int x = 1; x < pixels.width && x <= kBlock; ++x) {
      if (pixels.At(x, 0) != pixels.At(0, 0)) {
        moved = kBlock - x;
        break;
      }
    }
    return moved > 0;
  }, 5000)) << "the picture did not follow the thumb";
  ASSERT_TRUE(SendMouse(MOUSEEVENTF_LEFTUP, POINT{grip.x + drag, grip.y}));
  // A thumb moved 40 pixels over a track of about the client's width moves
  // a picture twice as wide by about 80 pixels.
  EXPECT_GT(moved, drag);
  EXPECT_LT(moved, 3 * drag);
  EXPECT_TRUE(ShowsFullSizeAt(moved, 0, "after the drag"));
}

TEST_F(SuspendedScreenshotTest, PictureSmallerThanTheWindowHasFaceColouredMargins) {
  ASSERT_NO_FATAL_FAILURE(WritePicture(250, 150));
  HWND dialog = ShowWindowFromMenu();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(ClickCheckTo(dialog, IDC_SCREENSHOT_FIT, false));
  ASSERT_NO_FATAL_FAILURE(SelectChild());
  EXPECT_TRUE(ShowsFullSizeAt(0, 0, "small picture"));
  EXPECT_EQ(GetWindowLongW(control_, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0);
  // Nothing scrolls: the picture stays at the top-left corner.
  ASSERT_TRUE(SendBounded(control_, WM_HSCROLL, SB_LINERIGHT, 0, nullptr));
  ASSERT_TRUE(SendBounded(control_, WM_VSCROLL, SB_PAGEDOWN, 0, nullptr));
  EXPECT_TRUE(ShowsFullSizeAt(0, 0, "after scroll requests"));
  SaveArtifact(dialog, L"screenshot-window-small-picture.png");
}

}  // namespace
}  // namespace qvt::gui
