/*
 * Checks a saved tree document against the disk files it leads to and fills a DocumentCheck with
 * findings. CheckDocument loads the document, and Checker flattens its tree depth-first into
 * check.nodes, parents before children, each node with its parent's index and the disks read from
 * its configuration. CheckAll then walks every disk's parent chain through the image engine into
 * chains_. Only once every chain is known does it work out each node's own links, test each chain
 * against the tree parent, look for disks two nodes share, and scan the folders reached for
 * leftover _QVT_TEMP and _QVT_DEL files. The told_ list keeps a fault of one file, under one kind,
 * from being reported again for later nodes.
 */
#include "CheckFindings.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "DiskLook.h"
#include "ErrorText.h"
#include "FileIdentity.h"
#include "FileSystem.h"
#include "ImageOpen.h"
#include "PathRules.h"
#include "PlatformFile.h"
#include "QvtDocument.h"
#include "TextForms.h"
#include "ToolText.h"
#include "VhdImage.h"
#include "VhdTime.h"
#include "VmcElements.h"
#include "VmcFile.h"
#include "VmdkImage.h"
#include "VmxDiskList.h"

namespace qvt::qvtdisk {
namespace {

// Cap on the rounds of WalkChain and on the links one chain may hold, so that a very long or
// self-referring chain still ends.
constexpr int kMaxLinks = 255;

// A disk as met in a chain; when its file identity cannot be read, `known` stays false and
// comparisons fall back to the path text.
struct Link {
  std::wstring path;
  bool known = false;
  platform::FileIdentity identity;
};

Link LinkAt(const std::wstring& path) {
  Link link;
  link.path = path;
  link.known = platform::FileIdentityOf(path, &link.identity);
  return link;
}

// When only one side has an identity, the paths decide, compared without case.
bool SameFile(const Link& a, const Link& b) {
  if (a.known && b.known) return a.identity == b.identity;
  return EqualsNoCase(a.path, b.path);
}



// Allocation failure gives an empty string instead of an exception, so a finding is still written.
std::wstring Text(TextView view, TextEncoding encoding) {
  try {
    return FromEngineText(view, encoding);
  } catch (const std::bad_alloc&) {
    return std::wstring();
  }
}

// Two lowercase digits per byte, high half first: the bytes 0x3A 0x05 give "3a05".
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}


// Why a disk does not open, in words, as `info` would explain it.
std::string OpenWords(const std::string& engine, DiskResult result) {
  const std::string native = NativeFromEngine(engine.c_str());
  // The chain is looked at only for results that WorthALook says call for it; otherwise the
  // explanation gets an empty diagnosis.
  const Diagnosis diagnosis = WorthALook(result) ? LookAtChain(engine) : Diagnosis();
  const Explanation e = Explain(At(VerbId::kInfo, Step::kOpen, native), result, diagnosis);
  return "does not open: " + DiskResultText(result) + ": " + e.meaning;
}

// Whether a parent time stamp that differs only by a local-time conversion
// taken in another zone (or across a daylight-saving change) explains the
// difference: whole quarter hours, at most 14 hours either way.
bool LooksLikeZoneShift(std::uint32_t stamp, std::uint32_t parentStamp) {
  // Example: a stamp of 1000 with a parent stamp of 4600 gives a shift of 3600, a multiple of 900
  // inside ±50400, so true; 1000 and 1450 give 450, so false. Equal stamps are no difference and
  // give false.
  const std::int64_t shift = static_cast<std::int64_t>(parentStamp) - stamp;
  return shift != 0 && shift % 900 == 0 && shift >= -14 * 3600 && shift <= 14 * 3600;
}

// Holds the DocumentCheck by reference; chains_ is indexed like check_.nodes, and each node's
// chains run in the order of its `disks`.
class Checker {
 public:
  explicit Checker(DocumentCheck* check) : check_(*check) {}

