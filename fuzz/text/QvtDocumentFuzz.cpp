// A .qvt tree document, kept for years and edited by hand: what reads writes
// back, reads back as the same tree, and writing that again gives the same
// bytes.
#include <memory>
#include <string>

#include "FuzzTarget.h"
#include "QvtDocument.h"

namespace qvt {
namespace {

const wchar_t kDocumentPath[] = L"Z:\\docs\\tree.qvt";

void CheckSameTree(const CQVTNode& a, const CQVTNode& b) {
  QVT_FUZZ_CHECK(a.title == b.title);
  QVT_FUZZ_CHECK(a.directory == b.directory);
  QVT_FUZZ_CHECK(a.directoryAbsolute == b.directoryAbsolute);
  QVT_FUZZ_CHECK(a.vmxFile == b.vmxFile);
  QVT_FUZZ_CHECK(a.hardDiskList == b.hardDiskList);
  QVT_FUZZ_CHECK(a.explanation == b.explanation);
  QVT_FUZZ_CHECK(a.hasWindowPos == b.hasWindowPos);
  if (a.hasWindowPos) {
    QVT_FUZZ_CHECK(a.windowPos.x == b.windowPos.x && a.windowPos.y == b.windowPos.y);
  }
  QVT_FUZZ_CHECK(a.children.size() == b.children.size());
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    QVT_FUZZ_CHECK(a.children[i] != nullptr && b.children[i] != nullptr);
    QVT_FUZZ_CHECK(b.children[i]->parent == &b);
    CheckSameTree(*a.children[i], *b.children[i]);
  }
}

}  // namespace
}  // namespace qvt

QVT_FUZZ_TARGET(QvtDocument) {
  using namespace qvt;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::wstring type;
  std::shared_ptr<CQVTNode> root;
  if (!ParseDocument(bytes, kDocumentPath, &type, &root)) return 0;
  QVT_FUZZ_CHECK(root != nullptr);
  std::string saved;
  // A tree that was read is never too deep to be written.
  QVT_FUZZ_CHECK(DocumentText(type, *root, kDocumentPath, &saved));
  std::wstring typeAgain;
  std::shared_ptr<CQVTNode> rootAgain;
  QVT_FUZZ_CHECK(ParseDocument(saved, kDocumentPath, &typeAgain, &rootAgain));
  QVT_FUZZ_CHECK(typeAgain == type);
  CheckSameTree(*root, *rootAgain);
  std::string savedAgain;
  QVT_FUZZ_CHECK(DocumentText(typeAgain, *rootAgain, kDocumentPath, &savedAgain));
  QVT_FUZZ_CHECK(savedAgain == saved);
  return 0;
}
