#include "MachineCopyParts.h"

#include <new>

#include "FileSystem.h"
#include "ImageOpen.h"
#include "PathRules.h"
#include "StringTable.h"
#include "TextForms.h"

namespace qvt {

bool EndsWithRenamedMark(const std::wstring& name) {
  return name.size() >= kRenamedMarkLength &&
         EqualsNoCase(name.substr(name.size() - kRenamedMarkLength), kRenamedMark);
}

std::wstring WithoutRenamedMark(const std::wstring& name) {
  return EndsWithRenamedMark(name) ? name.substr(0, name.size() - kRenamedMarkLength) : name;
}

std::wstring FileNamePart(const std::wstring& path) {
  std::wstring folder, name;
  SplitFileName(path, &folder, &name);
  return name;
}

bool FlushCopiedFile(const std::wstring& path) {
  const bool flushed = WriteOwnCopy(path, [&path] {
    FileHandle file = OpenFile(path, false);
    const bool done = FlushFile(file);
    CloseFile(&file);
    return done;
  });
  return flushed && FlushFolderOf(path);
}

int VmxChildRefusal(VmxChildError error) {
  switch (error) {
    case VmxChildError::kNone:
      return 0;
    case VmxChildError::kSourceUnreadable:
      return IDS_VMX_READ_FAILED;
    case VmxChildError::kRawDisk:
      return IDS_RAW_DISK_NO_CHILD;
    case VmxChildError::kUnknownDisk:
      return IDS_DISK_LIST_OUTDATED;
    default:
      return IDS_VMX_WRITE_FAILED;
  }
}

OpenDiskImages::~OpenDiskImages() {
  for (ImageHandle& image : images_) ImageClose(&image);
}

bool OpenDiskImages::Open(const std::wstring& path) {
  std::string enginePath;
  try {
    enginePath = ToEnginePath(path);
  } catch (const std::bad_alloc&) {
    return false;
  }
  images_.push_back(NoImage());
  ImageHandle& image = images_.back();
  if (ImageOpen(&image, enginePath.c_str(), true, VMDK_PARENT_OPEN, nullptr, nullptr) != DISK_OK) {
    image = NoImage();
    return false;
  }
  return VmdkImageFromHandle(&image) != nullptr;
}

}  // namespace qvt
