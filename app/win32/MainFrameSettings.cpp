// QVT.DAT for the main frame: read while the window is made (placement, bar
// layout, settings, start list), written when it goes.
#include <windows.h>
#include <commctrl.h>

#include <new>

#include "MainFrame.h"
#include "PlacementNormalize.h"
#include "SettingsAtExit.h"
#include "SingleInstance.h"

namespace qvt::win32 {
namespace {

// The executable's path up to and including its last backslash; empty when
// it cannot be had.
std::wstring ExecutableFolder() {
  std::wstring path;
  if (!GetExecutablePath(path)) return std::wstring();
  const std::size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

struct WorkAreas {
  std::vector<RectRecord> areas;
  // The primary monitor's work-area origin relative to its monitor: the
  // shift between screen and workspace coordinates.
  LONG offsetX = 0;
  LONG offsetY = 0;
};

BOOL CALLBACK CollectWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM context) {
  auto* collected = reinterpret_cast<WorkAreas*>(context);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  // No exception may cross the system's enumeration; without memory for one
  // more area the walk ends with what it has.
  try {
    collected->areas.push_back(
        RectRecord{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom});
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  if ((info.dwFlags & MONITORINFOF_PRIMARY) != 0) {
    collected->offsetX = info.rcWork.left - info.rcMonitor.left;
    collected->offsetY = info.rcWork.top - info.rcMonitor.top;
  }
  return TRUE;
}

// Every monitor's work area in workspace coordinates, the coordinates of
// WINDOWPLACEMENT's normal rectangle.
std::vector<RectRecord> WorkspaceWorkAreas() {
  WorkAreas collected;
  EnumDisplayMonitors(nullptr, nullptr, &CollectWorkArea, reinterpret_cast<LPARAM>(&collected));
  for (RectRecord& r : collected.areas) {
    r.left -= collected.offsetX;
    r.right -= collected.offsetX;
    r.top -= collected.offsetY;
    r.bottom -= collected.offsetY;
  }
  return collected.areas;
}

WindowPlacementRecord ToRecord(const WINDOWPLACEMENT& p) {
  WindowPlacementRecord r;
  r.length = p.length;
  r.flags = p.flags;
  r.showCmd = p.showCmd;
  r.ptMinPosition = PointRecord{p.ptMinPosition.x, p.ptMinPosition.y};
  r.ptMaxPosition = PointRecord{p.ptMaxPosition.x, p.ptMaxPosition.y};
  r.rcNormalPosition = RectRecord{p.rcNormalPosition.left, p.rcNormalPosition.top,
                                  p.rcNormalPosition.right, p.rcNormalPosition.bottom};
  return r;
}

}  // namespace

void CMainFrame::LoadSettings() {
  executableFolder_ = ExecutableFolder();
  SettingsFileRead read;
  readOutcome_ = ReadSettingsFileOutcome(executableFolder_, &read);
  // The placement counts even when the read failed after it.
  if (read.placementRead) ApplyPlacement(read.placement);
  ApplyBands(read.bands);
  settings_ = read.settings;
  hardDisk_ = read.hardDisk;
  startList_ = std::move(read.startList);
  tabIndex_ = read.tabIndex;
  if (readOutcome_ == SettingsReadOutcome::kRead) {
    PostMessageW(Handle(), kOpenStartListMessage, 0, 0);
  }
}

// Applied while the window is still hidden: the normal rectangle takes
// effect now, the show command when the window is first shown.
void CMainFrame::ApplyPlacement(const WindowPlacementRecord& stored) {
  const WindowPlacementRecord safe = NormalizePlacement(stored, WorkspaceWorkAreas());
  WINDOWPLACEMENT p{};
  p.length = sizeof(p);
  p.flags = 0;
  p.showCmd = SW_HIDE;
  p.ptMinPosition = POINT{safe.ptMinPosition.x, safe.ptMinPosition.y};
  p.ptMaxPosition = POINT{safe.ptMaxPosition.x, safe.ptMaxPosition.y};
  p.rcNormalPosition = RECT{safe.rcNormalPosition.left, safe.rcNormalPosition.top,
                            safe.rcNormalPosition.right, safe.rcNormalPosition.bottom};
  if (!SetWindowPlacement(Handle(), &p)) return;
  placementRead_ = true;
  storedShowCommand_ = safe.showCmd;
}

void CMainFrame::SaveSettings() {
  if (executableFolder_.empty()) return;
  try {
    SettingsFileContents contents;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (GetWindowPlacement(Handle(), &placement)) contents.placement = ToRecord(placement);
    contents.bands = CurrentBands();
    contents.settings = settings_;
    contents.hardDisk = hardDisk_;
    ExitTabList(ExitTabs(), tabView_.Selected(), keptStartList_, &contents.tabs,
                &contents.tabIndex);
    SaveSettingsAtExit(executableFolder_, readOutcome_, contents);
  } catch (const std::bad_alloc&) {
    // Nothing is written; the window still goes and the loop still ends.
  }
}

}  // namespace qvt::win32