  // Pre-order: a node's index is its position in check_.nodes, so every parent precedes its
  // children. The root is given parent 0, itself, which is why the later steps treat index 0 as
  // having no tree parent. Null children are skipped.
  void AddNodes(const CQVTNode& node, int level, std::size_t parent) {
    CheckedNode checked;
    checked.title = node.title;
    checked.configuration = node.directory + L"\\" + node.vmxFile;
    checked.level = level;
    checked.parent = parent;
    const std::size_t index = check_.nodes.size();
    check_.nodes.push_back(checked);
    ReadDisks(node, index);
    for (const auto& child : node.children) {
      if (child) AddNodes(*child, level + 1, index);
    }
  }

  // The order matters: OwnLinks reads the chains of a node's tree parent, so every chain must be
  // walked first. CheckTreeParent reads the parent's ownLinks. LeftoverOwner, run from
  // CheckLeftovers, reads both the chains and the parent-missing findings made by the earlier
  // steps.
  void CheckAll() {
    chains_.resize(check_.nodes.size());
    for (std::size_t n = 0; n < check_.nodes.size(); ++n) {
      for (const std::wstring& disk : check_.nodes[n].disks) {
        std::vector<Link> chain;
        // Only the disk the node lists counts as its own (`own` true); the parents found below it
        // do not.
        WalkChain(n, disk, true, &chain);
        chains_[n].push_back(chain);
      }
    }
    for (std::size_t n = 0; n < check_.nodes.size(); ++n) OwnLinks(n);
    for (std::size_t n = 0; n < check_.nodes.size(); ++n) CheckTreeParent(n);
    CheckShared();
    CheckLeftovers();
  }

 private:
  // Leaves hint, vmdk and ownDisk at their defaults; only ParentNotOpen fills those.
  void Add(FindingKind kind, std::size_t node, const std::wstring& disk, const std::string& detail,
           const std::wstring& related = std::wstring()) {
    CheckFinding f;
    f.kind = kind;
    f.node = node;
    f.disk = disk;
    f.related = related;
    f.detail = detail;
    check_.findings.push_back(f);
  }

  // A fault of a link is told once, for the first node whose chain meets it.
  bool FirstTime(FindingKind kind, const std::wstring& disk) {
    // Keyed by kind and by file, so one file reached under two spellings of its path is still told
    // once.
    const Link link = LinkAt(disk);
    for (const auto& told : told_) {
      if (told.first == kind && SameFile(told.second, link)) return false;
    }
    told_.emplace_back(kind, link);
    return true;
  }

  // Virtual PC documents read the .vmc, all others the .vmx disk list. Relative entries resolve
  // against the configuration's folder; empty entries and ones MakeAbsolutePath rejects are
  // dropped.
  void ReadDisks(const CQVTNode& node, std::size_t index) {
    CheckedNode& checked = check_.nodes[index];
    const std::wstring folder = FolderOfPath(checked.configuration);
    std::vector<std::wstring> entries;
    bool read = false;
    if (check_.typeWord == kTypeVirtualPC) {
      read = ReadVmcDisks(checked.configuration, index, &entries);
    } else {
      read = ReadVmxDiskList(checked.configuration, true, &entries, nullptr);
    }
    if (!read) {
      Add(FindingKind::kConfiguration, index, checked.configuration,
          "the configuration cannot be read; the disks the document lists are checked instead");
      // The fallback list resolves against the node's directory from the document rather than the
      // configuration's folder.
      entries = node.hardDiskList;
      for (const std::wstring& entry : entries) {
        std::wstring path;
        if (!entry.empty() && MakeAbsolutePath(entry, node.directory, &path)) {
          checked.disks.push_back(path);
        }
      }
      return;
    }
    for (const std::wstring& entry : entries) {
      std::wstring path;
      if (!entry.empty() && MakeAbsolutePath(entry, folder, &path)) checked.disks.push_back(path);
    }
  }

