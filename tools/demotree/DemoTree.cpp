/*
 * Builds a small demonstration tree of VMware machines on disk, plus the document and settings
 * file that describe it. BuildDemoTree checks the child times, then drives a Builder through
 * MakeRoot, three MakeChild calls and SaveFiles, running each step only if the earlier ones
 * succeeded. The Builder writes the base configuration from fixed lines and names each child's
 * configuration, nvram and disk files with a timestamp suffix. It creates the child disks through
 * the disk image engine. Every file it creates first passes through Claim, which refuses existing
 * paths and records new ones, so Undo can delete them all when any step fails or throws.
 */
#include "DemoTree.h"

#include <new>
#include <utility>
#include <vector>

#include "FileSystem.h"
#include "PathRules.h"
#include "QvtDocument.h"
#include "SettingsFile.h"
#include "TextForms.h"
#include "TimestampName.h"
#include "VmdkCreateChild.h"
#include "VmdkImage.h"
#include "VmxChildWriter.h"
#include "VmxDiskList.h"
#include "VmxStateFiles.h"

namespace qvt::demotree {

namespace {

// Written into the machine folder and stored as the root node's vmxFile.
const wchar_t kBaseVmx[] = L"base.vmx";

// A powered-off VMware Player machine with one SCSI disk and a CD drive
// (which is no hard disk, so it stays out of the disk lists). The nvram
// file does not exist yet: the machine never ran.
const wchar_t* const kBaseVmxLines[] = {
    L".encoding = \"Shift_JIS\"",
    L"config.version = \"8\"",
    L"virtualHW.version = \"9\"",
    L"displayName = \"ベースマシン (base)\"",
    L"guestOS = \"other\"",
    L"memsize = \"256\"",
    L"numvcpus = \"1\"",
    L"scsi0.present = \"TRUE\"",
    L"scsi0.virtualDev = \"lsilogic\"",
    L"scsi0:0.present = \"TRUE\"",
    L"scsi0:0.fileName = \"base.vmdk\"",
    L"ide1:0.present = \"TRUE\"",
    L"ide1:0.deviceType = \"cdrom-raw\"",
    L"ide1:0.fileName = \"auto detect\"",
    L"ide1:0.startConnected = \"FALSE\"",
    L"ethernet0.present = \"FALSE\"",
    L"floppy0.present = \"FALSE\"",
    L"sound.present = \"FALSE\"",
    L"usb.present = \"FALSE\"",
    L"nvram = \"base.nvram\"",
    L"checkpoint.vmState = \"\"",
    L"tools.syncTime = \"FALSE\"",
};

// Stored on the root. The test-clean child inherits it; the other two children replace it.
const wchar_t kRootExplanation[] = L"FAT16 のデータディスクを一台持つ、電源の切れたマシン。";

// What the user gave each child after making it (creating a child copies
// the parent's explanation and window position; the demo then edits some).
struct ChildPlan {
  std::wstring title;
  // When false, explanation is ignored and the parent's text is copied.
  bool ownExplanation;
  std::wstring explanation;
  // When false, windowPos is ignored, but the child still takes the parent's position if the
  // parent has one.
  bool ownWindowPos;
  WindowPos windowPos;
};

// Inclusive at both ends.
bool InRange(int value, int low, int high) { return value >= low && value <= high; }

class Builder {
 public:
  // machineFolder_ reads demoFolder_ after the move. This works only because demoFolder_ is
  // declared first and so is initialized first.
  Builder(std::wstring demoFolder, std::wstring* error)
      : demoFolder_(std::move(demoFolder)),
        machineFolder_(demoFolder_ + L"\\" + kMachineFolder),
        error_(error) {}

  // Removes what a failed build wrote, newest first.
  void Undo() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) DeletePath(*it, false);
    // Clearing the list makes a second Undo delete nothing.
    made_.clear();
  }

