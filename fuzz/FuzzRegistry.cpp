#include "FuzzRegistry.h"

#include <cstdio>
#include <cstdlib>

namespace qvt::fuzz {
namespace {

// Built on first use: the targets register from static initialisers of
// other files, in no known order.
std::map<std::string, FuzzFunction>& Targets() {
  static std::map<std::string, FuzzFunction> targets;
  return targets;
}

}  // namespace

bool RegisterTarget(const char* name, FuzzFunction function) {
  if (!Targets().emplace(name, function).second) {
    std::fprintf(stderr, "fuzz target %s registered twice\n", name);
    std::abort();
  }
  return true;
}

const std::map<std::string, FuzzFunction>& RegisteredTargets() { return Targets(); }

}  // namespace qvt::fuzz
