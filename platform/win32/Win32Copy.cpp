// Copying with progress (CopyFileExW over an existing target, an own chunked
// copy into a new one), renaming and deleting. Like the POSIX side, a move
// never copies: MOVEFILE_COPY_ALLOWED is not given.
#include "PlatformFile.h"

#include <windows.h>

#include <vector>

namespace qvt::platform {

namespace {

struct CopyState {
  CopyProgress progress;
  void* context;
  bool targetOpened;  // CopyFileExW has created or cut the target
  bool reported;      // a chunk has been reported
  bool stopped;
};

DWORD CALLBACK OnCopyProgress(LARGE_INTEGER totalSize, LARGE_INTEGER transferred,
                              LARGE_INTEGER /*streamSize*/, LARGE_INTEGER /*streamTransferred*/,
                              DWORD /*streamNumber*/, DWORD reason, HANDLE /*source*/,
                              HANDLE /*target*/, LPVOID data) {
  auto* state = static_cast<CopyState*>(data);
  // Every call, the first (CALLBACK_STREAM_SWITCH) included, comes once
  // the target is open.
  state->targetOpened = true;
  if (reason != CALLBACK_CHUNK_FINISHED || state->progress == nullptr) return PROGRESS_CONTINUE;
  state->reported = true;
  if (state->progress(static_cast<std::uint64_t>(transferred.QuadPart),
                      static_cast<std::uint64_t>(totalSize.QuadPart), state->context)) {
    return PROGRESS_CONTINUE;
  }
  state->stopped = true;
  return PROGRESS_CANCEL;
}

// Windows removes the target after PROGRESS_CANCEL, Wine may not; and a
// read-only attribute copied from the source would block the delete.
void RemoveTarget(const std::wstring& target) {
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(target.c_str());
}

// A failure before the target was opened (a missing source, a target that is
// the source or is in use) leaves an existing target as it was; after that,
// a failure or a stop removes it.
CopyResult RunCopy(const std::wstring& source, const std::wstring& target, CopyProgress progress,
                   void* context) {
  if (source.empty() || target.empty()) return kCopyFailed;
  CopyState state{progress, context, false, false, false};
  const BOOL copied =
      CopyFileExW(source.c_str(), target.c_str(), OnCopyProgress, &state, nullptr, 0);
  // Wine (8.0) copies without ever calling the progress routine. Then the
  // whole file is the one chunk, reported once it is copied, and a stop
  // there still removes the target.
  WIN32_FILE_ATTRIBUTE_DATA copiedData;
  if (copied && !state.reported && progress != nullptr &&
      GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &copiedData)) {
    const std::uint64_t size =
        (static_cast<std::uint64_t>(copiedData.nFileSizeHigh) << 32) | copiedData.nFileSizeLow;
    if (size > 0 && !progress(size, size, context)) state.stopped = true;
  }
  // A stop is a stop even when CopyFileExW reports it as a failure.
  if (state.stopped) {
    RemoveTarget(target);
    return kCopyStopped;
  }
  if (!copied) {
    if (state.targetOpened) RemoveTarget(target);
    return kCopyFailed;
  }
  return kCopyDone;
}

constexpr DWORD kChunk = 1 << 20;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE Get() const { return h_; }
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  // False when the system reports a failure at the close (a write that
  // did not reach the disk).
  bool Close() {
    const bool closed = !Valid() || CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE h_;
};

bool ReadAll(HANDLE file, unsigned char* p, DWORD length) {
  while (length > 0) {
    DWORD got = 0;
    if (!ReadFile(file, p, length, &got, nullptr)) return false;
    if (got == 0) return false;  // the source shrank while it was copied
    p += got;
    length -= got;
  }
  return true;
}

bool WriteAll(HANDLE file, const unsigned char* p, DWORD length) {
  while (length > 0) {
    DWORD put = 0;
    if (!WriteFile(file, p, length, &put, nullptr) || put == 0) return false;
    p += put;
    length -= put;
  }
  return true;
}

// Copies the bytes, then the source's last write time and attributes (as
// CopyFile does: a copy of a read-only file is read-only).
bool CopyContent(HANDLE in, HANDLE out, const BY_HANDLE_FILE_INFORMATION& info,
                 unsigned char* buffer, CopyProgress progress, void* context, bool* stopped) {
  const std::uint64_t total =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  std::uint64_t done = 0;
  while (done < total) {
    const DWORD chunk = total - done < kChunk ? static_cast<DWORD>(total - done) : kChunk;
    if (!ReadAll(in, buffer, chunk) || !WriteAll(out, buffer, chunk)) return false;
    done += chunk;
    if (progress != nullptr && !progress(done, total, context)) {
      *stopped = true;
      return false;
    }
  }
  FILE_BASIC_INFO basic = {};
  basic.LastWriteTime.LowPart = info.ftLastWriteTime.dwLowDateTime;
  basic.LastWriteTime.HighPart = static_cast<LONG>(info.ftLastWriteTime.dwHighDateTime);
  // Zero leaves the attributes the creation gave.
  basic.FileAttributes = info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  return SetFileInformationByHandle(out, FileBasicInfo, &basic, sizeof basic) != 0;
}

// The exclusive copy makes its target with CREATE_NEW, so from then on the
// file is this call's own: a failure or a stop deletes it through the handle
// that made it (by name only when the system refused that), and a target
// that existed fails the copy untouched. CopyFileExW is not used: only its
// progress routine would tell whether it had made the target, and Wine never
// calls it.
CopyResult RunCopyNew(const std::wstring& source, const std::wstring& target,
                      CopyProgress progress, void* context) {
  if (source.empty() || target.empty()) return kCopyFailed;
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(kChunk);
  } catch (...) {
    return kCopyFailed;
  }
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS.
  Handle in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!in.Valid() || !GetFileInformationByHandle(in.Get(), &info)) return kCopyFailed;
  Handle out(CreateFileW(target.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.Valid()) return kCopyFailed;
  bool stopped = false;
  if (CopyContent(in.Get(), out.Get(), info, buffer.data(), progress, context, &stopped)) {
    if (out.Close()) return kCopyDone;
    RemoveTarget(target);
    return kCopyFailed;
  }
  // The attributes are set last, so the file still carries no read-only
  // mark that would refuse the delete.
  FILE_DISPOSITION_INFO disposition = {TRUE};
  const bool marked =
      SetFileInformationByHandle(out.Get(), FileDispositionInfo, &disposition,
                                 sizeof disposition) != 0;
  out.Close();
  if (!marked) RemoveTarget(target);
  return stopped ? kCopyStopped : kCopyFailed;
}

}  // namespace

CopyResult FileCopyWithProgress(const std::wstring& source, const std::wstring& target,
                                CopyProgress progress, void* context) {
  return RunCopy(source, target, progress, context);
}

CopyResult FileCopyNewWithProgress(const std::wstring& source, const std::wstring& target,
                                   CopyProgress progress, void* context) {
  return RunCopyNew(source, target, progress, context);
}

// MOVEFILE_WRITE_THROUGH: the move returns only once the new name is on the
// disk, so a replacement that reports success survives a power cut.
bool FileMoveReplacing(const std::wstring& from, const std::wstring& to) {
  return !from.empty() && !to.empty() &&
         MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool FileMove(const std::wstring& from, const std::wstring& to) {
  return !from.empty() && !to.empty() &&
         MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
}

bool FileDelete(const std::wstring& path) { return !path.empty() && DeleteFileW(path.c_str()); }

}  // namespace qvt::platform
