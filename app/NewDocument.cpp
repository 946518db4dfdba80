#include "NewDocument.h"

#include <utility>

#include "../resources/resource.h"
#include "FileReplace.h"
#include "PathRules.h"
#include "QvtDocument.h"
#include "StringTable.h"
#include "TabRules.h"
#include "VmcPaths.h"
#include "VmxDiskList.h"

namespace qvt {
namespace {

NewDocumentRefusal Refusal(int textId, const std::wstring& insert, int openTab = -1) {
  NewDocumentRefusal refusal;
  refusal.textId = textId;
  refusal.insert = insert;
  refusal.openTab = openTab;
  return refusal;
}

}  // namespace

NewDocumentRefusal CheckNewDocumentPath(const std::wstring& documentPath,
                                        const std::vector<std::wstring>& openDocuments) {
  const int open = FindOpenDocument(openDocuments, documentPath);
  if (open >= 0) return Refusal(IDS_QVT_ALREADY_OPEN, documentPath, open);
  return NewDocumentRefusal{};
}

NewDocumentRefusal CheckNewDocumentConfiguration(const std::wstring& documentPath,
                                                 const std::wstring& configurationPath) {
  // The save writes ReplacementPath first, creating or truncating it: a
  // configuration of that name would be lost as surely as one of the
  // document's own name.
  if (SameDocumentPath(documentPath, configurationPath) ||
      SameDocumentPath(ReplacementPath(documentPath), configurationPath)) {
    return Refusal(IDS_QVT_IS_CONFIGURATION, configurationPath);
  }
  return NewDocumentRefusal{};
}

NewDocumentRefusal ReadNewDocument(const std::wstring& configurationPath, const Settings& settings,
                                   NewDocument* document) {
  std::vector<std::wstring> disks;
  std::wstring displayName;
  const wchar_t* typeWord = kTypeVMware;
  const bool vmx = ReadVmxDiskList(configurationPath, settings.createIndependentDiskChild, &disks,
                                   &displayName);
  if (!vmx || disks.empty()) {
    // Not a VMware machine with disks: perhaps a Virtual PC one (whose
    // UTF-16 text may read as a VMware file of no lines that matter). It has
    // no display name to offer.
    std::vector<std::wstring> vmcDisks;
    if (ReadVmcDiskList(configurationPath, &vmcDisks) && !vmcDisks.empty()) {
      disks = std::move(vmcDisks);
      displayName.clear();
      typeWord = kTypeVirtualPC;
    }
  }
  // A machine without a disk has nothing to make children of.
  if (disks.empty()) return Refusal(IDS_VMX_READ_FAILED, std::wstring());

  // The folder is kept in its plain form: it is what the document stores
  // and what every later path of the tree is built on.
  std::wstring path = configurationPath;
  std::wstring normal;
  if (NormalizePath(path, &normal)) path = normal;
  std::wstring folder;
  std::wstring name;
  SplitFileName(path, &folder, &name);
  StripTrailingBackslash(&folder);

  auto root = std::make_shared<CQVTNode>();
  root->directory = folder;
  root->directoryAbsolute = settings.qvtNodeAbsolute;
  root->vmxFile = name;
  root->hardDiskList = std::move(disks);
  if (settings.setDisplayName && !displayName.empty()) {
    root->title = displayName;
  } else {
    std::wstring extension;
    SplitExtension(name, &root->title, &extension);
  }
  document->typeWord = typeWord;
  document->root = std::move(root);
  return NewDocumentRefusal{};
}

NewDocumentOpen NewDocumentInTab(const NewDocument& document, const std::wstring& documentPath,
                                 bool datPathAbsolute, const DocumentTabSteps& tabs) {
  if (document.root == nullptr) return NewDocumentOpen::kNotShown;
  if (!HasDocumentFrame(document.typeWord)) return NewDocumentOpen::kNoFrame;
  const std::wstring typeWord = document.typeWord;
  CQVTFrame* frame = tabs.addTab([&typeWord](IQVTMainFrame& main, ITreeView& tree, IFrameUi& ui) {
    return MakeDocumentFrame(typeWord, main, tree, ui);
  });
  if (frame == nullptr) return NewDocumentOpen::kNotShown;
  frame->Attach(document.root, documentPath, datPathAbsolute);
  switch (frame->StartNewDocument()) {
    case NewDocumentStart::kStarted:
      return NewDocumentOpen::kCreated;
    case NewDocumentStart::kNotFilled:
      tabs.removeTab();
      return NewDocumentOpen::kNotShown;
    case NewDocumentStart::kNotSaved:
      break;
  }
  tabs.removeTab();
  return NewDocumentOpen::kNotSaved;
}

bool RunNewDocument(const NewDocumentSteps& steps, const Settings& settings) {
  // A refusal is told before anything else happens; the tab it names is
  // then shown, as the user meant that document.
  const auto refuse = [&steps](const NewDocumentRefusal& refusal) {
    steps.showError(refusal.textId, refusal.insert);
    if (refusal.openTab >= 0) steps.selectTab(refusal.openTab);
    return false;
  };

  std::wstring documentPath;
  if (!steps.chooseDocument(&documentPath)) return false;
  // Checked before the second dialog: the user should not pick a machine
  // for a document that cannot be made.
  NewDocumentRefusal refusal = CheckNewDocumentPath(documentPath, steps.openDocuments());
  if (refusal.Refused()) return refuse(refusal);

  std::wstring configurationPath;
  if (!steps.chooseConfiguration(&configurationPath)) return false;
  refusal = CheckNewDocumentConfiguration(documentPath, configurationPath);
  NewDocument document;
  if (!refusal.Refused()) refusal = ReadNewDocument(configurationPath, settings, &document);
  if (refusal.Refused()) return refuse(refusal);

  switch (NewDocumentInTab(document, documentPath, settings.datQvtAbsolute,
                           steps.tabSteps(documentPath))) {
    case NewDocumentOpen::kCreated:
      return true;
    case NewDocumentOpen::kNotSaved:
      // The frame told the user already.
      return false;
    case NewDocumentOpen::kNoFrame:
    case NewDocumentOpen::kNotShown:
      break;
  }
  steps.showError(IDS_QVT_OPEN_FAILED, documentPath);
  return false;
}

}  // namespace qvt
