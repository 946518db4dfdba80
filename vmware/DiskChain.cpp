#include "DiskChain.h"

#include <memory>
#include <new>
#include <string>

#include "FileIdentity.h"
#include "FileSystem.h"
#include "PathRules.h"
#include "TextForms.h"
#include "VmdkDescriptor.h"

namespace qvt {

namespace {

// A parsed descriptor with its text; the record is large, so it lives on
// the heap.
struct ReadDescriptor {
  std::unique_ptr<VmdkDescriptor> record;
  ByteBuffer text{};
  ReadDescriptor() = default;
  ReadDescriptor(const ReadDescriptor&) = delete;
  ReadDescriptor& operator=(const ReadDescriptor&) = delete;
  ~ReadDescriptor() { VmdkFreeDescriptorText(&text); }
};

bool ReadDescriptorOf(const std::wstring& disk, ReadDescriptor* out) {
  out->record.reset(new (std::nothrow) VmdkDescriptor);
  if (!out->record) return false;
  FileStream stream{};
  try {
    if (!OpenEngineStream(disk, true, &stream)) return false;
  } catch (const std::bad_alloc&) {
    // A name the engine cannot express names no disk it could read.
    return false;
  }
  const DiskResult read =
      VmdkReadDescriptorFromStream(&stream, out->record.get(), &out->text, nullptr);
  StreamClose(&stream);
  return read == DISK_OK;
}

// The hint as text. A descriptor that declares UTF-8 holds its hint in
// UTF-8, as the engine reads it; every other is in the ANSI code page.
bool HintText(const VmdkDescriptor& d, std::wstring* hint) {
  const TextView view = d.parentFileNameHint;
  try {
    if (d.textEncoding == ENC_UTF8) {
      *hint = FromEngineText(view, ENC_UTF8);
    } else {
      *hint = AnsiToWide(std::string(reinterpret_cast<const char*>(view.data), view.length));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// A going disk, with its identity when it could be examined.
struct GoingDisk {
  std::wstring path;
  bool known = false;
  platform::FileIdentity identity;
};

// The going disk that `link` names, by its text or by identity; null when
// none.
const GoingDisk* GoingDiskAt(const std::vector<GoingDisk>& going, const std::wstring& link) {
  platform::FileIdentity identity;
  const bool known = platform::FileIdentityOf(link, &identity);
  for (const GoingDisk& g : going) {
    if (EqualsNoCase(g.path, link)) return &g;
    if (known && g.known && g.identity == identity) return &g;
  }
  return nullptr;
}

// Whether a file is there under that name, by whichever means answers.
bool Exists(const std::wstring& path) {
  platform::FileIdentity identity;
  return platform::FileIdentityOf(path, &identity) || PathExists(path);
}

constexpr int kMaxLinks = 255;

}  // namespace

int ReadParentPath(const std::wstring& childDisk, std::wstring* parentPath) {
  ReadDescriptor d;
  if (!ReadDescriptorOf(childDisk, &d)) return kParentReadError;
  if (!d.record->isChild) return kNoParent;
  std::wstring hint;
  if (!HintText(*d.record, &hint)) return kParentReadError;
  // An empty hint would name the child's own folder.
  if (hint.empty() || !IsValidPath(hint)) return kParentReadError;
  if (!IsAbsolutePath(hint)) {
    std::wstring folder;
    std::wstring name;
    SplitFileName(childDisk, &folder, &name);
    hint = folder + hint;
  }
  std::wstring normalized;
  if (!NormalizePath(hint, &normalized)) return kParentReadError;
  *parentPath = normalized;
  return kParentFound;
}

bool IsChildDisk(const std::wstring& disk, bool* isChild) {
  ReadDescriptor d;
  if (!ReadDescriptorOf(disk, &d)) return false;
  *isChild = d.record->isChild != 0;
  return true;
}

bool HasFlatBase(const std::wstring& disk, bool* flat) {
  std::unique_ptr<VmdkDescriptor> record(new (std::nothrow) VmdkDescriptor);
  if (!record) return false;
  std::string enginePath;
  try {
    enginePath = ToEnginePath(disk);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ByteBuffer text{};
  const DiskResult found = VmdkFindBaseDescriptor(enginePath.c_str(), &text, record.get());
  VmdkFreeDescriptorText(&text);
  if (found != DISK_OK) return false;
  *flat = record->flat != 0;
  return true;
}

std::vector<std::wstring> NodeDiskPaths(const CQVTNode& node) {
  std::vector<std::wstring> paths;
  for (const std::wstring& entry : node.hardDiskList) {
    std::wstring path;
    if (entry.empty() || !MakeAbsolutePath(entry, node.directory, &path)) continue;
    paths.push_back(path);
  }
  return paths;
}

bool ContainsPathNoCase(const std::vector<std::wstring>& paths, const std::wstring& path) {
  for (const std::wstring& p : paths) {
    if (EqualsNoCase(p, path)) return true;
  }
  return false;
}

ChainConflict FindChainThrough(const std::vector<std::wstring>& remaining,
                               const std::vector<std::wstring>& going) {
  std::vector<GoingDisk> goingDisks;
  goingDisks.reserve(going.size());
  for (const std::wstring& path : going) {
    GoingDisk g;
    g.path = path;
    g.known = platform::FileIdentityOf(path, &g.identity);
    goingDisks.push_back(g);
  }
  ChainConflict conflict;
  for (const std::wstring& disk : remaining) {
    std::wstring link = disk;
    for (int i = 0; i < kMaxLinks; ++i) {
      std::wstring parent;
      const int read = ReadParentPath(link, &parent);
      if (read == kParentReadError && Exists(link)) {
        conflict.found = true;
        conflict.unreadable = true;
        conflict.disk = disk;
        conflict.through = link;
        return conflict;
      }
      if (read != kParentFound) break;
      if (const GoingDisk* reached = GoingDiskAt(goingDisks, parent)) {
        conflict.found = true;
        conflict.disk = disk;
        conflict.through = reached->path;
        return conflict;
      }
      link = parent;
    }
  }
  return conflict;
}

}  // namespace qvt
