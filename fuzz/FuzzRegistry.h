// The targets registered in a normal build, for the replay test.
#ifndef QVT_FUZZ_FUZZREGISTRY_H
#define QVT_FUZZ_FUZZREGISTRY_H

#include <map>
#include <string>

#include "FuzzTarget.h"

namespace qvt::fuzz {

// By name, in name order.
const std::map<std::string, FuzzFunction>& RegisteredTargets();

}  // namespace qvt::fuzz

#endif
