#include "TreeDriving.h"

#include <cstddef>
#include <cwchar>
#include <iostream>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "GuiHarness.h"
#include "RemoteBuffer.h"
#include "RemoteControls.h"
#include "resource.h"

namespace qvt::gui {

std::string SettingsOpening(const std::wstring& path, const GivenSettings& given) {
  std::string text = given.Text();
  const std::string empty = "<tabIndex>-1</tabIndex>\r\n<qvtList>\r\n</qvtList>\r\n";
  const std::size_t at = text.find(empty);
  if (at == std::string::npos) return std::string();
  return text.replace(at, empty.size(),
                      "<tabIndex>0</tabIndex>\r\n<qvtList>\r\n<qvt>\r\n" +
                          TextElement("title", L"木") + "\r\n" + TextElement("path", path) +
                          "\r\n</qvt>\r\n</qvtList>\r\n");
}

HWND VisibleTree(HWND main) {
  HWND view = GetDlgItem(main, IDC_TAB_VIEW);
  for (HWND page = FindWindowExW(view, nullptr, L"QVTDocumentFrame", nullptr); page != nullptr;
       page = FindWindowExW(view, page, L"QVTDocumentFrame", nullptr)) {
    if (IsWindowVisible(page)) return GetDlgItem(page, IDC_TREE_VIEW);
  }
  return nullptr;
}

bool ShowsText(HWND dialog, const std::wstring& text) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (ControlText(child) == text) return true;
  }
  return false;
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool TreeText(HWND tree, HTREEITEM item, std::wstring* text) {
  constexpr std::size_t kChars = 520;
  RemoteBuffer remote(tree, sizeof(TVITEMW) + kChars * sizeof(wchar_t));
  if (!remote.IsValid()) return false;
  TVITEMW query{};
  query.mask = TVIF_HANDLE | TVIF_TEXT;
  query.hItem = item;
  query.pszText = static_cast<wchar_t*>(remote.At(sizeof(TVITEMW)));
  query.cchTextMax = static_cast<int>(kChars);
  LRESULT ok = 0;
  if (!remote.Put(query) || !SendBounded(tree, TVM_GETITEMW, 0, remote.Param(), &ok) || ok == 0) {
    return false;
  }
  TVITEMW answer{};
  std::vector<wchar_t> chars(kChars, L'\0');
  if (!remote.Get(&answer) || answer.pszText != query.pszText ||
      !remote.Read(chars.data(), chars.size() * sizeof(wchar_t), sizeof(TVITEMW))) {
    return false;
  }
  chars.back() = L'\0';
  *text = chars.data();
  return true;
}

HTREEITEM NextItem(HWND tree, UINT relation, HTREEITEM item) {
  LRESULT next = 0;
  if (!SendBounded(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item), &next)) {
    return nullptr;
  }
  return reinterpret_cast<HTREEITEM>(next);
}

std::wstring SelectedText(HWND tree) {
  std::wstring text;
  HTREEITEM selected = NextItem(tree, TVGN_CARET, nullptr);
  if (selected == nullptr || !TreeText(tree, selected, &text)) return std::wstring();
  return text;
}

std::string DialogTexts(HWND dialog) {
  std::wstring texts = WindowText(dialog);
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    texts += L" | " + ControlText(child);
  }
  return Utf8(texts);
}

HTREEITEM ItemAt(HWND tree, const std::vector<int>& path) {
  HTREEITEM item = NextItem(tree, TVGN_ROOT, nullptr);
  for (const int index : path) {
    if (item == nullptr) return nullptr;
    item = NextItem(tree, TVGN_CHILD, item);
    for (int i = 0; i < index && item != nullptr; ++i) item = NextItem(tree, TVGN_NEXT, item);
  }
  return item;
}

::testing::AssertionResult SelectItemAt(HWND tree, const std::vector<int>& path) {
  HTREEITEM item = ItemAt(tree, path);
  if (item == nullptr) return ::testing::AssertionFailure() << "the tree has no such item";
  LRESULT ok = 0;
  if (!SendBounded(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item), &ok) ||
      ok == 0) {
    return ::testing::AssertionFailure() << "the tree did not take the selection";
  }
  // The tree tells QVT inside the select message, so the caret is QVT's
  // selection once the tree shows it.
  if (!WaitUntil([&] { return NextItem(tree, TVGN_CARET, nullptr) == item; })) {
    return ::testing::AssertionFailure() << "the selection did not move to the item";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ChooseFromNodeMenu(DWORD processId, HWND tree, wchar_t mnemonic,
                                              bool pressEnter) {
  if (!PostMessageW(tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree), MAKELPARAM(-1, -1))) {
    return ::testing::AssertionFailure() << "could not ask for the node menu";
  }
  HWND menu = nullptr;
  if (!WaitUntil([&] {
        menu = FindProcessWindow(processId, L"#32768", nullptr, nullptr);
        return menu != nullptr;
      })) {
    return ::testing::AssertionFailure() << "the node menu did not open";
  }
  if (!PostMessageW(menu, WM_CHAR, mnemonic, 0)) {
    return ::testing::AssertionFailure() << "the menu took no key";
  }
  // A mnemonic no other item shares runs its item at once: the menu may be
  // gone before the Enter is posted, which then has nothing to do.
  if (pressEnter && !PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0) && IsWindow(menu)) {
    return ::testing::AssertionFailure() << "the menu took no Enter";
  }
  if (!WaitUntil([&] { return !IsWindow(menu) || !IsWindowVisible(menu); })) {
    return ::testing::AssertionFailure() << "the node menu stayed open";
  }
  return ::testing::AssertionSuccess();
}

