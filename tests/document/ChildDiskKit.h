// Disks for the hard disk property tests: monolithicFlat base disks written
// here, and children the engine makes of them, as the program makes them.
#ifndef QVT_TESTS_DOCUMENT_CHILDDISKKIT_H
#define QVT_TESTS_DOCUMENT_CHILDDISKKIT_H

#include <cstdint>
#include <string>

#include "TempFolder.h"

namespace qvt::test {

// Sectors of every base disk (1 MiB).
constexpr std::uint32_t kBaseSectors = 2048;

// A flat base disk `name` (a path inside `dir`, folders made as needed): its
// descriptor and data files of zeros beside it, one (monolithicFlat) or
// several extents (twoGbMaxExtentFlat, kBaseSectors split evenly). False
// when a file could not be written.
bool WriteFlatBase(const TempFolder& dir, const std::wstring& name, int extents = 1);
// The engine's child of `parent` at `child`, its hint in the shortest
// relative form; false when the engine refused.
bool MakeChildDisk(const TempFolder& dir, const std::wstring& parent, const std::wstring& child);
// The child's parentFileNameHint as its descriptor holds it (engine form),
// and whether its parent opens; "<does not open>" when the child does not.
std::string ChildHint(const TempFolder& dir, const std::wstring& child, bool* parentOpens);

}  // namespace qvt::test

#endif