  // The hard disks of a .vmc as the program resolves them; a location
  // whose paths name no file is a finding here, not left out.
  bool ReadVmcDisks(const std::wstring& vmc, std::size_t index, std::vector<std::wstring>* disks) {
    // False only when the file cannot be read or has no IDE adapter; a location that resolves to
    // no file still yields true, with its own finding.
    tinyxml2::XMLDocument document;
    if (!ReadVmcFile(vmc, &document)) return false;
    tinyxml2::XMLElement* adapter = FindIdeAdapter(&document);
    if (adapter == nullptr) return false;
    const std::wstring folder = FolderOfPath(vmc);
    for (const tinyxml2::XMLElement* location : HardDiskLocations(adapter)) {
      const ResolvedPath disk = ResolveLocationDisk(location, folder);
      if (disk.resolved) {
        disks->push_back(disk.full);
        continue;
      }
      std::wstring named;
      if (const tinyxml2::XMLElement* pair = location->FirstChildElement("pathname")) {
        named = ElementText(pair->FirstChildElement("absolute"));
        // The finding names the absolute path, else the relative one, else nothing.
        if (named.empty()) named = ElementText(pair->FirstChildElement("relative"));
      }
      Add(FindingKind::kDiskOpen, index, named,
          "does not open: neither path of the configuration names an existing file");
    }
    return true;
  }

  // Follows `disk` down its parents, recording each link that opens in
  // `chain` and telling the faults met.
  void WalkChain(std::size_t node, const std::wstring& disk, bool own, std::vector<Link>* chain) {
    // Each round opens `start` with whatever parents open along with it; WalkFrom hands back a
    // parent that exists but did not open with its child. The next round opens that parent on its
    // own, so the walk goes on past it.
    std::wstring start = disk;
    for (int round = 0; round < kMaxLinks && !start.empty(); ++round) {
      // A parent already walked would be walked again without end.
      const Link next = LinkAt(start);
      // Before opening, the new disk is compared with every link already recorded; a match means
      // the chain comes back to itself.
      for (std::size_t at = 0; at < chain->size(); ++at) {
        if (!SameFile((*chain)[at], next)) continue;
        // The loop is told once, whichever of its disks a chain enters it by.
        bool first = true;
        for (std::size_t k = at; k < chain->size(); ++k) {
          // FirstTime is called first so that every disk of the loop is recorded, even after one
          // was already told; a later chain entering the loop by any of them stays silent.
          first = FirstTime(FindingKind::kDiskOpen, (*chain)[k].path) && first;
        }
        const std::wstring& last = chain->back().path;
        if (first) {
          Add(FindingKind::kDiskOpen, node, last,
              "does not open with its parent: the chain loops back to " + NativeText(start), start);
        }
        return;
      }
      // Only round 0 opens the node's own listed disk.
      start = WalkFrom(node, start, own && round == 0, chain);
      if (chain->size() > static_cast<std::size_t>(kMaxLinks)) return;
    }
  }

  // Opens `disk` with its chain (parents that fail are tolerated) and walks
  // the links that opened; the parent to go on with when one exists but did
  // not open, else empty.
  std::wstring WalkFrom(std::size_t node, const std::wstring& disk, bool own,
                        std::vector<Link>* chain) {
    std::string engine;
    // EngineFromWide fails only on an allocation failure.
    if (!EngineFromWide(disk, &engine)) {
      if (FirstTime(FindingKind::kDiskOpen, disk)) {
        Add(FindingKind::kDiskOpen, node, disk,
            "does not open: the path has no form the disk engine can use");
      }
      return std::wstring();
    }
    ImageHandle image = NoImage();
    // The tolerant open still succeeds when a parent fails to open, leaving the parent's state in
    // the image for the step functions to report.
    const DiskResult r =
        ImageOpen(&image, engine.c_str(), true, VMDK_PARENT_TOLERATE, nullptr, nullptr);
    if (r != DISK_OK) {
      if (FirstTime(FindingKind::kDiskOpen, disk)) {
        // A file that is there but will not open gets the same explanation `info` would give; a
        // missing one just says so.
        const std::string words =
            PathExists(disk) ? OpenWords(engine, r) : "does not open: the file does not exist";
        Add(FindingKind::kDiskOpen, node, disk, words);
      }
      return std::wstring();
    }
    std::wstring next;
    const ImageHandle* at = &image;
    bool first = true;
    // Follows the parent handles the steps return; a step returns null at a base disk or a missing
    // parent, which ends the walk.
    while (at != nullptr && at->kind != IMAGE_NONE &&
           chain->size() <= static_cast<std::size_t>(kMaxLinks)) {
      const ImageHandle* parent = nullptr;
      if (VmdkImage* v = VmdkImageFromHandle(at)) {
        parent = VmdkStep(node, v, own && first, chain, &next);
      } else if (VhdImage* h = VhdImageFromHandle(at)) {
        parent = VhdStep(node, h, own && first, chain, &next);
      } else {
        // An image of another kind has no step here: it is recorded, with its path only when it is
        // the opened disk itself, and since `parent` stays null the walk ends with it.
        chain->push_back(LinkAt(first ? disk : std::wstring()));
      }
      first = false;
      at = parent;
    }
    // The parents are reached through the opened image, so it is closed only after the whole chain
    // is read.
    ImageClose(&image);
    return next;
  }

