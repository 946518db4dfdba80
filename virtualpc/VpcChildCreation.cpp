// CVirtualPCFrame::CreateChild: a new machine over the selected one, whose
// disks are differencing children of the parent's disks and which resumes
// from the parent's saved state when there is one.
//
// Every name is asked and every target checked, the child's configuration
// made in memory and every parent disk opened before anything is written;
// each file is then created only where no file is, and recorded once made,
// so that a failure removes exactly what this run made.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CreatedFiles.h"
#include "FileSystem.h"
#include "ImageHandle.h"
#include "ImageOpen.h"
#include "MessageText.h"
#include "PathRules.h"
#include "StringTable.h"
#include "TextForms.h"
#include "TimestampName.h"
#include "VhdImage.h"
#include "VirtualPCFrame.h"
#include "VmcChild.h"
#include "VmcPaths.h"
#include "VpcFiles.h"

namespace qvt {
namespace {

constexpr wchar_t kVmc[] = L"VMC";
constexpr wchar_t kVhd[] = L"VHD";

std::wstring FileNamePart(const std::wstring& path) {
  std::wstring folder, name;
  SplitFileName(path, &folder, &name);
  return name;
}

// A copy counts as made once its bytes and its folder entry are on the
// disk. A copy that kept its source's read-only mark cannot be opened for
// writing; its folder entry is all that can be flushed then.
bool FlushCopy(const std::wstring& path) {
  FileHandle file = OpenFile(path, false);
  const bool flushed = !file.IsOpen() || FlushFile(file);
  CloseFile(&file);
  return flushed && FlushFolderOf(path);
}

class VpcChildCreation {
 public:
  VpcChildCreation(CVirtualPCFrame& frame, TreeItem parentItem, CQVTNode& parent)
      : frame_(frame), parentItem_(parentItem), parent_(parent) {}

  void Run(bool shiftHeld);
  void FailUnexpectedly() { Undo(IDS_FILE_KIND_CREATE_FAILED, kVmc); }

 private:
  bool Name(bool shiftHeld);
  bool CheckTargets();
  bool CheckParentDisks();
  bool WriteFiles();
  void AddToDocument();

  bool Ask(std::wstring proposal, std::wstring* name) {
    *name = proposal;
    return frame_.AskNewName(proposal, name);
  }
  void Fail(int textId, const std::wstring& insert = std::wstring()) {
    frame_.ShowMessage(IDS_CAPTION_ERROR, textId, MessageKind::kError, insert);
  }
  // Removes what the run made, then tells `textId` (0: told already) and
  // whatever could not be removed.
  void Undo(int textId, const std::wstring& insert = std::wstring());

  CVirtualPCFrame& frame_;
  const TreeItem parentItem_;
  CQVTNode& parent_;

  std::shared_ptr<CQVTNode> child_;
  std::wstring parentConfig_;
  std::wstring parentSavedState_;  // empty: the parent has none
  std::wstring childConfig_;
  std::wstring childSavedState_;   // empty: none to copy
  std::vector<std::wstring> parentDisks_;
  std::vector<std::wstring> childDisks_;
  std::string childVmcBytes_;

