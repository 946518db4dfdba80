/*
 * Explains a failure by inspecting the named disk files and reporting the first fault it finds as
 * a Diagnosis. LookAtDisk gathers one file's DiskFacts through checks in a fixed order: whether
 * the file exists, whether it opens, the engine's descriptor parser, text checks for a broken
 * extent line or a qemu-img child, and finally the VHD and raw readers. LookAtLink turns those
 * facts into either a fault or a step to the resolved parent. LookAtChain repeats that step down
 * the chain, keeping every link seen so far so that loops and over-long chains stop the walk.
 * LookAtPair applies the same facts to the two disks of a chain verb, then follows the other
 * disk's chain where the verb reads through it.
 */
#include "DiskLook.h"

#include <vector>

#include "EnginePath.h"
#include "FileLayer.h"
#include "Heap.h"
#include "ImageOpen.h"
#include "TextCompare.h"
#include "ToolText.h"
#include "VhdImage.h"
#include "VmdkDescriptor.h"
#include "VmdkImage.h"
#include "VmdkImagePath.h"

namespace qvt::qvtdisk {
namespace {

// What one disk shows on its own, its parents left aside.
struct DiskFacts {
  // Stays kUnknown when this disk shows no fault of its own; LookAtLink then goes on to judge its
  // parent.
  Cause cause = Cause::kUnknown;
  std::string faultFile;  // the extent at fault (native), for kExtentMissing
  std::string detail;     // ready to print, for kBrokenExtentLine
  bool vmdk = false;
  bool child = false;
  // For a VMDK, the sum of its extents' sectors as the descriptor states them; otherwise the size
  // the image reader reports. LookAtPair compares it between the two disks.
  std::uint64_t sectors = 0;
  std::string hint;     // UTF-8
  // True once the hint, or a VHD's locators, gave a parent path; whether that file exists is
  // checked later, by LookAtLink.
  bool hintResolves = false;
  bool vhd = false;     // the parent is named by VHD locators, not a hint
  PathBuffer parent;    // the resolved parent, normalised
};

// The descriptor record is large; it lives on the heap with its text.
struct ReadDescriptor {
  // LookAtDisk gives up on a null record rather than parse into it.
  VmdkDescriptor* record = static_cast<VmdkDescriptor*>(EngineAlloc(sizeof(VmdkDescriptor)));
  ByteBuffer text{};
  // Frees the text first, then the record, on every return path of LookAtDisk.
  ~ReadDescriptor() {
    VmdkFreeDescriptorText(&text);
    EngineFree(record);
  }
};

// Closes the file when it leaves scope, so each early return in the readers below still closes it.
struct Stream {
  FileStream file{};
  ~Stream() { StreamClose(&file); }
};

// Strips spaces and tabs at the start, and spaces, tabs and carriage returns at the end, so a CRLF
// line reads like an LF one: "  ddb.adapterType = x\r" becomes "ddb.adapterType = x".
std::string Trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The descriptor area's text as bytes, found as the engine finds it.
bool DescriptorText(const char* path, std::string* text) {
  Stream s;
  std::uint64_t size = 0;
  // Any failure to open, size, read or locate gives false, and each caller then treats the disk as
  // showing no such fault.
  if (!FsOpen(path, true, &s.file) || !StreamSize(&s.file, &size)) return false;
  std::uint8_t head[512] = {};
  // Only the first 512 bytes go to VmdkLocateDescriptor, or fewer for a shorter file; a
  // zero-length file skips the read but is still passed to the locator.
  const auto headLength = static_cast<std::uint32_t>(size < sizeof head ? size : sizeof head);
  if (headLength > 0 && !StreamRead(&s.file, 0, headLength, head)) return false;
  std::uint64_t offset = 0;
  std::uint32_t bytes = 0;
  bool embedded = false;
  // The locator gives the offset and length of the descriptor area, whether it sits inside a
  // sparse file or is the whole file.
  if (VmdkLocateDescriptor(head, headLength, size, &offset, &bytes, &embedded) != DISK_OK) {
    return false;
  }
  std::vector<std::uint8_t> area(bytes);
  if (bytes > 0 && !StreamRead(&s.file, offset, bytes, area.data())) return false;
  text->assign(area.begin(), area.end());
  // The text ends at the first NUL byte; anything after it in the area is dropped.
  text->resize(text->find('\0') == std::string::npos ? text->size() : text->find('\0'));
  return true;
}

// A child whose descriptor carries a disk database: what qemu-img writes
// into the children it makes, and what the engine's parser refuses.
bool ChildWithDiskDatabase(const char* path) {
  std::string text;
  if (!DescriptorText(path, &text)) return false;
  bool hint = false;
  bool database = false;
  // Each pass takes one line; at becomes end + 1, which after the last line lies past the text and
  // ends the loop.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    // Blank lines and '#' comments carry no key.
    if (line.empty() || line[0] == '#') continue;
    // The key is what comes before the first '='; a line with no '=' is taken whole as its key.
    const std::string key = Trim(line.substr(0, line.find('=')));
    if (key == "parentFileNameHint") hint = true;
    if (key.rfind("ddb.geometry.", 0) == 0 || key == "ddb.adapterType") database = true;
  }
  // Both are needed: the hint makes the disk a child, and the database keys make it a child the
  // engine refuses.
  return hint && database;
}

// "line N: TEXT" for the first line of the descriptor that opens with an
// extent access word and is no extent line, or "".
std::string BrokenExtentLine(const char* path) {
  std::string text;
  if (!DescriptorText(path, &text)) return std::string();
  std::uint32_t number = 0;
  TextView line{};
  // The engine's own finder gives the line's number and text; the text is converted to native form
  // for printing.
  if (!VmdkFindBrokenExtentLine(MakeView(text.data(), static_cast<std::uint32_t>(text.size())),
                                &number, &line)) {
    return std::string();
  }
  return "line " + std::to_string(number) + ": " +
         NativeFromEngine(std::string(reinterpret_cast<const char*>(line.data), line.length).c_str());
}

// The first extent file of the disk that does not open, or "".
std::string MissingExtent(const PathBuffer& path, const VmdkDescriptor& d, bool embedded) {
  // An embedded descriptor without the flat flag is a single sparse file, the disk itself, which
  // has already opened, so there is no other extent file to look for.
  if (embedded && d.flat == 0) return std::string();
  for (std::uint32_t i = 0; i < d.extentCount; ++i) {
    PathBuffer file;
    // A name that does not resolve to a path is skipped, so only files that can be named are
    // reported.
    if (VmdkResolveName(path, d.extents[i].fileName, static_cast<TextEncoding>(d.textEncoding),
                        &file) != DISK_OK) {
      continue;
    }
    Stream s;
    // Each extent is opened in turn and closed at the end of its pass; the first that fails to
    // open is returned in native form.
    if (!FsOpen(file.CString(), true, &s.file)) return NativeFromEngine(file.CString());
  }
  return std::string();
}

void LookAtExtents(const PathBuffer& path, const VmdkDescriptor& d, DiskFacts* f) {
  VmdkImage* image = nullptr;
  // Opened without its parents, so only this disk's own extents are tested; the image is closed at
  // once because only the result is used.
  const DiskResult r = VmdkImageOpen(&image, path.CString(), true, VMDK_PARENT_NONE, nullptr,
                                     nullptr);
  VmdkImageClose(image);
  // A disk that opens has no extent fault; a cancelled open is left undiagnosed.
  if (r == DISK_OK || r == DISK_CANCELLED) return;
  // A single sparse file is its own extent and opened already.
  const bool embedded = d.extentCount == 1 && d.split == 0 && d.flat == 0;
  // Only an open failure starts the search for a missing extent; any other code, or an open
  // failure where every extent still opens, counts as damage.
  f->faultFile = r == DISK_E_OPEN ? MissingExtent(path, d, embedded) : std::string();
  f->cause = f->faultFile.empty() ? Cause::kDamaged : Cause::kExtentMissing;
}

void LookAtVmdk(const PathBuffer& path, const ReadDescriptor& read, DiskFacts* f) {
  const VmdkDescriptor& d = *read.record;
  const auto e = static_cast<TextEncoding>(d.textEncoding);
  f->vmdk = true;
  f->child = d.isChild != 0;
  // The size is the sum of the extents' sectors, as the descriptor gives them.
  for (std::uint32_t i = 0; i < d.extentCount; ++i) f->sectors += d.extents[i].sectors;
  // The hint is resolved against the disk's own path and normalised, so that it compares with the
  // other paths in the chain.
  if (f->child) {
    // Kept as UTF-8 for the message, whatever encoding the descriptor text uses.
    f->hint = Utf8FromText(d.parentFileNameHint, e);
    PathBuffer resolved;
    f->hintResolves =
        VmdkResolveName(path, d.parentFileNameHint, e, &resolved) == DISK_OK &&
        PathNormalize(BufferView(resolved.buffer), ENC_SHIFT_JIS, &f->parent);
  }
  LookAtExtents(path, d, f);
}

// A VHD, or a raw image: its size, and for a differencing VHD whose parent
// does not open, that parent.
void LookAtOtherKind(const PathBuffer& path, DiskFacts* f) {
  ImageHandle image = NoImage();
  const DiskResult r = ImageOpen(&image, path.CString(), true, VMDK_PARENT_NONE, nullptr, nullptr);
  // A cancelled open leaves the cause kUnknown; any other failure means no reader took the file.
  if (r != DISK_OK) {
    ImageClose(&image);
    if (r != DISK_CANCELLED) f->cause = Cause::kNotImage;
    return;
  }
  ImageGeometry g{};
  if (ImageGetSize(&image, &g) == DISK_OK) f->sectors = g.sectors;
  ImageClose(&image);
  // A second open, as a VHD that tolerates a missing parent, yields the parent path from its
  // locators; a raw image, or a VHD whose parent is present, leaves the facts as they are.
  VhdImage* vhd = nullptr;
  PathBuffer parent;
  if (VhdImageOpen(&vhd, path.CString(), true, VHD_OPEN_TOLERATE, &parent) == DISK_OK &&
      vhd->parentMissing && !parent.IsEmpty()) {
    f->child = true;
    f->vhd = true;
    // The locators gave a path, so the parent counts as resolved; LookAtLink's existence check
    // then decides whether it is missing.
    f->hintResolves = true;
    f->parent = parent;
    f->hint = NativeFromEngine(parent.CString());
  }
  VhdImageClose(vhd);
}

// Checks run from the plainest fault to the subtlest, and the first that applies ends the look.
DiskFacts LookAtDisk(const PathBuffer& path) {
  DiskFacts f;
  if (!FsExists(path.CString())) {
    f.cause = Cause::kFileMissing;
    return f;
  }
  {
    Stream s;
    if (!FsOpen(path.CString(), true, &s.file)) {
      f.cause = Cause::kNoAccess;
      return f;
    }
  }
  ReadDescriptor read;
  // Without a record there is nothing to parse into; the facts stay kUnknown, so nothing is
  // reported.
  if (read.record == nullptr) return f;
  if (VmdkReadDescriptor(path.CString(), read.record, &read.text) == DISK_OK) {
    LookAtVmdk(path, read, &f);
  } else if (!(f.detail = BrokenExtentLine(path.CString())).empty()) {
    f.cause = Cause::kBrokenExtentLine;
  } else if (ChildWithDiskDatabase(path.CString())) {
    f.cause = Cause::kQemuChild;
  } else {
    // A file no VMDK parser reads goes to the VHD and raw readers.
    LookAtOtherKind(path, &f);
  }
  return f;
}

// Both the given path and the resolved parents go through Shift-JIS assignment and normalisation,
// so SamePath compares like with like.
bool Normal(const std::string& enginePath, PathBuffer* out) {
  PathBuffer given;
  return PathAssign(&given, enginePath.c_str(), ENC_SHIFT_JIS) &&
         PathNormalize(BufferView(given.buffer), ENC_SHIFT_JIS, out);
}

bool SamePath(const PathBuffer& a, const PathBuffer& b) {
  return TextEquals(BufferView(a.buffer), BufferView(b.buffer), ENC_SHIFT_JIS, true);
}

Diagnosis Found(Cause cause, const PathBuffer& disk, const DiskFacts& f, bool inChain) {
  Diagnosis d;
  d.cause = cause;
  d.disk = NativeFromEngine(disk.CString());
  // For kExtentMissing the parent field carries the missing extent file, which the table's text
  // for that cause prints as {parent}.
  d.parent = cause == Cause::kExtentMissing ? f.faultFile
             : f.parent.IsEmpty()           ? std::string()
                                            : NativeFromEngine(f.parent.CString());
  d.hint = f.hint;
  d.detail = f.detail;
  d.inChain = inChain;
  return d;
}

// A linear scan; seen never grows past kVmdkMaxChainLinks, because LookAtLink stops the walk
// before that.
bool Holds(const std::vector<PathBuffer>& seen, const PathBuffer& path) {
  for (const PathBuffer& p : seen) {
    if (SamePath(p, path)) return true;
  }
  return false;
}

// The look at one link: its own fault, or the fault of the link to its parent.
Diagnosis LookAtLink(const PathBuffer& at, const DiskFacts& f, const std::vector<PathBuffer>& seen,
                     bool inChain, bool* goOn) {
  *goOn = false;
  // The disk's own fault outranks anything about its parent.
  if (f.cause != Cause::kUnknown) return Found(f.cause, at, f, inChain);
  // A base disk ends the chain with nothing found.
  if (!f.child) return Diagnosis();
  if (!f.hintResolves) return Found(Cause::kBadHint, at, f, inChain);
  // A parent equal to this disk or to any earlier link would bring the walk back round.
  if (SamePath(f.parent, at) || Holds(seen, f.parent)) {
    return Found(Cause::kChainLoop, at, f, inChain);
  }
  // seen holds the links above this one, so seen.size() + 1 is this link's place. With a limit of
  // 2 and two links seen, a third link that still names a parent is refused.
  if (seen.size() + 1 > kVmdkMaxChainLinks) {
    Diagnosis d = Found(Cause::kChainTooLong, at, f, inChain);
    // The limit goes into detail for the table's {detail} placeholder.
    d.detail = std::to_string(kVmdkMaxChainLinks);
    return d;
  }
  if (!FsExists(f.parent.CString())) {
    // Which missing-parent cause is reported depends on whether the parent came from VHD locators
    // or from a VMDK hint.
    return Found(f.vhd ? Cause::kVhdParentMissing : Cause::kParentMissing, at, f, inChain);
  }
  *goOn = true;
  return Diagnosis();
}

// These verbs use the other disk's own parent, so that disk must itself be a child with a usable
// hint.
bool NeedsMiddleChild(VerbId verb) {
  return verb == VerbId::kReparent || verb == VerbId::kMergeMiddle;
}

}  // namespace

