// The parent links between a document's VMware disks, read from their
// descriptors, and the check that no disk still reads through files that are
// about to go. Deleting a node is safe only when no disk left behind reads
// through any of its disks.
#ifndef QVT_VMWARE_DISKCHAIN_H
#define QVT_VMWARE_DISKCHAIN_H

#include <string>
#include <vector>

#include "QvtNode.h"

namespace qvt {

inline constexpr int kParentReadError = -1;
inline constexpr int kParentFound = 0;
inline constexpr int kNoParent = 1;

// The parent of the disk `childDisk` (absolute): kNoParent when its
// descriptor is not a child's; kParentFound with `parentPath` absolute and
// normalised (a relative parentFileNameHint is taken from the child's
// folder); kParentReadError when the descriptor cannot be opened or read or
// the hint is no valid path.
int ReadParentPath(const std::wstring& childDisk, std::wstring* parentPath);

// Whether the disk's descriptor is a child's; false when it cannot be read.
bool IsChildDisk(const std::wstring& disk, bool* isChild);

// Whether the base disk of the disk's chain is flat; false when the chain
// cannot be followed.
bool HasFlatBase(const std::wstring& disk, bool* flat);

// disks(N): MakeAbsolutePath of each hardDiskList entry against the node's
// directory, in order (an entry that gives no path is left out).
std::vector<std::wstring> NodeDiskPaths(const CQVTNode& node);

// Membership as the operations test it: EqualsNoCase on the text.
bool ContainsPathNoCase(const std::vector<std::wstring>& paths, const std::wstring& path);

// A disk left behind that would still read through a file that goes, or
// whose chain could not be followed to its end.
struct ChainConflict {
  bool found = false;
  // The walk stopped at a link that exists but whose descriptor cannot be
  // read: whether the disk reads through a going one is not known.
  bool unreadable = false;
  std::wstring disk;     // the disk left behind
  std::wstring through;  // the going disk its chain reaches, or the unreadable link
};

// Follows each disk of `remaining` down its parent links (as ReadParentPath
// resolves them, at most 255 links, so a loop ends) and compares every link
// with the disks of `going` by file identity, so that a link spelled
// differently (case, 8.3 name, mapped drive) is still recognised. A link
// that does not exist ends that walk: a missing file reads through nothing.
// A link that exists but cannot be read (damaged, or of a form the engine
// refuses) may still read through a going disk for another program, so it
// is a conflict too, marked `unreadable`. The first conflict is returned.
ChainConflict FindChainThrough(const std::vector<std::wstring>& remaining,
                               const std::vector<std::wstring>& going);

}  // namespace qvt

#endif
