// Programs started from a running QVT: a stand-in player (qvt_test_player,
// built beside the tests) writes down its command line and shows a window;
// the tests check what it was given, where its window went, and the boxes
// QVT shows when a start fails.
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Dialogs.h"
#include "RemoteBuffer.h"
#include "RemoteControls.h"
#include "RunningQvt.h"
#include "SettingsText.h"

namespace qvt::gui {
namespace {

const char kCrLf[] = "\r\n";
const wchar_t kDocument[] = L"launch.qvt";
const wchar_t kPlayerLog[] = L"player.log";
const wchar_t kPlayerClass[] = L"QVTTestPlayer";
const wchar_t kLogVariable[] = L"QVT_TEST_PLAYER_LOG";
const wchar_t kDialogFirstVariable[] = L"QVT_TEST_PLAYER_DIALOG_FIRST";
const wchar_t kNoWindowVariable[] = L"QVT_TEST_PLAYER_NO_WINDOW";
constexpr RECT kQvtRect{10, 10, 510, 410};

std::wstring PlayerExecutable() { return ProgramDirectory() + L"\\qvt_test_player.exe"; }

std::string Cdata(const std::string& name, const std::wstring& value) {
  return TextElement(name, value) + kCrLf;
}

// The leaf machine "leaf" under "base"; the leaf's window position when
// given. Both live in the sandbox's folder (an empty relative directory).
std::string DocumentText(bool leafHasWindowPos, POINT leafPos) {
  auto node = [](const std::wstring& title, const std::wstring& vmx, const std::wstring& disk,
                 const std::string& extra, const std::string& children) {
    return std::string("<VMwareNode>") + kCrLf + Cdata("title", title) + Cdata("directory", L"") +
           Cdata("vmxFile", vmx) + "<hardDiskList>" + kCrLf + Cdata("hardDisk", disk) +
           "</hardDiskList>" + kCrLf + Cdata("explanation", L"") + extra + "<VMwareNodeList>" +
           kCrLf + children + "</VMwareNodeList>" + kCrLf + "</VMwareNode>" + kCrLf;
  };
  std::string position;
  if (leafHasWindowPos) {
    position = std::string("<windowPos>") + kCrLf + "<x>" + std::to_string(leafPos.x) + "</x>" +
               kCrLf + "<y>" + std::to_string(leafPos.y) + "</y>" + kCrLf + "</windowPos>" +
               kCrLf;
  }
  const std::string leaf = node(L"leaf", L"leaf.vmx", L"leaf.vmdk", position, "");
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>") + kCrLf +
         "<qvt>" + kCrLf + "<type>VMware</type>" + kCrLf +
         node(L"base", L"base.vmx", L"base.vmdk", "", leaf) + "</qvt>" + kCrLf;
}

std::string VmxText(const std::string& name, const std::string& disk) {
  return std::string("config.version = \"8\"") + kCrLf + "scsi0.present = \"TRUE\"" + kCrLf +
         "scsi0:0.present = \"TRUE\"" + kCrLf + "scsi0:0.fileName = \"" + disk + "\"" + kCrLf +
         "displayName = \"" + name + "\"" + kCrLf;
}

// QVT.DAT with those settings whose start list opens the document.
std::string SettingsOpening(const GivenSettings& given, const std::wstring& document) {
  std::string text = given.Text();
  const std::string empty =
      std::string("<tabIndex>-1</tabIndex>") + kCrLf + "<qvtList>" + kCrLf + "</qvtList>" + kCrLf;
  const std::string list = std::string("<tabIndex>0</tabIndex>") + kCrLf + "<qvtList>" + kCrLf +
                           "<qvt>" + kCrLf + Cdata("title", L"文書") + Cdata("path", document) +
                           "</qvt>" + kCrLf + "</qvtList>" + kCrLf;
  const std::size_t at = text.find(empty);
  if (at == std::string::npos) return std::string();
  return text.replace(at, empty.size(), list);
}

HWND FindTree(HWND main) {
  HWND found = nullptr;
  EnumChildWindows(
      main,
      [](HWND window, LPARAM data) -> BOOL {
        if (ClassName(window) != WC_TREEVIEWW) return TRUE;
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The first child of the tree's root: the leaf.
HTREEITEM LeafItem(HWND tree) {
  LRESULT item = 0;
  if (!SendBounded(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0, &item) || item == 0) return nullptr;
  if (!SendBounded(tree, TVM_GETNEXTITEM, TVGN_CHILD, item, &item)) return nullptr;
  return reinterpret_cast<HTREEITEM>(item);
}

bool ItemTextRect(HWND tree, HTREEITEM item, RECT* rect) {
  RemoteBuffer remote(tree, sizeof(RECT));
  // TVM_GETITEMRECT reads the item from the rectangle it fills.
  RECT request{};
  static_assert(sizeof(request) >= sizeof(item));
  std::memcpy(&request, &item, sizeof(item));
  LRESULT ok = 0;
  return remote.IsValid() && remote.Put(request) &&
         SendBounded(tree, TVM_GETITEMRECT, TRUE, remote.Param(), &ok) && ok != 0 &&
         remote.Get(rect);
}

// Moves the pointer to the screen point through the system's input queue
// and waits until the system has it there.
bool PointerTo(POINT screen) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  if (width <= 1 || height <= 1) return false;
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi.dx = MulDiv(screen.x, 65535, width - 1);
  move.mi.dy = MulDiv(screen.y, 65535, height - 1);
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  return WaitUntil(
      [&] {
        SendInput(1, &move, sizeof(INPUT));
        POINT now{};
        return GetCursorPos(&now) && now.x == screen.x && now.y == screen.y;
      },
      5000);
}

// A double click on the item's text, made by the mouse as a user's.
::testing::AssertionResult DoubleClickItem(HWND tree, HTREEITEM item) {
  RECT rect;
  if (!ItemTextRect(tree, item, &rect)) {
    return ::testing::AssertionFailure() << "no rectangle for the item";
  }
  POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  if (!ClientToScreen(tree, &point)) return ::testing::AssertionFailure() << "ClientToScreen";
  HWND main = GetAncestor(tree, GA_ROOT);
  const bool inFront = WaitUntil(
      [&] {
        SetForegroundWindow(main);
        return GetForegroundWindow() == main;
      },
      5000);
  if (!inFront) return ::testing::AssertionFailure() << "QVT did not come to the front";
  // The clicks go to whatever window is under the point: one covering the
  // tree would take them.
  HWND hit = WindowFromPoint(point);
  if (hit != tree && !IsChild(tree, hit)) {
    return ::testing::AssertionFailure()
           << "the item at (" << point.x << ", " << point.y << ") is covered by a window of class "
           << testing::PrintToString(ClassName(hit)) << " titled "
           << testing::PrintToString(WindowText(hit));
  }
  if (!PointerTo(point)) return ::testing::AssertionFailure() << "the pointer did not get there";
  INPUT clicks[4] = {};
  for (INPUT& input : clicks) input.type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  clicks[2].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[3].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  if (SendInput(4, clicks, sizeof(INPUT)) != 4) {
    return ::testing::AssertionFailure() << "SendInput refused the clicks";
  }
  return ::testing::AssertionSuccess();
}

// Every player window now, with its process.
struct PlayerWindow {
  HWND window;
  DWORD processId;
};
std::vector<PlayerWindow> PlayerWindows() {
  std::vector<PlayerWindow> found;
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        if (ClassName(window) == kPlayerClass) {
          DWORD id = 0;
          GetWindowThreadProcessId(window, &id);
          reinterpret_cast<std::vector<PlayerWindow>*>(data)->push_back({window, id});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The players QVT started, with a window or without (still starting, or
// ended by a failed test before it showed one).
std::set<DWORD> PlayerChildrenOf(DWORD qvt) {
  std::set<DWORD> children;
  if (qvt == 0) return children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == qvt &&
        CompareStringOrdinal(entry.szExeFile, -1, L"qvt_test_player.exe", -1, TRUE) ==
            CSTR_EQUAL) {
      children.insert(entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return children;
}

// Ends every player: those with a window and those QVT started.
void EndPlayers(DWORD qvt) {
  std::set<DWORD> players = PlayerChildrenOf(qvt);
  for (const PlayerWindow& player : PlayerWindows()) players.insert(player.processId);
  for (DWORD id : players) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (process == nullptr) continue;
    TerminateProcess(process, 0);
    WaitForSingleObject(process, kWaitMs);
    CloseHandle(process);
  }
}

std::wstring SystemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text),
      0, nullptr);
  std::wstring result = length != 0 ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) LocalFree(text);
  return result;
}

// Whether the message box shows an icon: a visible icon static that holds
// one.
bool ShowsAnIcon(HWND box) {
  struct Search {
    bool found;
  } search{false};
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
        LRESULT icon = 0;
        if (ClassName(child) == L"Static" && (style & SS_TYPEMASK) == SS_ICON &&
            IsWindowVisible(child) && SendBounded(child, STM_GETICON, 0, 0, &icon) && icon != 0) {
          reinterpret_cast<Search*>(data)->found = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void Shoot(HWND window, const wchar_t* name) {
  std::wstring error;
  EXPECT_TRUE(SaveWindowPng(window, ArtifactDirectory() + L"\\" + name, &error))
      << testing::PrintToString(error);
}

// What a test gives QVT: the settings and the leaf's window position.
struct LaunchSetup {
  std::wstring player;
  int executeFunction = 0;
  bool leafHasWindowPos = false;
  POINT leafPos{0, 0};
  std::wstring hardDiskProgram;
  bool dialogFirst = false;
  bool noWindow = false;
};

class LaunchTest : public QvtSandboxTest {
 protected:
  void TearDown() override {
    // Before the sandbox ends QVT: its children are known by their parent.
    EndPlayers(sandbox_.Qvt().Id());
    SetEnvironmentVariableW(kLogVariable, nullptr);
    SetEnvironmentVariableW(kDialogFirstVariable, nullptr);
    SetEnvironmentVariableW(kNoWindowVariable, nullptr);
    QvtSandboxTest::TearDown();
  }

  // Writes the sandbox's files and starts QVT on the document; QVT and the
  // programs it starts inherit the player's environment from here.
  void Start(const LaunchSetup& setup) {
    GivenSettings settings;
    // QVT at the left of the screen, so that a player placed to its right is
    // seen beside it.
    settings.normalPosition = kQvtRect;
    settings.elements.push_back({"VMwarePlayer", setup.player, true});
    settings.elements.push_back(
        {"executeFunction", std::to_wstring(setup.executeFunction), false});
    if (!setup.hardDiskProgram.empty()) {
      settings.elements.push_back({"hardDiskExecute1Path", setup.hardDiskProgram, true});
      settings.elements.push_back({"hardDiskExecute1LeafNodeOnly", L"1", false});
      settings.elements.push_back({"hardDiskExecute1Name", L"ディスク道具(&T)", true});
    }
    ASSERT_TRUE(sandbox_.WriteSettings(SettingsOpening(settings, sandbox_.PathOf(kDocument))));
    ASSERT_TRUE(sandbox_.WriteFile(kDocument, DocumentText(setup.leafHasWindowPos, setup.leafPos)));
    ASSERT_TRUE(sandbox_.WriteFile(L"base.vmx", VmxText("base", "base.vmdk")));
    ASSERT_TRUE(sandbox_.WriteFile(L"leaf.vmx", VmxText("leaf", "leaf.vmdk")));
    ASSERT_TRUE(SetEnvironmentVariableW(kLogVariable, sandbox_.PathOf(kPlayerLog).c_str()));
    for (const auto& [name, on] : {std::pair{kDialogFirstVariable, setup.dialogFirst},
                                   std::pair{kNoWindowVariable, setup.noWindow}}) {
      if (on) {
        ASSERT_TRUE(SetEnvironmentVariableW(name, L"1"));
      }
    }
    main_ = StartSandboxQvt();
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
      tree_ = FindTree(main_);
      return tree_ != nullptr && LeafItem(tree_) != nullptr;
    })) << "no tree with the leaf appeared";
  }

  // Under Wine the first clicks of a run now and then never reach the tree
  // (the first double click of a whole GUI run was seen to vanish): when QVT
  // has not answered at all after a while, the user's second try is made.
  // Every double click here gets an answer: a player that logs its start, or
  // a message box.
  void DoubleClickLeaf() {
    ASSERT_TRUE(DoubleClickItem(tree_, LeafItem(tree_)));
    if (WaitUntil([&] { return QvtAnswered(); }, 10000)) return;
    ASSERT_TRUE(DoubleClickItem(tree_, LeafItem(tree_)));
  }

  bool QvtAnswered() {
    return !LoggedLines().empty() || !PlayerWindows().empty() ||
           FindProcessWindow(sandbox_.Qvt().Id(), L"#32770", nullptr, nullptr) != nullptr;
  }

  // Once the window was placed: a second start would have logged a second
  // line or shown a second window by now.
  void ExpectStartedOnce() const {
    EXPECT_EQ(LoggedLines().size(), 1u);
    EXPECT_EQ(PlayerWindows().size(), 1u);
  }

  std::vector<std::string> LoggedLines() const {
    std::string bytes;
    if (!sandbox_.ReadFile(kPlayerLog, &bytes)) return {};
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = bytes.find('\n', from)) != std::string::npos; from = end + 1) {
      lines.push_back(bytes.substr(from, end - from));
    }
    return lines;
  }

