/*
 * Prints the failed invariant with its source place, then aborts the process.
 */
#include <cstdio>
#include <cstdlib>

#include "FuzzTarget.h"

namespace qvt::fuzz {

void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz invariant failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

}  // namespace qvt::fuzz
