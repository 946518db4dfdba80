// The main window's tabs: the documents QVT.DAT lists open at start (one of
// them failing), the selected tab, Ctrl+Tab, File > Open of a document that
// is open already, the tab popup's close, and the tab list written at exit.
#include <string>
#include <utility>
#include <vector>

#include "Dialogs.h"
#include "RemoteBuffer.h"
#include "RemoteControls.h"
#include "RunningQvt.h"
#include "SettingsText.h"
#include "resource.h"

namespace qvt::gui {
namespace {

using Tabs = QvtSandboxTest;

// One document: a root node without children, whose explanation tells the
// documents apart in the status bar.
std::string QvtText(const std::wstring& title, const std::wstring& explanation) {
  const std::string end = "\r\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>" + end + "<qvt>" + end +
         "<type>VMware</type>" + end + "<VMwareNode>" + end + TextElement("title", title) + end +
         TextElement("directory", L"vm") + end + TextElement("vmxFile", L"vm.vmx") + end +
         "<hardDiskList>" + end + TextElement("hardDisk", L"vm.vmdk") + end + "</hardDiskList>" +
         end + TextElement("explanation", explanation) + end + "<VMwareNodeList>" + end +
         "</VMwareNodeList>" + end + "</VMwareNode>" + end + "</qvt>" + end;
}

// A document of the Virtual PC backend, which this build does not have yet.
std::string VirtualPcText(const std::wstring& title) {
  std::string text = QvtText(title, L"");
  text.replace(text.find("VMware</type>"), 6, "VirtualPC");
  return text;
}

struct ListedDocument {
  std::wstring title;
  // As QVT.DAT stores it: absolute, or relative to QVT.exe's folder.
  std::wstring path;
};

// A QVT.DAT with default settings whose start list names `documents`.
std::string DatWithDocuments(int tabIndex, const std::vector<ListedDocument>& documents) {
  std::string text = GivenSettings{}.Text();
  const std::string emptyList = "<tabIndex>-1</tabIndex>\r\n<qvtList>\r\n</qvtList>\r\n";
  const std::size_t at = text.find(emptyList);
  if (at == std::string::npos) return std::string();
  std::string list = "<tabIndex>" + std::to_string(tabIndex) + "</tabIndex>\r\n<qvtList>\r\n";
  for (const ListedDocument& d : documents) {
    list += "<qvt>\r\n" + TextElement("title", d.title) + "\r\n" + TextElement("path", d.path) +
            "\r\n</qvt>\r\n";
  }
  list += "</qvtList>\r\n";
  return text.replace(at, emptyList.size(), list);
}

// The tab view is the main window's child IDC_TAB_VIEW; its strip is the
// tab view's child of the same id.
HWND StripOf(HWND main) {
  HWND view = GetDlgItem(main, IDC_TAB_VIEW);
  return view != nullptr ? GetDlgItem(view, IDC_TAB_VIEW) : nullptr;
}

// The document windows (kFrameWindowClassName of QVTFrameWindow.h) in the
// tab view that are visible now.
std::vector<HWND> VisiblePages(HWND main) {
  std::vector<HWND> pages;
  HWND view = GetDlgItem(main, IDC_TAB_VIEW);
  for (HWND page = FindWindowExW(view, nullptr, L"QVTDocumentFrame", nullptr); page != nullptr;
       page = FindWindowExW(view, page, L"QVTDocumentFrame", nullptr)) {
    if (IsWindowVisible(page)) pages.push_back(page);
  }
  return pages;
}

// The text of the page's first root item; empty when it has none.
std::wstring RootText(HWND page) {
  std::vector<TreeItem> roots;
  if (!TreeItems(GetDlgItem(page, IDC_TREE_VIEW), &roots) || roots.empty()) return std::wstring();
  return roots.front().text;
}

// Exactly one document window shows, that of `rootText`, below the tabs
// and within the strip.
bool ShowsOnlyPage(HWND main, const std::wstring& rootText) {
  const std::vector<HWND> pages = VisiblePages(main);
  if (pages.size() != 1 || RootText(pages.front()) != rootText) return false;
  RECT page{};
  RECT strip{};
  RECT tab{};
  HWND stripWindow = StripOf(main);
  RemoteBuffer remote(stripWindow, sizeof(RECT));
  LRESULT ok = 0;
  if (!GetWindowRect(pages.front(), &page) || !GetWindowRect(stripWindow, &strip) ||
      !SendBounded(stripWindow, TCM_GETITEMRECT, 0, remote.Param(), &ok) || ok == 0 ||
      !remote.Get(&tab)) {
    return false;
  }
  return page.left >= strip.left && page.right <= strip.right && page.bottom <= strip.bottom &&
         page.top >= strip.top + (tab.bottom - tab.top) && page.right - page.left > 0;
}

std::wstring StatusText(HWND main) {
  std::wstring text;
  StatusBarText(GetDlgItem(main, IDW_STATUS_BAR), 0, &text);
  return text;
}

// Waits until the strip shows exactly `texts` with `selected` selected.
bool WaitForTabs(HWND strip, const std::vector<std::wstring>& texts, int selected,
                 TabStrip* seen) {
  return WaitUntil([&] {
    return TabItems(strip, seen) && seen->texts == texts && seen->selected == selected;
  });
}

std::string Describe(const TabStrip& strip) {
  std::string text = "selected " + std::to_string(strip.selected) + ":";
  for (const std::wstring& t : strip.texts) text += " [" + Utf8(t) + "]";
  return text;
}

bool TabRect(HWND strip, int index, RECT* rect) {
  RemoteBuffer remote(strip, sizeof(RECT));
  LRESULT ok = 0;
  return remote.IsValid() &&
         SendBounded(strip, TCM_GETITEMRECT, static_cast<WPARAM>(index), remote.Param(), &ok) &&
         ok != 0 && remote.Get(rect);
}

// A right click on the tab through the system's input queue, as the mouse
// makes it: the pointer moves there first, so the click's position is the
// tab's whatever the pointer did before.
bool RightClickTab(HWND strip, int index) {
  RECT rect;
  if (!TabRect(strip, index, &rect)) return false;
  POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  if (!ClientToScreen(strip, &point)) return false;
  HWND main = GetAncestor(strip, GA_ROOT);
  const bool inFront = WaitUntil(
      [&] {
        SetForegroundWindow(main);
        return GetForegroundWindow() == main;
      },
      5000);
  if (!inFront) return false;
  // Absolute input runs from 0 to 65535 across the primary screen.
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  if (width <= 1 || height <= 1) return false;
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi.dx = MulDiv(point.x, 65535, width - 1);
  move.mi.dy = MulDiv(point.y, 65535, height - 1);
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  // Under Wine a late report of an earlier pointer position can still move
  // the pointer back: the click waits until the system has it on the tab.
  const bool onTab = WaitUntil(
      [&] {
        SendInput(1, &move, sizeof(INPUT));
        POINT now{};
        return GetCursorPos(&now) && now.x == point.x && now.y == point.y;
      },
      5000);
  if (!onTab) return false;
  INPUT click[2] = {};
  for (INPUT& input : click) input.type = INPUT_MOUSE;
  click[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
  click[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
  return SendInput(2, click, sizeof(INPUT)) == 2;
}

// Right-clicks the tab, waits for the tab popup and chooses `command` for
// it. The popup is ended through its owner (menus of another process cannot
// be driven item by item under Wine); the command then arrives as the
// popup's choice would, for the tab the click remembered.
::testing::AssertionResult ChooseFromTabPopup(DWORD processId, HWND main, HWND strip, int index,
                                              UINT command) {
  // A click that lands while the window is still coming to the front can
  // lose its popup to the activation; the user then clicks again.
  HWND menu = nullptr;
  for (int attempt = 0; attempt < 3 && menu == nullptr; ++attempt) {
    if (!RightClickTab(strip, index)) return ::testing::AssertionFailure() << "no right click";
    WaitUntil(
        [&] {
          return (menu = FindProcessWindow(processId, L"#32768", nullptr, nullptr)) != nullptr;
        },
        5000);
  }
  if (menu == nullptr) return ::testing::AssertionFailure() << "the right click showed no popup";
  if (!SendBounded(main, WM_CANCELMODE, 0, 0, nullptr) || !WaitForWindowGone(menu)) {
    return ::testing::AssertionFailure() << "the popup did not close";
  }
  PostCommand(main, command);
  return ::testing::AssertionSuccess();
}

// The texts of the message box's controls, joined.
std::wstring DialogTexts(HWND dialog) {
  std::wstring texts;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    texts += ControlText(child) + L"|";
  }
  return texts;
}

// The saved list at start: the first entry fails (its error names the
// path), tab index 2 then names the second of the two that opened.
TEST_F(Tabs, StartListSkipsAFailingDocumentAndSelectsTheSavedTab) {
  ASSERT_TRUE(sandbox_.WriteFile(L"a.qvt", QvtText(L"木A", L"説明A")));
  ASSERT_TRUE(sandbox_.WriteFile(L"b.qvt", QvtText(L"木B", L"説明B")));
  const std::wstring missing = sandbox_.PathOf(L"無い.qvt");
  ASSERT_TRUE(sandbox_.WriteSettings(DatWithDocuments(
      2, {{L"無い", missing}, {L"一つ目", sandbox_.PathOf(L"a.qvt")}, {L"二つ目", L"b.qvt"}})));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);

  HWND error = WaitForDialog(sandbox_.Qvt().Id(), L"エラー", main);
  ASSERT_NE(error, nullptr) << "no error for the missing document";
  const std::wstring texts = DialogTexts(error);
  EXPECT_NE(texts.find(L"QVTファイルが開けませんでした。"), std::wstring::npos) << Utf8(texts);
  EXPECT_NE(texts.find(missing), std::wstring::npos) << Utf8(texts);
  ASSERT_TRUE(PostButtonClick(error, IDOK));
  ASSERT_TRUE(WaitForWindowGone(error));

  HWND strip = StripOf(main);
  ASSERT_NE(strip, nullptr);
  TabStrip seen;
  EXPECT_TRUE(WaitForTabs(strip, {L"一つ目", L"二つ目"}, 1, &seen)) << Describe(seen);
  // The selection told the selected document, which shows its explanation.
  EXPECT_TRUE(WaitUntil([&] { return StatusText(main) == L"説明B"; }))
      << Utf8(StatusText(main));
  EXPECT_EQ(FindProcessWindow(sandbox_.Qvt().Id(), nullptr, L"エラー", nullptr), nullptr)
      << "one error box only";

  std::wstring error2;
  EXPECT_TRUE(SaveWindowPng(main, ArtifactDirectory() + L"\\tabs-two-documents.png", &error2))
      << Utf8(error2);
  ASSERT_TRUE(ExitSandboxQvt());
  // The document that failed is not kept; the selected tab is.
  const std::string dat = sandbox_.ReadSettings();
  EXPECT_EQ(NumberIn(dat, "", "tabIndex"), 1);
  EXPECT_EQ(dat.find(Utf8(missing)), std::string::npos) << dat;
}

// A listed Virtual PC document opens in its tab like a VMware one, with no
// error, and QVT.DAT at exit lists both as they were listed.
TEST_F(Tabs, AStartListVirtualPcDocumentOpensInItsTab) {
  ASSERT_TRUE(sandbox_.WriteFile(L"a.qvt", QvtText(L"木A", L"説明A")));
  ASSERT_TRUE(sandbox_.WriteFile(L"vpc.qvt", VirtualPcText(L"V")));
  ASSERT_TRUE(sandbox_.WriteSettings(
      DatWithDocuments(1, {{L"仮想PC", L"vpc.qvt"}, {L"一つ目", L"a.qvt"}})));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);

