// The hard disk image property command of the property dialog's disk list:
// shows a child disk's parentFileNameHint in the hard disk image property
// dialog and writes the edited hint into the disk's descriptor, nothing else.
#ifndef QVT_DOCUMENT_HARDDISKPROPERTY_H
#define QVT_DOCUMENT_HARDDISKPROPERTY_H

#include <string>

#include "FrameUi.h"

namespace qvt {

// What the command asks of the user.
class IHardDiskPropertyUi {
 public:
  // As IFrameUi::ShowMessage, owned by the property dialog.
  virtual int ShowMessage(int captionId, int textId, MessageKind kind,
                          const std::wstring& insert) = 0;
  // The hard disk image property dialog for the disk at `diskPath` with
  // `hint` shown; on OK true with `hint` as the user left it (already
  // judged acceptable by JudgeParentHint), false on cancel.
  virtual bool EditParentHint(const std::wstring& diskPath, std::wstring* hint) = 0;

 protected:
  virtual ~IHardDiskPropertyUi() = default;
};

enum class HardDiskPropertyOutcome {
  kChanged,
  // The disk is not a child: there is no hint to show.
  kNotChild,
  kCancelled,
  // Message 170 was shown: the file did not open, or not as a VMDK.
  kOpenFailed,
  kNotVmdk,
  // Message 171 was shown; nothing was written. (One failure the engine
  // cannot undo also ends here: a split disk's new descriptor file was put
  // in place but its folder could not be flushed, so the file may hold the
  // new hint already.)
  kUpdateFailed,
  // The new hint was written, but the disk did not open again from it (an
  // extent gone, say). Message 170 with the disk's path was shown: saying
  // the update failed would tell the user the disk is as it was.
  kWrittenNotReopened,
};

// Runs the command for the disk at `diskPath` (a full Windows path). The disk
// is opened writable with a missing parent tolerated and closed again in
// every case; the file changes only on kChanged and kWrittenNotReopened
// (and in the one case kUpdateFailed describes).
HardDiskPropertyOutcome RunHardDiskProperty(const std::wstring& diskPath, IHardDiskPropertyUi& ui);

}  // namespace qvt

#endif