  // A parent that did not open: missing (a finding), or there to be walked
  // on its own (`next`).
  void ParentNotOpen(std::size_t node, const std::wstring& child, const std::wstring& parent,
                     const std::wstring& hint, bool vmdk, bool own, std::wstring* next) {
    // An empty path means no place to look was known: the finding carries the hint alone.
    if (parent.empty()) {
      if (FirstTime(FindingKind::kParentMissing, child)) {
        CheckFinding f;
        f.kind = FindingKind::kParentMissing;
        f.node = node;
        f.disk = child;
        f.hint = hint;
        f.vmdk = vmdk;
        f.ownDisk = own;
        f.detail = vmdk ? "its parent hint " + Quoted(hint) + " is no usable path"
                        : "none of its parent locators names an existing file";
        check_.findings.push_back(f);
      }
      return;
    }
    // A parent that exists but did not open with its child is no missing parent; it is handed back
    // to be opened on its own, and any fault it has is told then.
    if (PathExists(parent)) {
      *next = parent;
      return;
    }
    if (!FirstTime(FindingKind::kParentMissing, child)) return;
    CheckFinding f;
    f.kind = FindingKind::kParentMissing;
    f.node = node;
    f.disk = child;
    f.related = parent;
    f.hint = hint;
    f.vmdk = vmdk;
    f.ownDisk = own;
    f.detail = vmdk ? "its parent hint " + Quoted(hint) + " names " + NativeText(parent) +
                          ", which does not exist"
                    : "none of its parent locators names an existing file (the last place "
                      "looked at: " +
                          NativeText(parent) + ")";
    check_.findings.push_back(f);
  }

  const ImageHandle* VmdkStep(std::size_t node, VmdkImage* v, bool own, std::vector<Link>* chain,
                              std::wstring* next) {
    const std::wstring path = WideFromEngine(v->path.CString());
    chain->push_back(LinkAt(path));
    TextEncoding e = ENC_SHIFT_JIS;
    const VmdkDescriptor& d = *VmdkImageDescriptor(v, &e);
    // A base disk ends the chain here; it has no parent to check.
    if (!VmdkImageIsChild(v)) return nullptr;
    const std::wstring hint = Text(d.parentFileNameHint, e);
    if (v->parentMissing) {
      const std::wstring parent =
          v->parentPath.IsEmpty() ? std::wstring() : WideFromEngine(v->parentPath.CString());
      ParentNotOpen(node, path, parent, hint, true, own, next);
      return nullptr;
    }
    const ImageHandle* parent = VmdkImageParent(v);
    // A non-VMDK parent is reported, yet the walk still continues into it.
    if (parent != nullptr && parent->kind != IMAGE_NONE && VmdkImageFromHandle(parent) == nullptr) {
      // The engine reads through any image a hint names, but VMware does not.
      ForeignParent(node, path, HandlePath(parent, v->parentPath.CString()), "VMDK");
    }
    if (const VmdkImage* p = VmdkImageFromHandle(parent)) {
      TextEncoding pe = ENC_SHIFT_JIS;
      const VmdkDescriptor& pd = *VmdkImageDescriptor(p, &pe);
      const std::string parentCid = Utf8FromText(d.parentCid, e);
      const std::string cid = Utf8FromText(pd.cid, pe);
      // FirstTime comes second, so a matching CID never uses up the one report this child gets for
      // kParentMismatch.
      if (!TextEqualsNoCase(parentCid, cid) && FirstTime(FindingKind::kParentMismatch, path)) {
        const std::wstring parentPath = WideFromEngine(p->path.CString());
        Add(FindingKind::kParentMismatch, node, path,
            "its parentCID is " + parentCid + " but its parent " + NativeText(parentPath) +
                " has CID " + cid + ": the parent was changed or replaced after the child was made",
            parentPath);
      }
    }
    return parent;
  }

