// A Virtual PC configuration (.vmc), which users edit: what the reader takes
// the printer writes back, that reads back as the same document, and
// writing it again gives the same bytes.
#include <string>

#include <tinyxml2.h>

#include "FuzzTarget.h"
#include "VmcFile.h"

QVT_FUZZ_TARGET(VmcFile) {
  using namespace qvt;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  tinyxml2::XMLDocument document;
  if (!ParseVmcBytes(bytes, &document)) return 0;
  const std::string printed = PrintVmcDocument(document);
  const std::string saved = VmcFileBytes(document);
  QVT_FUZZ_CHECK(saved.size() <= 2 + 2 * printed.size());
  tinyxml2::XMLDocument again;
  QVT_FUZZ_CHECK(ParseVmcBytes(saved, &again));
  // The printer writes every node it read: the same document prints alike.
  QVT_FUZZ_CHECK(PrintVmcDocument(again) == printed);
  QVT_FUZZ_CHECK(VmcFileBytes(again) == saved);
  return 0;
}
