// qvtdisk check: every chain of a tree document, node by node; with --fix,
// the parent hints that name no file are pointed at the tree parent's disk
// that is certainly the lost parent.
#include <filesystem>
#include <new>
#include <system_error>

#include "CheckFindings.h"
#include "JsonText.h"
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

// Rewrites the hint through the engine's in-place descriptor change, as
// set-parent-hint does; the failure in words, or empty.
std::string ApplyRepair(Console& console, const HintRepair& repair) {
  ToolPath disk;
  disk.native = NativeText(repair.disk);
  std::string hint;
  try {
    disk.engine = ToEnginePath(repair.disk);
    hint = ToEnginePath(repair.newHint);
  } catch (const std::bad_alloc&) {
    return "the path has no form the disk engine can use";
  }
  ImageHandle image = NoImage();
  DiskResult r = OpenDisk(console, disk, false, VMDK_PARENT_TOLERATE, &image);
  if (r != DISK_OK) return "the disk does not open for writing: " + DiskResultText(r);
  VmdkImage* vmdk = VmdkImageFromHandle(&image);
  std::string failure;
  if (vmdk == nullptr) {
    failure = "the disk no longer opens as a VMDK";
  } else {
    r = VmdkApplyParentHint(vmdk, nullptr,
                            MakeView(hint.data(), static_cast<std::uint32_t>(hint.size())));
    if (r != DISK_OK) {
      const Explanation e =
          Explain(At(VerbId::kSetParentHint, Step::kWork, disk.native), r, Diagnosis());
      failure = "the engine refused the new hint: " + DiskResultText(r) + ": " + e.meaning;
    } else if (vmdk->parentMissing) {
      failure = "the hint was written, but the parent it names still does not open";
    }
  }
  ImageClose(&image);
  return failure;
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
