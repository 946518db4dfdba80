// A stored window placement made safe to apply: the window must come back
// where the user can see and grab it, even after a monitor went away, the
// resolution shrank or the file was edited by hand.
//
// Coordinates: rcNormalPosition of a window placement is in workspace
// coordinates (screen coordinates shifted by the primary monitor's work-area
// offset, which differs from 0 when the taskbar sits at the top or left).
// GetWindowPlacement and SetWindowPlacement use the same coordinates, so the
// placement is normalised in them as stored: the caller passes every
// monitor's work area shifted by that same offset (work area minus the
// primary monitor's work-area origin relative to its monitor origin).
#ifndef QVT_APP_PLACEMENTNORMALIZE_H
#define QVT_APP_PLACEMENTNORMALIZE_H

#include <cstdint>
#include <vector>

#include "WindowLayout.h"

namespace qvt {

// Show commands as WINDOWPLACEMENT keeps them.
inline constexpr std::uint32_t kShowHide = 0;
inline constexpr std::uint32_t kShowNormal = 1;
inline constexpr std::uint32_t kShowMinimized = 2;
inline constexpr std::uint32_t kShowMaximized = 3;
inline constexpr std::uint32_t kShowMinimize = 6;
inline constexpr std::uint32_t kShowMinNoActive = 7;
inline constexpr std::uint32_t kShowForceMinimize = 11;
// WPF_SETMINPOSITION: ptMinPosition is to be used.
inline constexpr std::uint32_t kPlacementSetMinPosition = 1;
// WPF_RESTORETOMAXIMIZED: the window was maximised before it was minimised.
inline constexpr std::uint32_t kPlacementRestoreToMaximized = 2;

// The top strip of the normal rectangle that stands for the caption.
inline constexpr std::int32_t kCaptionStripHeight = 30;
// How much of that strip must lie on one work area for the user to grab it.
inline constexpr std::int32_t kGrabbableWidth = 48;
inline constexpr std::int32_t kGrabbableHeight = 8;
// The size given to a normal rectangle without a width or a height (before
// it is shrunk to the work area).
inline constexpr std::int32_t kFallbackWidth = 800;
inline constexpr std::int32_t kFallbackHeight = 600;

// The placement to apply:
// - showCmd: maximised stays maximised; a minimised one shows normal, or
//   maximised when it was maximised before it was minimised; every other
//   value (hidden, or one GetWindowPlacement never reports) shows normal.
// - ptMinPosition, ptMaxPosition: (-1, -1), the system's own choice, and
//   WPF_SETMINPOSITION cleared: stored points may lie on a monitor that went.
// - rcNormalPosition: first cut to the size of the box around every work
//   area (keeping its top-left corner, as the system cuts it); then kept
//   when it has a size and its caption strip lies on
//   a work area by a grabbable amount; otherwise moved onto the work area it
//   overlaps most (or, overlapping none, the nearest; on ties the first)
//   keeping its size, shrunk to that area when larger. A rectangle without a
//   size takes kFallbackWidth x kFallbackHeight first.
// Work areas without a size are ignored; with none left only showCmd and a
// missing size are mended.
WindowPlacementRecord NormalizePlacement(const WindowPlacementRecord& placement,
                                         const std::vector<RectRecord>& monitorWorkAreas);

}  // namespace qvt

#endif