  // Writes base.vmx beside a base disk that must already exist, then reads it back, so the root's
  // disk list and title come from the same parser used for other configurations.
  std::shared_ptr<CQVTNode> MakeRoot() {
    const std::wstring disk = machineFolder_ + L"\\" + kBaseDisk;
    if (!PathExists(disk)) return Fail(L"the base disk is missing: " + disk);
    const std::wstring config = machineFolder_ + L"\\" + kBaseVmx;
    std::string text;
    // Each line is converted with WideToAnsi and ended with CRLF.
    for (const wchar_t* line : kBaseVmxLines) text += WideToAnsi(line) + "\r\n";
    if (!WriteNewFile(config, text)) return nullptr;

    auto root = std::make_shared<CQVTNode>();
    std::wstring displayName;
    // The CD drive's cdrom-raw type keeps it out of the list, which leaves only base.vmdk.
    if (!ReadVmxDiskList(config, false, &root->hardDiskList, &displayName)) {
      return Fail(L"the base configuration does not read back: " + config);
    }
    root->title = displayName;
    root->directory = machineFolder_;
    root->directoryAbsolute = false;
    root->vmxFile = kBaseVmx;
    root->explanation = kRootExplanation;
    return root;
  }

  // What creating a child in the parent's own folder does, with the
  // settings' defaults (copy the nvram, set the display name, independent
  // disks left out, relative parent paths, the parent's name kept).
  std::shared_ptr<CQVTNode> MakeChild(CQVTNode& parent, const platform::LocalTime& time,
                                      const ChildPlan& plan) {
    // This one suffix names every file of this child, which is why BuildDemoTree rejects times
    // that give equal suffixes.
    const std::wstring suffix = TimestampSuffixAt(time);
    auto child = std::make_shared<CQVTNode>();
    child->title = plan.title;
    child->directory = parent.directory;
    child->directoryAbsolute = false;
    child->explanation = plan.ownExplanation ? plan.explanation : parent.explanation;
    child->hasWindowPos = plan.ownWindowPos || parent.hasWindowPos;
    child->windowPos = plan.ownWindowPos ? plan.windowPos : parent.windowPos;

    std::wstring parentName = parent.vmxFile;
    // A trailing _QVT, in any case, is dropped before the suffix is added: base.vmx_QVT is renamed
    // from base.vmx.
    const std::wstring mark = L"_QVT";
    if (parentName.size() >= mark.size() &&
        EqualsNoCase(parentName.substr(parentName.size() - mark.size()), mark)) {
      parentName.resize(parentName.size() - mark.size());
    }
    child->vmxFile = RenameWithTimestamp(parentName, suffix);
    // Each disk entry loses its folder before renaming, so the child's disks live in the child's
    // directory. The list keeps the parent's order, and the disk loop below pairs the two lists by
    // index.
    for (const std::wstring& entry : parent.hardDiskList) {
      std::wstring folder;
      std::wstring name;
      SplitFileName(entry, &folder, &name);
      child->hardDiskList.push_back(RenameWithTimestamp(name, suffix));
    }

    const std::wstring parentConfig = parent.directory + L"\\" + parent.vmxFile;
    const std::wstring childConfig = child->directory + L"\\" + child->vmxFile;
    std::wstring suspend;
    std::wstring nvram;
    if (!ReadVmxStateFiles(parentConfig, &suspend, &nvram)) {
      return Fail(L"cannot read " + parentConfig);
    }
    // Only a powered-off parent is accepted; a suspend file name stops the build.
    if (!suspend.empty()) return Fail(L"the demo's machines are powered off: " + parentConfig);
    std::wstring childNvram;
    // The child's nvram name is derived and passed to the writer even when the parent's nvram file
    // does not exist yet. The file is copied only if present.
    if (!nvram.empty()) {
      std::wstring folder;
      SplitFileName(nvram, &folder, &childNvram);
      childNvram = RenameWithTimestamp(childNvram, suffix);
      const std::wstring from = parent.directory + L"\\" + nvram;
      const std::wstring to = child->directory + L"\\" + childNvram;
      if (PathExists(from)) {
        // Claim comes before the copy, so Undo also removes a partial copy.
        if (!Claim(to)) return nullptr;
        if (!CopyPath(from, to)) return Fail(L"cannot copy " + from);
      }
    }

    if (!Claim(childConfig)) return nullptr;
    VmxChildError why = VmxChildError::kNone;
    if (!WriteChildVmx(parentConfig, parent.hardDiskList, childConfig, child->hardDiskList, L"",
                       childNvram, true, child->title, false, nullptr, nullptr, &why)) {
      return Fail(L"cannot write " + childConfig);
    }
    // Both lists are relative to their node's directory and are resolved to full paths before the
    // engine sees them.
    for (std::size_t i = 0; i < parent.hardDiskList.size(); ++i) {
      std::wstring parentDisk;
      std::wstring childDisk;
      if (!MakeAbsolutePath(parent.hardDiskList[i], parent.directory, &parentDisk) ||
          !MakeAbsolutePath(child->hardDiskList[i], child->directory, &childDisk)) {
        return Fail(L"a disk path does not resolve: " + parent.hardDiskList[i]);
      }
      // MakeChildDisk has already recorded its own error.
      if (!MakeChildDisk(parentDisk, childDisk, child->directoryAbsolute)) return nullptr;
    }
    // The child joins the tree only after all of its files exist.
    parent.AppendChild(child);
    return child;
  }

