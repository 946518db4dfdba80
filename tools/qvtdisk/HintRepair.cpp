// What `check --fix` may change: the parent hint of a child whose parent
// is missing, pointed at the one disk of its tree parent that can only be
// that parent.
#include "CheckFindings.h"

#include <cstdint>
#include <string>
#include <vector>

#include "PathRules.h"
#include "TextForms.h"
#include "ToolText.h"
#include "VmdkImage.h"

namespace qvt::qvtdisk {
namespace {

// The VMDK at `path` on its own: capacity, CID, parentCID; false when it
// does not open as one.
struct VmdkFacts {
  std::uint32_t capacity = 0;
  std::string cid;
  std::string parentCid;
  bool child = false;
};

bool ReadVmdkFacts(const std::wstring& path, VmdkFacts* facts) {
  std::string engine;
  if (!EngineFromWide(path, &engine)) return false;
  VmdkImage* v = nullptr;
  if (VmdkImageOpen(&v, engine.c_str(), true, VMDK_PARENT_NONE, nullptr, nullptr) != DISK_OK) {
    VmdkImageClose(v);
    return false;
  }
  TextEncoding e = ENC_SHIFT_JIS;
  const VmdkDescriptor& d = *VmdkImageDescriptor(v, &e);
  facts->capacity = v->capacity;
  facts->cid = Utf8FromText(d.cid, e);
  facts->parentCid = Utf8FromText(d.parentCid, e);
  facts->child = VmdkImageIsChild(v);
  VmdkImageClose(v);
  return true;
}

bool SameCid(std::string a, std::string b) {
  for (std::string* s : {&a, &b}) {
    for (char& c : *s) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return a == b;
}

}  // namespace

HintRepair PlanHintRepair(const DocumentCheck& check, const CheckFinding& finding) {
  HintRepair repair;
  repair.disk = finding.disk;
  if (finding.kind != FindingKind::kParentMissing) {
    repair.reason = "only a parent hint that names no file is mended";
    return repair;
  }
  if (!finding.vmdk) {
    repair.reason = "the disk engine has no way to rewrite a VHD's parent locators";
    return repair;
  }
  if (!finding.ownDisk) {
    repair.reason = "the disk is no disk a node lists; mend the node whose disk it is first";
    return repair;
  }
  if (finding.node == 0) {
    repair.reason = "the node is the root of the tree, so there is no parent node to look in";
    return repair;
  }
  // An operation that did not finish, or a second machine writing the disk,
  // leaves no certain state to mend.
  for (const CheckFinding& other : check.findings) {
    if (other.kind == FindingKind::kLeftover &&
        EqualsNoCase(FolderOfPath(other.disk), FolderOfPath(finding.disk))) {
      repair.reason = "the working file " + NativeText(other.disk) +
                      " sits beside the disk: an operation did not finish; clear it first";
      return repair;
    }
    if (other.kind == FindingKind::kSharedDisk && SameDiskFile(other.disk, finding.disk)) {
      repair.reason = "the disk is listed by two nodes (" + Quoted(other.related) +
                      "); which machine's disk it is must be settled first";
      return repair;
    }
  }
  VmdkFacts child;
  if (!ReadVmdkFacts(finding.disk, &child) || !child.child) {
    repair.reason = "the disk does not open as a VMDK child";
    return repair;
  }
  const CheckedNode& parent = check.nodes[check.nodes[finding.node].parent];
  std::vector<std::wstring> candidates;
  for (const std::wstring& disk : parent.ownLinks) {
    VmdkFacts facts;
    if (ReadVmdkFacts(disk, &facts) && facts.capacity == child.capacity &&
        SameCid(facts.cid, child.parentCid)) {
      candidates.push_back(disk);
    }
  }
  if (candidates.size() != 1) {
    repair.reason = candidates.empty()
                        ? "no disk of the parent node " + Quoted(parent.title) +
                              " has the capacity of the disk and the CID " + child.parentCid +
                              " its parentCID names"
                        : std::to_string(candidates.size()) + " disks of the parent node " +
                              Quoted(parent.title) + " fit; which one is the parent is not certain";
    return repair;
  }
  // A folder moved by hand keeps its files' names: a disk of another name
  // that happens to fit is no certain parent.
  const std::size_t cut = finding.hint.find_last_of(L"\\/");
  const std::wstring hintName =
      cut == std::wstring::npos ? finding.hint : finding.hint.substr(cut + 1);
  const std::size_t at = candidates[0].find_last_of(L"\\/");
  const std::wstring name = at == std::wstring::npos ? candidates[0] : candidates[0].substr(at + 1);
  if (!EqualsNoCase(name, hintName)) {
    repair.reason = "the disk of the parent node " + Quoted(parent.title) + " that fits, " +
                    NativeText(candidates[0]) + ", is not named " + Quoted(hintName) +
                    " as the hint says; which one is the parent is not certain";
    return repair;
  }
  repair.oldHint = finding.hint;
  repair.parent = candidates[0];
  if (IsAbsolutePath(finding.hint)) {
    repair.newHint = repair.parent;
  } else {
    try {
      bool relative = false;
      repair.newHint =
          RelativeIfSameDrive(FolderOfPath(finding.disk) + L"\\", repair.parent, &relative);
    } catch (const std::bad_alloc&) {
      repair.reason = "the path to the parent is too long for a hint";
      return repair;
    }
  }
  repair.possible = true;
  return repair;
}

}  // namespace qvt::qvtdisk