  const ImageHandle* VhdStep(std::size_t node, VhdImage* h, bool own, std::vector<Link>* chain,
                             std::wstring* next) {
    const std::wstring path = WideFromEngine(h->path.CString());
    chain->push_back(LinkAt(path));
    // A fixed or dynamic VHD has no parent and ends the chain.
    if (!h->differencing) return nullptr;
    if (h->parentMissing) {
      // The image does not keep the path its locators gave; ask again.
      VhdImage* again = nullptr;
      PathBuffer found;
      std::wstring parent;
      // The reopen is made only to learn the last place the locators looked; that path is also
      // passed as the hint, a VHD having no hint text.
      if (VhdImageOpen(&again, h->path.CString(), true, VHD_OPEN_TOLERATE, &found) == DISK_OK &&
          !found.IsEmpty()) {
        parent = WideFromEngine(found.CString());
      }
      VhdImageClose(again);
      ParentNotOpen(node, path, parent, parent, false, own, next);
      return nullptr;
    }
    const ImageHandle* parent = &h->parent;
    if (parent->kind != IMAGE_NONE && VhdImageFromHandle(parent) == nullptr) {
      ForeignParent(node, path, HandlePath(parent, nullptr), "VHD");
    }
    if (const VhdImage* p = VhdImageFromHandle(parent)) {
      // The child's header keeps the parent's unique id and time stamp; the id is compared with
      // the 16 bytes in the parent's footer.
      const std::uint8_t* id = h->header.bytes + vhd_header::kParentUniqueId;
      const std::uint8_t* parentId = p->footer.bytes + vhd_footer::kUniqueId;
      const std::uint32_t stamp = VhdGet32(h->header.bytes, vhd_header::kParentTimeStamp);
      std::uint32_t parentStamp = stamp;
      // When the parent's stamp cannot be read, `stamped` is false and only the identifiers are
      // compared.
      const bool stamped = VhdParentTimeStamp(p->path.CString(), &parentStamp);
      std::string differs;
      if (std::memcmp(id, parentId, 16) != 0) {
        differs =
            "its parent identifier is " + Hex(id, 16) + " but its parent's is " + Hex(parentId, 16);
      }
      if (stamped && parentStamp != stamp) {
        // Taken before the stamp text is added: an empty `differs` here means the identifiers
        // matched, the only case given the zone-shift remark.
        const bool shifted = differs.empty() && LooksLikeZoneShift(stamp, parentStamp);
        if (!differs.empty()) differs += "; ";
        differs += "its parent time stamp is " + std::to_string(stamp) +
                   " but its parent was last written at " + std::to_string(parentStamp);
        if (shifted) {
          // Stamps are taken in local time: a machine in another zone, or a
          // daylight-saving change, moves every stamp by whole quarter hours.
          differs += " (" + std::to_string(static_cast<std::int64_t>(parentStamp) - stamp) +
                     " seconds, a whole number of quarter hours with the identifier matching: "
                     "likely a time-zone or daylight-saving shift rather than a write)";
        }
      }
      if (!differs.empty() && FirstTime(FindingKind::kParentMismatch, path)) {
        const std::wstring parentPath = WideFromEngine(p->path.CString());
        Add(FindingKind::kParentMismatch, node, path,
            differs + " (" + NativeText(parentPath) +
                "): the parent was changed after the child was made",
            parentPath);
      }
    }
    return parent;
  }

