// CVMwareFrame::IndependentCopy: a standalone copy of a node's machine in
// another folder, every disk chain flattened into a new disk without a
// parent, optionally leaving out what the guest's filesystems do not use.
//
// As for a child, every file of the copy is named and checked before
// anything is written, each is created only where no file is, and each is
// recorded once it is made: a failure or a cancel at any step removes
// exactly what this run made, so the folder is as it was before. The copy
// never joins the document.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "AllocationMapBuild.h"
#include "ChildTargets.h"
#include "CreatedFiles.h"
#include "FileSystem.h"
#include "MachineCopyParts.h"
#include "MachineStateFiles.h"
#include "PathRules.h"
#include "StringTable.h"
#include "SuspendCopy.h"
#include "SuspendFile.h"
#include "TextForms.h"
#include "VMwareFrame.h"
#include "VmdkCopy.h"
#include "VmxChildWriter.h"
#include "VmxSlots.h"
#include "VmxStateFiles.h"

namespace qvt {
namespace {

std::wstring FromEnginePath(const char* path) {
  return FromEngineText(MakeView(path, static_cast<std::uint32_t>(std::strlen(path))),
                        ENC_SHIFT_JIS);
}

bool CollectCopyFile(const char* path, void* context) {
  auto* files = static_cast<std::vector<std::wstring>*>(context);
  try {
    files->push_back(FromEnginePath(path));
  } catch (const std::bad_alloc&) {
    files->clear();
    return false;
  }
  return true;
}

// Every file the open disk reads, down its whole chain: descriptors and
// extents. A copy must not name any of them, whatever their spelling.
void AddChainFiles(const ImageHandle* handle, std::vector<std::wstring>* files) {
  for (const VmdkImage* image = VmdkImageFromHandle(handle); image != nullptr;
       image = VmdkImageFromHandle(&image->parent)) {
    files->push_back(FromEnginePath(image->path.CString()));
    for (std::uint32_t e = 0; e < image->extentCount; ++e) {
      const PathBuffer& path = image->flat ? image->flatExtents[e].path : image->sparse[e].path;
      files->push_back(FromEnginePath(path.CString()));
    }
  }
}

std::wstring Normalised(const std::wstring& path) {
  std::wstring out;
  return NormalizePath(path, &out) ? out : path;
}

// The hardware version a disk's chain states. A child's descriptor names
// none as a rule, and an absent version reads as the engine's default: the
// first disk up the chain that names another version, else the base, says
// what the guest's disk really is.
std::uint32_t ChainHardwareIndex(const ImageHandle* source) {
  const VmdkImage* image = VmdkImageFromHandle(source);
  if (image == nullptr) return kVmdkHwVersionUnknown;
  while (image->descriptor.isChild != 0 &&
         image->descriptor.hwVersionIndex == kVmdkHwVersionDefault) {
    const VmdkImage* parent = VmdkImageFromHandle(&image->parent);
    if (parent == nullptr) break;
    image = parent;
  }
  return image->descriptor.hwVersionIndex;
}

// The layout every copied disk gets: derived from its source, with the
// adapter and hardware version its configuration gives. The engine writes
// only ide, buslogic and lsilogic, so a SATA disk (like any other kind) is
// written as lsilogic; a configuration without a hardware version keeps
// the one the source disk's chain states.
VmdkLayout CopyLayout(std::int32_t hwIndex, std::int32_t adapterKind, const ImageHandle* source) {
  VmdkLayout layout{};
  layout.mode = kVmdkLayoutDerived;
  layout.streamOptimized = 0;
  layout.adapter = adapterKind == static_cast<std::int32_t>(kVmdkAdapterIde) ||
                           adapterKind == static_cast<std::int32_t>(kVmdkAdapterBusLogic)
                       ? static_cast<std::uint32_t>(adapterKind)
                       : kVmdkAdapterLsiLogic;
  layout.hwVersionIndex =
      hwIndex >= 0 ? static_cast<std::uint32_t>(hwIndex) : ChainHardwareIndex(source);
  layout.encoding = kVmdkEncodingNone;
  layout.extentCount = 0;
  layout.entries = nullptr;
  return layout;
}

// Frees a trim map when the disk's copy is over, whatever its outcome.
class MapHolder {
 public:
  MapHolder() = default;
  MapHolder(const MapHolder&) = delete;
  MapHolder& operator=(const MapHolder&) = delete;
  ~MapHolder() { FreeAllocationMap(map_); }
  AllocationMap** Out() { return &map_; }
  const AllocationMap* Get() const { return map_; }

 private:
  AllocationMap* map_ = nullptr;
};

class IndependentCopyRun {
 public:
  IndependentCopyRun(CVMwareFrame& frame, const CQVTNode& source)
      : frame_(frame), source_(source), settings_(frame.MainFrame().GetSettings()) {}

