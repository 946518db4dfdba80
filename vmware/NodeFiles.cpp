/*
 * Lists and deletes the files that make up a node's machine. Three appenders gather them: the
 * state files named in the configuration, the configuration and its companion files, and each disk
 * with its extents. NodeFilePaths joins the three lists in that order. OtherNodesFiles walks the
 * tree and collects the same lists for every node except the excluded one. DeleteNodeFiles deletes
 * the same set, except files that KeptFiles matches, and returns what is still on disk.
 */
#include "NodeFiles.h"

#include <memory>
#include <new>
#include <string>

#include "FileIdentity.h"
#include "FileLayer.h"
#include "FileSystem.h"
#include "PathRules.h"
#include "TextForms.h"
#include "VmdkDescriptor.h"
#include "VmdkImagePath.h"
#include "VmxStateFiles.h"

namespace qvt {

namespace {

std::wstring ConfigPathOf(const CQVTNode& node) { return node.directory + L"\\" + node.vmxFile; }

// The suspend file with its memory file and the nvram, as absolute paths;
// none when the configuration cannot be read.
void AppendStateFiles(const CQVTNode& node, std::vector<std::wstring>* files) {
  std::wstring suspend;
  std::wstring nvram;
  // An unreadable configuration adds no state files. Past that point, each path that cannot be
  // made absolute is skipped on its own.
  if (!ReadVmxStateFiles(ConfigPathOf(node), &suspend, &nvram)) return;
  std::wstring path;
  if (!suspend.empty() && MakeAbsolutePath(suspend, node.directory, &path)) {
    files->push_back(path);
    // The memory file is derived, not read: a suspend file "C:\vm\a.vmss" gives "C:\vm\a.vmem". It
    // is listed whether or not it exists.
    files->push_back(PathStem(path) + L".vmem");
  }
  if (!nvram.empty() && MakeAbsolutePath(nvram, node.directory, &path)) files->push_back(path);
}

void AppendConfigFiles(const CQVTNode& node, std::vector<std::wstring>* files) {
  const std::wstring config = ConfigPathOf(node);
  files->push_back(config);
  // ".lck" is added to the full name ("a.vmx.lck"), while ".vmsd" and ".vmxf" replace the
  // extension ("a.vmsd").
  files->push_back(config + L".lck");
  const std::wstring stem = PathStem(config);
  files->push_back(stem + L".vmsd");
  files->push_back(stem + L".vmxf");
}

// A disk's descriptor and the extent files it names beside it (none for a
// single-file disk, or when the descriptor cannot be read).
struct DiskFiles {
  std::wstring descriptor;
  std::vector<std::wstring> extents;
};

void ReadExtentFiles(const std::wstring& disk, std::vector<std::wstring>* extents) {
  std::string enginePath;
  try {
    // A name the engine cannot express throws bad_alloc here; the disk is then listed with no
    // extents.
    enginePath = ToEnginePath(disk);
  } catch (const std::bad_alloc&) {
    return;
  }
  std::unique_ptr<VmdkDescriptor> d(new (std::nothrow) VmdkDescriptor);
  if (!d) return;
  FileStream stream{};
  if (!FsOpen(enginePath.c_str(), true, &stream)) return;
  ByteBuffer text{};
  bool embedded = false;
  const DiskResult read = VmdkReadDescriptorFromStream(&stream, d.get(), &text, &embedded);
  StreamClose(&stream);
  if (read != DISK_OK) return;
  PathBuffer self;
  // A descriptor embedded in its data file names no separate extent beside it.
  if (!embedded && PathAssign(&self, enginePath.c_str(), ENC_SHIFT_JIS)) {
    for (std::uint32_t i = 0; i < d->extentCount; ++i) {
      PathBuffer extent;
      // An extent whose file cannot be resolved is skipped; the others are still listed.
      if (VmdkExtentFile(self, *d, false, i, &extent) != DISK_OK) continue;
      try {
        extents->push_back(FromEngineText(BufferView(extent.buffer), ENC_SHIFT_JIS));
      } catch (const std::bad_alloc&) {
        // A name that cannot be converted back is left out: that file is
        // neither listed nor deleted by name.
      }
    }
  }
  VmdkFreeDescriptorText(&text);
}

std::vector<DiskFiles> DisksOf(const CQVTNode& node) {
  std::vector<DiskFiles> disks;
  for (const std::wstring& entry : node.hardDiskList) {
    DiskFiles disk;
    // Empty entries and entries that cannot be made absolute are dropped, so the result can be
    // shorter than hardDiskList.
    if (entry.empty() || !MakeAbsolutePath(entry, node.directory, &disk.descriptor)) continue;
    ReadExtentFiles(disk.descriptor, &disk.extents);
    disks.push_back(disk);
  }
  return disks;
}

void AppendDiskFiles(const CQVTNode& node, std::vector<std::wstring>* files) {
  for (const DiskFiles& disk : DisksOf(node)) {
    files->push_back(disk.descriptor);
    files->insert(files->end(), disk.extents.begin(), disk.extents.end());
  }
}

// The files a deletion must leave alone, recognised under any spelling that
// reaches the same file.
class KeptFiles {
 public:
  // Identities are taken once, up front. A path that cannot be examined, such as one that does not
  // exist, can only be matched by its text.
  explicit KeptFiles(const std::vector<std::wstring>& paths) : paths_(paths) {
    for (const std::wstring& path : paths) {
      platform::FileIdentity identity;
      if (platform::FileIdentityOf(path, &identity)) identities_.push_back(identity);
    }
  }
  // The text comparison runs first because it is cheap. The identity comparison then catches
  // another spelling of the same file, such as one reached through a linked folder.
  bool Has(const std::wstring& path) const {
    for (const std::wstring& kept : paths_) {
      if (EqualsNoCase(kept, path)) return true;
    }
    platform::FileIdentity identity;
    if (!platform::FileIdentityOf(path, &identity)) return false;
    for (const platform::FileIdentity& kept : identities_) {
      if (kept == identity) return true;
    }
    return false;
  }