  bool SaveFiles(const CQVTNode& root) {
    const std::wstring document = demoFolder_ + L"\\" + kDocumentName;
    // The document and the settings file are each claimed before writing, so if the settings file
    // fails, Undo removes both.
    if (!Claim(document)) return false;
    if (!SaveDocument(document, kTypeVMware, root)) {
      Fail(L"cannot save " + document);
      return false;
    }
    const std::wstring settings = demoFolder_ + L"\\" + kSettingsName;
    if (!Claim(settings)) return false;
    SettingsFileContents contents;
    WindowPlacementRecord& p = contents.placement;
    p.length = 44;  // sizeof(WINDOWPLACEMENT)
    p.showCmd = 1;  // SW_SHOWNORMAL
    p.ptMinPosition = PointRecord{-1, -1};
    p.ptMaxPosition = PointRecord{-1, -1};
    p.rcNormalPosition = RectRecord{60, 40, 900, 640};
    contents.tabIndex = 0;
    // One open tab showing the demo document, which is also the selected tab.
    contents.tabs.push_back(OpenTabRecord{kDocumentName, document, false});
    if (!WriteSettingsFile(demoFolder_ + L"\\", contents)) {
      Fail(L"cannot write " + settings);
      return false;
    }
    return true;
  }

 private:
  // Returns nullptr_t so that methods returning shared_ptr can write return Fail(...). Only the
  // first message is kept, so later failures during the same build do not hide the first cause.
  std::nullptr_t Fail(const std::wstring& why) {
    if (error_->empty()) *error_ = why;
    return nullptr;
  }

  // The file is about to be written: it must be new, and a failure from
  // here on removes it.
  bool Claim(const std::wstring& path) {
    if (PathExists(path)) {
      Fail(L"refusing to overwrite " + path);
      return false;
    }
    // Recorded before any byte is written, so Undo removes a partly written file as well.
    made_.push_back(path);
    return true;
  }

  bool WriteNewFile(const std::wstring& path, const std::string& bytes) {
    if (!Claim(path)) return false;
    FileHandle file = CreateNewFile(path);
    // A file that did not open counts as a failed write, and the handle is closed on both
    // outcomes. The size is passed as 32 bits.
    const bool written = file.IsOpen() &&
                         WriteAt(file, 0, static_cast<std::uint32_t>(bytes.size()), bytes.data());
    CloseFile(&file);
    if (!written) Fail(L"cannot write " + path);
    return written;
  }

