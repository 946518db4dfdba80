// The resources compiled into QVT.exe, read from the file as data: the
// string table (exactly the portable table's ids and texts), the menus, the
// toolbar with its bitmaps and the icons. The dialog templates are tested in
// DialogTemplatesTest.cpp.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "GuiHarness.h"
#include "QvtModule.h"
#include "StringTable.h"
#include "resource.h"

namespace qvt::gui {
namespace {

// Ids of every string of the module: each RT_STRING block holds 16 counted
// strings, block n having ids (n - 1) * 16 to n * 16 - 1.
std::set<int> StringIdsOf(HMODULE module) {
  std::set<int> ids;
  // A lambda with no captures converts to the enumeration callback, so the id set is passed in
  // through param.
  auto collect = [](HMODULE m, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
    // String blocks are named by number, so named entries are skipped.
    if (!IS_INTRESOURCE(name)) return TRUE;
    const int block = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    HRSRC found = FindResourceW(m, name, MAKEINTRESOURCEW(6));  // RT_STRING
    if (found == nullptr) return TRUE;
    // A block holds 16 slots, each a WORD length followed by that many UTF-16 characters with no
    // terminator; an unused slot has length 0.
    const auto* p = static_cast<const WORD*>(LockResource(LoadResource(m, found)));
    for (int i = 0; i < 16 && p != nullptr; ++i) {
      const WORD length = *p++;
      // Block 2, slot 3 gives id (2 - 1) * 16 + 3 = 19.
      if (length != 0) reinterpret_cast<std::set<int>*>(param)->insert((block - 1) * 16 + i);
      // Skips the characters to reach the next slot's length word.
      p += length;
    }
    return TRUE;
  };
  EnumResourceNamesW(module, MAKEINTRESOURCEW(6), collect, reinterpret_cast<LONG_PTR>(&ids));
  return ids;
}

TEST_F(QvtModule, StringTableMatchesThePortableTable) {
  std::set<int> portableIds;
  for (const StringEntry* e = StringTableBegin(); e != StringTableEnd(); ++e) {
    SCOPED_TRACE(e->id);
    portableIds.insert(e->id);
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource's own text in text and
    // returns its length; that text has no terminator, so the length bounds it.
    const int length =
        LoadStringW(module_, static_cast<UINT>(e->id), reinterpret_cast<wchar_t*>(&text), 0);
    ASSERT_GT(length, 0) << "missing from QVT.exe";
    // The resource text is turned into UTF-8 to compare it with the portable entry.
    EXPECT_EQ(Utf8(std::wstring(text, static_cast<std::size_t>(length))), e->text);
  }
  // Comparing the two sets also catches ids in QVT.exe that the portable table lacks.
  EXPECT_EQ(StringIdsOf(module_), portableIds);
}

TEST_F(QvtModule, MenuBarHoldsTheJapaneseCommands) {
  using Texts = std::vector<std::wstring>;
  // Menu 128 is the main menu bar.
  HMENU bar = LoadMenuW(module_, MAKEINTRESOURCEW(128));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(MenuItemTexts(bar),
            (Texts{L"ファイル(&F)", L"オプション(&O)", L"ビュー(&V)", L"ヘルプ(&H)"}));
  EXPECT_EQ(MenuItemTexts(GetSubMenu(bar, 0)),
            (Texts{L"新規作成(&N)...\tCtrl+N", L"開く(&O)...\tCtrl+O", L"", L"終了(&X)"}));
  EXPECT_EQ(MenuItemTexts(GetSubMenu(bar, 1)),
            (Texts{L"オプション(&O)...", L"オプション2(&L)...", L"ハードディスク実行(&H)...", L"",
                   L"スクリーンショット表示(&S)", L"電源状態読み込み(&P)"}));
  EXPECT_EQ(MenuItemTexts(GetSubMenu(bar, 2)), (Texts{L"ツールバー(&T)", L"ステータスバー(&S)"}));
  EXPECT_EQ(MenuItemTexts(GetSubMenu(bar, 3)), (Texts{L"QVTについて(&A)..."}));
  // The first and fourth File items and the only Help item are checked by their command ids; index
  // 2 is the separator.
  EXPECT_EQ(GetMenuItemID(GetSubMenu(bar, 0), 0), 57600u);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(bar, 0), 3), 57665u);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(bar, 3), 0), 57664u);
  // A menu from LoadMenuW belongs to the caller, who must destroy it.
  DestroyMenu(bar);
}