 private:
  // This holds a reference to the caller's vector, so a KeptFiles must not outlive the list it was
  // built from.
  const std::vector<std::wstring>& paths_;
  std::vector<platform::FileIdentity> identities_;
};

void AppendNodeFiles(const CQVTNode& node, const CQVTNode& except, bool exceptSubtree,
                     std::vector<std::wstring>* files) {
  // Only `except`'s own files are left out. Without `exceptSubtree`, its children are still
  // walked: excluding a middle node still collects the files of its children.
  const bool skipped = &node == &except;
  if (skipped && exceptSubtree) return;
  if (!skipped) {
    const std::vector<std::wstring> own = NodeFilePaths(node);
    files->insert(files->end(), own.begin(), own.end());
  }
  for (const std::shared_ptr<CQVTNode>& child : node.children) {
    if (child) AppendNodeFiles(*child, except, exceptSubtree, files);
  }
}

}  // namespace

std::vector<std::wstring> NodeFilePaths(const CQVTNode& node) {
  std::vector<std::wstring> files;
  AppendStateFiles(node, &files);
  AppendConfigFiles(node, &files);
  AppendDiskFiles(node, &files);
  return files;
}

std::vector<std::wstring> DiskFilePaths(const std::vector<std::wstring>& disks) {
  // The holder's directory is empty, so the disk paths must already be absolute.
  CQVTNode holder;
  holder.hardDiskList = disks;
  std::vector<std::wstring> files;
  AppendDiskFiles(holder, &files);
  return files;
}

std::vector<std::wstring> OtherNodesFiles(const CQVTNode& root, const CQVTNode& except,
                                          bool exceptSubtree) {
  std::vector<std::wstring> files;
  AppendNodeFiles(root, except, exceptSubtree, &files);
  return files;
}

std::vector<std::wstring> DeleteNodeFiles(const CQVTNode& node, bool toRecycleBin,
                                          const std::vector<std::wstring>& keep) {
  const KeptFiles kept(keep);
  std::vector<std::wstring> notDeleted;
  // A path is recorded once, compared without regard to case, and only if it still exists; a
  // failed delete of a file that is already gone is not reported.
  auto stillThere = [&notDeleted](const std::wstring& path) {
    for (const std::wstring& listed : notDeleted) {
      if (EqualsNoCase(listed, path)) return;
    }
    if (PathExists(path)) notDeleted.push_back(path);
  };

  std::vector<std::wstring> files;
  AppendStateFiles(node, &files);
  AppendConfigFiles(node, &files);
  for (const std::wstring& path : files) {
    // Files that are kept or absent are passed over and are never reported.
    if (kept.Has(path) || !PathExists(path)) continue;
    if (!DeletePath(path, toRecycleBin)) stillThere(path);
  }

  for (const DiskFiles& disk : DisksOf(node)) {
    // A disk goes whole or not at all: one of its files in use elsewhere
    // keeps all of them.
    bool keepDisk = kept.Has(disk.descriptor);
    // A shared extent keeps the whole disk, even when the descriptor itself is not kept.
    for (const std::wstring& extent : disk.extents) keepDisk = keepDisk || kept.Has(extent);
    if (keepDisk || !PathExists(disk.descriptor)) continue;
    // Starting from a failure code means a name the engine could not take counts as an undeleted
    // disk, and its files are reported.
    DiskResult deleted = DISK_E_FORMAT;
    try {
      deleted = VmdkDeleteDisk(ToEnginePath(disk.descriptor).c_str(), toRecycleBin);
    } catch (const std::bad_alloc&) {
      // A name the engine cannot express is no disk it could delete.
    }
    if (deleted == DISK_OK) continue;
    // On failure, every file of the disk that still exists is reported, the extents before the
    // descriptor.
    for (const std::wstring& extent : disk.extents) stillThere(extent);
    stillThere(disk.descriptor);
  }
  return notDeleted;
}

}  // namespace qvt