  void Run(bool shiftHeld);
  // After an unexpected failure (a name the engine cannot express, memory).
  void FailUnexpectedly() { UndoAndFail(IDS_VMX_WRITE_FAILED); }

 private:
  bool ChooseTrim();
  bool ChooseFolder(bool shiftHeld);
  bool NameCopy();
  bool NameStateFiles();
  bool OpenSources();
  bool CheckConfiguration();
  bool NameDiskFiles();
  bool CheckTargets();
  bool PrepareSuspendBlock();
  bool CopyStateFiles();
  bool WriteConfiguration();
  bool CopyDisks();
  bool CopyDisk(std::size_t index);

  // Asks for a name when names are asked, the proposal pre-filled; taken by
  // value, since `name` may be the string it came from.
  bool Name(std::wstring proposal, std::wstring* name) {
    *name = proposal;
    return !askNames_ || frame_.AskNewName(proposal, name);
  }
  bool Refuse(TargetConflict conflict, const std::wstring& path);
  void Fail(int textId, const std::wstring& insert = std::wstring()) {
    frame_.ShowMessage(IDS_CAPTION_ERROR, textId, MessageKind::kError, insert);
  }
  // Removes what the run made, then tells the user `textId` (0: nothing,
  // as after a cancel) and whatever could not be removed.
  void UndoAndFail(int textId);

  CVMwareFrame& frame_;
  const CQVTNode& source_;
  const Settings& settings_;

  bool trim_ = false;
  bool askNames_ = false;
  CQVTNode copy_;
  std::wstring sourceConfig_;
  std::wstring suspendValue_;
  std::wstring nvramValue_;
  std::wstring suspendName_;
  std::wstring nvramName_;
  StateSource state_;
  ChildTargets targets_;
  OpenDiskImages images_;
  std::vector<std::wstring> sourceDisks_;
  std::vector<std::wstring> sourceFiles_;  // normalised: every file the source reads
  SuspendConfigBlock block_;
  std::int32_t checkedHwIndex_ = kNoHardwareIndex;
  std::vector<std::int32_t> checkedAdapters_;
  std::int32_t hwIndex_ = kNoHardwareIndex;
  std::vector<std::int32_t> adapterKinds_;