  // Waits for the player's one logged line.
  std::string LoggedLine() const {
    std::vector<std::string> lines;
    WaitUntil([&] {
      lines = LoggedLines();
      return !lines.empty();
    });
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? std::string() : lines[0];
  }

  // The one player window, once it is visible; nullptr after a failure.
  HWND PlayerWindow() const {
    std::vector<gui::PlayerWindow> players;
    WaitUntil([&] {
      players = PlayerWindows();
      return players.size() == 1 && IsWindowVisible(players[0].window);
    });
    EXPECT_EQ(players.size(), 1u);
    return players.size() == 1 ? players[0].window : nullptr;
  }

  // Waits until the window's top-left is there.
  ::testing::AssertionResult MovedTo(HWND window, POINT at) const {
    RECT rect{};
    const bool there = WaitUntil(
        [&] { return GetWindowRect(window, &rect) && rect.left == at.x && rect.top == at.y; },
        10000);
    if (there) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "window at (" << rect.left << ", " << rect.top
                                         << ") instead of (" << at.x << ", " << at.y << ")";
  }

  // A message box of QVT owned by the main window, with that caption (any
  // when null).
  HWND MessageBoxOfQvt(const wchar_t* caption) {
    return WaitForDialog(sandbox_.Qvt().Id(), caption, main_);
  }

