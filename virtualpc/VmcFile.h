// A Virtual PC configuration (.vmc): one XML document in UTF-16 LE behind a
// byte-order mark, read with tinyxml2 and written back by the program's own
// printer, which lays the document out as Virtual PC does (tabs, CR LF) and
// carries through every node it read.
#ifndef QVT_VIRTUALPC_VMCFILE_H
#define QVT_VIRTUALPC_VMCFILE_H

#include <cstddef>
#include <string>

#include <tinyxml2.h>

namespace qvt {

// Virtual PC's own configurations stay far below this; a larger file is not
// one of them and is refused before any of it is read.
inline constexpr std::size_t kVmcMaxBytes = 131072;

// Reads and parses a .vmc: 3..kVmcMaxBytes bytes, even length, FF FE first,
// UTF-16 LE converted with Utf16BytesToUtf8, parsed by tinyxml2 keeping
// whitespace as it is (PRESERVE_WHITESPACE). False on any failure.
// Text holding a NUL or a surrogate without its partner is refused (neither
// is an XML character), and so is text outside the elements. `document`
// must have been made with tinyxml2's defaults (entities processed,
// whitespace preserved).
bool ReadVmcFile(const std::wstring& path, tinyxml2::XMLDocument* document);
// Parses the bytes of a .vmc file, as ReadVmcFile does after reading them.
bool ParseVmcBytes(const std::string& bytes, tinyxml2::XMLDocument* document);

// The program's printer (UTF-8 text), with markup characters escaped in
// text and attribute values, and every node kind it read kept.
std::string PrintVmcDocument(const tinyxml2::XMLDocument& document);
// FF FE + the printed text as UTF-16 LE.
std::string VmcFileBytes(const tinyxml2::XMLDocument& document);

}  // namespace qvt

#endif