  CreatedFiles created_;
  bool appended_ = false;
  TreeItem item_ = kNoItem;
};

void VpcChildCreation::Run(bool shiftHeld) {
  std::wstring chosen;
  if (!frame_.BrowseForFolder(IDS_TITLE_WHERE_TO_CREATE, parent_.directory, &chosen)) return;
  StripTrailingBackslash(&chosen);
  child_ = std::make_shared<CQVTNode>();
  child_->directory = chosen;

  parentConfig_ = VmcPathOf(parent_);
  if (!ReadSavedStatePath(parentConfig_, &parentSavedState_)) {
    Fail(IDS_FILE_KIND_READ_FAILED, kVmc);
    return;
  }
  if (!Name(shiftHeld) || !CheckTargets()) return;

  // The rewrite is known to succeed before any file is made: the saved
  // state may be as large as the guest's memory.
  if (MakeChildVmc(parentConfig_, childConfig_, parent_.hardDiskList, child_->hardDiskList,
                   childSavedState_, &childVmcBytes_) != VmcChildError::kNone) {
    Fail(IDS_FILE_KIND_READ_FAILED, kVmc);
    return;
  }
  if (!CheckParentDisks()) return;
  if (!WriteFiles()) return;
  AddToDocument();
}

bool VpcChildCreation::Name(bool shiftHeld) {
  // One suffix for every name: the files of one child carry one time.
  const std::wstring suffix = TimestampSuffix();
  CQVTNode& child = *child_;
  child.parent = &parent_;
  child.directoryAbsolute = frame_.MainFrame().GetSettings().qvtNodeAbsolute;
  child.hasWindowPos = parent_.hasWindowPos;
  child.windowPos = parent_.windowPos;
  if (shiftHeld) {
    if (!Ask(parent_.vmxFile, &child.vmxFile)) return false;
  } else {
    child.vmxFile = RenameWithTimestamp(parent_.vmxFile, suffix);
  }
  child.title = child.vmxFile;

  for (const std::wstring& entry : parent_.hardDiskList) {
    const std::wstring name = FileNamePart(entry);
    std::wstring childName;
    if (shiftHeld) {
      if (!Ask(name, &childName)) return false;
    } else {
      childName = RenameWithTimestamp(name, suffix);
    }
    child.hardDiskList.push_back(L".\\" + childName);
  }
  if (!parentSavedState_.empty()) {
    std::wstring name = FileNamePart(parentSavedState_);
    if (shiftHeld) {
      if (!Ask(name, &name)) return false;
    } else {
      name = RenameWithTimestamp(name, suffix);
    }
    childSavedState_ = child.directory + L'\\' + name;
  }
  childConfig_ = child.directory + L'\\' + child.vmxFile;
  parentDisks_ = VpcDiskPaths(parent_);
  childDisks_ = VpcDiskPaths(child);
  return true;
}

bool VpcChildCreation::CheckTargets() {
  std::vector<std::wstring> targets{childConfig_};
  if (!childSavedState_.empty()) targets.push_back(childSavedState_);
  for (const std::wstring& disk : childDisks_) targets.push_back(disk);
  std::vector<std::wstring> parentFiles{parentConfig_};
  if (!parentSavedState_.empty()) parentFiles.push_back(parentSavedState_);
  for (const std::wstring& disk : parentDisks_) parentFiles.push_back(disk);

  std::wstring path;
  switch (FindVpcTargetConflict(targets, parentFiles, &path)) {
    case VpcTargetConflict::kNone:
      return true;
    case VpcTargetConflict::kExists:
      Fail(IDS_TARGET_EXISTS, path);
      return false;
    case VpcTargetConflict::kCoincides:
      Fail(IDS_TARGETS_COINCIDE, path);
      return false;
  }
  return false;
}

bool VpcChildCreation::CheckParentDisks() {
  for (const std::wstring& disk : parentDisks_) {
    ImageHandle image = NoImage();
    const std::string enginePath = ToEnginePath(disk);
    const DiskResult result = ImageOpen(&image, enginePath.c_str(), true, 0, nullptr, nullptr);
    const bool isVhd = result == DISK_OK && image.kind == IMAGE_VHD;
    if (result == DISK_OK) ImageClose(&image);
    if (!isVhd) {
      Fail(IDS_FILE_KIND_READ_FAILED, kVhd);
      return false;
    }
  }
  return true;
}

bool VpcChildCreation::WriteFiles() {
  if (!childSavedState_.empty()) {
    if (!CopyPathNew(parentSavedState_, childSavedState_)) {
      Undo(IDS_FILE_KIND_COPY_FAILED, kVmc);
      return false;
    }
    created_.AddOrDelete(childSavedState_);
    if (!FlushCopy(childSavedState_)) {
      Undo(IDS_FILE_KIND_COPY_FAILED, kVmc);
      return false;
    }
  }

  FileHandle file = CreateExclusiveFile(childConfig_);
  if (!file.IsOpen()) {
    Undo(IDS_FILE_KIND_READ_FAILED, kVmc);
    return false;
  }
  created_.AddOrDelete(childConfig_);
  const bool written =
      childVmcBytes_.size() <= UINT32_MAX &&
      WriteAt(file, 0, static_cast<std::uint32_t>(childVmcBytes_.size()), childVmcBytes_.data()) &&
      FlushFile(file);
  CloseFile(&file);
  if (!written || !FlushFolderOf(childConfig_)) {
    Undo(IDS_FILE_KIND_READ_FAILED, kVmc);
    return false;
  }

  for (std::size_t i = 0; i < parentDisks_.size(); ++i) {
    // The engine makes the child only where no file is and removes what it
    // made on a failure: the file is this run's once the call succeeded.
    if (VhdCreateChild(ToEnginePath(parentDisks_[i]).c_str(),
                       ToEnginePath(childDisks_[i]).c_str()) != DISK_OK) {
      Undo(IDS_FILE_KIND_CREATE_FAILED, kVhd);
      return false;
    }
    created_.AddOrDelete(childDisks_[i]);
  }
  return true;
}

void VpcChildCreation::AddToDocument() {
  parent_.AppendChild(child_);
  appended_ = true;
  item_ = frame_.InsertItem(parentItem_, *child_);
  if (item_ == kNoItem) {
    Undo(IDS_FILE_KIND_CREATE_FAILED, kVmc);
    return;
  }
  frame_.Tree().Expand(parentItem_);
  if (frame_.Save()) {
    created_.Keep();
    return;
  }
  // Save has told the user. The document on the disk does not know the
  // child, so its files go again.
  Undo(0);
}

void VpcChildCreation::Undo(int textId, const std::wstring& insert) {
  if (item_ != kNoItem) frame_.Tree().DeleteItem(item_);
  item_ = kNoItem;
  if (appended_ && !parent_.children.empty() && parent_.children.back() == child_) {
    parent_.children.pop_back();
  }
  appended_ = false;
  const std::vector<std::wstring> left = created_.DeleteAll();
  if (textId != 0) Fail(textId, insert);
  if (!left.empty()) Fail(IDS_CREATED_FILES_LEFT, JoinedLines(left));
}

}  // namespace

void CVirtualPCFrame::CreateChild(bool shiftHeld) {
  const TreeItem item = SelectedItem();
  CQVTNode* parent = NodeOf(item);
  if (parent == nullptr) return;
  VpcChildCreation creation(*this, item, *parent);
  try {
    creation.Run(shiftHeld);
  } catch (const std::bad_alloc&) {
    creation.FailUnexpectedly();
  }
}

}  // namespace qvt