TEST_F(QvtModule, HasTheProgramIconMenuAndAccelerators) {
  // Resource types are given by number; the message after each check names the type.
  EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(14)), nullptr)
      << "icon group 128";
  EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(4)), nullptr)
      << "menu 128";
  EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(9)), nullptr)
      << "accelerators 128";
  EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(100), MAKEINTRESOURCEW(5)), nullptr)
      << "About dialog 100";
}

// ------------------------------------------------------------ strings --

std::wstring ModuleString(HMODULE module, int id) {
  const wchar_t* text = nullptr;
  const int length =
      LoadStringW(module, static_cast<UINT>(id), reinterpret_cast<wchar_t*>(&text), 0);
  // An id missing from the module gives an empty string.
  return length > 0 ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  // Starting with one empty part means text without a separator gives one part and a trailing
  // separator gives an empty last part: "a|b|" becomes {"a", "b", ""}.
  std::vector<std::wstring> parts(1);
  for (wchar_t c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

TEST_F(QvtModule, FilterTextsAreDescriptionAndPatternPairsEndedByABar) {
  // The file dialogs turn every "|" into a NUL: a filter must end with one,
  // and each description needs its pattern.
  for (int id : {IDS_FILTER_QVT, IDS_FILTER_VMX, IDS_FILTER_ALL_FILES, IDS_FILTER_VMDK}) {
    SCOPED_TRACE(id);
    const std::vector<std::wstring> parts = Split(ModuleString(module_, id), L'|');
    // At least a description, its pattern and the empty part after the final bar.
    ASSERT_GE(parts.size(), 3u);
    EXPECT_TRUE(parts.back().empty()) << "the filter must end with a bar";
    // "All (*.*)|*.*|" splits into 3 parts; any number of full pairs followed by the empty tail is
    // odd.
    EXPECT_EQ(parts.size() % 2, 1u) << "descriptions and patterns must pair up";
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
      EXPECT_FALSE(parts[i].empty());
      // rfind with position 0 can only match at the start, so this tests that the pattern begins
      // with "*.".
      EXPECT_EQ(parts[i + 1].rfind(L"*.", 0), 0u) << "pattern " << Utf8(parts[i + 1]);
    }
  }
  // Two filters are also checked in full, by their numeric ids.
  EXPECT_EQ(ModuleString(module_, 137), L"すべてのファイル (*.*)|*.*|");
  EXPECT_EQ(ModuleString(module_, 169),
            L"VMware ハードディスク イメージ (*.vmdk)|*.vmdk|すべてのファイル (*.*)|*.*|");
}

TEST_F(QvtModule, ToolbarButtonsHaveAStatusPromptAndATooltip) {
  for (int id : {ID_FILE_NEW, ID_FILE_OPEN, ID_APP_ABOUT}) {
    SCOPED_TRACE(id);
    const std::vector<std::wstring> parts = Split(ModuleString(module_, id), L'\n');
    // Exactly one newline separates the status bar prompt from the tooltip.
    ASSERT_EQ(parts.size(), 2u) << "\"prompt\\ntooltip\" expected";
    EXPECT_FALSE(parts[0].empty());
    EXPECT_FALSE(parts[1].empty());
  }
}

// -------------------------------------------------------------- menus --

struct MenuEntry {
  std::wstring text;  // "" for a separator
  UINT id;            // 0 for a separator, 0xFFFFFFFF for a submenu
};

// Needed for EXPECT_EQ on vectors of entries.
bool operator==(const MenuEntry& a, const MenuEntry& b) { return a.text == b.text && a.id == b.id; }

// Lets gtest print mismatching entries; the cast prints kSubmenu as -1.
void PrintTo(const MenuEntry& e, std::ostream* out) {
  *out << "{\"" << Utf8(e.text) << "\", " << static_cast<int>(e.id) << "}";
}

// The value GetMenuItemID returns for an item that opens a submenu.
constexpr UINT kSubmenu = 0xFFFFFFFF;

std::vector<MenuEntry> MenuEntries(HMENU menu) {
  std::vector<MenuEntry> entries;
  const std::vector<std::wstring> texts = MenuItemTexts(menu);
  for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
    // GetMenuItemID gives 0 for a separator, so separators compare as {"", 0}.
    entries.push_back({texts[static_cast<std::size_t>(i)], GetMenuItemID(menu, i)});
  }
  return entries;
}

