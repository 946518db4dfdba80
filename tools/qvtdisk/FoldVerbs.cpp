// qvtdisk fold-parent and fold-chain: a VHD child takes in its parent's
// sectors (and points at the grandparent), or everything it sees through
// its chain (and stands alone). The fold works on a copy beside the child;
// the copy then replaces the child, or is dropped when asked.
#include "ToolText.h"
#include "Verbs.h"
#include "VhdImage.h"

namespace qvt::qvtdisk {
namespace {

using FoldFn = DiskResult (*)(const char* child, const char* parent, ReplaceEntry* entry);

int Fold(Console& console, VerbId verb, const ToolPath& child, bool commit, FoldFn fold) {
  PathBuffer parent;
  DiskResult r = VhdParentOf(child.engine.c_str(), &parent);
  if (r != DISK_OK) return OpenFailure(console, verb, child, r);
  if (parent.IsEmpty()) {
    Diagnosis diagnosis;
    diagnosis.cause = Cause::kNotChild;
    diagnosis.disk = child.native;
    return EngineFailure(console, child.native + " has no parent to fold", DISK_E_FORMAT,
                         At(verb, Step::kOpen, child.native), diagnosis);
  }
  ReplaceEntry entry;
  r = fold(child.engine.c_str(), parent.CString(), &entry);
  if (r != DISK_OK) {
    VhdDiscardFold(&entry);
    return EngineFailure(console, "cannot fold " + child.native, r,
                         At(verb, Step::kWork, child.native));
  }
  r = commit ? VhdCommitFold(&entry, false) : VhdDiscardFold(&entry);
  if (r != DISK_OK) {
    return EngineFailure(console, std::string(commit ? "cannot commit" : "cannot discard") +
                                      " the fold of " + child.native,
                         r, At(verb, Step::kPutInPlace, child.native));
  }
  console.Out(std::string(commit ? "folded " : "folded and discarded ") +
              NativeFromEngine(parent.CString()) + " into " + child.native + "\n");
  return kExitOk;
}

}  // namespace

int FoldParentVerb(Console& console, const ToolPath& child, bool commit) {
  return Fold(console, VerbId::kFoldParent, child, commit, &VhdFoldParent);
}

int FoldChainVerb(Console& console, const ToolPath& child, bool commit) {
  return Fold(console, VerbId::kFoldChain, child, commit, &VhdFoldChain);
}

}  // namespace qvt::qvtdisk