  void ForeignParent(std::size_t node, const std::wstring& child, const std::wstring& parent,
                     const char* kind) {
    // This shares the kParentMismatch key with the CID and identifier checks, so a child gets at
    // most one parent-mismatch finding.
    if (!FirstTime(FindingKind::kParentMismatch, child)) return;
    Add(FindingKind::kParentMismatch, node, child,
        "its parent " + NativeText(parent) + " is no " + kind + " disk", parent);
  }

  // For an image of another kind the fallback is used: the VMDK passes its recorded parent path,
  // and the VHD passes null, which gives an empty path.
  static std::wstring HandlePath(const ImageHandle* handle, const char* fallback) {
    if (const VmdkImage* v = VmdkImageFromHandle(handle)) return WideFromEngine(v->path.CString());
    if (const VhdImage* h = VhdImageFromHandle(handle)) return WideFromEngine(h->path.CString());
    return fallback != nullptr ? WideFromEngine(fallback) : std::wstring();
  }

  // Only ASCII A to Z fold, and strings of different lengths never match; the CIDs are compared
  // this way.
  static bool TextEqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }

  // A node that runs on a snapshot delta lists the delta, while its
  // children may have been made over the disk below it: every link of the
  // node's own chains is a disk of the node, but not the links it shares
  // with its own tree parent (those are the parent's).
  void OwnLinks(std::size_t n) {
    CheckedNode& node = check_.nodes[n];
    std::vector<Link> own;
    for (const std::vector<Link>& chain : chains_[n]) {
      for (const Link& link : chain) {
        if (link.path.empty()) continue;
        bool known = false;
        for (const Link& o : own) known = known || SameFile(o, link);
        if (n != 0) {
          for (const std::vector<Link>& above : chains_[node.parent]) {
            for (const Link& a : above) known = known || SameFile(a, link);
          }
        }
        if (known) continue;
        own.push_back(link);
        node.ownLinks.push_back(link.path);
      }
    }
  }

  void CheckTreeParent(std::size_t n) {
    // The root has no tree parent to read through.
    if (n == 0) return;
    const CheckedNode& node = check_.nodes[n];
    const CheckedNode& parent = check_.nodes[node.parent];
    std::vector<Link> parentDisks;
    for (const std::wstring& d : parent.disks) parentDisks.push_back(LinkAt(d));
    // The parent's own links count too, so a child made over the disk below a parent that runs on
    // a snapshot delta still passes.
    for (const std::wstring& d : parent.ownLinks) parentDisks.push_back(LinkAt(d));
    for (std::size_t i = 0; i < chains_[n].size(); ++i) {
      const std::vector<Link>& chain = chains_[n][i];
      // A base disk stands alone (a consolidated node); a broken chain is
      // told already.
      if (chain.size() < 2) continue;
      bool through = false;
      // Link 0 is the node's own disk, so the search starts at 1; any later link matching a parent
      // disk is enough.
      for (std::size_t k = 1; k < chain.size() && !through; ++k) {
        for (const Link& p : parentDisks) through = through || SameFile(chain[k], p);
      }
      if (!through) {
        // node.disks[i] pairs with chains_[n][i] because CheckAll pushes exactly one chain per
        // listed disk, in order.
        Add(FindingKind::kOutsideTree, n, node.disks[i],
            "its chain reads through " + NativeText(chain[1].path) +
                " and on, but through no disk of the parent node " + Quoted(parent.title),
            chain[1].path);
      }
    }
  }

