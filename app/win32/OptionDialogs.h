// The three option dialogs of the main frame's option menu. Each returns
// true after OK, and only then has it changed the record; Cancel, Escape and
// the close box leave it as it was.
#ifndef QVT_APP_WIN32_OPTIONDIALOGS_H
#define QVT_APP_WIN32_OPTIONDIALOGS_H

#include <windows.h>

#include "Settings.h"

namespace qvt::win32 {

// Programs to run, how to run them, and file handling.
bool RunOptionDialog(HWND owner, qvt::Settings* settings);
// Whether stored paths are absolute or relative.
bool RunOption2Dialog(HWND owner, qvt::Settings* settings);
// The two programs run on a hard-disk image.
bool RunHardDiskExecuteDialog(HWND owner, qvt::HardDiskExecuteSettings* settings);

}  // namespace qvt::win32

#endif
