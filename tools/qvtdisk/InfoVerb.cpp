// qvtdisk info: what a disk is, and each disk of its parent chain.
#include <string>
#include <vector>

#include "JsonText.h"
#include "ToolText.h"
#include "Verbs.h"
#include "VhdImage.h"
#include "VmdkImage.h"

namespace qvt::qvtdisk {
namespace {

// Text output shows "(none)" for an empty descriptor field. JsonField below gives an empty string
// for the same case, so JSON readers test for emptiness rather than match a placeholder word.
std::string Field(TextView value, TextEncoding e) {
  return value.length > 0 ? Utf8FromText(value, e) : "(none)";
}

// The count is widened to 64 bits before multiplying by kSectorSize, so a large 32-bit sector
// count cannot wrap in the product.
std::string Bytes(std::uint32_t sectors) {
  return std::to_string(static_cast<std::uint64_t>(sectors) * kSectorSize);
}

std::string JsonField(TextView value, TextEncoding e) {
  return value.length > 0 ? Utf8FromText(value, e) : std::string();
}

// One disk of the chain, as text or (`json` not null) as one JSON object;
// a failure to count its grains is returned.
DiskResult DescribeVmdk(Console& console, VmdkImage* image, int index,
                        std::vector<std::string>* json) {
  // e is passed by pointer to VmdkImageDescriptor. Every field below is converted to UTF-8 with e
  // as it stands after that call.
  TextEncoding e = ENC_SHIFT_JIS;
  const VmdkDescriptor& d = *VmdkImageDescriptor(image, &e);
  std::string text = "  disk " + std::to_string(index) + ": " +
                     NativeFromEngine(image->path.CString()) + "\n";
  text += "    createType: " + Field(d.createType, e) + "\n";
  text += "    CID: " + Field(d.cid, e) + "\n";
  text += "    parentCID: " + Field(d.parentCid, e) + "\n";
  // The parent hint is shown only for a child; a base disk prints "(none)" whatever the descriptor
  // holds there.
  text += "    parent hint: " + Field(d.isChild ? d.parentFileNameHint : TextView{}, e) + "\n";
  std::uint64_t sectors = 0;
  // Sectors are summed in 64 bits over all extents. For example, two extents of 4,000,000 sectors
  // each give 8,000,000.
  for (std::uint32_t i = 0; i < d.extentCount; ++i) sectors += d.extents[i].sectors;
  text += "    extents: " + std::to_string(d.extentCount) + (d.flat ? " flat" : " sparse") +
          ", " + std::to_string(sectors) + " sectors\n";
  DiskResult r = DISK_OK;
  // In JSON mode the text built above is never printed. Grains are counted here, and the object is
  // pushed even when counting fails; that failure is still returned, so InfoVerb stops the walk.
  if (json != nullptr) {
    std::uint64_t grains = 0;
    // Flat extents have no grains, so the count is skipped and the JSON field becomes null rather
    // than 0.
    if (!d.flat) r = VmdkImageCountGrains(image, &grains);
    JsonObject o;
    o.Text("path", NativeFromEngine(image->path.CString()))
        .Text("format", "VMDK")
        .Text("createType", JsonField(d.createType, e))
        .Text("cid", JsonField(d.cid, e))
        .Text("parentCid", JsonField(d.parentCid, e))
        .Text("parentHint", JsonField(d.isChild ? d.parentFileNameHint : TextView{}, e))
        .Number("extents", d.extentCount)
        .Flag("flat", d.flat != 0)
        .Number("sectors", sectors);
    if (d.flat) {
      o.Raw("grains", "null");
    } else {
      o.Number("grains", grains);
    }
    // parentPath is filled only when the parent failed to open and a path was recorded; otherwise
    // it is an empty string.
    o.Flag("parentMissing", image->parentMissing)
        .Text("parentPath", image->parentMissing && !image->parentPath.IsEmpty()
                                ? NativeFromEngine(image->parentPath.CString())
                                : std::string());
    json->push_back(o.Json());
    return r;
  }
  // In text mode a failed grain count still prints the disk's other lines, just without a grains
  // line, and the failure is returned.
  if (d.flat) {
    text += "    grains: none (flat extents)\n";
  } else {
    std::uint64_t grains = 0;
    r = VmdkImageCountGrains(image, &grains);
    if (r == DISK_OK) text += "    grains: " + std::to_string(grains) + "\n";
  }
  console.Out(text);
  return r;
}

// One VHD of the chain and, below it, its parents; as JSON objects into
// `json` when it is not null.
void DescribeVhdChain(Console& console, VhdImage* image, std::vector<std::string>* json) {
  // The VHD walk prints its own "chain:" header; for VMDK chains InfoVerb prints it.
  if (json == nullptr) console.Out("chain:\n");
  int index = 0;
  // Each step follows the parent handle. The walk ends when VhdImageFromHandle gives null, either
  // at the chain's end or at a parent that is not a VHD.
  for (VhdImage* at = image; at != nullptr; ++index) {
    std::uint32_t held = 0;
    // Allocated blocks are BAT entries other than kVhdUnusedBlock. For example, 4 blocks with one
    // unused entry report "3 of 4 allocated".
    for (std::uint32_t i = 0; i < at->blocks; ++i) held += at->bat[i] != kVhdUnusedBlock ? 1 : 0;
    const ImageHandle* parent = &at->parent;
    if (json != nullptr) {
      json->push_back(JsonObject()
                          .Text("path", NativeFromEngine(at->path.CString()))
                          .Text("format", "VHD")
                          .Text("type", at->differencing ? "differencing" : "dynamic")
                          .Number("blockSize", at->blockSize)
                          .Number("blocks", at->blocks)
                          .Number("allocatedBlocks", held)
                          .Flag("parentMissing", at->parentMissing)
                          .Json());
      at = VhdImageFromHandle(parent);
      continue;
    }
    std::string text = "  disk " + std::to_string(index) + ": " +
                       NativeFromEngine(at->path.CString()) + "\n";
    text += std::string("    type: ") + (at->differencing ? "differencing" : "dynamic") + "\n";
    text += "    block size: " + std::to_string(at->blockSize) + " bytes\n";
    text += "    blocks: " + std::to_string(held) + " of " + std::to_string(at->blocks) +
            " allocated\n";
    console.Out(text);
    if (at->parentMissing) console.Out("  parent: not opened\n");
    at = VhdImageFromHandle(parent);
    // A parent that exists but is not a VHD ends the walk with this note; IMAGE_NONE means the
    // chain simply ended.
    if (parent->kind != IMAGE_NONE && at == nullptr) console.Out("  parent: not a VHD image\n");
  }
}

}  // namespace

int InfoVerb(Console& console, const ToolPath& disk, bool json) {
  ImageHandle image = NoImage();
  // VMDK_PARENT_TOLERATE lets a child whose parent is missing still open, so the chain walk can
  // report the missing parent instead of failing here.
  DiskResult r = OpenDisk(console, disk, true, VMDK_PARENT_TOLERATE, &image);
  if (r != DISK_OK) return OpenFailure(console, VerbId::kInfo, disk, r);
  ImageGeometry g{};
  r = ImageGetSize(&image, &g);
  if (r != DISK_OK) {
    ImageClose(&image);
    return EngineFailure(console, "cannot size " + disk.native, r,
                         At(VerbId::kInfo, Step::kWork, disk.native));
  }
  VmdkImage* vmdk = VmdkImageFromHandle(&image);
  VhdImage* vhd = VhdImageFromHandle(&image);
  // VMDK is tested before VHD, and anything neither of those nor a raw .ndi image reports "other".
  const std::string kind = vmdk != nullptr                 ? "VMDK"
                           : vhd != nullptr                ? "VHD"
                           : image.kind == IMAGE_RAW_NDI ? "raw (.ndi)"
                                                         : "other";
  std::vector<std::string> chain;
  // A null chain pointer tells the describe functions to print text; a non-null one makes them
  // collect JSON objects instead.
  std::vector<std::string>* jsonChain = json ? &chain : nullptr;
  if (!json) {
    std::string text = "kind: " + kind;
    text += "\ncapacity: " + std::to_string(g.sectors) + " sectors (" + Bytes(g.sectors) +
            " bytes)\n";
    text += "geometry: " + std::to_string(g.heads) + " heads, " +
            std::to_string(g.sectorsPerTrack) + " sectors per track, " +
            std::to_string(g.sectorSize) + " bytes per sector\n";
    console.Out(text);
  }
  if (vhd != nullptr) DescribeVhdChain(console, vhd, jsonChain);
  if (vmdk != nullptr) {
    if (!json) console.Out("chain:\n");
    int index = 0;
    // The walk stops at the first failed grain count. In text mode the disks before it are already
    // printed.
    for (VmdkImage* at = vmdk; at != nullptr && r == DISK_OK; ++index) {
      r = DescribeVmdk(console, at, index, jsonChain);
      if (r != DISK_OK) break;
      if (at->parentMissing && !json) {
        std::string missing = "  parent: not opened";
        if (!at->parentPath.IsEmpty()) missing += " (" + NativeFromEngine(at->parentPath.CString()) + ")";
        console.Out(missing + "\n");
      }
      const ImageHandle* parent = VmdkImageParent(at);
      at = VmdkImageFromHandle(parent);
      // A non-null parent handle that is not a VMDK ends the walk here, with a note in text mode.
      if (parent != nullptr && at == nullptr && !json) console.Out("  parent: not a VMDK disk\n");
    }
  }
  // The JSON document is printed only when every disk was described, so a failure produces an
  // error and no partial JSON.
  if (json && r == DISK_OK) {
    console.Out(JsonObject()
                    .Text("path", NativeFromEngine(disk.engine.c_str()))
                    .Text("kind", kind)
                    .Number("sectors", g.sectors)
                    .Number("bytes", static_cast<std::uint64_t>(g.sectors) * kSectorSize)
                    .Raw("geometry", JsonObject()
                                         .Number("heads", g.heads)
                                         .Number("sectorsPerTrack", g.sectorsPerTrack)
                                         .Number("sectorSize", g.sectorSize)
                                         .Json())
                    .Raw("chain", JsonArray(chain))
                    .Json() +
                "\n");
  }
  // The image is closed only after every pointer drawn from it during the chain walk is done with.
  ImageClose(&image);
  // Sizing failures returned earlier, so any failure left here comes from a grain count in
  // DescribeVmdk, which is why the message names grains.
  if (r != DISK_OK) {
    return EngineFailure(console, "cannot count the grains of " + disk.native, r,
                         At(VerbId::kInfo, Step::kWork, disk.native));
  }
  return kExitOk;
}

}  // namespace qvt::qvtdisk