  void CloseBox(HWND box) {
    ASSERT_TRUE(PostButtonClick(box, IDOK));
    ASSERT_TRUE(WaitForWindowGone(box));
  }

  std::wstring LeafConfiguration() const { return sandbox_.PathOf(L"leaf.vmx"); }

  HWND main_ = nullptr;
  HWND tree_ = nullptr;
};

TEST_F(LaunchTest, DoubleClickStartsThePlayerOnTheLeafAndMovesItsWindow) {
  const POINT at{531, 93};
  ASSERT_NO_FATAL_FAILURE(Start({PlayerExecutable(), 0, true, at, L"", false}));
  ASSERT_NO_FATAL_FAILURE(DoubleClickLeaf());
  EXPECT_EQ(LoggedLine(),
            Utf8(L"\"" + PlayerExecutable() + L"\" \"" + LeafConfiguration() + L"\""));
  HWND player = PlayerWindow();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(MovedTo(player, at));
  ExpectStartedOnce();
  // The screen: QVT with the player to its right.
  Shoot(GetDesktopWindow(), L"launch-player-placed.png");
  // Nothing went wrong: no box.
  EXPECT_EQ(FindProcessWindow(sandbox_.Qvt().Id(), L"#32770", nullptr, nullptr), nullptr);
}

