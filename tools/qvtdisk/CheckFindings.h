// qvtdisk check: a whole tree document's chains, read-only. Every node's
// configuration is read as the program reads it, every disk it names is
// opened with its chain, and what would stop a machine (or mislead the
// program's own operations) is listed, node by node. Nothing here writes.
#ifndef QVT_TOOLS_QVTDISK_CHECKFINDINGS_H
#define QVT_TOOLS_QVTDISK_CHECKFINDINGS_H

#include <cstdint>
#include <string>
#include <vector>

namespace qvt::qvtdisk {

enum class FindingKind : std::uint8_t {
  kConfiguration,   // the node's configuration cannot be read
  kDiskOpen,        // a disk, or a link of its chain, does not open
  kParentMissing,   // a parent hint (VHD: the locators) resolves to no file
  kParentMismatch,  // parentCID is not the parent's CID (VHD: identifier or time stamp)
  kOutsideTree,     // a child disk whose chain reads through no disk of the tree parent
  kSharedDisk,      // the same file is a disk of two nodes
  kLeftover,        // a "_QVT_TEMP" or "_QVT_DEL" file beside a disk
};

// The word scripts see: "configuration", "disk-open", "parent-missing",
// "parent-mismatch", "outside-tree", "shared-disk", "leftover-file".
const char* FindingKindName(FindingKind kind);

struct CheckFinding {
  FindingKind kind = FindingKind::kDiskOpen;
  std::size_t node = 0;  // index into DocumentCheck::nodes
  std::wstring disk;     // the file at fault (Windows form)
  std::wstring related;  // the parent it names or has; for kSharedDisk the other node's title
  std::string detail;    // what is wrong, in words (UTF-8)
  // kParentMissing: the hint as written, whether the disk is a VMDK, and
  // whether it is a disk the node itself lists (only those are mended).
  std::wstring hint;
  bool vmdk = false;
  bool ownDisk = false;
};

struct CheckedNode {
  std::wstring title;
  std::wstring configuration;       // Windows form
  int level = 0;                    // the root is 0
  std::size_t parent = 0;           // index of the tree parent; meaningless for the root
  std::vector<std::wstring> disks;  // absolute, in the configuration's order
  // The links of the node's chains that are no links of its tree parent's
  // chains (each once, chain by chain, a disk before its parents): the disks
  // of the node, with the disks below a snapshot delta it runs on.
  std::vector<std::wstring> ownLinks;
};

struct DocumentCheck {
  std::wstring typeWord;
  std::vector<CheckedNode> nodes;  // document order, the root first
  std::vector<CheckFinding> findings;
};

// Loads the document (Windows form) and checks every node; false, with
// nothing checked, when the document cannot be read.
bool CheckDocument(const std::wstring& documentPath, DocumentCheck* check);

// How a parent-missing finding would be mended: the tree parent's disk (one
// of its ownLinks) that is certainly the lost parent (same capacity, CID
// equal to the child's parentCID, the old hint's file name) and the hint
// that names it, in the old hint's form (relative stays relative). `possible` false with `reason`
// when there is no such disk, more than one, or the disk is no VMDK the node lists.
struct HintRepair {
  bool possible = false;
  std::string reason;  // UTF-8, when not possible
  std::wstring disk;
  std::wstring parent;
  std::wstring oldHint;
  std::wstring newHint;
};
HintRepair PlanHintRepair(const DocumentCheck& check, const CheckFinding& finding);

// A Windows path for output: the native form where there is one.
std::string NativeText(const std::wstring& windowsPath);
// An engine path (Shift_JIS) as the program's string; empty when it does
// not convert.
std::wstring WideFromEngine(const char* enginePath);
// The program's path as the engine's; false when it does not convert.
bool EngineFromWide(const std::wstring& path, std::string* engine);
// The text in double quotes, in UTF-8.
std::string Quoted(const std::wstring& text);
// The two paths name one file (by the file's identity where both exist).
bool SameDiskFile(const std::wstring& a, const std::wstring& b);

}  // namespace qvt::qvtdisk

#endif
