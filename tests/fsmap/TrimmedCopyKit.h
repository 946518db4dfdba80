// What the trimmed-copy tests ask of a VMDK copy: the layout the independent
// copy asks for, and how many grains a file holds of its own.
#ifndef QVT_TESTS_FSMAP_TRIMMEDCOPYKIT_H
#define QVT_TESTS_FSMAP_TRIMMEDCOPYKIT_H

#include <cstdint>
#include <string>

#include "VmdkCopy.h"

namespace qvt::test {

// The layout the independent copy asks for: derived from the source.
VmdkLayout DerivedLayout();

// The grains the VMDK at `enginePath` allocates itself (its parents not
// counted); 0, with a test failure, when it cannot be opened or counted.
std::uint64_t OwnGrainsOf(const std::string& enginePath);

}  // namespace qvt::test

#endif
