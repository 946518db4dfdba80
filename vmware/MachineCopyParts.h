// Pieces shared by the two operations that write a new machine from an
// existing one: a child (ChildCreation.cpp) and an independent copy
// (IndependentCopy.cpp).
#ifndef QVT_VMWARE_MACHINECOPYPARTS_H
#define QVT_VMWARE_MACHINECOPYPARTS_H

#include <string>
#include <vector>

#include "ImageHandle.h"
#include "MessageText.h"
#include "ReadOnlyMark.h"
#include "VmdkImage.h"
#include "VmxChildError.h"

namespace qvt {

// The mark a configuration gets when it must no longer be started.
inline constexpr wchar_t kRenamedMark[] = L"_QVT";
inline constexpr std::size_t kRenamedMarkLength = 4;

// Whether `name` ends in kRenamedMark (without regard to case).
bool EndsWithRenamedMark(const std::wstring& name);
// `name` without a final kRenamedMark.
std::wstring WithoutRenamedMark(const std::wstring& name);

std::wstring FileNamePart(const std::wstring& path);

// A copy carries its source's read-only mark, and the new machine keeps it:
// users make an nvram read-only on purpose, to keep its BIOS settings. A
// copy this run made is its own to write, so the mark is lifted for `write`
// and put back after it, whether or not the write succeeded.
template <typename Write>
bool WriteOwnCopy(const std::wstring& path, Write write) {
  bool readOnly = false;
  if (!IsReadOnlyFile(path, &readOnly)) return false;
  if (readOnly && !SetReadOnlyFile(path, false)) return false;
  const bool written = write();
  const bool marked = !readOnly || SetReadOnlyFile(path, true);
  return written && marked;
}

// A copied file counts as made once it is on the disk with its folder entry.
bool FlushCopiedFile(const std::wstring& path);


// The message for a machine whose configuration cannot be written for its
// child or copy; 0 when it can.
int VmxChildRefusal(VmxChildError error);

// Source disks, held open from the check of the new names until the new
// disks are made, so both see the same disks.
class OpenDiskImages {
 public:
  OpenDiskImages() = default;
  OpenDiskImages(const OpenDiskImages&) = delete;
  OpenDiskImages& operator=(const OpenDiskImages&) = delete;
  ~OpenDiskImages();
  // Opens one more, read-only with its whole chain; false when it does not
  // open or is no VMDK.
  bool Open(const std::wstring& path);
  const VmdkImage& operator[](std::size_t index) const {
    return *VmdkImageFromHandle(&images_[index]);
  }
  ImageHandle* Handle(std::size_t index) { return &images_[index]; }

 private:
  std::vector<ImageHandle> images_;
};

}  // namespace qvt

#endif
