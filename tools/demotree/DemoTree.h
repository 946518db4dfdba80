// The demo tree that run.sh opens: a machine over a base disk, and three
// machines made from it the way creating a child makes them (in the parent's
// own folder, every name with the time-stamp suffix, child disks by the
// engine, configurations rewritten from the parent's), saved as a .qvt
// document, with a QVT.DAT whose start list opens it.
#ifndef QVT_TOOLS_DEMOTREE_DEMOTREE_H
#define QVT_TOOLS_DEMOTREE_DEMOTREE_H

#include <array>
#include <memory>
#include <string>

#include "Clock.h"
#include "QvtNode.h"

namespace qvt::demotree {

// The machines' folder inside the demo folder, and the files the caller puts
// there beforehand: the base disk, with whatever data it should hold.
inline constexpr wchar_t kMachineFolder[] = L"vm";
inline constexpr wchar_t kBaseDisk[] = L"base.vmdk";
// What the tool writes besides the machines.
inline constexpr wchar_t kDocumentName[] = L"demo.qvt";
inline constexpr wchar_t kSettingsName[] = L"QVT.DAT";

// When each of the three children was made; each names its files, so they
// must differ (children of one parent made in the same second would share
// their names).
using ChildTimes = std::array<platform::LocalTime, 3>;

// "YYYYMMDDhhmmss" as a time; false for anything else (other lengths,
// non-digits, a month, day, hour, minute or second out of range).
bool ParseStamp(const std::wstring& text, platform::LocalTime* time);

// Builds the tree in `demoFolder` (a Windows path without a trailing
// backslash) whose machine folder holds the base disk. Writes new files
// only: when any file it would write is there already it writes nothing.
// On failure it removes what it wrote and says why in `error`. `root` (may
// be null) gets the tree as saved.
bool BuildDemoTree(const std::wstring& demoFolder, const ChildTimes& times,
                   std::shared_ptr<CQVTNode>* root, std::wstring* error);

}  // namespace qvt::demotree

#endif
