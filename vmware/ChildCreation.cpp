// CVMwareFrame::CreateChild: a new machine over the selected one, whose
// disks are children of the parent's disks and which resumes from the
// parent's suspended state when there is one.
//
// Every file the child gets is named and checked first; only then is
// anything written. Each file is created only where no file is (the check
// and the create are one step), since the user has time between the check
// and the writes (a progress dialog among them) to make one; and it is
// recorded only once it is made, so that a failure or a cancel at any step
// removes exactly what this run made and never a file that appeared
// meanwhile.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ChildTargets.h"
#include "CreatedFiles.h"
#include "FileSystem.h"
#include "ImageOpen.h"
#include "MachineCopyParts.h"
#include "MachineStateFiles.h"
#include "PathRules.h"
#include "StringTable.h"
#include "SuspendCopy.h"
#include "SuspendFile.h"
#include "TextForms.h"
#include "TimestampName.h"
#include "VMwareFrame.h"
#include "VmdkCreateChild.h"
#include "VmxChildWriter.h"
#include "VmxStateFiles.h"

namespace qvt {
namespace {

// One run of the command. `Undo` puts back everything the run changed on
// the disk; nothing reaches the document before the files are all made.
class ChildCreation {
 public:
  ChildCreation(CVMwareFrame& frame, TreeItem parentItem, CQVTNode& parent)
      : frame_(frame), parentItem_(parentItem), parent_(parent),
        settings_(frame.MainFrame().GetSettings()) {}

  void Run(bool shiftHeld);
  // After an unexpected failure (a name the engine cannot express, memory).
  void FailUnexpectedly() { UndoAndFail(IDS_VMX_WRITE_FAILED); }

 private:
  bool ChooseFolder();
  bool NameChild(bool shiftHeld);
  bool NameStateFiles(bool shiftHeld);
  bool CheckConfiguration();
  bool NameDisks();
  bool CheckTargets();
  bool PrepareSuspendBlock();
  bool CopyStateFiles();
  bool WriteDisks();
  bool RenameParentConfig();
  void AddToDocument();

  // The parent's name is both the source and the proposal; taken by value,
  // since `name` may be the string it came from.
  bool Ask(std::wstring proposal, std::wstring* name) {
    *name = proposal;
    return frame_.AskNewName(proposal, name);
  }
  void Fail(int textId, const std::wstring& insert = std::wstring()) {
    frame_.ShowMessage(IDS_CAPTION_ERROR, textId, MessageKind::kError, insert);
  }
  bool RestoreParentName();
  // Puts back what the run changed, then tells the user `textId` (0: the
  // failure was told already) and whatever could not be put back.
  void Undo(int textId);
  void UndoAndFail(int textId) { Undo(textId); }

  CVMwareFrame& frame_;
  const TreeItem parentItem_;
  CQVTNode& parent_;
  const Settings& settings_;

  std::shared_ptr<CQVTNode> child_;
  std::wstring suffix_;
  std::wstring parentConfig_;
  std::wstring parentSuspendValue_;
  std::wstring parentNvramValue_;
  std::wstring suspendName_;
  std::wstring nvramName_;
  StateSource state_;
  ChildTargets targets_;
  OpenDiskImages parentImages_;
  std::vector<std::wstring> parentDisks_;
  SuspendConfigBlock block_;

