#include "HardDiskProperty.h"

#include <cstdint>
#include <new>
#include <vector>

#include "ImageOpen.h"
#include "NodeDialogRules.h"
#include "StringTable.h"
#include "TextForms.h"
#include "VmdkImage.h"

namespace qvt {
namespace {

constexpr int kCaptionError = IDS_CAPTION_ERROR;
constexpr int kTextOpenFailed = IDS_DISK_IMAGE_OPEN_FAILED;
constexpr int kTextUpdateFailed = IDS_DISK_IMAGE_UPDATE_FAILED;

// The open image, closed on every way out of the command.
class OpenImage {
 public:
  OpenImage() = default;
  ~OpenImage() { ImageClose(&handle_); }
  OpenImage(const OpenImage&) = delete;
  OpenImage& operator=(const OpenImage&) = delete;
  ImageHandle* get() { return &handle_; }

 private:
  ImageHandle handle_ = NoImage();
};

// The hint as UTF-16, read in the descriptor's own encoding; false when the
// engine cannot give it.
bool ReadHint(const VmdkImage* image, std::wstring* hint) {
  // A descriptor line is far shorter than this in any encoding.
  std::vector<std::uint8_t> storage(32768);
  ByteBuffer out;
  BufferInit(&out, storage.data(), static_cast<std::uint32_t>(storage.size()));
  if (VmdkImageParentHint(image, &out, ENC_UTF16LE) != DISK_OK) return false;
  *hint = FromEngineText(BufferView(out), ENC_UTF16LE);
  return true;
}

}  // namespace

HardDiskPropertyOutcome RunHardDiskProperty(const std::wstring& diskPath,
                                            IHardDiskPropertyUi& ui) {
  std::string enginePath;
  try {
    enginePath = ToEnginePath(diskPath);
  } catch (const std::bad_alloc&) {
    ui.ShowMessage(kCaptionError, kTextOpenFailed, MessageKind::kError, diskPath);
    return HardDiskPropertyOutcome::kOpenFailed;
  }
  OpenImage image;
  if (ImageOpen(image.get(), enginePath.c_str(), false, VMDK_PARENT_TOLERATE, nullptr,
                nullptr) != DISK_OK) {
    ui.ShowMessage(kCaptionError, kTextOpenFailed, MessageKind::kError, diskPath);
    return HardDiskPropertyOutcome::kOpenFailed;
  }
  VmdkImage* vmdk = VmdkImageFromHandle(image.get());
  if (vmdk == nullptr) {
    ui.ShowMessage(kCaptionError, kTextOpenFailed, MessageKind::kError, diskPath);
    return HardDiskPropertyOutcome::kNotVmdk;
  }
  if (!VmdkImageIsChild(vmdk)) return HardDiskPropertyOutcome::kNotChild;

  std::wstring hint;
  if (!ReadHint(vmdk, &hint)) {
    ui.ShowMessage(kCaptionError, kTextOpenFailed, MessageKind::kError, diskPath);
    return HardDiskPropertyOutcome::kOpenFailed;
  }
  if (!ui.EditParentHint(diskPath, &hint)) return HardDiskPropertyOutcome::kCancelled;

  // The dialog refuses such hints; a hint that slipped past it is refused
  // here too rather than written cut or unreadable.
  std::string engineHint;
  if (JudgeParentHint(diskPath, hint) == HintVerdict::kAccept) {
    try {
      engineHint = ToEnginePath(hint);
    } catch (const std::bad_alloc&) {
      engineHint.clear();
    }
  }
  if (engineHint.empty() ||
      VmdkApplyParentHint(vmdk, nullptr,
                          MakeView(engineHint.data(),
                                   static_cast<std::uint32_t>(engineHint.size()))) != DISK_OK) {
    // The engine closes the image only when the reopen after the written
    // change fails; every earlier failure leaves it open as it was.
    if (!VmdkImageIsChild(vmdk)) {
      ui.ShowMessage(kCaptionError, kTextOpenFailed, MessageKind::kError, diskPath);
      return HardDiskPropertyOutcome::kWrittenNotReopened;
    }
    ui.ShowMessage(kCaptionError, kTextUpdateFailed, MessageKind::kError, std::wstring());
    return HardDiskPropertyOutcome::kUpdateFailed;
  }
  return HardDiskPropertyOutcome::kChanged;
}

}  // namespace qvt
