// A VMDK descriptor as other tools (or damage) left it: the parse, and every
// rewrite the engine makes of it — unchanged, a new child's, the hint
// change, the re-pointing and the consolidation of the merges. What holds:
// an empty change keeps an LF text byte for byte; each rewrite parses back
// with exactly the values it was given, keeps the rest, and a second empty
// rewrite gives the same bytes; a child carries exactly its own extents and
// none of its parent's extent lines.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "VmdkDescriptor.h"

namespace qvt {
namespace {

// The records are large (a change about 0.5 MiB): taken once and reused, so
// that an input costs its own work rather than the mapping of fresh pages.
struct ChangeDeleter {
  void operator()(_VMWARE_VMDK_CHANGE_PARAM* c) const { VmdkFreeChange(c); }
};
using ChangeHolder = std::unique_ptr<_VMWARE_VMDK_CHANGE_PARAM, ChangeDeleter>;

_VMWARE_VMDK_CHANGE_PARAM* ZeroChange(ChangeHolder* holder) {
  if (*holder == nullptr) holder->reset(VmdkAllocChange());
  QVT_FUZZ_CHECK(*holder != nullptr);
  std::memset(holder->get(), 0, sizeof(_VMWARE_VMDK_CHANGE_PARAM));
  return holder->get();
}
// A change for the rewrite under test; the empty one for the stability check.
_VMWARE_VMDK_CHANGE_PARAM* NewChange() {
  static ChangeHolder holder;
  return ZeroChange(&holder);
}
const _VMWARE_VMDK_CHANGE_PARAM& EmptyChange() {
  static ChangeHolder holder;
  if (holder == nullptr) ZeroChange(&holder);
  return *holder;
}

VmdkDescriptor* ParsedRecord() {
  static std::unique_ptr<VmdkDescriptor> record(new VmdkDescriptor());
  return record.get();
}
VmdkDescriptor* BackRecord() {
  static std::unique_ptr<VmdkDescriptor> record(new VmdkDescriptor());
  return record.get();
}

bool Same(TextView a, TextView b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}
TextView Of(const char* s) { return MakeView(s, static_cast<std::uint32_t>(std::strlen(s))); }
TextView Of(const std::string& s) { return MakeView(s.data(), static_cast<std::uint32_t>(s.size())); }

// The rewritten text, empty when the rewrite refused.
bool Rewrite(TextView source, TextEncoding e, const _VMWARE_VMDK_CHANGE_PARAM& change,
             TextEncoding valueEnc, TextEncoding nameEnc, std::string* out) {
  static std::vector<std::uint8_t> storage(kVmdkMaxDescriptorBytes + 1);
  ByteBuffer target;
  BufferInit(&target, storage.data(), kVmdkMaxDescriptorBytes);
  if (!VmdkRewriteDescriptor(source, e, &target, e, change, valueEnc, nameEnc)) return false;
  out->assign(reinterpret_cast<const char*>(target.data), target.length);
  return true;
}

// Values every rewrite leaves alone unless told otherwise.
void CheckKept(const VmdkDescriptor& a, const VmdkDescriptor& b, bool ddb, bool extents) {
  QVT_FUZZ_CHECK(a.textEncoding == b.textEncoding);
  if (!ddb) return;
  QVT_FUZZ_CHECK(a.hwVersionIndex == b.hwVersionIndex);
  QVT_FUZZ_CHECK(a.cylinders == b.cylinders && a.heads == b.heads && a.sectors == b.sectors);
  QVT_FUZZ_CHECK(a.adapterType == b.adapterType);
  if (!extents) return;
  QVT_FUZZ_CHECK(a.extentCount == b.extentCount);
  for (std::uint32_t i = 0; i < a.extentCount; ++i) {
    QVT_FUZZ_CHECK(a.extents[i].sectors == b.extents[i].sectors);
    QVT_FUZZ_CHECK(a.extents[i].kind == b.extents[i].kind);
    QVT_FUZZ_CHECK(a.extents[i].offset == b.extents[i].offset);
    QVT_FUZZ_CHECK(Same(a.extents[i].fileName, b.extents[i].fileName));
  }
}

// A rewrite's output is LF-only and ends its last line: an empty change
// gives it back byte for byte.
void CheckStable(const std::string& text, TextEncoding e) {
  std::string again;
  QVT_FUZZ_CHECK(Rewrite(Of(text), e, EmptyChange(), e, e, &again));
  QVT_FUZZ_CHECK(again == text);
}

// Lines a reader of any make takes for extent lines: an access word first.
bool EqualsIgnoringAsciiCase(const std::string& text, const char* upper) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k] >= 'a' && text[k] <= 'z' ? static_cast<char>(text[k] - 32) : text[k];
    if (c != upper[k]) return false;
  }
  return true;
}

