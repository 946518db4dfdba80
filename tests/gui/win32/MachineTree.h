// Trees of VMware machines for the node command tests, made in a sandbox
// with the disk engine as QVT makes them: every file of every machine lies
// beside the document, named after the machine (name.vmx, name.vmdk, and
// name-flat.vmdk for the root's flat base disk); each machine below the
// root has the engine's child of its parent's disk, with bytes of its own
// written into it, so every level of a chain reads differently.
#ifndef QVT_TESTS_GUI_MACHINETREE_H
#define QVT_TESTS_GUI_MACHINETREE_H

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "QvtSandbox.h"
#include "RunningQvt.h"
#include "SettingsText.h"

namespace qvt::gui {

struct Machine {
  Machine(std::wstring name_, std::vector<Machine> children_ = {}, std::string vmxExtra_ = {})
      : name(std::move(name_)), children(std::move(children_)), vmxExtra(std::move(vmxExtra_)) {}

  std::wstring name;
  std::vector<Machine> children;
  // Lines added to the configuration (each ended by CR LF).
  std::string vmxExtra;

  std::wstring Vmx() const { return name + L".vmx"; }
  std::wstring Disk() const { return name + L".vmdk"; }
};

// Sectors of the root's disk unless a test asks for more (1 MiB).
constexpr std::uint32_t kSmallDiskSectors = 2048;

enum class RootDisk {
  kFlat,    // monolithicFlat: name.vmdk and name-flat.vmdk
  kSparse,  // the engine's standalone copy of such a disk, one file
};

// Writes every machine of the tree into the sandbox: configurations, the
// root's disk of `rootSectors` sectors filled with varied bytes, the
// children's disks. False when a file could not be written or the engine
// refused.
bool WriteMachines(QvtSandbox& sandbox, const Machine& root, RootDisk rootDisk = RootDisk::kFlat,
                   std::uint32_t rootSectors = kSmallDiskSectors);
// The configuration WriteMachines gives the machine `name`.
std::string MachineVmx(const std::wstring& name);
// The .qvt document of the tree, nodes nested as the tree.
std::string DocumentOf(const Machine& root);

// Every sector of the disk at `path` (a sandbox name or an absolute path),
// read through its chain of parents; false when it does not open or read.
bool ReadThroughChain(const QvtSandbox& sandbox, const std::wstring& path, std::string* bytes);
// The disk's parentFileNameHint as its descriptor holds it; "" for a disk
// without a parent, "<does not open>" when the disk does not open.
std::string ParentHint(const QvtSandbox& sandbox, const std::wstring& path);

// The sandbox's absolute path of a name, or the path itself when absolute.
std::wstring SandboxPath(const QvtSandbox& sandbox, const std::wstring& path);

// Removes a folder the test made inside the sandbox, with all it holds
// (the sandbox itself removes only its own files); true when it is gone.
bool RemoveFolderTree(const std::wstring& folder);

// The machines' titles, one a line, indented by two spaces a level.
std::string OutlineOf(const Machine& root);

// The document of the tree, beside its machines.
inline constexpr wchar_t kTreeDocument[] = L"tree.qvt";

// A sandbox whose QVT shows a tree of machines.
class MachineTreeTest : public QvtSandboxTest {
 protected:
  // Writes the tree, its document and a QVT.DAT (`settings` and the
  // document's tab) into the sandbox, starts QVT and waits until its tree
  // shows the whole tree with the root selected.
  void Open(const Machine& root, const GivenSettings& settings = {},
            RootDisk rootDisk = RootDisk::kFlat, std::uint32_t rootSectors = kSmallDiskSectors);

  DWORD QvtId() { return sandbox_.Qvt().Id(); }
  // The tree's items as OutlineOf writes them; "<no answer>" when the tree
  // did not answer.
  std::string Outline() const;
  // The saved document's nodes, likewise; "<no document>" when unreadable.
  std::string SavedOutline() const;
  // Every file of the sandbox folder with its bytes.
  std::map<std::wstring, std::string> SandboxFiles() const;

  // Waits for QVT's question showing `text`, saves its picture as
  // <artifacts>/<png> (none when empty) and presses `button` on it.
  ::testing::AssertionResult Answer(const std::wstring& text, int button,
                                    const std::wstring& png = std::wstring());
  // Waits until the tree and the saved document both show `outline` and
  // no dialog of QVT is open; a message QVT shows meanwhile ends the wait.
  ::testing::AssertionResult WaitForOutline(const std::string& outline);
  // A screenshot of the main window as <artifacts>/<png>.
  void SaveMainPng(const std::wstring& png);

  HWND main_ = nullptr;
  HWND tree_ = nullptr;
};

}  // namespace qvt::gui

#endif