  bool MakeChildDisk(const std::wstring& parentDisk, const std::wstring& childDisk,
                     bool absolute) {
    const std::string parentEngine = ToEnginePath(parentDisk);
    const std::string childEngine = ToEnginePath(childDisk);
    VmdkImage* image = nullptr;
    // On open failure there is no image to close.
    if (VmdkImageOpen(&image, parentEngine.c_str(), true, VMDK_PARENT_OPEN, nullptr, nullptr) !=
        DISK_OK) {
      Fail(L"cannot open the disk " + parentDisk);
      return false;
    }
    // A split parent would give the child extent files of other names; the
    // demo's disks are single files.
    const bool single = image->descriptor.split == 0;
    // Claim runs only for a single-file parent, so a refused split disk claims nothing. The image
    // is closed whatever the outcome.
    const bool made = single && Claim(childDisk) &&
                      VmdkCreateChild(image, parentEngine.c_str(), childEngine.c_str(),
                                      absolute) == DISK_OK;
    VmdkImageClose(image);
    if (!made) Fail(L"cannot create the child disk " + childDisk);
    return made;
  }

  std::wstring demoFolder_;
  std::wstring machineFolder_;
  std::wstring* error_;
  std::vector<std::wstring> made_;
};

}  // namespace

// Reads exactly 14 ASCII digits as the year (4 digits) followed by month, day, hour, minute and
// second (2 each); any other length or a non-digit fails. Any four digits pass as the year, and
// every other field is checked against its own fixed range. *time is written only on success.
bool ParseStamp(const std::wstring& text, platform::LocalTime* time) {
  if (text.size() != 14) return false;
  int digits[14];
  for (std::size_t i = 0; i < 14; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    digits[i] = text[i] - L'0';
  }
  // Folds count digits from position from into one value; digits 1 then 2 give 12.
  auto number = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + digits[i];
    return value;
  };
  platform::LocalTime t{number(0, 4), number(4, 2), number(6, 2),
                        number(8, 2), number(10, 2), number(12, 2)};
  if (!InRange(t.month, 1, 12) || !InRange(t.day, 1, 31) || !InRange(t.hour, 0, 23) ||
      !InRange(t.minute, 0, 59) || !InRange(t.second, 0, 59)) {
    return false;
  }
  *time = t;
  return true;
}

// times must hold at least three entries, because indexes 0 to 2 are read. On success *root
// receives the base node when root is not null; on failure every claimed file is deleted.
bool BuildDemoTree(const std::wstring& demoFolder, const ChildTimes& times,
                   std::shared_ptr<CQVTNode>* root, std::wstring* error) {
  // Cleared first, because Fail writes a message only into an empty error.
  error->clear();
  for (std::size_t i = 0; i < times.size(); ++i) {
    for (std::size_t j = i + 1; j < times.size(); ++j) {
      // Times are compared by the suffix they produce, since two times with one suffix would give
      // two children the same file names.
      if (TimestampSuffixAt(times[i]) == TimestampSuffixAt(times[j])) {
        *error = L"two children were given the same time";
        return false;
      }
    }
  }
  Builder builder(demoFolder, error);
  bool built = false;
  std::shared_ptr<CQVTNode> base;
  try {
    base = builder.MakeRoot();
    std::shared_ptr<CQVTNode> work;
    // dev and test-clean hang below the base and the tools child hangs below dev, so dev must
    // exist before the third call.
    if (base) {
      work = builder.MakeChild(
          *base, times[0],
          ChildPlan{L"開発環境 (dev)", true,
                    L"ベースから作った開発用のマシン。\r\n"
                    L"コンパイラを入れる前の状態。\r\n"
                    L"起動するとウィンドウは (120, 80) に移る。",
                    true, WindowPos{120, 80}});
    }
    const bool clean =
        work && builder.MakeChild(*base, times[1], ChildPlan{L"test-clean", false, L"", false, {}});
    const bool tools =
        clean && builder.MakeChild(*work, times[2],
                                   ChildPlan{L"開発環境 - ツール入り", true,
                                             L"dev の子。ここに作業を重ねる。", false, {}});
    // The document is saved from the base only after all three children are in the tree.
    built = tools && builder.SaveFiles(*base);
  } catch (const std::bad_alloc&) {
    // A path the engine's form cannot hold ends up here.
    if (error->empty()) *error = L"out of memory, or a path the engine cannot express";
  }
  // A failed step and a caught exception both leave built false, and everything claimed so far is
  // deleted.
  if (!built) {
    builder.Undo();
    return false;
  }
  if (root != nullptr) *root = base;
  return true;
}

}  // namespace qvt::demotree
