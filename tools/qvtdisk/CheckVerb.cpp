// qvtdisk check: every chain of a tree document, node by node; with --fix,
// the parent hints that name no file are pointed at the tree parent's disk
// that is certainly the lost parent.
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "CheckFindings.h"
#include "ErrorText.h"
#include "FileIdentity.h"
#include "JsonText.h"
#include "PathRules.h"
#include "PlatformFile.h"
#include "TextForms.h"
#include "ToolText.h"
#include "Verbs.h"
#include "VmdkImage.h"

namespace qvt::qvtdisk {
namespace {

struct FixOutcome {
  HintRepair repair;
  bool done = false;
  std::string detail;  // why it was not done
};

std::string FindingLine(const CheckFinding& f) {
  std::string line = std::string("  ") + FindingKindName(f.kind) + ": ";
  if (!f.disk.empty()) line += NativeText(f.disk) + ": ";
  return line + f.detail + "\n";
}

std::string FindingJson(const DocumentCheck& check, const CheckFinding& f) {
  return JsonObject()
      .Text("kind", FindingKindName(f.kind))
      .Text("node", WideToUtf8(check.nodes[f.node].title))
      .Number("nodeIndex", f.node)
      .Text("disk", f.disk.empty() ? std::string() : NativeText(f.disk))
      .Text("related", f.kind == FindingKind::kSharedDisk ? WideToUtf8(f.related)
                       : f.related.empty()                ? std::string()
                                                          : NativeText(f.related))
      .Text("detail", f.detail)
      .Json();
}

std::string NodeJson(const CheckedNode& node) {
  std::vector<std::string> disks;
  for (const std::wstring& d : node.disks) disks.push_back(JsonString(NativeText(d)));
  return JsonObject()
      .Text("title", WideToUtf8(node.title))
      .Text("configuration", NativeText(node.configuration))
      .Number("level", static_cast<std::uint64_t>(node.level))
      .Raw("disks", JsonArray(disks))
      .Json();
}


bool SameFilePath(const std::wstring& a, const std::wstring& b) {
  platform::FileIdentity ia;
  platform::FileIdentity ib;
  if (platform::FileIdentityOf(a, &ia) && platform::FileIdentityOf(b, &ib)) return ia == ib;
  return EqualsNoCase(a, b);
}

TextView View(const std::string& text) {
  return MakeView(text.data(), static_cast<std::uint32_t>(text.size()));
}

// Writes `hint` (engine form) through the engine's in-place descriptor
// change, as set-parent-hint does, and says which file the reopened disk
// takes as its direct parent (empty when it names none).
DiskResult WriteHint(Console& console, const ToolPath& disk, const std::string& hint,
                     std::wstring* directParent) {
  directParent->clear();
  ImageHandle image = NoImage();
  DiskResult r = OpenDisk(console, disk, false, VMDK_PARENT_TOLERATE, &image);
  if (r != DISK_OK) return r;
  VmdkImage* vmdk = VmdkImageFromHandle(&image);
  if (vmdk == nullptr) {
    r = DISK_E_FORMAT;
  } else {
    r = VmdkApplyParentHint(vmdk, nullptr, View(hint));
    if (r == DISK_OK) {
      // A link further down that is missing marks the disk parent-missing
      // too; the direct parent is then the path the hint resolved to.
      const ImageHandle* parent = VmdkImageParent(vmdk);
      if (const VmdkImage* p = VmdkImageFromHandle(parent)) {
        *directParent = WideFromEngine(p->path.CString());
      } else if (!vmdk->parentPath.IsEmpty()) {
        *directParent = WideFromEngine(vmdk->parentPath.CString());
      }
    }
  }
  ImageClose(&image);
  return r;
}

// The hint the disk's descriptor holds now; false when the disk does not
// open as a VMDK.
bool CurrentHint(const ToolPath& disk, std::wstring* hint) {
  VmdkImage* v = nullptr;
  if (VmdkImageOpen(&v, disk.engine.c_str(), true, VMDK_PARENT_NONE, nullptr, nullptr) != DISK_OK) {
    VmdkImageClose(v);
    return false;
  }
  TextEncoding e = ENC_SHIFT_JIS;
  const VmdkDescriptor& d = *VmdkImageDescriptor(v, &e);
  bool read = true;
  try {
    *hint = FromEngineText(d.parentFileNameHint, e);
  } catch (const std::bad_alloc&) {
    read = false;
  }
  VmdkImageClose(v);
  return read;
}

// Puts the old hint back after a step that failed once the new one may
// have been written; the words to add to the failure.
std::string PutBack(Console& console, const ToolPath& disk, const HintRepair& repair,
                    const std::string& oldHint) {
  std::wstring now;
  const bool read = CurrentHint(disk, &now);
  if (read && now == repair.oldHint) return "; the old hint is unchanged";
  if (read && now != repair.newHint) return "; the hint now reads \"" + WideToUtf8(now) + "\"";
  std::wstring parent;
  const DiskResult r = WriteHint(console, disk, oldHint, &parent);
  if (r == DISK_OK) return "; the old hint was put back";
  return "; putting the old hint back failed too (" + DiskResultText(r) +
         "): the disk's hint may be the new one";
}

// Mends one hint: the new hint must name the planned parent before anything
// is written, and the reopened disk must take the planned parent as its
// direct parent after; otherwise the old hint is put back. The failure in
// words, or empty.
std::string ApplyRepair(Console& console, const HintRepair& repair) {
  ToolPath disk;
  disk.native = NativeText(repair.disk);
  std::string hint;
  std::string oldHint;
  try {
    disk.engine = ToEnginePath(repair.disk);
    hint = ToEnginePath(repair.newHint);
    oldHint = ToEnginePath(repair.oldHint);
  } catch (const std::bad_alloc&) {
    return "the path has no form the disk engine can use";
  }
  PathBuffer resolved;
  DiskResult r = VmdkCheckParentHint(disk.engine.c_str(), View(hint), ENC_SHIFT_JIS, &resolved);
  if (r != DISK_OK) {
    return "the engine refuses the new hint: " + DiskResultText(r) + "; nothing was written";
  }
  const std::wstring names = WideFromEngine(resolved.CString());
  if (!SameFilePath(names, repair.parent)) {
    return "the new hint would name " + NativeText(names) +
           ", not the planned parent; nothing was written";
  }
  std::wstring parent;
  r = WriteHint(console, disk, hint, &parent);
  if (r != DISK_OK) {
    const Explanation e =
        Explain(At(VerbId::kSetParentHint, Step::kWork, disk.native), r, Diagnosis());
    return "the engine refused the new hint: " + DiskResultText(r) + ": " + e.meaning +
           PutBack(console, disk, repair, oldHint);
  }
  if (parent.empty() || !SameFilePath(parent, repair.parent)) {
    return "after the write the disk's parent is " +
           (parent.empty() ? std::string("no file") : NativeText(parent)) +
           ", not the planned one" + PutBack(console, disk, repair, oldHint);
  }
  return std::string();
}

}  // namespace

int CheckVerb(Console& console, const ToolPath& document, bool fix, bool json) {
  std::error_code error;
  const std::filesystem::path absolute =
      std::filesystem::absolute(std::filesystem::u8path(document.native), error);
  const std::wstring documentPath = platform::WindowsPathFromNative(
      error ? document.native : absolute.lexically_normal().u8string());
  DocumentCheck check;
  if (!CheckDocument(documentPath, &check)) {
    console.Err("qvtdisk: cannot read the tree document " + document.native +
                ": it does not exist, does not open or is no .qvt document\n");
    return kExitEngine;
  }

  std::vector<FixOutcome> fixes;
  std::size_t fixed = 0;
  bool engineFailed = false;
  if (fix) {
    for (const CheckFinding& f : check.findings) {
      if (f.kind != FindingKind::kParentMissing) continue;
      FixOutcome outcome;
      outcome.repair = PlanHintRepair(check, f);
      if (outcome.repair.possible) {
        outcome.detail = ApplyRepair(console, outcome.repair);
        outcome.done = outcome.detail.empty();
        if (outcome.done) {
          ++fixed;
        } else {
          engineFailed = true;
        }
      } else {
        outcome.detail = outcome.repair.reason;
      }
      fixes.push_back(outcome);
    }
    // A mended hint lets the chain be read further down, where a link may be
    // missing that the broken hint hid: each such fault is a finding of its own.
    if (fixed > 0) {
      DocumentCheck after;
      if (CheckDocument(documentPath, &after)) {
        for (CheckFinding& f : after.findings) {
          bool known = false;
          for (const CheckFinding& g : check.findings) {
            known = known || (g.kind == f.kind && EqualsNoCase(g.disk, f.disk));
          }
          if (known || f.node >= check.nodes.size()) continue;
          f.detail = "after the fix: " + f.detail;
          check.findings.push_back(f);
        }
      }
    }
  }

  if (json) {
    std::vector<std::string> nodes;
    for (const CheckedNode& n : check.nodes) nodes.push_back(NodeJson(n));
    std::vector<std::string> findings;
    for (const CheckFinding& f : check.findings) findings.push_back(FindingJson(check, f));
    JsonObject top;
    top.Text("document", NativeText(documentPath))
        .Text("type", WideToUtf8(check.typeWord))
        .Raw("nodes", JsonArray(nodes))
        .Raw("findings", JsonArray(findings));
    if (fix) {
      std::vector<std::string> repairs;
      for (const FixOutcome& o : fixes) {
        repairs.push_back(JsonObject()
                              .Text("disk", NativeText(o.repair.disk))
                              .Text("parent", o.repair.parent.empty() ? std::string()
                                                                      : NativeText(o.repair.parent))
                              .Text("oldHint", WideToUtf8(o.repair.oldHint))
                              .Text("hint", WideToUtf8(o.repair.newHint))
                              .Flag("done", o.done)
                              .Text("detail", o.detail)
                              .Json());
      }
      top.Raw("fixes", JsonArray(repairs));
    }
    console.Out(top.Json() + "\n");
  } else {
    std::string text = "document: " + NativeText(documentPath) + " (" + WideToUtf8(check.typeWord) +
                       ", " + std::to_string(check.nodes.size()) + " node" +
                       (check.nodes.size() == 1 ? "" : "s") + ")\n";
    for (std::size_t n = 0; n < check.nodes.size(); ++n) {
      const CheckedNode& node = check.nodes[n];
      text += std::string(static_cast<std::size_t>(node.level) * 2, ' ') + "node \"" +
              WideToUtf8(node.title) + "\": " + NativeText(node.configuration) + "\n";
      bool any = false;
      for (const CheckFinding& f : check.findings) {
        if (f.node != n) continue;
        text += std::string(static_cast<std::size_t>(node.level) * 2, ' ') + FindingLine(f);
        any = true;
      }
      if (!any) {
        text += std::string(static_cast<std::size_t>(node.level) * 2, ' ') + "  ok (" +
                std::to_string(node.disks.size()) + " disk" + (node.disks.size() == 1 ? "" : "s") +
                ")\n";
      }
    }
    for (const FixOutcome& o : fixes) {
      if (o.repair.possible) {
        text += "fix: " + NativeText(o.repair.disk) + ": parent hint \"" +
                WideToUtf8(o.repair.oldHint) + "\" -> \"" + WideToUtf8(o.repair.newHint) + "\" (" +
                NativeText(o.repair.parent) + "): " + (o.done ? "done" : "failed: " + o.detail) +
                "\n";
      } else {
        text += "cannot fix: " + NativeText(o.repair.disk) + ": " + o.detail + "\n";
      }
    }
    if (check.findings.empty()) {
      text += "no fault found\n";
    } else {
      text += std::to_string(check.findings.size()) + " finding" +
              (check.findings.size() == 1 ? "" : "s");
      if (fix) text += ", " + std::to_string(fixed) + " fixed";
      text += "\n";
    }
    console.Out(text);
  }
  if (engineFailed) return kExitEngine;
  return check.findings.size() == fixed ? kExitOk : kExitFindings;
}

}  // namespace qvt::qvtdisk