std::uint32_t ExtentLikeLines(const std::string& text) {
  std::uint32_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t i = start;
    while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
    // In any case, as the parser reads the access word (a child keeps the
    // spelling of its parent's lines).
    for (const char* access : {"RW", "RDONLY", "NOACCESS"}) {
      const std::size_t n = std::strlen(access);
      if (end - i > n && EqualsIgnoringAsciiCase(text.substr(i, n), access) &&
          (text[i + n] == ' ' || text[i + n] == '\t')) {
        ++count;
      }
    }
    start = end + 1;
  }
  return count;
}

// Whether a line of the disk database is left: blanks, then "ddb." (in any
// case), whatever follows. Looser readers take even a line our grammar
// skips (a quote that does not close, no value) for the key it names.
bool HasDdbLine(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::size_t i = text.find_first_not_of(" \t", start);
    if (i != std::string::npos && i + 4 <= end) {
      std::string word = text.substr(i, 4);
      for (char& ch : word) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      if (word == "ddb.") return true;
    }
    start = end + 1;
  }
  return false;
}

void CheckUnchanged(TextView text, const VmdkDescriptor& d) {
  const auto e = static_cast<TextEncoding>(d.textEncoding);
  _VMWARE_VMDK_CHANGE_PARAM* const change = NewChange();
  std::string out;
  if (!Rewrite(text, e, *change, e, e, &out)) return;
  const std::string in(reinterpret_cast<const char*>(text.data), text.length);
  if (in.find('\r') == std::string::npos && !in.empty() && in.back() == '\n') {
    QVT_FUZZ_CHECK(out == in);
  }
  VmdkDescriptor* const back = BackRecord();
  QVT_FUZZ_CHECK(VmdkParseDescriptor(Of(out), back));
  CheckKept(d, *back, true, true);
  QVT_FUZZ_CHECK(Same(d.cid, back->cid) && Same(d.parentCid, back->parentCid));
  QVT_FUZZ_CHECK(Same(d.parentFileNameHint, back->parentFileNameHint));
  QVT_FUZZ_CHECK(Same(d.createType, back->createType));
  CheckStable(out, e);
}

// As creating a child makes it: new CID, the parent's CID, a hint, one
// sparse extent of the child's own per parent extent, no disk database.
void CheckChild(TextView text, const VmdkDescriptor& d) {
  const auto e = static_cast<TextEncoding>(d.textEncoding);
  _VMWARE_VMDK_CHANGE_PARAM* const change = NewChange();
  const char* const cid = "5f3a0c21";
  const char* const hint = "..\\parent\\parent.vmdk";
  change->setCid = 1;
  change->cid = Of(cid);
  change->setParentCid = 1;
  change->parentCid = d.cid;
  change->setParentFileNameHint = 1;
  change->parentFileNameHint = Of(hint);
  change->dropDdb = 1;
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < d.extentCount; ++i) {
    names.push_back(d.split ? "child-s" + std::to_string(1000 + i + 1).substr(1) + ".vmdk"
                            : std::string("child.vmdk"));
    QVT_FUZZ_CHECK(VmdkChangeSetExtent(change, i,
                                       static_cast<std::uint32_t>(d.extents[i].sectors),
                                       names.back().data(),
                                       static_cast<std::uint32_t>(names.back().size()),
                                       d.extents[i].kind == kVmdkExtentFlat));
  }
  change->extentCount = d.extentCount;
  std::string out;
  // As creating a child does: the values (the parent's CID) in the
  // parent's encoding, the names in the engine's.
  if (!Rewrite(text, e, *change, e, ENC_SHIFT_JIS, &out)) return;
  VmdkDescriptor* const child = BackRecord();
  // The engine refuses a child text that does not parse as a child.
  if (!VmdkParseDescriptor(Of(out), child) || !child->isChild) return;
  const VmdkDescriptor& c = *child;
  QVT_FUZZ_CHECK(Same(c.cid, Of(cid)));
  QVT_FUZZ_CHECK(Same(c.parentCid, d.cid));
  QVT_FUZZ_CHECK(Same(c.parentFileNameHint, Of(hint)));
  QVT_FUZZ_CHECK(c.extentCount == d.extentCount);
  for (std::uint32_t i = 0; i < c.extentCount; ++i) {
    QVT_FUZZ_CHECK(c.extents[i].sectors == d.extents[i].sectors);
    QVT_FUZZ_CHECK(c.extents[i].kind == kVmdkExtentSparse);
    QVT_FUZZ_CHECK(Same(c.extents[i].fileName, Of(names[i])));
  }
  QVT_FUZZ_CHECK(ExtentLikeLines(out) == c.extentCount);
  QVT_FUZZ_CHECK(!HasDdbLine(out));
  CheckKept(d, c, false, false);  // the disk database is dropped
  CheckStable(out, e);
}