TEST_F(LaunchTest, APlayerThatShowsAnOwnedWindowFirstHasItsMainWindowMoved) {
  const POINT at{211, 57};
  ASSERT_NO_FATAL_FAILURE(Start({PlayerExecutable(), 0, true, at, L"", true}));
  ASSERT_NO_FATAL_FAILURE(DoubleClickLeaf());
  HWND player = PlayerWindow();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(MovedTo(player, at));
  ExpectStartedOnce();
  // The owned window stays where the player put it.
  HWND owned = FindWindowW(L"QVTTestPlayerDialog", nullptr);
  ASSERT_NE(owned, nullptr);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(owned, &rect));
  EXPECT_EQ(rect.left, 40);
  EXPECT_EQ(rect.top, 40);
}

TEST_F(LaunchTest, TheShellStartsThePlayerWithTheQuotedConfiguration) {
  ASSERT_NO_FATAL_FAILURE(Start({PlayerExecutable(), 1, false, {}, L"", false}));
  ASSERT_NO_FATAL_FAILURE(DoubleClickLeaf());
  const std::string line = LoggedLine();
  const std::string parameter = " " + Utf8(L"\"" + LeafConfiguration() + L"\"");
  ASSERT_GE(line.size(), parameter.size());
  EXPECT_EQ(line.substr(line.size() - parameter.size()), parameter) << line;
  EXPECT_NE(line.find("qvt_test_player.exe"), std::string::npos) << line;
  EXPECT_NE(PlayerWindow(), nullptr);
}

