// qvtdisk child: a new delta disk over an existing one, as creating a child
// node does for each of its disks. It writes new files only, and a failure
// leaves none of them.
#include <string>
#include <vector>

#include "DiskLook.h"
#include "EnginePath.h"
#include "FileLayer.h"
#include "ImageOpen.h"
#include "TextFormat.h"
#include "ToolText.h"
#include "Verbs.h"
#include "VhdImage.h"
#include "VmdkCreateChild.h"
#include "VmdkImage.h"

namespace qvt::qvtdisk {

namespace {

// The files the engine writes for a child of `parent`: CHILD, and beside it
// B-s001.X... when the parent is split (the engine's names for them).
std::vector<std::string> ChildFiles(const VmdkDescriptor& parent, const std::string& child) {
  std::vector<std::string> files{child};
  if (parent.split == 0) return files;
  const TextView path = MakeView(child.data(), static_cast<std::uint32_t>(child.size()));
  TextView directory{};
  TextView base{};
  TextView extension{};
  PathSplit(path, ENC_SHIFT_JIS, &directory, &base, &extension);
  for (std::uint32_t i = 1; i <= parent.extentCount; ++i) {
    PathBuffer name;
    const bool made =
        extension.length == 0
            ? TextFormat(&name.buffer, ENC_SHIFT_JIS, "%t%t-s%03u", ENC_SHIFT_JIS, directory,
                         ENC_SHIFT_JIS, base, ENC_SHIFT_JIS, i)
            : TextFormat(&name.buffer, ENC_SHIFT_JIS, "%t%t-s%03u.%t", ENC_SHIFT_JIS, directory,
                         ENC_SHIFT_JIS, base, ENC_SHIFT_JIS, i, extension, ENC_SHIFT_JIS);
    if (made) files.push_back(name.CString());
  }
  return files;
}

// The first of the files that exists; "" when none does.
std::string FirstExisting(const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    if (FsExists(f.c_str())) return f;
  }
  return std::string();
}

int CreateFailure(Console& console, const ToolPath& parent, const ToolPath& child, DiskResult r) {
  return EngineFailure(console, "cannot create the child " + child.native, r,
                       At(VerbId::kChild, Step::kWork, parent.native, parent.native,
                          child.native));
}

// A VHD parent gets a differencing child, whose locators always carry both
// path forms; --absolute has no meaning for it. Like the VMDK engine, the
// VHD one makes the child only where the name is free and removes it when
// it fails.
int VhdChild(Console& console, const ToolPath& parent, const ToolPath& child) {
  const DiskResult r = VhdCreateChild(parent.engine.c_str(), child.engine.c_str());
  if (r != DISK_OK) return CreateFailure(console, parent, child, r);
  return kExitOk;
}

int RefuseExisting(Console& console, const ToolPath& child, const std::string& existing) {
  return TargetExists(console, VerbId::kChild, "cannot create the child " + child.native,
                      existing);
}

}  // namespace

int ChildVerb(Console& console, const ToolPath& parent, const ToolPath& child, bool absolute) {
  if (FsExists(child.engine.c_str())) return RefuseExisting(console, child, child.engine);
  ImageHandle probe = NoImage();
  const DiskResult opened =
      ImageOpen(&probe, parent.engine.c_str(), true, VMDK_PARENT_OPEN, nullptr, nullptr);
  const bool vhd = opened == DISK_OK && probe.kind == IMAGE_VHD;
  ImageClose(&probe);
  if (vhd) return VhdChild(console, parent, child);
  VmdkImage* image = nullptr;
  DiskResult r = VmdkImageOpen(&image, parent.engine.c_str(), true, VMDK_PARENT_OPEN, nullptr,
                               nullptr);
  if (r != DISK_OK) {
    const Diagnosis diagnosis = WorthALook(r) ? LookAtChain(parent.engine) : Diagnosis();
    return EngineFailure(console, "cannot open " + parent.native, r,
                         At(VerbId::kChild, Step::kOpenParent, parent.native, parent.native,
                            child.native),
                         diagnosis);
  }
  const std::vector<std::string> files = ChildFiles(image->descriptor, child.engine);
  const std::string existing = FirstExisting(files);
  if (!existing.empty()) {
    VmdkImageClose(image);
    return RefuseExisting(console, child, existing);
  }
  // The engine creates each file only where the name is free and removes
  // what it made when it fails: a file someone else made since the check
  // above is theirs, not this verb's to remove.
  r = VmdkCreateChild(image, parent.engine.c_str(), child.engine.c_str(), absolute);
  VmdkImageClose(image);
  if (r != DISK_OK) return CreateFailure(console, parent, child, r);
  return kExitOk;
}

}  // namespace qvt::qvtdisk
