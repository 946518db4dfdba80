/*
 * Wraps each file operation as a direct call into the platform layer and reduces its outcome to a
 * result value. The handle-taking calls check IsOpen first, so a handle whose open failed returns
 * false without reaching the system. CopyPathNew and CreateExclusiveFile first report their target
 * to the observer held in two file-scope variables, which ObserveNewFiles sets together.
 */
#include "FileSystem.h"

#include "FileLayer.h"
#include "TextForms.h"

namespace qvt {

namespace {

// Set only by ObserveNewFiles, together with the context passed back on each call; null means no
// report is made.
NewFileObserver newFileObserver = nullptr;
void* newFileContext = nullptr;

void ObserveNewFile(const std::wstring& path) {
  if (newFileObserver != nullptr) newFileObserver(path, newFileContext);
}

}  // namespace

bool MovePath(const std::wstring& existing, const std::wstring& newPath) {
  return platform::FileMove(existing, newPath);
}

bool CopyPath(const std::wstring& existing, const std::wstring& newPath) {
  // No progress callback is given, and any outcome other than kCopyDone counts as failure.
  return platform::FileCopyWithProgress(existing, newPath, nullptr, nullptr) == platform::kCopyDone;
}

bool CopyPathNew(const std::wstring& existing, const std::wstring& newPath) {
  // Reported before the copy starts, so a file the observer makes at this path is already there
  // and the copy refuses it.
  ObserveNewFile(newPath);
  return platform::FileCopyNewWithProgress(existing, newPath, nullptr, nullptr) ==
         platform::kCopyDone;
}

bool DeletePath(const std::wstring& path, bool toRecycleBin) {
  return toRecycleBin ? platform::FileRecycle(path) : platform::FileDelete(path);
}

bool PathExists(const std::wstring& path) { return platform::PathExists(path); }

FileHandle OpenFile(const std::wstring& path, bool readOnly) {
  FileHandle file;
  const auto access =
      readOnly ? platform::FileAccess::kReadShared : platform::FileAccess::kReadWriteAlone;
  // A failed open returns a fresh default handle, not whatever FileOpen left in `file`.
  if (!platform::FileOpen(path, access, &file)) return FileHandle{};
  return file;
}

FileHandle CreateNewFile(const std::wstring& path) {
  FileHandle file;
  if (!platform::FileCreate(path, &file)) return FileHandle{};
  return file;
}

FileHandle CreateExclusiveFile(const std::wstring& path) {
  // Reported before the create, as in CopyPathNew.
  ObserveNewFile(path);
  FileHandle file;
  if (!platform::FileCreateNew(path, &file)) return FileHandle{};
  return file;
}

bool ReadAt(FileHandle file, std::uint64_t offset, std::uint32_t size, void* buffer) {
  // The IsOpen check comes first, so an empty handle never reaches FileReadAt; the same order
  // holds in WriteAt, GetFileSize and FlushFile.
  return file.IsOpen() && platform::FileReadAt(file, offset, size, buffer);
}

bool WriteAt(FileHandle file, std::uint64_t offset, std::uint32_t size, const void* data) {
  return file.IsOpen() && platform::FileWriteAt(file, offset, size, data);
}

bool GetFileSize(FileHandle file, std::uint64_t* size) {
  return file.IsOpen() && platform::FileGetSize(file, size);
}

void CloseFile(FileHandle* file) { platform::FileClose(file); }

bool FlushFile(FileHandle file) { return file.IsOpen() && platform::FileFlush(file); }

bool FlushFolderOf(const std::wstring& path) { return platform::FileFlushFolder(path); }

void ObserveNewFiles(NewFileObserver observer, void* context) {
  newFileObserver = observer;
  newFileContext = context;
}

bool OpenEngineStream(const std::wstring& path, bool readOnly, FileStream* stream) {
  return FsOpen(ToEnginePath(path).c_str(), readOnly, stream);
}

}  // namespace qvt