TEST_F(QvtModule, PopupMenusHoldTheNodeTabAndDiskListCommandsInOrder) {
  using Entries = std::vector<MenuEntry>;
  HMENU menus = LoadMenuW(module_, MAKEINTRESOURCEW(IDR_POPUP_MENUS));
  ASSERT_NE(menus, nullptr) << "menu 201";
  EXPECT_EQ(MenuEntries(menus), (Entries{{L"NODE", kSubmenu},
                                         {L"TAB", kSubmenu},
                                         {L"HARDDISKIMAGE", kSubmenu}}));

  // The index constants come from resource.h, so they must match the menu resource's order.
  HMENU node = GetSubMenu(menus, IDR_POPUP_NODE_INDEX);
  EXPECT_EQ(MenuEntries(node), (Entries{{L"子の作成(&C)...", 32774},
                                        {L"削除(&D)...", 32773},
                                        {L"HDD差分だけを親に反映して削除(&M)...", 32791},
                                        {L"", 0},
                                        {L"設定変更(&T)", 32801},
                                        {L"実行(&R)", 32778},
                                        {L"第二実行(&S)", 32784},
                                        {L"", 0},
                                        {L"プロパティ(&P)...", 32777},
                                        {L"フォルダ情報(&I)...", 32814},
                                        {L"パスをコピー(&F)", 32789},
                                        {L"設定ファイル再読込(&R)...", 32793},
                                        {L"独立したコピーを作成(&L)...", 32799},
                                        {L"移動(&M)", kSubmenu}}));
  // Index 13 is the node menu's last item, the move submenu.
  EXPECT_EQ(MenuEntries(GetSubMenu(node, 13)), (Entries{{L"上(&U)", 32817},
                                                        {L"下(&D)", 32819},
                                                        {L"最上(&T)", 32821},
                                                        {L"最下(&B)", 32823}}));
  EXPECT_EQ(MenuEntries(GetSubMenu(menus, IDR_POPUP_TAB_INDEX)),
            (Entries{{L"閉じる(&C)", 32779}, {L"タブの編集(&T)...", 32780},
                     {L"パスをコピー(&F)", 32790}}));
  EXPECT_EQ(MenuEntries(GetSubMenu(menus, IDR_POPUP_HARDDISKIMAGE_INDEX)),
            (Entries{{L"パスをコピー(&F)", 32787}, {L"プロパティ(&P)...", 32810}}));
  DestroyMenu(menus);
}

// --------------------------------------------- toolbar and its bitmaps --

TEST_F(QvtModule, ToolbarResourceOffersNewOpenASeparatorAndAbout) {
  // Toolbar data is kept as a resource of custom type 241.
  HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(IDR_MAINFRAME), MAKEINTRESOURCEW(241));
  ASSERT_NE(found, nullptr) << "toolbar resource 128 (type 241)";
  const auto* words = static_cast<const WORD*>(LockResource(LoadResource(module_, found)));
  ASSERT_NE(words, nullptr);
  // Eight WORDs are needed before the first eight can be compared.
  ASSERT_GE(SizeofResource(module_, found), 8u * sizeof(WORD));
  // Version, button width, height, count, then one command per button.
  const std::vector<WORD> expected = {1, 16, 15, 4, 57600, 57601, 0, 57664};
  EXPECT_EQ(std::vector<WORD>(words, words + expected.size()), expected);
}

// The pixels of a bitmap resource as 0xRRGGBB, top row first.
std::vector<std::uint32_t> BitmapPixels(HBITMAP bitmap, int* width, int* height) {
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  *width = info.bmWidth;
  *height = info.bmHeight;
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = info.bmWidth;
  // A negative height asks for top-down rows, so pixel 0 is the top-left one.
  header.bmiHeader.biHeight = -info.bmHeight;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(info.bmWidth * info.bmHeight));
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels.data(), &header,
            DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // Clears the unused high byte so only the colour is compared.
  for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