Diagnosis LookAtChain(const std::string& enginePath) {
  PathBuffer at;
  // A path that cannot be normalised gives an empty diagnosis: nothing found.
  if (!Normal(enginePath, &at)) return Diagnosis();
  std::vector<PathBuffer> seen;
  for (;;) {
    const DiskFacts f = LookAtDisk(at);
    bool goOn = false;
    // inChain is true from the second link on, so a fault below the named disk is reported as a
    // fault of its chain.
    Diagnosis d = LookAtLink(at, f, seen, !seen.empty(), &goOn);
    // The loop ends at a fault or at a base disk; the loop and length checks in LookAtLink make
    // sure it ends.
    if (!goOn) return d;
    seen.push_back(at);
    // The resolved, normalised parent becomes the next link.
    at = f.parent;
  }
}

Diagnosis LookAtPair(VerbId verb, const std::string& childEngine, const std::string& otherEngine) {
  PathBuffer child;
  PathBuffer other;
  // Each disk is checked on its own first, the child before the other, and each fault is reported
  // with inChain false, since it lies in a disk the verb named.
  if (!Normal(childEngine, &child) || !Normal(otherEngine, &other)) return Diagnosis();
  const DiskFacts c = LookAtDisk(child);
  if (c.cause != Cause::kUnknown) return Found(c.cause, child, c, false);
  if (!c.vmdk) return Found(Cause::kNotVmdk, child, c, false);
  if (!c.child) return Found(Cause::kNotChild, child, c, false);
  const DiskFacts o = LookAtDisk(other);
  if (o.cause != Cause::kUnknown) return Found(o.cause, other, o, false);
  if (!o.vmdk) return Found(Cause::kNotVmdk, other, o, false);
  // Only reparent and merge-middle need the other disk to be a child with a hint that resolves.
  if (NeedsMiddleChild(verb) && !o.child) return Found(Cause::kNotChild, other, o, false);
  if (NeedsMiddleChild(verb) && !o.hintResolves) return Found(Cause::kBadHint, other, o, false);
  // Every verb but reparent needs equal sizes: a child of 2048 sectors against another disk of
  // 4096 gives kSizeMismatch with detail "2048 sectors against 4096".
  if (verb != VerbId::kReparent && c.sectors != o.sectors) {
    Diagnosis d = Found(Cause::kSizeMismatch, child, c, false);
    d.detail = std::to_string(c.sectors) + " sectors against " + std::to_string(o.sectors);
    return d;
  }
  // reparent's checks end here; the other verbs read through the other disk's chain, so that chain
  // is walked starting from the other disk.
  if (verb == VerbId::kReparent) return Diagnosis();
  return LookAtChain(otherEngine);
}

// Open, read, format, limit and size failures give true; any other code gives false.
bool WorthALook(DiskResult result) {
  return result == DISK_E_OPEN || result == DISK_E_READ || result == DISK_E_FORMAT ||
         result == DISK_E_LIMIT || result == DISK_E_SIZE;
}

}  // namespace qvt::qvtdisk
