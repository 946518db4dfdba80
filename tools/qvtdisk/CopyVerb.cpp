// qvtdisk copy: any disk the engine opens, through its chain, written out as
// a new VMDK without a parent, optionally trimmed to what its filesystems
// use. The copy writes new files only; after a failure or a stop it removes
// what it wrote.
#include <cstdint>
#include <string>
#include <vector>

#include "AllocationMapBuild.h"
#include "CopyPlan.h"
#include "FileLayer.h"
#include "Replacement.h"
#include "ToolText.h"
#include "Verbs.h"
#include "VmdkCopy.h"
#include "VmdkImage.h"

namespace qvt::qvtdisk {
namespace {

// The source and its trim map; both released on every path.
struct OpenSource {
  ImageHandle image = NoImage();
  AllocationMap* map = nullptr;
  ~OpenSource() {
    FreeAllocationMap(map);
    ImageClose(&image);
  }
};

// Removes the first `made` of the plan's files: those the copy created,
// and only those. One that will not go is named, so that no unfinished copy
// stays unnamed.
void RemoveMade(Console& console, const std::vector<std::string>& files, std::uint32_t made) {
  std::string left;
  for (std::uint32_t i = 0; i < made && i < files.size(); ++i) {
    if (!FsDelete(files[i].c_str()) && FsExists(files[i].c_str())) {
      left += "  " + NativeFromEngine(files[i].c_str()) + "\n";
    }
  }
  if (!left.empty()) console.Err("qvtdisk: cannot remove the unfinished copy's files:\n" + left);
}

}  // namespace

int CopyVerb(Console& console, const ToolPath& source, const ToolPath& target,
             const CopyOptions& options) {
  OpenSource src;
  DiskResult r = OpenDisk(console, source, true, VMDK_PARENT_OPEN, &src.image);
  if (r != DISK_OK) return OpenFailure(console, VerbId::kCopy, source, r);
  const auto at = [&](Step step) {
    return At(VerbId::kCopy, step, source.native, std::string(), target.native);
  };
  CopyPlan plan;
  r = plan.Make(options, &src.image, target.engine);
  if (r != DISK_OK) {
    return EngineFailure(console, "cannot lay out the copy of " + source.native, r,
                         at(Step::kLayout));
  }
  // Refused before any work; the copy itself then creates each file only
  // where none exists, so a file that appears meanwhile is not touched
  // either.
  const std::vector<std::string> taken = StillThere(plan.Files());
  if (!taken.empty()) {
    return TargetExists(console, VerbId::kCopy,
                        "cannot copy " + source.native + " to " + target.native, taken.front());
  }
  if (options.trim) {
    r = BuildAllocationMap(&src.image, &src.map);
    if (r != DISK_OK) {
      return EngineFailure(console, "cannot map the volumes of " + source.native, r,
                           at(Step::kMapVolumes));
    }
  }
  ProgressBar bar(console, console.ErrIsTerminal());
  std::uint32_t made = 0;
  r = VmdkCopyImageNew(target.engine.c_str(), &src.image, src.map, &ProgressBar::Report, &bar,
                       plan.Layout(), &made);
  bar.Finish();
  if (r != DISK_OK) {
    RemoveMade(console, plan.Files(), made);
    const std::string what = "cannot copy " + source.native + " to " + target.native;
    if (r == DISK_E_CREATE && made < plan.Files().size() &&
        FsExists(plan.Files()[made].c_str())) {
      return TargetExists(console, VerbId::kCopy, what, plan.Files()[made]);
    }
    return EngineFailure(console, what, r, at(Step::kWork));
  }
  console.Out("copied " + source.native + " to " + target.native + "\n");
  return kExitOk;
}

}  // namespace qvt::qvtdisk