  void CheckShared() {
    // A listed disk already seen, with the node that listed it.
    struct Top {
      std::size_t node;
      Link link;
    };
    std::vector<Top> seen;
    for (std::size_t n = 0; n < check_.nodes.size(); ++n) {
      for (const std::wstring& disk : check_.nodes[n].disks) {
        const Link link = LinkAt(disk);
        // Disks whose identity cannot be read are neither compared nor remembered.
        if (!link.known) continue;
        for (const Top& t : seen) {
          // Only another node's earlier disk counts, so one node listing a file twice is not
          // reported; the first match is told on the later node, then the search stops.
          if (t.node != n && t.link.identity == link.identity) {
            Add(FindingKind::kSharedDisk, n, disk,
                "node " + Quoted(check_.nodes[t.node].title) +
                    " lists the same file: two machines would write to one disk",
                check_.nodes[t.node].title);
            break;
          }
        }
        seen.push_back(Top{n, link});
      }
    }
  }

  static bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
  }

  // The part after the last backslash or slash, or the whole path when there is none.
  static std::wstring FileNameOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
  }

  // The node a leftover belongs to: the one whose disk is the live file,
  // else whose chain (or missing parent) is, else whose disk has the live
  // file's name, else the node that first reached the folder.
  std::size_t LeftoverOwner(const std::wstring& live, std::size_t folderOwner) const {
    for (std::size_t n = 0; n < check_.nodes.size(); ++n) {
      if (ContainsNoCase(check_.nodes[n].disks, live)) return n;
    }
    for (std::size_t n = 0; n < check_.nodes.size(); ++n) {
      for (const std::vector<Link>& chain : chains_[n]) {
        for (const Link& link : chain) {
          if (!link.path.empty() && EqualsNoCase(link.path, live)) return n;
        }
      }
    }
    for (const CheckFinding& f : check_.findings) {
      if (f.kind == FindingKind::kParentMissing && EqualsNoCase(f.related, live)) return f.node;
    }
    // Clones often keep their disks' names: among the nodes whose disk has
    // the name, the folder's own node comes first.
    const std::wstring name = FileNameOf(live);
    std::size_t named = check_.nodes.size();
    // Runs from the last node down, so `named` ends at the lowest-numbered node with the name; the
    // folder's own node wins outright once it is met.
    for (std::size_t n = check_.nodes.size(); n-- > 0;) {
      for (const std::wstring& disk : check_.nodes[n].disks) {
        if (!EqualsNoCase(FileNameOf(disk), name)) continue;
        if (n == folderOwner) return n;
        named = n;
      }
    }
    return named < check_.nodes.size() ? named : folderOwner;
  }

  void CheckLeftovers() {
    // Every folder a disk is in or is looked for in: the nodes' disks (also
    // those that do not open), the links of their chains, the parents that
    // are missing.
    std::vector<std::wstring> folders;
    std::vector<std::size_t> owners;
    // A folder belongs to the first node that reaches it; folders are kept once, compared without
    // case, and relative or empty paths add none.
    const auto reach = [&](const std::wstring& path, std::size_t n) {
      if (path.empty() || !IsAbsolutePath(path)) return;
      const std::wstring folder = FolderOfPath(path);
      if (folder.empty() || ContainsNoCase(folders, folder)) return;
      folders.push_back(folder);
      owners.push_back(n);
    };
    // A snapshot of the findings made so far, read while reaching folders.
    const std::vector<CheckFinding> before = check_.findings;
    for (std::size_t n = 0; n < check_.nodes.size(); ++n) {
      for (const std::wstring& disk : check_.nodes[n].disks) reach(disk, n);
      for (const std::vector<Link>& chain : chains_[n]) {
        for (const Link& link : chain) reach(link.path, n);
      }
      for (const CheckFinding& f : before) {
        if (f.node != n) continue;
        if (f.kind == FindingKind::kParentMissing || f.kind == FindingKind::kDiskOpen) {
          reach(f.related, n);
          reach(f.disk, n);
        }
      }
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
      std::string native;
      // A folder with no native form is skipped, and an error listing a folder ends its scan
      // quietly.
      if (!platform::NativePathFromWindows(folders[i], &native)) continue;
      std::error_code error;
      std::vector<std::wstring> found;
      for (std::filesystem::directory_iterator it(std::filesystem::u8path(native), error), end;
           !error && it != end; it.increment(error)) {
        const std::wstring name = platform::WindowsPathFromNative(it->path().filename().u8string());
        if (EndsWithNoCase(name, L"_QVT_TEMP") || EndsWithNoCase(name, L"_QVT_DEL")) {
          found.push_back(name);
        }
      }
      // Sorted so the leftovers of one folder are reported in name order.
      std::sort(found.begin(), found.end());
      for (const std::wstring& name : found) {
        const bool temp = EndsWithNoCase(name, L"_QVT_TEMP");
        // 9 and 8 are the lengths of "_QVT_TEMP" and "_QVT_DEL": "a.vmdk_QVT_DEL" gives the live
        // file "a.vmdk".
        const std::wstring live = folders[i] + L"\\" + name.substr(0, name.size() - (temp ? 9 : 8));
        const bool liveThere = PathExists(live);
        std::string words = temp ? "a working copy left by an operation that did not finish; "
                                 : "a replaced file kept by an operation that did not finish; ";
        if (liveThere) {
          words += "the live file beside it is the one in use";
        } else {
          words += "the live file is missing; " + WideToUtf8(name) +
                   (temp ? " may be an unfinished copy of the disk" : " may hold the disk");
        }
        Add(FindingKind::kLeftover, LeftoverOwner(live, owners[i]), folders[i] + L"\\" + name,
            words, live);
      }
    }
  }

  static bool ContainsNoCase(const std::vector<std::wstring>& list, const std::wstring& item) {
    for (const std::wstring& s : list) {
      if (EqualsNoCase(s, item)) return true;
    }
    return false;
  }

  DocumentCheck& check_;
  // Each chain holds the listed disk first, then its parents downward.
  std::vector<std::vector<std::vector<Link>>> chains_;  // node, disk, link (the disk first)
  // Faults already told, each as its kind and the file it concerns.
  std::vector<std::pair<FindingKind, Link>> told_;
};


}  // namespace

