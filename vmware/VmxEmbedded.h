// The copy of the configuration that a suspend file carries.
#ifndef QVT_VMWARE_VMXEMBEDDED_H
#define QVT_VMWARE_VMXEMBEDDED_H

#include <string>
#include <vector>

#include "VmxChildError.h"

namespace qvt {

// `lines` are the copy's lines as ANSI bytes, each with its own terminator
// (CR LF, CR or LF). The hard disks' file names are replaced as in
// WriteChildVmx (escaped) and every nvram value by `nvramName` as it is (the
// copy's nvram value is written without escaping); other keys are not
// touched, and a line without a terminator matches nothing. On success the
// edited lines replace `lines`; on failure `lines` is left as it was and
// `error` (may be null) gets the reason. Fails as WriteChildVmx does for the
// disks (including its last search for a parent's disk still named), and for
// an nvram name that the ANSI code page cannot hold or that holds a quote,
// CR, LF or NUL (without escaping, any of them would end the value, the line
// or the text).
//
// The copy names files as its configuration does, from the configuration's
// folder: `parentFolder` and `childFolder` are the folders of the parent's
// and the child's configurations. Left empty, both are taken for one folder,
// so a child that keeps a disk name of its parent is refused; an independent
// copy in another folder, which may keep the names, must give them.
bool RewriteEmbeddedVmx(std::vector<std::string>* lines, const std::vector<std::wstring>& oldDisks,
                        const std::vector<std::wstring>& newDisks, const std::wstring& nvramName,
                        bool includeIndependent, VmxChildError* error = nullptr,
                        const std::wstring& parentFolder = std::wstring(),
                        const std::wstring& childFolder = std::wstring());

}  // namespace qvt

#endif
