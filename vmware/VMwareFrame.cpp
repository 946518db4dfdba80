#include "VMwareFrame.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

#include "ImageHandle.h"
#include "ImageOpen.h"
#include "PathRules.h"
#include "PlayerMru.h"
#include "QvtDocument.h"
#include "StringTable.h"
#include "TextForms.h"
#include "VmdkImage.h"
#include "VmxDiskList.h"
#include "VmxDisplayName.h"

namespace qvt {
namespace {

std::wstring ConfigurationPath(const CQVTNode& node) {
  return node.directory + L'\\' + node.vmxFile;
}

// A disk named by its absolute path is taken as it is; joined to the folder
// it would name no file.
std::wstring DiskPath(const CQVTNode& node, const std::wstring& entry) {
  return IsAbsolutePath(entry) ? entry : node.directory + L'\\' + entry;
}

// Opens one disk with its whole chain and closes it again: 0 when it is a
// VMDK that opened, 1 when the progress answer stopped it, -1 otherwise.
int CheckOneDisk(const std::wstring& path, ProgressReport progress, void* context) {
  std::string enginePath;
  try {
    enginePath = ToEnginePath(path);
  } catch (const std::bad_alloc&) {
    return -1;  // a name the engine cannot be given cannot be opened either
  }
  ImageHandle image = NoImage();
  const DiskResult result =
      ImageOpen(&image, enginePath.c_str(), true, VMDK_PARENT_OPEN, progress, context);
  const bool isVmdk = result == DISK_OK && image.kind == IMAGE_VMDK;
  if (result == DISK_OK) ImageClose(&image);
  if (result == DISK_CANCELLED) return DISK_CANCELLED;
  return isVmdk ? 0 : -1;
}

}  // namespace

CVMwareFrame::CVMwareFrame(IQVTMainFrame& mainFrame, ITreeView& tree, IFrameUi& ui)
    : CQVTFrame(mainFrame, tree, ui) {}

const wchar_t* CVMwareFrame::TypeWord() const { return kTypeVMware; }

void CVMwareFrame::ShowSelectedExplanation() {
  const CQVTNode* node = NodeOf(SelectedItem());
  // With nothing selected the status bar must not keep another tab's text.
  MainFrame().SetStatusText(node != nullptr ? node->explanation : std::wstring());
}

bool CVMwareFrame::Save() {
  if (Root() == nullptr) return false;
  if (SaveDocument(DocumentPath(), TypeWord(), *Root())) return true;
  ShowMessage(IDS_CAPTION_ERROR, IDS_QVT_SAVE_FAILED, MessageKind::kError);
  return false;
}

void CVMwareFrame::ChangeSettings(CQVTNode& node) {
  const std::wstring iniPath = MainFrame().GetSettings().preferencesIni;
  if (iniPath.empty()) return;
  bool updated = false;
  try {
    updated = UpdatePlayerMru(node, iniPath);
  } catch (const std::exception&) {
    // Out of memory, say: the file takes its new bytes only in the last
    // step, so it is still as it was.
    updated = false;
  }
  if (!updated) {
    ShowMessage(IDS_CAPTION_ERROR, IDS_PREFERENCES_INI_WRITE_FAILED, MessageKind::kError);
    return;
  }
  // Player opens on its library, where the machine now stands first.
  MainFrame().LaunchPlayerAlone(node);
}

void CVMwareFrame::Run(CQVTNode& node) { MainFrame().RunPlayer(node); }

void CVMwareFrame::SecondRun(CQVTNode& node) { MainFrame().RunSecond(node); }

void CVMwareFrame::ReloadConfiguration(CQVTNode& node) {
  if (ShowMessage(IDS_CAPTION_CONFIRM, IDS_ASK_RELOAD_CONFIGURATION, MessageKind::kYesNo) != 0) {
    return;
  }
  const Settings& settings = MainFrame().GetSettings();
  std::vector<std::wstring> disks;
  std::wstring displayName;
  if (!ReadVmxDiskList(ConfigurationPath(node), settings.createIndependentDiskChild, &disks,
                       &displayName)) {
    ShowMessage(IDS_CAPTION_ERROR, IDS_VMX_READ_FAILED, MessageKind::kError);
    return;
  }
  node.hardDiskList = std::move(disks);
  if (settings.setDisplayName && !displayName.empty()) node.title = displayName;
  Save();
}

void CVMwareFrame::CheckDisks(CQVTNode& node) {
  const bool includeIndependent = MainFrame().GetSettings().createIndependentDiskChild;
  // The worker may run on another thread: it reads the node only while the
  // user-interface thread waits for it.
  const CQVTNode* target = &node;
  RunWithProgress(
      [target, includeIndependent](ProgressReport progress, void* context) {
        std::vector<std::wstring> disks;
        if (!ReadVmxDiskList(ConfigurationPath(*target), includeIndependent, &disks, nullptr)) {
          return -1;
        }
        for (const std::wstring& disk : disks) {
          const int result = CheckOneDisk(DiskPath(*target, disk), progress, context);
          if (result != 0) return result;
        }
        return 0;
      },
      nullptr, nullptr);
}

void CVMwareFrame::WriteDisplayName(CQVTNode& node) {
  if (!MainFrame().GetSettings().setDisplayName) return;
  if (!WriteVmxDisplayName(node)) {
    ShowMessage(IDS_CAPTION_ERROR, IDS_VMX_WRITE_FAILED, MessageKind::kError);
  }
}

}  // namespace qvt