  TabStrip seen;
  EXPECT_TRUE(WaitForTabs(StripOf(main), {L"仮想PC", L"一つ目"}, 1, &seen)) << Describe(seen);
  EXPECT_EQ(FindProcessWindow(sandbox_.Qvt().Id(), nullptr, L"エラー", nullptr), nullptr);
  ASSERT_TRUE(ExitSandboxQvt());

  const std::string dat = sandbox_.ReadSettings();
  EXPECT_EQ(NumberIn(dat, "", "tabIndex"), 1);
  const std::string list = "<qvtList>\r\n<qvt>\r\n" + TextElement("title", L"仮想PC") + "\r\n" +
                           TextElement("path", L"vpc.qvt") + "\r\n</qvt>\r\n<qvt>\r\n" +
                           TextElement("title", L"一つ目") + "\r\n" +
                           TextElement("path", L"a.qvt") + "\r\n</qvt>\r\n</qvtList>\r\n";
  EXPECT_NE(dat.find(list), std::string::npos) << dat;
}

TEST_F(Tabs, ASavedIndexBeyondTheTabsSelectsTheFirst) {
  ASSERT_TRUE(sandbox_.WriteFile(L"a.qvt", QvtText(L"A", L"説明A")));
  ASSERT_TRUE(sandbox_.WriteFile(L"b.qvt", QvtText(L"B", L"説明B")));
  ASSERT_TRUE(sandbox_.WriteSettings(DatWithDocuments(5, {{L"a", L"a.qvt"}, {L"b", L"b.qvt"}})));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  TabStrip seen;
  EXPECT_TRUE(WaitForTabs(StripOf(main), {L"a", L"b"}, 0, &seen)) << Describe(seen);
  EXPECT_TRUE(WaitUntil([&] { return StatusText(main) == L"説明A"; }))
      << Utf8(StatusText(main));
}

// Each step is seen before the next key: the step after a key that must do
// nothing shows that it did nothing (a wrap-around would end elsewhere).
TEST_F(Tabs, CtrlTabMovesBetweenTabsWithoutWrappingAround) {
  std::vector<ListedDocument> listed;
  for (const wchar_t* name : {L"a", L"b", L"c"}) {
    ASSERT_TRUE(sandbox_.WriteFile(std::wstring(name) + L".qvt",
                                   QvtText(name, std::wstring(L"説明") + name)));
    listed.push_back({name, std::wstring(name) + L".qvt"});
  }
  ASSERT_TRUE(sandbox_.WriteSettings(DatWithDocuments(2, listed)));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  HWND strip = StripOf(main);
  const std::vector<std::wstring> texts = {L"a", L"b", L"c"};
  TabStrip seen;
  ASSERT_TRUE(WaitForTabs(strip, texts, 2, &seen)) << Describe(seen);
  EXPECT_TRUE(WaitUntil([&] { return ShowsOnlyPage(main, L"c"); }));

  struct Step {
    bool backward;
    int selected;
  };
  const Step steps[] = {
      {false, 2},  // Ctrl+Tab on the last: stays
      {true, 1},   {true, 0},
      {true, 0},   // Ctrl+Shift+Tab on the first: stays
      {false, 1},
  };
  for (const Step& step : steps) {
    std::vector<WORD> keys = {VK_CONTROL};
    if (step.backward) keys.push_back(VK_SHIFT);
    keys.push_back(VK_TAB);
    ASSERT_TRUE(PressKeys(main, keys));
    if (!step.backward && step.selected == 2) {
      // Nothing to wait for: the next step's result shows this one did nothing.
      continue;
    }
    EXPECT_TRUE(WaitForTabs(strip, texts, step.selected, &seen))
        << (step.backward ? "Ctrl+Shift+Tab" : "Ctrl+Tab") << " → " << Describe(seen);
    const std::wstring& name = texts[static_cast<std::size_t>(step.selected)];
    EXPECT_TRUE(WaitUntil([&] { return StatusText(main) == L"説明" + name; }))
        << Utf8(StatusText(main));
    EXPECT_TRUE(WaitUntil([&] { return ShowsOnlyPage(main, name); }))
        << VisiblePages(main).size() << " pages shown";
  }
}

// The file name edit of the system's open dialog: edt1 in the classic
// template, the combo box cmb13 in the explorer one.
bool SetChosenFile(HWND chooser, const std::wstring& path) {
  for (int id : {0x480, 0x47c}) {
    if (GetDlgItem(chooser, id) != nullptr && SetItemText(chooser, id, path)) return true;
  }
  return false;
}

TEST_F(Tabs, OpeningADocumentThatIsOpenAlreadySelectsItsTab) {
  ASSERT_TRUE(sandbox_.WriteFile(L"a.qvt", QvtText(L"A", L"説明A")));
  ASSERT_TRUE(sandbox_.WriteFile(L"b.qvt", QvtText(L"B", L"説明B")));
  ASSERT_TRUE(sandbox_.WriteSettings(DatWithDocuments(1, {{L"a", L"a.qvt"}, {L"b", L"b.qvt"}})));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  HWND strip = StripOf(main);
  TabStrip seen;
  ASSERT_TRUE(WaitForTabs(strip, {L"a", L"b"}, 1, &seen)) << Describe(seen);

  // The same file by another spelling of its path.
  PostCommand(main, ID_FILE_OPEN);
  HWND chooser = WaitForDialog(sandbox_.Qvt().Id(), nullptr, main, kWaitMs);
  ASSERT_NE(chooser, nullptr) << "開く showed no file chooser";
  ASSERT_TRUE(SetChosenFile(chooser, sandbox_.Folder() + L"\\.\\A.QVT"));
  ASSERT_TRUE(PostButtonClick(chooser, IDOK));
  ASSERT_TRUE(WaitForWindowGone(chooser));
  EXPECT_TRUE(WaitForTabs(strip, {L"a", L"b"}, 0, &seen)) << Describe(seen);
  EXPECT_TRUE(WaitUntil([&] { return StatusText(main) == L"説明A"; }))
      << Utf8(StatusText(main));

  // A new one opens in a tab named after its file.
  ASSERT_TRUE(sandbox_.WriteFile(L"新しい.qvt", QvtText(L"N", L"説明N")));
  PostCommand(main, ID_FILE_OPEN);
  chooser = WaitForDialog(sandbox_.Qvt().Id(), nullptr, main, kWaitMs);
  ASSERT_NE(chooser, nullptr);
  ASSERT_TRUE(SetChosenFile(chooser, sandbox_.PathOf(L"新しい.qvt")));
  ASSERT_TRUE(PostButtonClick(chooser, IDOK));
  ASSERT_TRUE(WaitForWindowGone(chooser));
  EXPECT_TRUE(WaitForTabs(strip, {L"a", L"b", L"新しい.qvt"}, 2, &seen)) << Describe(seen);
  ASSERT_TRUE(ExitSandboxQvt());
  // datQvtAbsolute is on by default: the opened file is stored absolute.
  const std::string dat = sandbox_.ReadSettings();
  EXPECT_NE(dat.find(TextElement("path", sandbox_.PathOf(L"新しい.qvt"))), std::string::npos)
      << dat;
}

// A file that is no document is reported with its path and opens no tab; a
// Virtual PC document opens one.
TEST_F(Tabs, OpeningAFileThatIsNoDocumentSaysSoAndAddsNoTab) {
  ASSERT_TRUE(sandbox_.WriteFile(L"a.qvt", QvtText(L"A", L"説明A")));
  ASSERT_TRUE(sandbox_.WriteFile(L"壊れた.qvt", "<qvt><type>VMware</type>"));
  ASSERT_TRUE(sandbox_.WriteFile(L"vpc.qvt", VirtualPcText(L"V")));
  ASSERT_TRUE(sandbox_.WriteSettings(DatWithDocuments(0, {{L"a", L"a.qvt"}})));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  HWND strip = StripOf(main);
  TabStrip seen;
  ASSERT_TRUE(WaitForTabs(strip, {L"a"}, 0, &seen)) << Describe(seen);

  for (const wchar_t* name : {L"壊れた.qvt"}) {
    SCOPED_TRACE(Utf8(name));
    PostCommand(main, ID_FILE_OPEN);
    HWND chooser = WaitForDialog(sandbox_.Qvt().Id(), nullptr, main, kWaitMs);
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(SetChosenFile(chooser, sandbox_.PathOf(name)));
    ASSERT_TRUE(PostButtonClick(chooser, IDOK));
    HWND error = WaitForDialog(sandbox_.Qvt().Id(), L"エラー", main);
    ASSERT_NE(error, nullptr) << "no error for the file";
    const std::wstring texts = DialogTexts(error);
    EXPECT_NE(texts.find(sandbox_.PathOf(name)), std::wstring::npos) << Utf8(texts);
    ASSERT_TRUE(PostButtonClick(error, IDOK));
    ASSERT_TRUE(WaitForWindowGone(error));
    EXPECT_TRUE(WaitForTabs(strip, {L"a"}, 0, &seen)) << Describe(seen);
    EXPECT_EQ(VisiblePages(main).size(), 1u);
  }
  PostCommand(main, ID_FILE_OPEN);
  HWND chooser = WaitForDialog(sandbox_.Qvt().Id(), nullptr, main, kWaitMs);
  ASSERT_NE(chooser, nullptr);
  ASSERT_TRUE(SetChosenFile(chooser, sandbox_.PathOf(L"vpc.qvt")));
  ASSERT_TRUE(PostButtonClick(chooser, IDOK));
  EXPECT_TRUE(WaitForTabs(strip, {L"a", L"vpc.qvt"}, 1, &seen)) << Describe(seen);
  EXPECT_EQ(FindProcessWindow(sandbox_.Qvt().Id(), nullptr, L"エラー", nullptr), nullptr);
}

// Closing tabs through the tab popup; QVT.DAT at exit lists what is open,
// each path in the form it was opened with, and the selected tab.
TEST_F(Tabs, ClosingATabLeavesTheOthersAndTheExitListsThem) {
  for (const wchar_t* name : {L"a", L"b", L"c"}) {
    ASSERT_TRUE(sandbox_.WriteFile(std::wstring(name) + L".qvt",
                                   QvtText(name, std::wstring(L"説明") + name)));
  }
  const std::wstring cPath = sandbox_.PathOf(L"c.qvt");
  ASSERT_TRUE(sandbox_.WriteSettings(
      DatWithDocuments(0, {{L"a", L"a.qvt"}, {L"b", L"b.qvt"}, {L"c", cPath}})));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  HWND strip = StripOf(main);
  TabStrip seen;
  ASSERT_TRUE(WaitForTabs(strip, {L"a", L"b", L"c"}, 0, &seen)) << Describe(seen);

  // The selected first tab goes: the one that takes its place is selected.
  ASSERT_TRUE(ChooseFromTabPopup(sandbox_.Qvt().Id(), main, strip, 0, ID_TAB_CLOSE));
  EXPECT_TRUE(WaitForTabs(strip, {L"b", L"c"}, 0, &seen)) << Describe(seen);
  EXPECT_TRUE(WaitUntil([&] { return StatusText(main) == L"説明b"; }))
      << Utf8(StatusText(main));
  ASSERT_TRUE(PressKeys(main, {VK_CONTROL, VK_TAB}));
  ASSERT_TRUE(WaitForTabs(strip, {L"b", L"c"}, 1, &seen)) << Describe(seen);
  ASSERT_TRUE(ExitSandboxQvt());

  const std::string dat = sandbox_.ReadSettings();
  EXPECT_EQ(NumberIn(dat, "", "tabIndex"), 1);
  const std::string list = "<qvtList>\r\n<qvt>\r\n" + TextElement("title", L"b") + "\r\n" +
                           TextElement("path", L"b.qvt") + "\r\n</qvt>\r\n<qvt>\r\n" +
                           TextElement("title", L"c") + "\r\n" + TextElement("path", cPath) +
                           "\r\n</qvt>\r\n</qvtList>\r\n";
  EXPECT_NE(dat.find(list), std::string::npos) << dat;
}

TEST_F(Tabs, ClosingTheLastTabClearsTheStatusAndTheExitListsNone) {
  ASSERT_TRUE(sandbox_.WriteFile(L"a.qvt", QvtText(L"A", L"説明A")));
  ASSERT_TRUE(sandbox_.WriteSettings(DatWithDocuments(0, {{L"a", L"a.qvt"}})));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  HWND strip = StripOf(main);
  TabStrip seen;
  ASSERT_TRUE(WaitForTabs(strip, {L"a"}, 0, &seen)) << Describe(seen);
  ASSERT_TRUE(WaitUntil([&] { return StatusText(main) == L"説明A"; }));

  ASSERT_TRUE(ChooseFromTabPopup(sandbox_.Qvt().Id(), main, strip, 0, ID_TAB_CLOSE));
  EXPECT_TRUE(WaitForTabs(strip, {}, -1, &seen)) << Describe(seen);
  EXPECT_TRUE(WaitUntil([&] { return StatusText(main).empty(); })) << Utf8(StatusText(main));
  ASSERT_TRUE(ExitSandboxQvt());
  const std::string dat = sandbox_.ReadSettings();
  EXPECT_NE(dat.find("<tabIndex>-1</tabIndex>\r\n<qvtList>\r\n</qvtList>\r\n"), std::string::npos)
      << dat;
}

// The tab edit dialog shows the title, the path and its stored form; its OK
// renames the tab and, a relative form existing, changes how QVT.DAT keeps
// the path.
TEST_F(Tabs, EditingATabRenamesItAndChangesHowItsPathIsStored) {
  ASSERT_TRUE(sandbox_.WriteFile(L"木.qvt", QvtText(L"A", L"説明A")));
  ASSERT_TRUE(sandbox_.WriteSettings(DatWithDocuments(0, {{L"元の名前", L"木.qvt"}})));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  HWND strip = StripOf(main);
  TabStrip seen;
  ASSERT_TRUE(WaitForTabs(strip, {L"元の名前"}, 0, &seen)) << Describe(seen);

  ASSERT_TRUE(ChooseFromTabPopup(sandbox_.Qvt().Id(), main, strip, 0, ID_TAB_EDIT));
  HWND dialog = WaitForDialog(sandbox_.Qvt().Id(), L"タブの編集", main);
  ASSERT_NE(dialog, nullptr) << "タブの編集 did not open";
  EXPECT_EQ(ItemText(dialog, IDC_TAB_EDIT_TITLE), L"元の名前");
  EXPECT_EQ(ItemText(dialog, IDC_PATH_ABSOLUTE_TEXT), sandbox_.PathOf(L"木.qvt"));
  EXPECT_EQ(ItemText(dialog, IDC_PATH_STORED_TEXT), L"木.qvt");
  EXPECT_EQ(ButtonCheck(dialog, IDC_PATH_STORE_RELATIVE), BST_CHECKED);
  EXPECT_TRUE(IsItemEnabled(dialog, IDC_PATH_STORE_ABSOLUTE));

  ASSERT_TRUE(SetItemText(dialog, IDC_TAB_EDIT_TITLE, L"新しい名前"));
  ASSERT_TRUE(ClickButtonNow(dialog, IDC_PATH_STORE_ABSOLUTE));
  ASSERT_TRUE(PostButtonClick(dialog, IDOK));
  ASSERT_TRUE(WaitForWindowGone(dialog));
  EXPECT_TRUE(WaitForTabs(strip, {L"新しい名前"}, 0, &seen)) << Describe(seen);
  ASSERT_TRUE(ExitSandboxQvt());

  const std::string dat = sandbox_.ReadSettings();
  const std::string entry = "<qvt>\r\n" + TextElement("title", L"新しい名前") + "\r\n" +
                            TextElement("path", sandbox_.PathOf(L"木.qvt")) + "\r\n</qvt>\r\n";
  EXPECT_NE(dat.find(entry), std::string::npos) << dat;
}

// The visible tooltip's text in the process; empty when none is shown.
std::wstring ShownTip(DWORD processId) {
  struct Search {
    DWORD processId;
    std::wstring text;
  } search{processId, std::wstring()};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* found = reinterpret_cast<Search*>(param);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != found->processId || !IsWindowVisible(window) ||
            ClassName(window) != TOOLTIPS_CLASSW) {
          return TRUE;
        }
        found->text = ControlText(window);
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.text;
}