struct ShowingSearch {
  DWORD processId;
  const std::wstring* text;
  HWND found;
};

BOOL CALLBACK MatchShowing(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<ShowingSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window) ||
      ClassName(window) != L"#32770" || !ShowsText(window, *search->text)) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

HWND FindDialogShowing(DWORD processId, const std::wstring& text) {
  ShowingSearch search{processId, &text, nullptr};
  EnumWindows(&MatchShowing, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForDialogShowing(DWORD processId, const std::wstring& text) {
  HWND dialog = nullptr;
  WaitUntil([&] { return (dialog = FindDialogShowing(processId, text)) != nullptr; });
  return dialog;
}

namespace {

std::vector<std::wstring> PathComponents(const std::wstring& path) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (const wchar_t c : path + L"\\") {
    if (c != L'\\') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  return parts;
}

// Whether a chooser item shows this path component: a folder by its name,
// a drive as its label followed by the drive in parentheses (" (Z:)").
bool ShowsComponent(const std::wstring& text, const std::wstring& part) {
  if (text == part) return true;
  if (part.size() != 2 || part[1] != L':') return false;
  const std::wstring drive = L"(" + part + L")";
  return text.size() >= drive.size() &&
         _wcsicmp(text.c_str() + text.size() - drive.size(), drive.c_str()) == 0;
}

// The last component of `parts` that `text` shows, or parts.size().
std::size_t ShownComponent(const std::vector<std::wstring>& parts, const std::wstring& text) {
  for (std::size_t i = parts.size(); i > 0; --i) {
    if (ShowsComponent(text, parts[i - 1])) return i - 1;
  }
  return parts.size();
}

// The chooser's item that shows `drive`, looked for from its top items down
// (Desktop, My Computer, the drives), each level's texts read before any of
// its items is opened, as a user would look.
HTREEITEM FindDriveItem(HWND tree, const std::wstring& drive) {
  std::vector<HTREEITEM> level;
  for (HTREEITEM i = NextItem(tree, TVGN_ROOT, nullptr); i != nullptr;
       i = NextItem(tree, TVGN_NEXT, i)) {
    level.push_back(i);
  }
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    for (HTREEITEM item : level) {
      std::wstring text;
      if (TreeText(tree, item, &text) && ShowsComponent(text, drive)) return item;
    }
    std::vector<HTREEITEM> below;
    for (HTREEITEM item : level) {
      LRESULT ignored = 0;
      SendBounded(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item), &ignored);
      for (HTREEITEM child = NextItem(tree, TVGN_CHILD, item); child != nullptr;
           child = NextItem(tree, TVGN_NEXT, child)) {
        below.push_back(child);
      }
    }
    level = below;
  }
  return nullptr;
}

// What the chooser's tree shows down to the drives, for a failure message:
// each item's text, indented by its depth, and whether the chooser answers.
std::string DescribeChooserTree(HWND tree) {
  std::string text = IsHungAppWindow(GetParent(tree)) ? "\n(the chooser does not answer)" : "";
  struct Shown {
    HTREEITEM item;
    int depth;
  };
  std::vector<Shown> pending;
  for (HTREEITEM i = NextItem(tree, TVGN_ROOT, nullptr); i != nullptr;
       i = NextItem(tree, TVGN_NEXT, i)) {
    pending.push_back({i, 0});
  }
  std::size_t shown = 0;
  while (!pending.empty() && shown < 200) {
    const Shown next = pending.front();
    pending.erase(pending.begin());
    std::wstring name;
    text += "\n" + std::string(static_cast<std::size_t>(next.depth) * 2, ' ') +
            (TreeText(tree, next.item, &name) ? Utf8(name) : std::string("(unreadable)"));
    ++shown;
    if (next.depth == 2) continue;
    std::vector<Shown> children;
    for (HTREEITEM child = NextItem(tree, TVGN_CHILD, next.item); child != nullptr;
         child = NextItem(tree, TVGN_NEXT, child)) {
      children.push_back({child, next.depth + 1});
    }
    pending.insert(pending.begin(), children.begin(), children.end());
  }
  if (!pending.empty()) text += "\n(and more)";
  return text.empty() ? " (an empty tree)" : text;
}

}  // namespace