TEST_F(LaunchTest, TheShellStartWithAWindowPositionMovesThePlayer) {
  const POINT at{531, 149};
  ASSERT_NO_FATAL_FAILURE(Start({PlayerExecutable(), 1, true, at, L"", false}));
  ASSERT_NO_FATAL_FAILURE(DoubleClickLeaf());
  const std::string line = LoggedLine();
  const std::string parameter = " " + Utf8(L"\"" + LeafConfiguration() + L"\"");
  ASSERT_GE(line.size(), parameter.size());
  EXPECT_EQ(line.substr(line.size() - parameter.size()), parameter) << line;
  HWND player = PlayerWindow();
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(MovedTo(player, at));
  ExpectStartedOnce();
}

TEST_F(LaunchTest, APlayerThatEndsWithoutAWindowIsReportedAsNotMoved) {
  LaunchSetup setup{PlayerExecutable(), 0, true, {100, 100}, L"", false};
  setup.noWindow = true;
  ASSERT_NO_FATAL_FAILURE(Start(setup));
  ASSERT_NO_FATAL_FAILURE(DoubleClickLeaf());
  HWND box = MessageBoxOfQvt(L"エラー");
  ASSERT_NE(box, nullptr) << "no エラー box owned by the main window";
  EXPECT_EQ(ItemText(box, 0xFFFF), L"ウィンドウの位置変更に失敗しました。");
  ASSERT_NO_FATAL_FAILURE(CloseBox(box));
  // It did start.
  EXPECT_EQ(LoggedLine(),
            Utf8(L"\"" + PlayerExecutable() + L"\" \"" + LeafConfiguration() + L"\""));
}

TEST_F(LaunchTest, AMissingPlayerGivesTheSystemsTextOrTheCreateProcessMessage) {
  const std::wstring missing = sandbox_.PathOf(L"missing.exe");
  ASSERT_NO_FATAL_FAILURE(Start({missing, 0, false, {}, L"", false}));
  ASSERT_NO_FATAL_FAILURE(DoubleClickLeaf());
  HWND box = MessageBoxOfQvt(nullptr);
  ASSERT_NE(box, nullptr) << "no message box owned by the main window";
  EXPECT_EQ(ItemText(box, 0xFFFF), SystemText(ERROR_FILE_NOT_FOUND));
  // The plain box of the system's text: the default caption (which a
  // Japanese system words as "エラー" too) and no icon.
  EXPECT_FALSE(ShowsAnIcon(box));
  Shoot(box, L"launch-system-error.png");
  ASSERT_NO_FATAL_FAILURE(CloseBox(box));
  EXPECT_FALSE(sandbox_.FileExists(kPlayerLog));
  EXPECT_TRUE(PlayerWindows().empty());
}

TEST_F(LaunchTest, AMissingPlayerWithAWindowPositionIsReportedFromTheThread) {
  const std::wstring missing = sandbox_.PathOf(L"missing.exe");
  ASSERT_NO_FATAL_FAILURE(Start({missing, 0, true, {100, 100}, L"", false}));
  ASSERT_NO_FATAL_FAILURE(DoubleClickLeaf());
  HWND box = MessageBoxOfQvt(L"エラー");
  ASSERT_NE(box, nullptr) << "no エラー box owned by the main window";
  EXPECT_EQ(ItemText(box, 0xFFFF), L"CreateProcessの実行に失敗しました。");
  EXPECT_TRUE(ShowsAnIcon(box));
  Shoot(box, L"launch-create-process-failed.png");
  ASSERT_NO_FATAL_FAILURE(CloseBox(box));
  EXPECT_FALSE(sandbox_.FileExists(kPlayerLog));
}