  CreatedFiles created_;
  bool appended_ = false;     // the child is among the parent's children
  TreeItem item_ = kNoItem;   // the child's tree item
  bool parentRenamed_ = false;
  std::wstring parentVmxFile_;  // the parent's vmxFile before the rename
};

void ChildCreation::Run(bool shiftHeld) {
  if (!ChooseFolder() || !NameChild(shiftHeld)) return;
  std::wstring suspendValue, nvramValue;
  if (!ReadVmxStateFiles(parentConfig_, &suspendValue, &nvramValue)) {
    Fail(IDS_VMX_READ_FAILED);
    return;
  }
  parentSuspendValue_ = suspendValue;
  parentNvramValue_ = nvramValue;
  // The names are checked before the configuration: a name of the parent's
  // own disk is better told as the file it would replace.
  if (!NameStateFiles(shiftHeld) || !NameDisks() || !CheckTargets() || !CheckConfiguration() ||
      !PrepareSuspendBlock()) {
    return;
  }

  // From here on files are written; every failure removes what was made.
  if (!CopyStateFiles()) return;
  // A configuration that cannot be written whole is removed by the write.
  if (!WriteChildVmx(parentConfig_, parent_.hardDiskList, targets_.config, child_->hardDiskList,
                     suspendName_, nvramName_, settings_.setDisplayName, child_->title,
                     settings_.createIndependentDiskChild)) {
    UndoAndFail(IDS_VMX_WRITE_FAILED);
    return;
  }
  created_.AddOrDelete(targets_.config);
  if (!WriteDisks() || !RenameParentConfig()) return;
  AddToDocument();
}

bool ChildCreation::ChooseFolder() {
  std::wstring chosen;
  if (!frame_.BrowseForFolder(IDS_TITLE_WHERE_TO_CREATE, parent_.directory, &chosen)) return false;
  // Folders are kept without a trailing backslash (a drive's root comes
  // with one).
  StripTrailingBackslash(&chosen);
  if (!EqualsNoCase(chosen, parent_.directory)) {
    const int question = IsSameDrive(chosen, parent_.directory) ? IDS_ASK_RELATIVE_PARENT_PATH
                                                                 : IDS_ASK_ABSOLUTE_PARENT_PATH;
    if (frame_.ShowMessage(IDS_CAPTION_CONFIRM, question, MessageKind::kYesNo) != 0) return false;
  }
  child_ = std::make_shared<CQVTNode>();
  child_->directory = chosen;
  return true;
}

bool ChildCreation::NameChild(bool shiftHeld) {
  suffix_ = TimestampSuffix();
  CQVTNode& child = *child_;
  child.parent = &parent_;
  child.directoryAbsolute = settings_.qvtNodeAbsolute;
  child.explanation = parent_.explanation;

  std::wstring configName = parent_.vmxFile;
  if (EndsWithRenamedMark(configName)) configName.resize(configName.size() - kRenamedMarkLength);
  if (shiftHeld) {
    if (!Ask(configName, &child.vmxFile)) return false;
  } else {
    child.vmxFile = RenameWithTimestamp(configName, suffix_);
  }
  child.title = ApplyTimestampSuffix(parent_.title, suffix_);

  for (const std::wstring& entry : parent_.hardDiskList) {
    const std::wstring name = FileNamePart(entry);
    std::wstring childName;
    if (shiftHeld) {
      if (!Ask(name, &childName)) return false;
    } else {
      childName = RenameWithTimestamp(name, suffix_);
    }
    child.hardDiskList.push_back(childName);
  }
  child.hasWindowPos = parent_.hasWindowPos;
  child.windowPos = parent_.windowPos;

  parentConfig_ = parent_.directory + L'\\' + parent_.vmxFile;
  state_.config = parentConfig_;
  targets_.config = child.directory + L'\\' + child.vmxFile;
  return true;
}

bool ChildCreation::NameStateFiles(bool shiftHeld) {
  if (!parentNvramValue_.empty()) {
    nvramName_ = FileNamePart(parentNvramValue_);
    if (settings_.copyNvram) {
      if (shiftHeld) {
        if (!Ask(nvramName_, &nvramName_)) return false;
      } else {
        nvramName_ = RenameWithTimestamp(nvramName_, suffix_);
      }
      // The child names its own nvram whether or not the parent has one
      // yet, so the name is checked either way; it is copied when there is
      // something to copy.
      targets_.nvram = child_->directory + L'\\' + nvramName_;
      const std::wstring parentNvram = parent_.directory + L'\\' + parentNvramValue_;
      if (PathExists(parentNvram)) state_.nvram = parentNvram;
    }
  }
  if (!parentSuspendValue_.empty()) {
    state_.suspend = parent_.directory + L'\\' + parentSuspendValue_;
    suspendName_ = FileNamePart(parentSuspendValue_);
    if (shiftHeld) {
      if (!Ask(suspendName_, &suspendName_)) return false;
    } else {
      suspendName_ = RenameWithTimestamp(suspendName_, suffix_);
    }
    targets_.suspend =
        SuspendCopyPathsOf(targets_.config, child_->directory + L'\\' + suspendName_);
  }
  return true;
}

bool ChildCreation::CheckConfiguration() {
  const int refusal = VmxChildRefusal(CheckChildVmx(
      parentConfig_, parent_.hardDiskList, targets_.config, child_->hardDiskList, suspendName_,
      nvramName_, settings_.setDisplayName, child_->title, settings_.createIndependentDiskChild));
  if (refusal == 0) return true;
  Fail(refusal);
  return false;
}

bool ChildCreation::NameDisks() {
  for (std::size_t i = 0; i < parent_.hardDiskList.size(); ++i) {
    std::wstring parentDisk, childDisk;
    std::vector<std::wstring> files;
    if (!MakeAbsolutePath(parent_.hardDiskList[i], parent_.directory, &parentDisk) ||
        !MakeAbsolutePath(child_->hardDiskList[i], child_->directory, &childDisk) ||
        !parentImages_.Open(parentDisk) ||
        !ChildDiskFiles(parentImages_[i], childDisk, &files)) {
      Fail(IDS_VMX_WRITE_FAILED);
      return false;
    }
    parentDisks_.push_back(parentDisk);
    targets_.disks.push_back(std::move(files));
  }
  if (settings_.renameVmxExtension && !EndsWithRenamedMark(parent_.vmxFile)) {
    targets_.renamedParentConfig = parentConfig_ + kRenamedMark;
  }
  return true;
}

bool ChildCreation::CheckTargets() {
  std::wstring path;
  switch (FindTargetConflict(targets_, &path)) {
    case TargetConflict::kNone:
      return true;
    case TargetConflict::kExists:
      Fail(IDS_TARGET_EXISTS, path);
      return false;
    case TargetConflict::kCoincides:
      Fail(IDS_TARGETS_COINCIDE, path);
      return false;
  }
  return false;
}

bool ChildCreation::PrepareSuspendBlock() {
  const int failure =
      qvt::PrepareSuspendBlock(state_, targets_.config, parent_.hardDiskList,
                               child_->hardDiskList, nvramName_,
                               settings_.createIndependentDiskChild, &block_);
  if (failure == 0) return true;
  Fail(failure);
  return false;
}

bool ChildCreation::CopyStateFiles() {
  const int failure = qvt::CopyStateFiles(frame_.Ui(), state_, targets_, block_, &created_);
  if (failure == 0) return true;
  UndoAndFail(failure);
  return false;
}

bool ChildCreation::WriteDisks() {
  for (std::size_t i = 0; i < parentDisks_.size(); ++i) {
    // The engine makes each of the disk's files only where no file is, and
    // on a failure removes what it made: the files are this run's once it
    // succeeded.
    const std::vector<std::wstring>& childFiles = targets_.disks[i];
    if (VmdkCreateChild(&parentImages_[i], ToEnginePath(parentDisks_[i]).c_str(),
                        ToEnginePath(childFiles.front()).c_str(),
                        child_->directoryAbsolute) != DISK_OK) {
      UndoAndFail(IDS_VMX_WRITE_FAILED);
      return false;
    }
    created_.AddOrDelete(childFiles);
  }
  return true;
}

bool ChildCreation::RenameParentConfig() {
  if (targets_.renamedParentConfig.empty()) return true;
  if (!MovePath(parentConfig_, targets_.renamedParentConfig)) {
    UndoAndFail(IDS_VMX_WRITE_FAILED);
    return false;
  }
  parentRenamed_ = true;
  parentVmxFile_ = parent_.vmxFile;
  parent_.vmxFile += kRenamedMark;
  if (!FlushFolderOf(targets_.renamedParentConfig)) {
    UndoAndFail(IDS_VMX_WRITE_FAILED);
    return false;
  }
  return true;
}

void ChildCreation::AddToDocument() {
  parent_.AppendChild(child_);
  appended_ = true;
  item_ = frame_.InsertItem(parentItem_, *child_);
  if (item_ == kNoItem) {
    UndoAndFail(IDS_VMX_WRITE_FAILED);
    return;
  }
  frame_.Tree().Expand(parentItem_);
  if (frame_.Save()) {
    created_.Keep();
    return;
  }
  // Save has said that the document could not be written. The document on
  // the disk does not know the child (and names the parent's configuration
  // by its old name), so the child goes again unless the parent's
  // configuration cannot have its name back: then the document in memory is
  // the only one that matches the files, and a later save can still write it.
  if (!RestoreParentName()) {
    created_.Keep();
    return;
  }
  Undo(0);
}

// False when the parent's configuration keeps the name the run gave it.
bool ChildCreation::RestoreParentName() {
  if (!parentRenamed_) return true;
  if (!MovePath(targets_.renamedParentConfig, parentConfig_)) return false;
  parentRenamed_ = false;
  parent_.vmxFile = parentVmxFile_;
  // A failed flush changes nothing here: the name is back, the document on
  // the disk names it so already, and there is nothing better to do.
  FlushFolderOf(parentConfig_);
  return true;
}

void ChildCreation::Undo(int textId) {
  // The parent's configuration gets its name back before anything goes.
  const bool nameRestored = RestoreParentName();
  if (item_ != kNoItem) frame_.Tree().DeleteItem(item_);
  item_ = kNoItem;
  if (appended_ && !parent_.children.empty() && parent_.children.back() == child_) {
    parent_.children.pop_back();
  }
  appended_ = false;
  const std::vector<std::wstring> left = created_.DeleteAll();
  if (!nameRestored) {
    // The document on the disk names the configuration by the name it no
    // longer has; it is saved with the one it has (a failed save says so).
    frame_.Save();
  }
  if (textId != 0) Fail(textId);
  if (!nameRestored) {
    Fail(IDS_PARENT_NAME_NOT_RESTORED,
         parentConfig_ + L"\n\u2192 " + targets_.renamedParentConfig);
  }
  if (!left.empty()) Fail(IDS_CREATED_FILES_LEFT, JoinedLines(left));
}

}  // namespace

void CVMwareFrame::CreateChild(bool shiftHeld) {
  const TreeItem item = SelectedItem();
  CQVTNode* parent = NodeOf(item);
  if (parent == nullptr) return;
  ChildCreation creation(*this, item, *parent);
  try {
    creation.Run(shiftHeld);
  } catch (const std::bad_alloc&) {
    creation.FailUnexpectedly();
  }
}

}  // namespace qvt