// The hint change, and the merges' re-pointing past a middle disk: the
// parent link changes, nothing else.
void CheckNewLink(TextView text, const VmdkDescriptor& d, bool newParentCid) {
  if (!d.isChild) return;
  const auto e = static_cast<TextEncoding>(d.textEncoding);
  _VMWARE_VMDK_CHANGE_PARAM* const change = NewChange();
  const char* const hint = "D:\\trees\\grand parent.vmdk";
  const char* const parentCid = "89abcdef";
  change->setParentFileNameHint = 1;
  change->parentFileNameHint = Of(hint);
  if (newParentCid) {
    change->setParentCid = 1;
    change->parentCid = Of(parentCid);
  }
  change->extentCount = d.extentCount;
  std::string out;
  if (!Rewrite(text, e, *change, e, ENC_SHIFT_JIS, &out)) return;
  VmdkDescriptor* const parsedBack = BackRecord();
  if (!VmdkParseDescriptor(Of(out), parsedBack)) return;
  const VmdkDescriptor* const back = parsedBack;
  QVT_FUZZ_CHECK(back->isChild);
  QVT_FUZZ_CHECK(Same(back->parentFileNameHint, Of(hint)));
  QVT_FUZZ_CHECK(Same(back->parentCid, newParentCid ? Of(parentCid) : d.parentCid));
  QVT_FUZZ_CHECK(Same(back->cid, d.cid));
  QVT_FUZZ_CHECK(Same(back->createType, d.createType));
  CheckKept(d, *back, true, true);
  CheckStable(out, e);
}

// The consolidation: the base's text with the child's CID and exactly the
// child's extent lines, every one sparse.
void CheckConsolidate(TextView text, const VmdkDescriptor& base) {
  const auto e = static_cast<TextEncoding>(base.textEncoding);
  _VMWARE_VMDK_CHANGE_PARAM* const change = NewChange();
  const char* const cid = "0badf00d";
  change->setCid = 1;
  change->cid = Of(cid);
  const std::uint32_t count = base.extentCount == 0 ? 0 : (base.extentCount + 1) / 2;
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < count; ++i) {
    names.push_back("merged-s" + std::to_string(1000 + i + 1).substr(1) + ".vmdk");
    QVT_FUZZ_CHECK(VmdkChangeSetExtent(change, i, 2048 * (i + 1), names.back().data(),
                                       static_cast<std::uint32_t>(names.back().size()), true));
  }
  change->extentCount = count;
  change->dropOtherExtents = 1;
  std::string out;
  if (!Rewrite(text, e, *change, ENC_SHIFT_JIS, ENC_SHIFT_JIS, &out)) return;
  VmdkDescriptor* const parsedBack = BackRecord();
  if (!VmdkParseDescriptor(Of(out), parsedBack)) return;
  const VmdkDescriptor* const back = parsedBack;
  QVT_FUZZ_CHECK(Same(back->cid, Of(cid)));
  QVT_FUZZ_CHECK(back->extentCount == count);
  for (std::uint32_t i = 0; i < count; ++i) {
    QVT_FUZZ_CHECK(back->extents[i].sectors == 2048u * (i + 1));
    QVT_FUZZ_CHECK(back->extents[i].kind == kVmdkExtentSparse);
    QVT_FUZZ_CHECK(Same(back->extents[i].fileName, Of(names[i])));
  }
  QVT_FUZZ_CHECK(ExtentLikeLines(out) == count);
  CheckKept(base, *back, true, false);
  CheckStable(out, e);
}

}  // namespace
}  // namespace qvt

QVT_FUZZ_TARGET(VmdkDescriptor) {
  using namespace qvt;
  if (size > kVmdkMaxDescriptorBytes) return 0;
  // An exactly sized copy, so that the sanitizer sees any read past it.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const TextView text = MakeView(copy.get(), static_cast<std::uint32_t>(size));
  VmdkDescriptor* const parsed = ParsedRecord();
  if (!VmdkParseDescriptor(text, parsed)) {
    // A text that does not parse is still rewritten without harm.
    std::string out;
    Rewrite(text, ENC_SHIFT_JIS, EmptyChange(), ENC_SHIFT_JIS, ENC_SHIFT_JIS, &out);
    return 0;
  }
  const VmdkDescriptor& d = *parsed;
  CheckUnchanged(text, d);
  CheckChild(text, d);
  CheckNewLink(text, d, false);
  CheckNewLink(text, d, true);
  CheckConsolidate(text, d);
  return 0;
}
