// qvtdisk set-parent-hint: what the hard disk image property dialog's OK
// does, from the command line.
#include "FileLayer.h"
#include "ToolText.h"
#include "Verbs.h"
#include "VmdkImage.h"

namespace qvt::qvtdisk {

int SetParentHintVerb(Console& console, const ToolPath& disk, const std::string& hint) {
  std::string sjis;
  // The hint is converted before the disk is opened, so a hint that Shift_JIS cannot hold touches
  // no file.
  if (!ShiftJisFromUtf8(hint, &sjis)) {
    console.Err("qvtdisk: the hint has characters Shift_JIS lacks\n");
    return kExitUsage;
  }
  ImageHandle image = NoImage();
  // Opened writable, tolerating a parent that does not open.
  DiskResult r = OpenDisk(console, disk, false, VMDK_PARENT_TOLERATE, &image);
  if (r != DISK_OK) return OpenFailure(console, VerbId::kSetParentHint, disk, r);
  VmdkImage* vmdk = VmdkImageFromHandle(&image);
  std::string what = "cannot change " + disk.native;
  Diagnosis diagnosis;
  diagnosis.disk = disk.native;
  // what and diagnosis start generic and are replaced for each refused case.
  if (vmdk == nullptr) {
    what = disk.native + " is not a VMDK disk";
    diagnosis.cause = Cause::kNotVmdk;
    r = DISK_E_UNSUPPORTED;
  } else if (!VmdkImageIsChild(vmdk)) {
    what = disk.native + " is a base disk, which has no parent hint";
    diagnosis.cause = Cause::kNotChild;
    r = DISK_E_FORMAT;
  } else {
    r = VmdkApplyParentHint(vmdk, nullptr,
                            MakeView(sjis.data(), static_cast<std::uint32_t>(sjis.size())));
    // Only a DISK_E_FORMAT from applying the hint gets a message about the hint's form.
    if (r == DISK_E_FORMAT) {
      what = "the hint must be a Windows path to another disk (backslashes, no / : * ? \" < > |)";
    }
    // A hint whose parent does not open is still written; a warning is printed and the verb still
    // succeeds.
    if (r == DISK_OK && vmdk->parentMissing) {
      console.Err("qvtdisk: warning: the new parent " +
                  NativeFromEngine(vmdk->parentPath.CString()) + " does not open\n");
    }
  }
  // The image is closed on every path before any failure is reported.
  ImageClose(&image);
  if (r != DISK_OK) {
    return EngineFailure(console, what, r, At(VerbId::kSetParentHint, Step::kWork, disk.native),
                         diagnosis);
  }
  return kExitOk;
}

}  // namespace qvt::qvtdisk