// The path of a document whose name the system code page cannot hold
// reaches the clipboard and the tooltip whole.
TEST_F(Tabs, TheDocumentPathIsCopiedAndShownAsTheTabsTooltip) {
  const std::wstring name = L"木€한.qvt";
  ASSERT_TRUE(sandbox_.WriteFile(name, QvtText(L"A", L"説明A")));
  ASSERT_TRUE(sandbox_.WriteFile(L"b.qvt", QvtText(L"B", L"説明B")));
  ASSERT_TRUE(sandbox_.WriteSettings(
      DatWithDocuments(1, {{L"ユニコード", sandbox_.PathOf(name)}, {L"b", L"b.qvt"}})));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  HWND strip = StripOf(main);
  TabStrip seen;
  ASSERT_TRUE(WaitForTabs(strip, {L"ユニコード", L"b"}, 1, &seen)) << Describe(seen);

  ASSERT_TRUE(OpenClipboard(nullptr) && EmptyClipboard() && CloseClipboard());
  ASSERT_TRUE(ChooseFromTabPopup(sandbox_.Qvt().Id(), main, strip, 0, ID_TAB_COPY_PATH));
  EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == sandbox_.PathOf(name); }))
      << Utf8(ClipboardText());
  // Copying acts on the clicked tab and leaves the selection.
  EXPECT_TRUE(WaitForTabs(strip, {L"ユニコード", L"b"}, 1, &seen)) << Describe(seen);

  for (int index : {0, 1}) {
    RECT rect;
    ASSERT_TRUE(TabRect(strip, index, &rect));
    const POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    const std::wstring expected = sandbox_.PathOf(index == 0 ? name : L"b.qvt");
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      ASSERT_TRUE(HoverOver(strip, centre));
      shown = WaitUntil([&] { return ShownTip(sandbox_.Qvt().Id()) == expected; }, 3000);
    }
    EXPECT_TRUE(shown) << "over tab " << index << " the tooltip shows "
                       << Utf8(ShownTip(sandbox_.Qvt().Id()));
  }
}

}  // namespace
}  // namespace qvt::gui
