// Creating a child in a running QVT: the root's context menu, 子の作成, the
// system's folder chooser; the child appears under the root, the saved
// document lists it, and its configuration and disk are on the disk.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "RemoteControls.h"
#include "RunningQvt.h"
#include "SettingsText.h"
#include "TreeDriving.h"
#include "resource.h"

namespace qvt::gui {
namespace {

const char kCrLf[] = "\r\n";
const wchar_t kDocument[] = L"tree.qvt";

// A flat disk of 1 MiB: its descriptor and its data file.
bool WriteFlatDisk(QvtSandbox& sandbox, const std::wstring& stem) {
  const std::string descriptor = std::string("# Disk DescriptorFile\n") +
                                 "version=1\n"
                                 "CID=1234abcd\n"
                                 "parentCID=ffffffff\n"
                                 "createType=\"monolithicFlat\"\n"
                                 "\n"
                                 "# Extent description\n"
                                 "RW 2048 FLAT \"" +
                                 Utf8(stem) +
                                 "-flat.vmdk\" 0\n"
                                 "\n"
                                 "# The Disk Data Base\n"
                                 "#DDB\n"
                                 "\n"
                                 "ddb.virtualHWVersion = \"4\"\n"
                                 "ddb.geometry.cylinders = \"2\"\n"
                                 "ddb.geometry.heads = \"16\"\n"
                                 "ddb.geometry.sectors = \"63\"\n"
                                 "ddb.adapterType = \"ide\"\n";
  return sandbox.WriteFile(stem + L"-flat.vmdk", std::string(2048 * 512, '\0')) &&
         sandbox.WriteFile(stem + L".vmdk", descriptor);
}

std::string BaseVmx() {
  return std::string("config.version = \"8\"") + kCrLf + "virtualHW.version = \"7\"" + kCrLf +
         "ide0:0.present = \"TRUE\"" + kCrLf + "ide0:0.fileName = \"base.vmdk\"" + kCrLf +
         "displayName = \"base\"" + kCrLf;
}

// The document: the machine alone, beside the document.
std::string DocumentText() {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>") + kCrLf +
         "<qvt>" + kCrLf + "<type>VMware</type>" + kCrLf + "<VMwareNode>" + kCrLf +
         TextElement("title", L"base") + kCrLf + TextElement("directory", L"") + kCrLf +
         TextElement("vmxFile", L"base.vmx") + kCrLf + "<hardDiskList>" + kCrLf +
         TextElement("hardDisk", L"base.vmdk") + kCrLf + "</hardDiskList>" + kCrLf +
         TextElement("explanation", L"") + kCrLf + "<VMwareNodeList>" + kCrLf +
         "</VMwareNodeList>" + kCrLf + "</VMwareNode>" + kCrLf + "</qvt>" + kCrLf;
}

using CreateChildTest = QvtSandboxTest;

TEST_F(CreateChildTest, TheRootsMenuMakesAChildInTheChosenFolder) {
  ASSERT_TRUE(WriteFlatDisk(sandbox_, L"base"));
  ASSERT_TRUE(sandbox_.WriteFile(L"base.vmx", BaseVmx()));
  ASSERT_TRUE(sandbox_.WriteFile(kDocument, DocumentText()));
  ASSERT_TRUE(sandbox_.WriteSettings(SettingsOpening(sandbox_.PathOf(kDocument))));
  HWND main = StartSandboxQvt();
  ASSERT_NE(main, nullptr);
  HWND tree = nullptr;
  std::vector<TreeItem> roots;
  ASSERT_TRUE(WaitUntil([&] {
    tree = VisibleTree(main);
    return tree != nullptr && TreeItems(tree, &roots) && roots.size() == 1 &&
           roots[0].IsSelected();
  })) << "the document's root did not show selected";
  const std::vector<std::wstring> before = sandbox_.FileNames();

  // The menu key's context menu on the selected root; 子の作成(&C).
  // 子の作成(&C) from the root's menu; the folder chooser starts in the
  // machine's folder, and only the sandbox's own folder may receive the child.
  HWND chooser = nullptr;
  ASSERT_TRUE(ChooseFolder(
      sandbox_.Qvt().Id(), [&] { return ChooseFromNodeMenu(sandbox_.Qvt().Id(), tree, L'c'); },
      L"どこに作成しますか?", sandbox_.Folder(), &chooser));
  std::wstring error;
  EXPECT_TRUE(SaveWindowPng(chooser, ArtifactDirectory() + L"\\create-child-folder.png", &error))
      << Utf8(error);
  ASSERT_TRUE(PostButtonClick(chooser, IDOK));
  ASSERT_TRUE(WaitForWindowGone(chooser));
  // The machine's own folder: the child comes with no question about the
  // parent's path and no error. Whichever shows first, the child or a
  // dialog, decides; a progress dialog is no answer.
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    if (TreeItems(tree, &roots) && roots.size() == 1 && roots[0].children.size() == 1) {
      return true;
    }
    dialog = FindProcessWindow(sandbox_.Qvt().Id(), L"#32770", nullptr, nullptr);
    if (dialog != nullptr && GetDlgItem(dialog, IDC_PROGRESS_BAR) != nullptr) dialog = nullptr;
    return dialog != nullptr;
  })) << "neither the child nor a dialog appeared";
  if (dialog != nullptr) {
    std::wstring texts = ControlText(dialog);
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      texts += L" | " + ControlText(child);
    }
    // No: a question's answer that makes nothing.
    PostButtonClick(dialog, IDNO);
    PostButtonClick(dialog, IDOK);
    FAIL() << "a dialog came instead of the child: " << Utf8(texts);
  }
  EXPECT_EQ(FindProcessWindow(sandbox_.Qvt().Id(), nullptr, L"エラー", nullptr), nullptr);
  const std::wstring childTitle = roots[0].children[0].text;
  EXPECT_EQ(childTitle.rfind(L"base", 0), 0u) << Utf8(childTitle);
  EXPECT_NE(childTitle, L"base");

  // The new files: one configuration and its disk.
  std::vector<std::wstring> added;
  for (const std::wstring& name : sandbox_.FileNames()) {
    if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
  }
  std::wstring childVmx;
  std::wstring childDisk;
  for (const std::wstring& name : added) {
    if (EndsWith(name, L".vmx")) childVmx = name;
    if (EndsWith(name, L".vmdk")) childDisk = name;
  }
  ASSERT_FALSE(childVmx.empty()) << "no child configuration among the new files";
  ASSERT_FALSE(childDisk.empty()) << "no child disk among the new files";
  std::string vmx;
  ASSERT_TRUE(sandbox_.ReadFile(childVmx, &vmx));
  EXPECT_NE(vmx.find("\"" + Utf8(childDisk) + "\""), std::string::npos) << vmx;
  std::string disk;
  ASSERT_TRUE(sandbox_.ReadFile(childDisk, &disk));
  EXPECT_NE(disk.find("parentFileNameHint=\"base.vmdk\""), std::string::npos)
      << disk.substr(0, 2048);
  // The parent is as it was.
  std::string parentVmx;
  ASSERT_TRUE(sandbox_.ReadFile(L"base.vmx", &parentVmx));
  EXPECT_EQ(parentVmx, BaseVmx());

  // The saved document lists the child under the root.
  std::string saved;
  ASSERT_TRUE(sandbox_.ReadFile(kDocument, &saved));
  const std::size_t childList = saved.find("<VMwareNodeList>\r\n<VMwareNode>");
  ASSERT_NE(childList, std::string::npos) << saved;
  EXPECT_NE(saved.find(TextElement("vmxFile", childVmx), childList), std::string::npos) << saved;
  EXPECT_NE(saved.find(TextElement("hardDisk", childDisk), childList), std::string::npos) << saved;
  EXPECT_NE(saved.find(TextElement("title", childTitle), childList), std::string::npos) << saved;

  EXPECT_TRUE(SaveWindowPng(main, ArtifactDirectory() + L"\\create-child.png", &error))
      << Utf8(error);
  ASSERT_TRUE(ExitSandboxQvt());
}

}  // namespace
}  // namespace qvt::gui
