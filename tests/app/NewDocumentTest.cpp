// File > New without windows: the root read from the chosen configuration,
// the paths refused, and the new document's tab with the file it saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../resources/resource.h"
#include "FrameTestKit.h"
#include "NewDocument.h"
#include "QvtDocument.h"
#include "StringTable.h"
#include "TempFolder.h"
#include "VmcKit.h"

namespace qvt {
namespace {

using test::FrameParts;
using test::TempFolder;

const char kTwoDisks[] =
    "config.version = \"8\"\n"
    "scsi0.present = \"TRUE\"\n"
    "scsi0:0.present = \"TRUE\"\n"
    "scsi0:0.fileName = \"base.vmdk\"\n"
    "scsi0:1.present = \"TRUE\"\n"
    "scsi0:1.fileName = \"data.vmdk\"\n"
    "displayName = \"Base machine\"\n";

std::string Utf8(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

void MakeFolder(const TempFolder& folder, const std::wstring& name) {
  std::filesystem::create_directories(folder.Native(name));
}

Settings SettingsWith(bool setDisplayName, bool qvtNodeAbsolute, bool independent = false) {
  Settings settings;
  settings.setDisplayName = setDisplayName;
  settings.qvtNodeAbsolute = qvtNodeAbsolute;
  settings.createIndependentDiskChild = independent;
  return settings;
}

TEST(NewDocumentRoot, IsTheChosenMachineAlone) {
  TempFolder folder;
  const std::wstring path = folder.WriteFile(L"基本.vmx", kTwoDisks);
  struct Case {
    const char* what;
    bool setDisplayName;
    bool qvtNodeAbsolute;
    std::wstring title;
  };
  const Case cases[] = {
      {"display name taken", true, false, L"Base machine"},
      {"display name ignored", false, true, L"基本"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewDocument document;
    const NewDocumentRefusal refusal =
        ReadNewDocument(path, SettingsWith(c.setDisplayName, c.qvtNodeAbsolute), &document);
    ASSERT_FALSE(refusal.Refused()) << refusal.textId;
    EXPECT_EQ(document.typeWord, L"VMware");
    ASSERT_NE(document.root, nullptr);
    const CQVTNode& root = *document.root;
    EXPECT_EQ(root.title, c.title);
    EXPECT_EQ(root.directory, folder.Windows());
    EXPECT_EQ(root.directoryAbsolute, c.qvtNodeAbsolute);
    EXPECT_EQ(root.vmxFile, L"基本.vmx");
    EXPECT_EQ(root.hardDiskList, (std::vector<std::wstring>{L"base.vmdk", L"data.vmdk"}));
    EXPECT_TRUE(root.explanation.empty());
    EXPECT_FALSE(root.hasWindowPos);
    EXPECT_EQ(root.parent, nullptr);
    EXPECT_TRUE(root.children.empty());
  }
}

// The title without a display name is the file name less its last
// extension; the folder is kept in its plain form.
TEST(NewDocumentRoot, TitleAndFolderFromThePath) {
  TempFolder folder;
  const std::string noName = "ide0:0.present = \"TRUE\"\nide0:0.fileName = \"a.vmdk\"\n";
  MakeFolder(folder, L"sub");
  folder.WriteFile(L"sub\\a.b.vmx", noName);
  folder.WriteFile(L"plain.vmx", noName);
  struct Case {
    std::wstring path;
    std::wstring directory;
    std::wstring vmxFile;
    std::wstring title;
  };
  const Case cases[] = {
      {folder.Windows(L"sub\\a.b.vmx"), folder.Windows(L"sub"), L"a.b.vmx", L"a.b"},
      {folder.Windows(L"sub\\..\\.\\plain.vmx"), folder.Windows(), L"plain.vmx", L"plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    NewDocument document;
    // setDisplayName on, but the machine has none.
    ASSERT_FALSE(ReadNewDocument(c.path, SettingsWith(true, false), &document).Refused());
    EXPECT_EQ(document.root->directory, c.directory);
    EXPECT_EQ(document.root->vmxFile, c.vmxFile);
    EXPECT_EQ(document.root->title, c.title);
  }
}

// No document without a machine that reads and has a disk to make children
// of; the answer is the read error, and nothing is written.
TEST(NewDocumentRoot, AConfigurationWithoutDisksOrUnreadableIsRefused) {
  TempFolder folder;
  MakeFolder(folder, L"sub");
  const std::string independentOnly =
      "ide0:0.present = \"TRUE\"\nide0:0.fileName = \"a.vmdk\"\n"
      "ide0:0.mode = \"independent-persistent\"\n";
  struct Case {
    const char* what;
    std::wstring path;
    bool independent;
  };
  const Case cases[] = {
      {"no disk", folder.WriteFile(L"none.vmx", "displayName = \"x\"\nmemsize = \"256\"\n"), true},
      {"only a CD drive",
       folder.WriteFile(L"cd.vmx",
                        "ide1:0.present = \"TRUE\"\nide1:0.fileName = \"a.iso\"\n"
                        "ide1:0.deviceType = \"cdrom-image\"\n"),
       true},
      {"only an independent disk, not counted", folder.WriteFile(L"ind.vmx", independentOnly),
       false},
      {"a line that is no configuration line",
       folder.WriteFile(L"bad.vmx", std::string(kTwoDisks) + "this is not a line\n"), true},
      {"missing file", folder.Windows(L"missing.vmx"), true},
      {"a folder", folder.Windows(L"sub"), true},
      {"empty path", L"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewDocument document;
    document.typeWord = L"was";
    const NewDocumentRefusal refusal =
        ReadNewDocument(c.path, SettingsWith(true, false, c.independent), &document);
    EXPECT_EQ(refusal.textId, IDS_VMX_READ_FAILED);
    EXPECT_TRUE(refusal.insert.empty());
    EXPECT_EQ(document.typeWord, L"was");
    EXPECT_EQ(document.root, nullptr);
  }

  // The independent disk counts when children of independent disks are made.
  NewDocument document;
  EXPECT_FALSE(
      ReadNewDocument(folder.Windows(L"ind.vmx"), SettingsWith(true, false, true), &document)
          .Refused());
  ASSERT_NE(document.root, nullptr);
  EXPECT_EQ(document.root->hardDiskList, std::vector<std::wstring>{L"a.vmdk"});
  for (const auto& entry : std::filesystem::directory_iterator(folder.Native())) {
    EXPECT_NE(entry.path().extension(), ".qvt") << entry.path();
  }
}

// Two frames of one file would each save over the other's changes.
TEST(NewDocumentPath, ADocumentOpenInATabIsRefusedAndNamed) {
  const std::vector<std::wstring> open = {L"Z:\\docs\\one.qvt", L"Z:\\other\\Two.qvt"};
  struct Case {
    std::wstring chosen;
    int openTab;  // -1: accepted
  };
  const Case cases[] = {
      {L"Z:\\docs\\one.qvt", 0},
      {L"z:\\DOCS\\.\\x\\..\\ONE.QVT", 0},
      {L"Z:/other/two.qvt", 1},
      {L"Z:\\docs\\one.qvt.qvt", -1},
      {L"Z:\\docs\\two.qvt", -1},
      {L"Y:\\docs\\one.qvt", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.chosen));
    const NewDocumentRefusal refusal = CheckNewDocumentPath(c.chosen, open);
    EXPECT_EQ(refusal.openTab, c.openTab);
    if (c.openTab < 0) {
      EXPECT_FALSE(refusal.Refused());
    } else {
      EXPECT_EQ(refusal.textId, IDS_QVT_ALREADY_OPEN);
      EXPECT_EQ(refusal.insert, c.chosen);
    }
  }
  EXPECT_FALSE(CheckNewDocumentPath(L"Z:\\docs\\one.qvt", {}).Refused());
}

// Saving the document must never replace the machine's configuration.
TEST(NewDocumentPath, TheConfigurationCannotBeTheDocument) {
  const std::wstring document = L"Z:\\vm\\machine.qvt";
  struct Case {
    std::wstring configuration;
    bool refused;
  };
  const Case cases[] = {
      {L"Z:\\vm\\machine.qvt", true},
      {L"z:\\VM\\sub\\..\\Machine.QVT", true},
      {L"Z:\\vm\\machine.qvt_QVT_SAVE", true},
      {L"Z:\\vm\\machine.vmx", false},
      {L"Z:\\other\\machine.qvt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.configuration));
    const NewDocumentRefusal refusal = CheckNewDocumentConfiguration(document, c.configuration);
    EXPECT_EQ(refusal.Refused(), c.refused);
    if (c.refused) {
      EXPECT_EQ(refusal.textId, IDS_QVT_IS_CONFIGURATION);
      EXPECT_EQ(refusal.insert, c.configuration);
    }
    EXPECT_EQ(refusal.openTab, -1);
  }
}

// The messages say which file, and what is wrong with it.
TEST(NewDocumentPath, RefusalTextsNameTheFile) {
  for (const int id : {IDS_QVT_ALREADY_OPEN, IDS_QVT_IS_CONFIGURATION}) {
    const char* text = StringText(id);
    ASSERT_NE(text, nullptr) << id;
    EXPECT_NE(std::string(text).find("%0"), std::string::npos) << text;
  }
}

// The main frame's tab strip without windows, as in the open tests.
class FakeTabs {
 public:
  struct Page {
    FrameParts parts;
    std::unique_ptr<CQVTFrame> frame;
  };

  bool refuseTab = false;
  int failInsertAfter = -1;
  std::vector<std::unique_ptr<Page>> pages;
  // The messages shown by the frames of the tabs taken back.
  std::vector<int> removedMessages;
  int added = 0;
  int removed = 0;

  ~FakeTabs() {
    for (auto& page : pages) page->frame->ReleaseTree();
  }

  DocumentTabSteps Steps() {
    DocumentTabSteps steps;
    steps.addTab = [this](const DocumentFrameMaker& make) -> CQVTFrame* {
      ++added;
      if (refuseTab) return nullptr;
      auto page = std::make_unique<Page>();
      page->parts.tree.failInsertAfter = failInsertAfter;
      page->frame = make(page->parts.main, page->parts.tree, page->parts.ui);
      if (page->frame == nullptr) return nullptr;
      page->parts.Wire(*page->frame);
      pages.push_back(std::move(page));
      return pages.back()->frame.get();
    };
    steps.removeTab = [this] {
      ++removed;
      if (pages.empty()) return;
      removedMessages = pages.back()->parts.ui.MessageTexts();
      pages.back()->frame->ReleaseTree();
      pages.pop_back();
    };
    return steps;
  }
};

NewDocument ReadGood(const TempFolder& folder, bool qvtNodeAbsolute = false) {
  MakeFolder(folder, L"vm");
  const std::wstring path = folder.WriteFile(L"vm\\基本.vmx", kTwoDisks);
  NewDocument document;
  EXPECT_FALSE(ReadNewDocument(path, SettingsWith(true, qvtNodeAbsolute), &document).Refused());
  return document;
}

TEST(NewDocumentInATab, ShowsTheRootSelectedAndSavesTheFile) {
  for (const bool qvtNodeAbsolute : {false, true}) {
    SCOPED_TRACE(qvtNodeAbsolute ? "directory stored absolute" : "directory stored relative");
    TempFolder folder;
    const NewDocument document = ReadGood(folder, qvtNodeAbsolute);
    ASSERT_NE(document.root, nullptr);
    const std::wstring path = folder.Windows(L"新しい.qvt");
    FakeTabs tabs;
    EXPECT_EQ(NewDocumentInTab(document, path, false, tabs.Steps()), NewDocumentOpen::kCreated);
    ASSERT_EQ(tabs.pages.size(), 1u);
    EXPECT_EQ(tabs.removed, 0);
    const FakeTabs::Page& page = *tabs.pages.front();
    EXPECT_EQ(page.parts.tree.Outline(), "Base machine\n");
    EXPECT_EQ(page.parts.tree.GetSelection(), page.parts.tree.GetRoot());
    EXPECT_TRUE(page.parts.ui.messages.empty());
    EXPECT_EQ(page.frame->DocumentPath(), path);
    EXPECT_FALSE(page.frame->DatPathAbsolute());

    // The file opens again as the same machine, its folder stored as chosen.
    std::wstring typeWord;
    std::shared_ptr<CQVTNode> root;
    ASSERT_TRUE(LoadDocument(path, &typeWord, &root));
    EXPECT_EQ(typeWord, L"VMware");
    EXPECT_EQ(root->title, L"Base machine");
    EXPECT_EQ(root->directory, folder.Windows(L"vm"));
    EXPECT_EQ(root->directoryAbsolute, qvtNodeAbsolute);
    EXPECT_EQ(root->vmxFile, L"基本.vmx");
    EXPECT_EQ(root->hardDiskList, document.root->hardDiskList);
    EXPECT_TRUE(root->children.empty());
    const std::string text = folder.ReadFile(L"新しい.qvt");
    EXPECT_EQ(text.find(Utf8(folder.Windows(L"vm"))) != std::string::npos,
              qvtNodeAbsolute)
        << text;
  }
}

// The user agreed in the save dialog to replace an existing document: it
// is replaced whole, and the save's temporary file does not stay.
TEST(NewDocumentInATab, ReplacesTheDocumentTheUserChoseToOverwrite) {
  TempFolder folder;
  const NewDocument document = ReadGood(folder);
  const std::wstring path = folder.WriteFile(L"old.qvt", std::string(5000, 'x'));
  FakeTabs tabs;
  EXPECT_EQ(NewDocumentInTab(document, path, true, tabs.Steps()), NewDocumentOpen::kCreated);
  std::string expected;
  ASSERT_TRUE(DocumentText(L"VMware", *document.root, path, &expected));
  EXPECT_EQ(folder.ReadFile(L"old.qvt"), expected);
  EXPECT_FALSE(folder.Exists(L"old.qvt_QVT_SAVE"));
  ASSERT_EQ(tabs.pages.size(), 1u);
  EXPECT_TRUE(tabs.pages.front()->frame->DatPathAbsolute());
}

// A tab whose document is not on the disk, or not shown, does not stay: it
// would go into QVT.DAT as an open document.
TEST(NewDocumentInATab, NoTabStaysWhenTheDocumentIsNotSavedOrShown) {
  TempFolder folder;
  const NewDocument document = ReadGood(folder);

  // The folder is gone: the frame says the save failed.
  FakeTabs unsaved;
  EXPECT_EQ(NewDocumentInTab(document, folder.Windows(L"gone\\new.qvt"), true, unsaved.Steps()),
            NewDocumentOpen::kNotSaved);
  EXPECT_EQ(unsaved.added, 1);
  EXPECT_EQ(unsaved.removed, 1);
  EXPECT_TRUE(unsaved.pages.empty());
  EXPECT_EQ(unsaved.removedMessages, std::vector<int>{IDS_QVT_SAVE_FAILED});
  EXPECT_FALSE(folder.Exists(L"gone"));

  // The strip refuses the tab: no frame, so no save either.
  FakeTabs refusing;
  refusing.refuseTab = true;
  EXPECT_EQ(NewDocumentInTab(document, folder.Windows(L"a.qvt"), true, refusing.Steps()),
            NewDocumentOpen::kNotShown);
  EXPECT_EQ(refusing.removed, 0);
  EXPECT_FALSE(folder.Exists(L"a.qvt"));

  // Nothing to show at all.
  FakeTabs empty;
  EXPECT_EQ(NewDocumentInTab(NewDocument{}, folder.Windows(L"c.qvt"), true, empty.Steps()),
            NewDocumentOpen::kNotShown);
  EXPECT_EQ(empty.added, 0);
}

// A document no tab can show is not written: not as a new file, and not
// over the document the user agreed to replace.
TEST(NewDocumentInATab, ATreeThatRefusesTheRootWritesNothing) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing document" : "a new file");
    TempFolder folder;
    const NewDocument document = ReadGood(folder);
    const std::string old = "<qvt>old</qvt>";
    if (existing) folder.WriteFile(L"b.qvt", old);
    FakeTabs unshown;
    unshown.failInsertAfter = 0;
    EXPECT_EQ(NewDocumentInTab(document, folder.Windows(L"b.qvt"), true, unshown.Steps()),
              NewDocumentOpen::kNotShown);
    EXPECT_EQ(unshown.removed, 1);
    EXPECT_TRUE(unshown.pages.empty());
    // The main frame tells this one; the frame said nothing.
    EXPECT_TRUE(unshown.removedMessages.empty());
    EXPECT_EQ(folder.Exists(L"b.qvt"), existing);
    if (existing) {
      EXPECT_EQ(folder.ReadFile(L"b.qvt"), old);
    }
    EXPECT_FALSE(folder.Exists(L"b.qvt_QVT_SAVE"));
  }
}

// The save fails before its move (the temporary name is taken by a
// folder): the replaced document keeps its bytes, and the tab goes.
TEST(NewDocumentInATab, AFailedSaveOverADocumentLeavesItsBytes) {
  TempFolder folder;
  const NewDocument document = ReadGood(folder);
  const std::string old = "<qvt>old</qvt>";
  const std::wstring path = folder.WriteFile(L"old.qvt", old);
  MakeFolder(folder, L"old.qvt_QVT_SAVE");
  FakeTabs tabs;
  EXPECT_EQ(NewDocumentInTab(document, path, true, tabs.Steps()), NewDocumentOpen::kNotSaved);
  EXPECT_EQ(tabs.removed, 1);
  EXPECT_TRUE(tabs.pages.empty());
  EXPECT_EQ(tabs.removedMessages, std::vector<int>{IDS_QVT_SAVE_FAILED});
  EXPECT_EQ(folder.ReadFile(L"old.qvt"), old);
}

// A configuration that is no VMware machine is read as a Virtual PC one:
// its disks as the .vmc names them, its title from the file name (a .vmc
// has no display name), and the document it makes is a Virtual PC document.
TEST(NewDocumentRoot, AVirtualPcConfigurationMakesAVirtualPcDocument) {
  TempFolder folder;
  MakeFolder(folder, L"vpc");
  folder.WriteFile(L"vpc\\base.vhd", "disk");
  folder.WriteFile(L"vpc\\data.vhd", "disk");
  test::VmcMachine machine =
      test::MachineWithDisks(folder.Windows(L"vpc"), {L"base.vhd", L"data.vhd"});
  // Only position 0 of a controller is a disk the document lists.
  test::VmcDrive second;
  second.location = "1";
  second.pathname = test::VmcPathPair{folder.Windows(L"vpc\\data.vhd"), L".\\data.vhd"};
  machine.controllers[0].drives.push_back(second);
  const std::wstring path = test::WriteVmc(folder, L"vpc\\My PC.vmc", machine);

  NewDocument document;
  ASSERT_FALSE(ReadNewDocument(path, SettingsWith(true, false), &document).Refused());
  EXPECT_EQ(document.typeWord, L"VirtualPC");
  ASSERT_NE(document.root, nullptr);
  EXPECT_EQ(document.root->title, L"My PC");
  EXPECT_EQ(document.root->vmxFile, L"My PC.vmc");
  EXPECT_EQ(document.root->directory, folder.Windows(L"vpc"));
  EXPECT_EQ(document.root->hardDiskList,
            (std::vector<std::wstring>{L".\\base.vhd", L".\\data.vhd"}));

  const std::wstring documentPath = folder.Windows(L"vpc.qvt");
  FakeTabs tabs;
  EXPECT_EQ(NewDocumentInTab(document, documentPath, false, tabs.Steps()),
            NewDocumentOpen::kCreated);
  ASSERT_EQ(tabs.pages.size(), 1u);
  EXPECT_STREQ(tabs.pages.front()->frame->TypeWord(), L"VirtualPC");
  std::wstring typeWord;
  std::shared_ptr<CQVTNode> root;
  ASSERT_TRUE(LoadDocument(documentPath, &typeWord, &root));
  EXPECT_EQ(typeWord, L"VirtualPC");
  EXPECT_EQ(root->vmxFile, L"My PC.vmc");

  // A .vmc whose disks name no file, or that does not parse, is refused as
  // any unreadable configuration is.
  test::VmcMachine missing = test::MachineWithDisks(folder.Windows(L"vpc"), {L"gone.vhd"});
  const std::string broken = test::VmcBytes("<?xml version=\"1.0\"?>\r\n<preferences>");
  for (const std::wstring& bad : {test::WriteVmc(folder, L"vpc\\none.vmc", missing),
                                  folder.WriteFile(L"vpc\\broken.vmc", broken)}) {
    SCOPED_TRACE(Utf8(bad));
    NewDocument refused;
    EXPECT_EQ(ReadNewDocument(bad, SettingsWith(true, false), &refused).textId,
              IDS_VMX_READ_FAILED);
    EXPECT_EQ(refused.root, nullptr);
  }
}

TEST(NewDocumentInATab, ATypeWithoutAFrameMakesNoTab) {
  TempFolder folder;
  NewDocument document = ReadGood(folder);
  document.typeWord = L"Other";
  FakeTabs tabs;
  EXPECT_EQ(NewDocumentInTab(document, folder.Windows(L"v.qvt"), true, tabs.Steps()),
            NewDocumentOpen::kNoFrame);
  EXPECT_EQ(tabs.added, 0);
  EXPECT_FALSE(folder.Exists(L"v.qvt"));
}

// The main frame's windows for File > New, recorded in the order they are
// used. Each dialog answers with its path, or cancels when that is empty.
class FakeNewDocumentWindows {
 public:
  std::wstring documentPath;
  std::wstring configurationPath;
  std::vector<std::wstring> openDocuments;
  FakeTabs tabs;
  std::vector<std::string> calls;
  // The path the tab steps were asked for.
  std::wstring tabPath;

  NewDocumentSteps Steps() {
    NewDocumentSteps steps;
    steps.chooseDocument = [this](std::wstring* path) {
      calls.push_back("choose document");
      *path = documentPath;
      return !documentPath.empty();
    };
    steps.chooseConfiguration = [this](std::wstring* path) {
      calls.push_back("choose configuration");
      *path = configurationPath;
      return !configurationPath.empty();
    };
    steps.openDocuments = [this] { return openDocuments; };
    steps.showError = [this](int textId, const std::wstring& insert) {
      calls.push_back("error " + std::to_string(textId) + " " + Utf8(insert));
    };
    steps.selectTab = [this](int index) { calls.push_back("select " + std::to_string(index)); };
    steps.tabSteps = [this](const std::wstring& path) {
      calls.push_back("tab");
      tabPath = path;
      return tabs.Steps();
    };
    return steps;
  }
};

// The documents and save files anywhere in the folder, by their bytes.
std::vector<std::string> QvtFilesIn(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Native())) {
    const std::string name = entry.path().filename().string();
    if (name.find(".qvt") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Cancelling either dialog ends File > New without a word or a file.
TEST(NewDocumentCommand, CancelAtEitherDialogWritesNothing) {
  TempFolder folder;
  ReadGood(folder);
  struct Case {
    const char* what;
    std::wstring documentPath;
    std::wstring configurationPath;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"save dialog", L"", folder.Windows(L"vm\\基本.vmx"), {"choose document"}},
      {"open dialog", folder.Windows(L"new.qvt"), L"",
       {"choose document", "choose configuration"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeNewDocumentWindows windows;
    windows.documentPath = c.documentPath;
    windows.configurationPath = c.configurationPath;
    EXPECT_FALSE(RunNewDocument(windows.Steps(), Settings{}));
    EXPECT_EQ(windows.calls, c.calls);
    EXPECT_EQ(windows.tabs.added, 0);
    EXPECT_TRUE(QvtFilesIn(folder).empty());
  }
}

// Each refusal is told with its own text and file, before any tab is made;
// a document open already is shown after the message, and no machine is
// asked for it.
TEST(NewDocumentCommand, EachRefusalIsToldAndMakesNothing) {
  TempFolder folder;
  ReadGood(folder);
  const std::wstring noDisk = folder.WriteFile(L"vm\\nodisk.vmx", "memsize = \"256\"\n");
  const std::wstring good = folder.Windows(L"vm\\基本.vmx");
  const std::wstring fresh = folder.Windows(L"new.qvt");
  const std::string freshText = Utf8(fresh);
  const std::string openText = Utf8(folder.Windows(L"OPEN.qvt"));
  const std::vector<std::wstring> open = {folder.Windows(L"first.qvt"),
                                          folder.Windows(L"open.qvt")};
  struct Case {
    const char* what;
    std::wstring documentPath;
    std::wstring configurationPath;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"open in a tab", folder.Windows(L"OPEN.qvt"), good,
       {"choose document", "error " + std::to_string(IDS_QVT_ALREADY_OPEN) + " " + openText,
        "select 1"}},
      {"the configuration is the document", fresh, fresh,
       {"choose document", "choose configuration",
        "error " + std::to_string(IDS_QVT_IS_CONFIGURATION) + " " + freshText}},
      {"the configuration is the save's temporary file", fresh,
       folder.Windows(L"new.qvt_QVT_SAVE"),
       {"choose document", "choose configuration",
        "error " + std::to_string(IDS_QVT_IS_CONFIGURATION) + " " +
            Utf8(folder.Windows(L"new.qvt_QVT_SAVE"))}},
      {"a machine without a disk", fresh, noDisk,
       {"choose document", "choose configuration",
        "error " + std::to_string(IDS_VMX_READ_FAILED) + " "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeNewDocumentWindows windows;
    windows.documentPath = c.documentPath;
    windows.configurationPath = c.configurationPath;
    windows.openDocuments = open;
    EXPECT_FALSE(RunNewDocument(windows.Steps(), Settings{}));
    EXPECT_EQ(windows.calls, c.calls);
    EXPECT_EQ(windows.tabs.added, 0);
    EXPECT_TRUE(QvtFilesIn(folder).empty());
  }
}

// After the tab was tried: the main frame tells a document it could not
// show; a failed save was told by the frame, and is not told twice.
TEST(NewDocumentCommand, EachOutcomeIsToldOnce) {
  const std::string openFailed = "error " + std::to_string(IDS_QVT_OPEN_FAILED) + " ";
  struct Case {
    const char* what;
    bool refuseTab;
    int failInsertAfter;
    bool folderGone;
    bool kept;
    bool openFailedTold;
    std::vector<int> frameMessages;
  };
  const Case cases[] = {
      {"created", false, -1, false, true, false, {}},
      {"the strip refuses the tab", true, -1, false, false, true, {}},
      {"the tree refuses the root", false, 0, false, false, true, {}},
      {"the save fails", false, -1, true, false, false, {IDS_QVT_SAVE_FAILED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    ReadGood(folder);
    FakeNewDocumentWindows windows;
    windows.documentPath = folder.Windows(c.folderGone ? L"gone\\new.qvt" : L"new.qvt");
    windows.configurationPath = folder.Windows(L"vm\\基本.vmx");
    windows.tabs.refuseTab = c.refuseTab;
    windows.tabs.failInsertAfter = c.failInsertAfter;
    Settings settings;
    settings.datQvtAbsolute = false;
    EXPECT_EQ(RunNewDocument(windows.Steps(), settings), c.kept);
    std::vector<std::string> calls = {"choose document", "choose configuration", "tab"};
    if (c.openFailedTold) calls.push_back(openFailed + Utf8(windows.documentPath));
    EXPECT_EQ(windows.calls, calls);
    EXPECT_EQ(windows.tabPath, windows.documentPath);
    EXPECT_EQ(windows.tabs.pages.size(), c.kept ? 1u : 0u);
    EXPECT_EQ(windows.tabs.removedMessages, c.frameMessages);
    EXPECT_EQ(folder.Exists(L"new.qvt"), c.kept);
    if (c.kept) {
      const CQVTFrame& frame = *windows.tabs.pages.front()->frame;
      EXPECT_EQ(frame.DocumentPath(), windows.documentPath);
      EXPECT_FALSE(frame.DatPathAbsolute());
      EXPECT_EQ(frame.Root()->title, L"Base machine");
    }
  }
}

}  // namespace
}  // namespace qvt