// Brings the folder chooser's selection to `folder`. The chooser is asked
// to start there; under Wine it may stop on a folder above it, from which
// the rest of the way is opened item by item as a user would. While Wine
// fills the tree the selection passes other folders (the drive's first
// entries), slowly on a loaded machine, and now and then it stays on one of
// them: then the way starts from the drive's item.
::testing::AssertionResult SelectFolder(HWND tree, const std::wstring& folder) {
  const std::vector<std::wstring> parts = PathComponents(folder);
  if (WaitUntil([&] { return SelectedText(tree) == parts.back(); }, 5000)) {
    return ::testing::AssertionSuccess();
  }
  std::wstring start;
  WaitUntil([&] {
    start = SelectedText(tree);
    return ShownComponent(parts, start) < parts.size();
  }, 15000);
  std::size_t at = ShownComponent(parts, start);
  HTREEITEM item = nullptr;
  if (at < parts.size()) {
    item = NextItem(tree, TVGN_CARET, nullptr);
  } else {
    // A chooser still filling its tree may not answer for a while.
    WaitUntil([&] { return (item = FindDriveItem(tree, parts.front())) != nullptr; }, 10000);
    if (item == nullptr) {
      return ::testing::AssertionFailure() << "the chooser stands on " << Utf8(start)
                                           << " and shows no " << Utf8(parts.front())
                                           << "; its tree:" << DescribeChooserTree(tree);
    }
    at = 0;
    start = parts.front();
  }
  for (auto next = parts.begin() + static_cast<std::ptrdiff_t>(at) + 1; next != parts.end();
       ++next) {
    LRESULT ignored = 0;
    SendBounded(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item), &ignored);
    HTREEITEM child = NextItem(tree, TVGN_CHILD, item);
    std::wstring text;
    while (child != nullptr && !(TreeText(tree, child, &text) && text == *next)) {
      child = NextItem(tree, TVGN_NEXT, child);
    }
    if (child == nullptr) {
      return ::testing::AssertionFailure() << "no " << Utf8(*next) << " below " << Utf8(start)
                                           << "; the chooser's tree:" << DescribeChooserTree(tree);
    }
    LRESULT ok = 0;
    if (!SendBounded(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child), &ok) ||
        ok == 0) {
      return ::testing::AssertionFailure() << "could not select " << Utf8(*next);
    }
    item = child;
  }
  if (SelectedText(tree) != parts.back()) {
    return ::testing::AssertionFailure() << "the selection ended on " << Utf8(SelectedText(tree));
  }
  return ::testing::AssertionSuccess();
}


::testing::AssertionResult ChooseFolder(DWORD processId,
                                        const std::function<::testing::AssertionResult()>& open,
                                        const std::wstring& question, const std::wstring& folder,
                                        HWND* chooser) {
  std::string missed;
  const auto failure = [&](const std::string& what) {
    return ::testing::AssertionFailure()
           << what << (missed.empty() ? "" : "; after a first chooser that missed: " + missed);
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ::testing::AssertionResult opened = open();
    if (!opened) return failure(opened.message());
    HWND box = WaitForDialogShowing(processId, question);
    if (box == nullptr) return failure("no folder chooser");
    HWND tree = nullptr;
    if (!WaitUntil([&] {
          return (tree = FindWindowExW(box, nullptr, WC_TREEVIEWW, nullptr)) != nullptr;
        })) {
      return failure("the chooser has no folder tree");
    }
    const ::testing::AssertionResult selected = SelectFolder(tree, folder);
    if (selected) {
      // A chooser that missed once is told in the log even when the second
      // one gets there, so that a Wine that often misses shows up.
      if (!missed.empty()) std::cerr << "A first folder chooser missed: " << missed << "\n";
      *chooser = box;
      return selected;
    }
    // Cancel: the command stops without a word, and the next attempt opens
    // it again from the start.
    const std::string miss = selected.message();
    const bool cancelled = PostButtonClick(box, IDCANCEL) && WaitForWindowGone(box);
    if (!missed.empty()) return failure(miss);
    missed = miss;
    if (!cancelled) {
      return ::testing::AssertionFailure() << "the chooser could not be cancelled after: " << missed;
    }
  }
  return failure("no chooser got there");
}

}  // namespace qvt::gui