TEST_F(LaunchTest, AShellStartThatFailsIsToldOnceByQvt) {
  ASSERT_NO_FATAL_FAILURE(Start({sandbox_.PathOf(L"missing.exe"), 1, false, {}, L"", false}));
  ASSERT_NO_FATAL_FAILURE(DoubleClickLeaf());
  HWND box = MessageBoxOfQvt(L"エラー");
  ASSERT_NE(box, nullptr) << "no エラー box owned by the main window";
  EXPECT_EQ(ItemText(box, 0xFFFF), L"ShellExecuteの実行に失敗しました。");
  EXPECT_TRUE(ShowsAnIcon(box));
  ASSERT_NO_FATAL_FAILURE(CloseBox(box));
  // No box of the shell's own before or after it.
  EXPECT_EQ(FindProcessWindow(sandbox_.Qvt().Id(), L"#32770", nullptr, nullptr), nullptr);
  EXPECT_FALSE(sandbox_.FileExists(kPlayerLog));
}

TEST_F(LaunchTest, APlacedShellStartThatFailsIsToldOnceByQvtFromTheThread) {
  ASSERT_NO_FATAL_FAILURE(
      Start({sandbox_.PathOf(L"missing.exe"), 1, true, {100, 100}, L"", false}));
  ASSERT_NO_FATAL_FAILURE(DoubleClickLeaf());
  HWND box = MessageBoxOfQvt(L"エラー");
  ASSERT_NE(box, nullptr) << "no エラー box owned by the main window";
  EXPECT_EQ(ItemText(box, 0xFFFF), L"ShellExecuteの実行に失敗しました。");
  EXPECT_TRUE(ShowsAnIcon(box));
  // The placement thread sends its failure to the main window, which shows
  // the box on its own thread.
  EXPECT_EQ(GetWindowThreadProcessId(box, nullptr), GetWindowThreadProcessId(main_, nullptr));
  ASSERT_NO_FATAL_FAILURE(CloseBox(box));
  // No box of the shell's own before or after it.
  EXPECT_EQ(FindProcessWindow(sandbox_.Qvt().Id(), L"#32770", nullptr, nullptr), nullptr);
  EXPECT_FALSE(sandbox_.FileExists(kPlayerLog));
}

TEST_F(LaunchTest, NoPlayerSetSaysSoAndStartsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start({L"", 0, true, {100, 100}, L"", false}));
  ASSERT_NO_FATAL_FAILURE(DoubleClickLeaf());
  HWND box = MessageBoxOfQvt(L"エラー");
  ASSERT_NE(box, nullptr) << "no エラー box owned by the main window";
  EXPECT_EQ(ItemText(box, 0xFFFF), L"実行ファイルが指定されていません。");
  EXPECT_TRUE(ShowsAnIcon(box));
  ASSERT_NO_FATAL_FAILURE(CloseBox(box));
  EXPECT_TRUE(PlayerWindows().empty());
}

TEST_F(LaunchTest, AHardDiskProgramStartsOnTheDiskFromTheNodeMenu) {
  ASSERT_NO_FATAL_FAILURE(Start({L"", 0, true, {100, 100}, PlayerExecutable(), false}));
  HTREEITEM leaf = LeafItem(tree_);
  LRESULT selected = 0;
  ASSERT_TRUE(SendBounded(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(leaf),
                          &selected));
  ASSERT_NE(selected, 0);
  // The menu key's message: the menu opens at the selected item.
  ASSERT_TRUE(PostMessageW(tree_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree_),
                           MAKELPARAM(-1, -1)));
  HWND menu = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    menu = FindProcessWindow(sandbox_.Qvt().Id(), L"#32768", nullptr, nullptr);
    return menu != nullptr;
  })) << "the node menu did not open";
  // ハードディスク(&H), the disk leaf.vmdk(&A), the program ディスク道具(&T):
  // the menu's own loop reads the characters.
  for (wchar_t key : {L'h', L'a', L't'}) ASSERT_TRUE(PostMessageW(menu, WM_CHAR, key, 0));
  EXPECT_EQ(LoggedLine(),
            Utf8(L"\"" + PlayerExecutable() + L"\" \"" + sandbox_.PathOf(L"leaf.vmdk") + L"\""));
  // What is asserted is the command line. That hard-disk programs are never
  // placed, though the leaf has a window position, is the portable launch
  // tests' to show: here a placement could come after any check.
  EXPECT_NE(PlayerWindow(), nullptr);
}

}  // namespace
}  // namespace qvt::gui
