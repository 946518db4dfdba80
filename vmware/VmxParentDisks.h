// The last check before a child's configuration is written: whatever the
// slot rules made of its lines, it must not name a disk of its parent, or the
// child machine would write straight into the parent's data.
#ifndef QVT_VMWARE_VMXPARENTDISKS_H
#define QVT_VMWARE_VMXPARENTDISKS_H

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace qvt {

// True when some line of `lines` (ANSI bytes, with or without terminators),
// other than those in `skipLines`, gives a key a value that names one of
// `parentDisks`. The value of a line is the text after its first "=": the
// quoted text when it starts with a quote, else the rest up to a "#"; it is
// taken as written and unescaped (the bar escape, in either case of hex
// digits). It names a parent disk when, taken from `childFolder`, it is the
// same path as the disk taken from `parentFolder` (ignoring case, after "."
// and ".." are worked out); a value or disk that is not a path that can be
// worked out is compared as text, ignoring case. Empty folders stand for one
// and the same folder. Empty parent disk names name nothing.
bool NamesParentDisk(const std::vector<std::string>& lines, const std::set<std::size_t>& skipLines,
                     const std::vector<std::wstring>& parentDisks, const std::wstring& parentFolder,
                     const std::wstring& childFolder);

}  // namespace qvt

#endif
