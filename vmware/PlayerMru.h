// VMware Player's list of recently used machines, kept in its
// preferences.ini: putting a machine at the top of it, so that Player shows
// it first in its library.
#ifndef QVT_VMWARE_PLAYERMRU_H
#define QVT_VMWARE_PLAYERMRU_H

#include <cstdint>
#include <string>

#include "FileReplace.h"
#include "QvtNode.h"

namespace qvt {

// Larger files are not read: Player's own file is a few kilobytes, and the
// whole file is held in memory while it is rewritten.
inline constexpr std::uint64_t kMaxPreferencesBytes = 16u * 1024 * 1024;

// The new bytes of a preferences.ini whose bytes are `fileBytes`, with the
// machine `machinePath` as entry 0 of the list, titled `title`: the entries
// that stood before the machine's old one move down by one, its old entry
// (every line of it) goes, the ones after it keep their numbers; a machine
// not in the list moves every entry down by one. The new entry stands
// before the first list line, or at the end when there is none. Every line
// the update does not touch keeps its bytes and its line end; a renumbered
// line changes only its number (and an index value equal to it). The file
// is UTF-8 when it starts with a UTF-8 byte order mark or has a line
// `.encoding = "UTF-8"`, else in the thread's ANSI code page. False, with
// `newBytes` untouched, when a number does not fit a 32-bit integer or
// would overflow it, the path or title cannot be written in the file's
// encoding, or the file starts with a UTF-16 byte order mark.
bool RewritePlayerMru(const std::string& fileBytes, const std::wstring& machinePath,
                      const std::wstring& title, std::string* newBytes);

// Rewrites the list in `iniPath` for the node (path: directory + "\" +
// vmxFile; title: the node's title) through a temporary file that replaces
// it once written whole. False when the file is missing, unreadable, larger
// than kMaxPreferencesBytes, refused by RewritePlayerMru, or cannot be
// replaced; the file is then left as it was.
bool UpdatePlayerMru(const CQVTNode& node, const std::wstring& iniPath);
// The same with the file calls of the replacement made through `files`.
bool UpdatePlayerMru(const CQVTNode& node, const std::wstring& iniPath, CFileWriter& files);

}  // namespace qvt

#endif