// An allocation failure during conversion gives false instead of an exception.
bool EngineFromWide(const std::wstring& path, std::string* engine) {
  try {
    *engine = ToEnginePath(path);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::string Quoted(const std::wstring& text) { return "\"" + WideToUtf8(text) + "\""; }

bool SameDiskFile(const std::wstring& a, const std::wstring& b) {
  return SameFile(LinkAt(a), LinkAt(b));
}

// Engine paths are read as Shift JIS text; an allocation failure gives an empty string.
std::wstring WideFromEngine(const char* enginePath) {
  try {
    return FromEngineText(MakeView(enginePath, static_cast<std::uint32_t>(std::strlen(enginePath))),
                          ENC_SHIFT_JIS);
  } catch (const std::bad_alloc&) {
    return std::wstring();
  }
}

const char* FindingKindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::kConfiguration:
      return "configuration";
    case FindingKind::kDiskOpen:
      return "disk-open";
    case FindingKind::kParentMissing:
      return "parent-missing";
    case FindingKind::kParentMismatch:
      return "parent-mismatch";
    case FindingKind::kOutsideTree:
      return "outside-tree";
    case FindingKind::kSharedDisk:
      return "shared-disk";
    case FindingKind::kLeftover:
      return "leftover-file";
  }
  return "unknown";
}

std::string NativeText(const std::wstring& windowsPath) {
  std::string native;
  // When the path has no native form, its Windows form is shown, as UTF-8.
  if (platform::NativePathFromWindows(windowsPath, &native)) return native;
  return WideToUtf8(windowsPath);
}

bool CheckDocument(const std::wstring& documentPath, DocumentCheck* check) {
  std::wstring typeWord;
  std::shared_ptr<CQVTNode> root;
  // On this failure `check` is left as it was.
  if (!LoadDocument(documentPath, &typeWord, &root) || !root) return false;
  // The type word must be set before AddNodes, since ReadDisks chooses between the .vmc and the
  // .vmx reader by it.
  check->typeWord = typeWord;
  check->nodes.clear();
  check->findings.clear();
  Checker checker(check);
  checker.AddNodes(*root, 0, 0);
  checker.CheckAll();
  return true;
}

}  // namespace qvt::qvtdisk