TEST_F(QvtModule, ToolbarBitmapsHoldThreeButtonsOnTheKeyColour) {
  struct Case {
    int id;
    int buttonWidth;
    int buttonHeight;
  };
  for (const Case& c : {Case{IDR_MAINFRAME, 16, 15}, Case{IDB_TOOLBAR_LARGE, 32, 30}}) {
    SCOPED_TRACE(c.id);
    auto* bitmap = static_cast<HBITMAP>(
        LoadImageW(module_, MAKEINTRESOURCEW(c.id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmBitsPixel, 24);
    int width = 0;
    int height = 0;
    const std::vector<std::uint32_t> pixels = BitmapPixels(bitmap, &width, &height);
    DeleteObject(bitmap);
    // The three buttons lie side by side in a single row.
    ASSERT_EQ(width, 3 * c.buttonWidth);
    ASSERT_EQ(height, c.buttonHeight);
    // The program masks the top-left pixel's colour; every button must
    // still show a picture, and the key must frame each button's cell.
    const std::uint32_t key = pixels[0];
    for (int button = 0; button < 3; ++button) {
      SCOPED_TRACE(button);
      int drawn = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = button * c.buttonWidth; x < (button + 1) * c.buttonWidth; ++x) {
          if (pixels[static_cast<std::size_t>(y * width + x)] != key) ++drawn;
        }
      }
      // More than a quarter of the cell must differ from the key; for a 16 by 15 button that is
      // more than 60 of its 240 pixels.
      EXPECT_GT(drawn, c.buttonWidth * c.buttonHeight / 4) << "the button has no picture";
      // At least one pixel of the cell must be the key colour.
      EXPECT_LT(drawn, c.buttonWidth * c.buttonHeight) << "the button has no transparent part";
    }
  }
}

// ---------------------------------------------------------------- icons --

// One image of an icon group in its stored size: the 32-bit BGRA rows
// (bottom-up) and the AND mask, as the resource holds them.
struct IconImage {
  int size = 0;
  int bitCount = 0;
  std::vector<std::uint8_t> bgra;  // bottom-up rows
  std::vector<std::uint8_t> mask;  // bottom-up rows, 32-bit aligned

  std::uint8_t Alpha(int x, int yFromTop) const {
    // Rows are stored bottom-up, so yFromTop 0 is stored row size - 1; with 4 bytes per pixel,
    // byte 3 is alpha. For size 16, (2, 0) is byte (15 * 16 + 2) * 4 + 3 = 971.
    return bgra[static_cast<std::size_t>(((size - 1 - yFromTop) * size + x) * 4 + 3)];
  }
  bool Masked(int x, int yFromTop) const {
    // One bit per pixel, with rows padded to 32 bits: sizes 16 and 20 take 4 bytes a row, size 48
    // takes 8.
    const int rowBytes = ((size + 31) / 32) * 4;
    const std::uint8_t bits = mask[static_cast<std::size_t>((size - 1 - yFromTop) * rowBytes + x / 8)];
    // The leftmost pixel of each byte is its highest bit.
    return (bits & (0x80 >> (x % 8))) != 0;
  }
};

// The image of group `id` that Windows picks for `size` pixels, or an image
// of size 0 when there is none.
IconImage StoredIconImage(HMODULE module, int id, int size) {
  IconImage image;
  HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14));
  if (group == nullptr) return image;
  auto* directory = static_cast<BYTE*>(LockResource(LoadResource(module, group)));
  // Returns the id of the image that Windows would choose from the group for this size, which need
  // not have exactly this size.
  const int imageId = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(imageId), MAKEINTRESOURCEW(3));
  if (found == nullptr) return image;
  const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
  const DWORD bytes = SizeofResource(module, found);
  BITMAPINFOHEADER header{};
  if (data == nullptr || bytes < sizeof header) return image;
  std::memcpy(&header, data, sizeof header);
  image.size = header.biWidth;
  image.bitCount = header.biBitCount;
  // An icon image's header counts the colour rows and the mask rows, so its height is twice its
  // width; any other format returns with size and bitCount filled in but no pixels, so the test
  // can report what it found.
  if (header.biBitCount != 32 || header.biHeight != 2 * header.biWidth) return image;
  const std::size_t colour = static_cast<std::size_t>(image.size * image.size * 4);
  // For size 20: ((20 + 31) / 32) * 4 = 4 bytes a row, times 20 rows = 80 bytes.
  const std::size_t mask = static_cast<std::size_t>(((image.size + 31) / 32) * 4 * image.size);
  // The colour and mask data must fit inside the resource before they are copied.
  if (bytes < header.biSize + colour + mask) return image;
  image.bgra.assign(data + header.biSize, data + header.biSize + colour);
  image.mask.assign(data + header.biSize + colour, data + header.biSize + colour + mask);
  return image;
}