  CreatedFiles created_;
};

void IndependentCopyRun::Run(bool shiftHeld) {
  sourceConfig_ = source_.directory + L'\\' + source_.vmxFile;
  state_.config = sourceConfig_;
  // Read before the trim question: a suspended machine is not trimmed.
  if (!ReadVmxStateFiles(sourceConfig_, &suspendValue_, &nvramValue_)) {
    Fail(IDS_VMX_READ_FAILED);
    return;
  }
  if (!ChooseTrim() || !ChooseFolder(shiftHeld) || !NameCopy() || !NameStateFiles()) return;
  // The names known so far are checked before the configuration: a name of
  // the source's own file is better told as the file it would replace than
  // as a configuration refused. Then the disks' extent files, named by the
  // engine after the layout the configuration gives, are checked as well.
  if (!OpenSources() || !CheckTargets() || !CheckConfiguration() || !NameDiskFiles() ||
      !CheckTargets() || !PrepareSuspendBlock()) {
    return;
  }
  // From here on files are written; every failure removes what was made.
  if (!CopyStateFiles() || !WriteConfiguration() || !CopyDisks()) return;
  created_.Keep();
}

bool IndependentCopyRun::ChooseTrim() {
  if (!suspendValue_.empty()) {
    // The memory image in the suspend state still holds the guest's caches
    // of sectors its filesystems count as free: trimmed, the resumed guest
    // would find zeros where it left data.
    trim_ = false;
    return frame_.ShowMessage(IDS_CAPTION_CONFIRM, IDS_SUSPENDED_COPY_NOT_TRIMMED,
                              MessageKind::kOkCancel) == 0;
  }
  switch (frame_.ShowMessage(IDS_CAPTION_CONFIRM, IDS_ASK_TRIM, MessageKind::kYesNoCancel)) {
    case 0:
      trim_ = true;
      return true;
    case 1:
      trim_ = false;
      return true;
    default:
      return false;
  }
}

bool IndependentCopyRun::ChooseFolder(bool shiftHeld) {
  std::wstring chosen;
  if (!frame_.BrowseForFolder(IDS_TITLE_WHERE_TO_CREATE, source_.directory, &chosen)) {
    return false;
  }
  StripTrailingBackslash(&chosen);
  askNames_ = shiftHeld;
  if (EqualsNoCase(chosen, source_.directory)) {
    if (frame_.ShowMessage(IDS_CAPTION_CONFIRM, IDS_SAME_FOLDER_NEEDS_NEW_NAME,
                           MessageKind::kOkCancel) != 0) {
      return false;
    }
    askNames_ = true;
  }
  copy_.directory = chosen;
  return true;
}

bool IndependentCopyRun::NameCopy() {
  copy_.title = source_.title;
  copy_.directoryAbsolute = settings_.qvtNodeAbsolute;
  // Only the source's children made it unstartable; the copy has none.
  if (!Name(WithoutRenamedMark(source_.vmxFile), &copy_.vmxFile)) return false;
  for (const std::wstring& entry : source_.hardDiskList) {
    std::wstring name;
    if (!Name(FileNamePart(entry), &name)) return false;
    copy_.hardDiskList.push_back(name);
  }
  targets_.config = copy_.directory + L'\\' + copy_.vmxFile;
  return true;
}

bool IndependentCopyRun::NameStateFiles() {
  if (!nvramValue_.empty()) {
    nvramName_ = FileNamePart(nvramValue_);
    if (settings_.copyNvram) {
      if (!Name(nvramName_, &nvramName_)) return false;
      targets_.nvram = copy_.directory + L'\\' + nvramName_;
      const std::wstring sourceNvram = source_.directory + L'\\' + nvramValue_;
      if (PathExists(sourceNvram)) state_.nvram = sourceNvram;
    }
  }
  if (!suspendValue_.empty()) {
    state_.suspend = source_.directory + L'\\' + suspendValue_;
    if (!Name(FileNamePart(suspendValue_), &suspendName_)) return false;
    targets_.suspend =
        SuspendCopyPathsOf(targets_.config, copy_.directory + L'\\' + suspendName_);
  }
  return true;
}

bool IndependentCopyRun::OpenSources() {
  for (std::size_t i = 0; i < source_.hardDiskList.size(); ++i) {
    std::wstring sourceDisk, copyDisk;
    if (!MakeAbsolutePath(source_.hardDiskList[i], source_.directory, &sourceDisk) ||
        !MakeAbsolutePath(copy_.hardDiskList[i], copy_.directory, &copyDisk) ||
        !images_.Open(sourceDisk)) {
      Fail(IDS_VMX_WRITE_FAILED);
      return false;
    }
    sourceDisks_.push_back(sourceDisk);
    // Until the engine names the extents, each disk is its descriptor.
    targets_.disks.push_back({copyDisk});
  }
  // A target that is one of the source's files by another spelling (case,
  // on a file system that tells it) would write over what it reads from.
  std::vector<std::wstring>& files = sourceFiles_;
  files.push_back(sourceConfig_);
  const SuspendCopyPaths state = SuspendCopyPathsOf(
      sourceConfig_,
      suspendValue_.empty() ? std::wstring() : source_.directory + L'\\' + suspendValue_);
  files.push_back(state.snapshotList);
  files.push_back(state.lock);
  if (!suspendValue_.empty()) {
    files.push_back(state.suspend);
    files.push_back(state.memory);
  }
  if (!nvramValue_.empty()) files.push_back(source_.directory + L'\\' + nvramValue_);
  for (std::size_t i = 0; i < sourceDisks_.size(); ++i) AddChainFiles(images_.Handle(i), &files);
  for (std::wstring& file : files) file = Normalised(file);
  return true;
}

bool IndependentCopyRun::CheckConfiguration() {
  const int refusal = VmxChildRefusal(CheckChildVmx(
      sourceConfig_, source_.hardDiskList, targets_.config, copy_.hardDiskList, suspendName_,
      nvramName_, settings_.setDisplayName, source_.title, settings_.createIndependentDiskChild,
      &checkedHwIndex_, &checkedAdapters_));
  if (refusal == 0 && checkedAdapters_.size() == sourceDisks_.size()) return true;
  Fail(refusal != 0 ? refusal : IDS_VMX_WRITE_FAILED);
  return false;
}

bool IndependentCopyRun::NameDiskFiles() {
  for (std::size_t i = 0; i < sourceDisks_.size(); ++i) {
    std::vector<std::wstring> files;
    ImageHandle* image = images_.Handle(i);
    if (VmdkListCopyFiles(ToEnginePath(targets_.disks[i].front()).c_str(), image,
                          CopyLayout(checkedHwIndex_, checkedAdapters_[i], image),
                          &CollectCopyFile, &files) != DISK_OK ||
        files.empty()) {
      Fail(IDS_VMX_WRITE_FAILED);
      return false;
    }
    targets_.disks[i] = std::move(files);
  }
  return true;
}

bool IndependentCopyRun::CheckTargets() {
  std::wstring path;
  const TargetConflict conflict = FindTargetConflict(targets_, &path);
  if (conflict != TargetConflict::kNone) return Refuse(conflict, path);
  std::vector<std::wstring> targets = TargetPaths(targets_);
  if (!targets_.suspend.lock.empty()) targets.push_back(targets_.suspend.lock);
  for (const std::wstring& target : targets) {
    const std::wstring normalised = Normalised(target);
    for (const std::wstring& file : sourceFiles_) {
      if (EqualsNoCase(file, normalised)) return Refuse(TargetConflict::kCoincides, target);
    }
  }
  return true;
}

bool IndependentCopyRun::Refuse(TargetConflict conflict, const std::wstring& path) {
  Fail(conflict == TargetConflict::kExists ? IDS_TARGET_EXISTS : IDS_TARGETS_COINCIDE, path);
  return false;
}

bool IndependentCopyRun::PrepareSuspendBlock() {
  const int failure =
      qvt::PrepareSuspendBlock(state_, targets_.config, source_.hardDiskList, copy_.hardDiskList,
                               nvramName_, settings_.createIndependentDiskChild, &block_);
  if (failure == 0) return true;
  Fail(failure);
  return false;
}

bool IndependentCopyRun::CopyStateFiles() {
  const int failure = qvt::CopyStateFiles(frame_.Ui(), state_, targets_, block_, &created_);
  if (failure == 0) return true;
  UndoAndFail(failure);
  return false;
}

bool IndependentCopyRun::WriteConfiguration() {
  // A configuration that cannot be written whole is removed by the write.
  if (!WriteChildVmx(sourceConfig_, source_.hardDiskList, targets_.config, copy_.hardDiskList,
                     suspendName_, nvramName_, settings_.setDisplayName, source_.title,
                     settings_.createIndependentDiskChild, &hwIndex_, &adapterKinds_)) {
    UndoAndFail(IDS_VMX_WRITE_FAILED);
    return false;
  }
  // Written whole, the configuration is this run's from here on, even when
  // what the write reported back cannot be used.
  created_.AddOrDelete(targets_.config);
  if (adapterKinds_.size() != sourceDisks_.size()) {
    UndoAndFail(IDS_VMX_WRITE_FAILED);
    return false;
  }
  return true;
}

bool IndependentCopyRun::CopyDisks() {
  for (std::size_t i = 0; i < sourceDisks_.size(); ++i) {
    if (!CopyDisk(i)) return false;
  }
  return true;
}

bool IndependentCopyRun::CopyDisk(std::size_t index) {
  ImageHandle* image = images_.Handle(index);
  MapHolder map;
  if (trim_ && BuildAllocationMap(image, map.Out()) != DISK_OK) {
    UndoAndFail(IDS_VMX_WRITE_FAILED);
    return false;
  }
  const std::vector<std::wstring>& files = targets_.disks[index];
  const std::string target = ToEnginePath(files.front());
  const VmdkLayout layout = CopyLayout(hwIndex_, adapterKinds_[index], image);
  const AllocationMap* trimMap = map.Get();
  // The engine makes each of the disk's files only where no file is, in the
  // order they were listed, and counts them: those are this run's, whatever
  // the outcome. The worker only counts; the run records them after it, from
  // a list taken before any file exists, so that cutting it to the count
  // cannot fail and leave made files unrecorded.
  std::vector<std::wstring> madeFiles(files);
  std::uint32_t made = 0;
  const int result = frame_.RunWithProgress(
      [&target, image, trimMap, &layout, &made](ProgressReport progress, void* context) {
        return static_cast<int>(
            VmdkCopyImageNew(target.c_str(), image, trimMap, progress, context, layout, &made));
      },
      &sourceDisks_[index], &files.front());
  if (made < madeFiles.size()) madeFiles.resize(made);
  created_.AddOrDelete(madeFiles);
  if (result == DISK_CANCELLED) {
    UndoAndFail(0);
    return false;
  }
  if (result != DISK_OK) {
    UndoAndFail(IDS_VMX_WRITE_FAILED);
    return false;
  }
  return true;
}

void IndependentCopyRun::UndoAndFail(int textId) {
  const std::vector<std::wstring> left = created_.DeleteAll();
  if (textId != 0) Fail(textId);
  if (!left.empty()) Fail(IDS_CREATED_FILES_LEFT, JoinedLines(left));
}

}  // namespace

void CVMwareFrame::IndependentCopy(CQVTNode& node, bool shiftHeld) {
  IndependentCopyRun run(*this, node);
  try {
    run.Run(shiftHeld);
  } catch (const std::bad_alloc&) {
    run.FailUnexpectedly();
  }
}

}  // namespace qvt