TEST_F(QvtModule, IconsHoldThirtyTwoBitImagesOfTheSizesTheProgramLoads) {
  struct Case {
    int id;
    std::vector<int> sizes;
  };
  const std::vector<int> tree = {16, 20, 24, 32};
  const std::vector<Case> cases = {
      {IDR_MAINFRAME, {16, 32, 48}},     {IDI_NODE_LEAF, tree},
      {IDI_NODE_MIDDLE, tree},           {IDI_NODE_ROOT, tree},
      {IDI_OVERLAY_POWERED_OFF, tree},   {IDI_OVERLAY_SUSPENDED, tree},
      {IDI_OVERLAY_UNKNOWN, tree}};
  for (const Case& c : cases) {
    for (int size : c.sizes) {
      SCOPED_TRACE(testing::Message() << "icon " << c.id << " at " << size);
      const IconImage image = StoredIconImage(module_, c.id, size);
      // Because the chosen image may be the nearest size, a different size here means the group
      // has no image of this exact size.
      EXPECT_EQ(image.size, size) << "no image of this size";
      EXPECT_EQ(image.bitCount, 32);
      ASSERT_FALSE(image.bgra.empty());
      int opaque = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          if (image.Alpha(x, y) != 0) ++opaque;
          // The tree's image list has 8-bit colour and draws by the mask:
          // it must hide what the alpha channel mostly hides.
          EXPECT_EQ(image.Masked(x, y), image.Alpha(x, y) < 128)
              << "the AND mask disagrees with the alpha channel at " << x << "," << y;
        }
      }
      // More than a fifth of the pixels must be visible; at size 16 that is more than 51.
      EXPECT_GT(opaque, size * size / 5) << "an (almost) empty picture";
    }
    // The tree and the main window load them by size; both must succeed.
    for (int size : {16, 24}) {
      HANDLE icon = LoadImageW(module_, MAKEINTRESOURCEW(c.id), IMAGE_ICON, size, size, 0);
      EXPECT_NE(icon, nullptr) << "icon " << c.id << " at " << size;
      // The handle from LoadImageW without LR_SHARED is the caller's to destroy.
      if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
    }
  }
}

TEST_F(QvtModule, EveryIconHasAPictureOfItsOwn) {
  // A resource line naming the wrong file would give two ids one picture.
  const std::vector<int> ids = {IDR_MAINFRAME,           IDI_NODE_LEAF,         IDI_NODE_MIDDLE,
                                IDI_NODE_ROOT,           IDI_OVERLAY_POWERED_OFF,
                                IDI_OVERLAY_SUSPENDED,   IDI_OVERLAY_UNKNOWN};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Each pair of icons is compared once, at 16 pixels, by their raw BGRA bytes.
    const IconImage a = StoredIconImage(module_, ids[i], 16);
    ASSERT_FALSE(a.bgra.empty()) << "icon " << ids[i];
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      EXPECT_FALSE(a.bgra == StoredIconImage(module_, ids[j], 16).bgra)
          << "icons " << ids[i] << " and " << ids[j] << " look the same";
    }
  }
}

TEST_F(QvtModule, OverlaysLeaveAllButTheirLowerLeftBadgeTransparent) {
  // Overlays are drawn over the node icons: outside the badge in the lower
  // left corner nothing of the node may be hidden.
  for (int id : {IDI_OVERLAY_POWERED_OFF, IDI_OVERLAY_SUSPENDED, IDI_OVERLAY_UNKNOWN}) {
    for (int size : {16, 20, 24, 32}) {
      SCOPED_TRACE(testing::Message() << "icon " << id << " at " << size);
      const IconImage image = StoredIconImage(module_, id, size);
      ASSERT_EQ(image.size, size);
      ASSERT_FALSE(image.bgra.empty());
      // For size 16 the badge is 10 wide, so only x < 10 with y >= 6 may be drawn.
      const int badge = size * 5 / 8;  // at most this wide and high
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          // Pixels inside the lower left badge square are not checked here.
          if (x < badge && y >= size - badge) continue;
          EXPECT_EQ(image.Alpha(x, y), 0) << "covers the node at " << x << "," << y;
        }
      }
      // The pixel one step in from the left and bottom edges must be fully opaque.
      EXPECT_EQ(image.Alpha(1, size - 2), 255) << "the badge must be opaque";
      // Near the middle of the badge square: for size 16, the pixel at (5, 11).
      EXPECT_EQ(image.Alpha(badge / 2, size - badge / 2), 255);
    }
  }
}

}  // namespace
}  // namespace qvt::gui
