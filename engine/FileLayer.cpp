/*
 * Gives the engine its file operations on Shift JIS paths. It converts each name to UTF-16, calls
 * the platform layer, and wraps opened native files in FileStream objects whose ops table is
 * kOsFileOps. Each public Fs function runs its Unguarded twin inside Guarded, so an exception
 * turns into the failure result. Flush, move, delete and recycle calls first go to the call
 * observer, and the create-new calls report the new name. Moves, deletes and recycles also have to
 * pass NameChangeAllowed first. Process-wide atomic counters let tests make reads, writes, flushes
 * and name changes fail after a set number of successes; -1 in a counter means no limit.
 */
#include "FileLayer.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "ByteBuffer.h"
#include "Heap.h"
#include "PlatformFile.h"
#include "TextConvert.h"

namespace qvt {
namespace {

namespace os = qvt::platform;

// Names longer than this are no file name any system takes.
constexpr std::size_t kMaxNameBytes = 32767;
// 64 KiB, the most FsCopyChunked reads and writes per step.
constexpr std::uint32_t kChunkBytes = 64 * 1024;

// Fault counters: -1 lets every call through, 0 fails every call, and n lets n more calls pass and
// then fails the rest.
std::atomic<long> readsLeft{-1};
std::atomic<long> writesLeft{-1};
std::atomic<long> flushesLeft{-1};
std::atomic<long> namePassesLeft{-1};
std::atomic<long> nameFailuresLeft{-1};
// The observer and its context are two separate atomics; the setters store the context first, and
// the readers load the callback first.
std::atomic<FsCallObserver> observer{nullptr};
std::atomic<void*> observerContext{nullptr};

std::atomic<FsNewNameObserver> newNameObserver{nullptr};
std::atomic<void*> newNameContext{nullptr};

void ObserveNewName(const char* path) {
  const FsNewNameObserver o = newNameObserver.load(std::memory_order_acquire);
  if (o != nullptr) o(path, newNameContext.load(std::memory_order_acquire));
}

void Observe(FsCall call, const char* path, const char* to = nullptr) {
  const FsCallObserver o = observer.load(std::memory_order_acquire);
  if (o != nullptr) o(call, path, to, observerContext.load(std::memory_order_acquire));
}

// The compare-exchange reloads n when another thread got in between, so each pass takes exactly
// one unit and a count never goes below 0.
bool Allowed(std::atomic<long>& left) {
  long n = left.load(std::memory_order_relaxed);
  while (n >= 0) {
    if (n == 0) return false;
    if (left.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return true;
  }
  return true;
}

// Passes come first. Once namePassesLeft is 0, failures are handed out: n more calls fail, after
// which calls pass again. A negative failure count makes every later call fail. Example: passes 2,
// failures 1 gives pass, pass, fail, pass and so on.
bool NameChangeAllowed() {
  if (Allowed(namePassesLeft)) return true;
  long n = nameFailuresLeft.load(std::memory_order_relaxed);
  while (n != 0) {
    if (n < 0) return false;
    if (nameFailuresLeft.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return false;
  }
  return true;
}

// Encoding 0 name to the platform's UTF-16 form; false when it is malformed,
// too long, or memory runs out.
bool ToOsName(const char* path, std::wstring* out) {
  if (path == nullptr) return false;
  // Checked before the size arithmetic, so capacity stays well inside 32 bits.
  const std::size_t length = std::strlen(path);
  if (length > kMaxNameBytes) return false;
  // Room for one UTF-16 unit (two bytes) per source byte, plus two more; a 10-byte name gets 22
  // bytes.
  const std::uint32_t capacity = static_cast<std::uint32_t>(length * 2 + 2);
  HeapBlock storage(capacity);
  if (!storage) return false;
  ByteBuffer wide;
  BufferInit(&wide, storage.get(), capacity);
  if (!TextConvertAppend(&wide, ENC_UTF16LE, MakeView(path, static_cast<std::uint32_t>(length)),
                         ENC_SHIFT_JIS)) {
    return false;
  }
  try {
    out->clear();
    out->reserve(wide.length / 2);
    // Bytes are joined low byte first, as UTF-16LE stores them; a trailing odd byte is dropped by
    // the i + 1 test.
    for (std::uint32_t i = 0; i + 1 < wide.length; i += 2) {
      out->push_back(static_cast<wchar_t>(wide.data[i] | (wide.data[i + 1] << 8)));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The state behind a stream this layer opened.
struct OsFile {
  os::NativeFile file;
  bool preallocated;
  // The end of the highest byte written so far, or the size given at opening if nothing was
  // written past it. It is what OsSize reports and what OsClose cuts the file back to.
  std::uint64_t logicalEnd;  // preallocated files only
};

// The read fault counter is spent before the platform call, so an injected failure never touches
// the file.
bool OsRead(void* impl, std::uint64_t offset, std::uint32_t length, void* buffer) {
  if (!Allowed(readsLeft)) return false;
  return os::FileReadAt(static_cast<OsFile*>(impl)->file, offset, length, buffer);
}

bool OsWrite(void* impl, std::uint64_t offset, std::uint32_t length, const void* data) {
  auto* f = static_cast<OsFile*>(impl);
  if (!Allowed(writesLeft)) return false;
  if (!os::FileWriteAt(f->file, offset, length, data)) return false;
  // Only growth counts: rewriting earlier bytes leaves logicalEnd as it is.
  if (f->preallocated && offset + length > f->logicalEnd) f->logicalEnd = offset + length;
  return true;
}

void OsClose(void* impl) {
  auto* f = static_cast<OsFile*>(impl);
  // A preallocated file is cut back to what was really written; a failure
  // here leaves a longer file, which the formats ignore past their end.
  if (f->preallocated) os::FileSetSize(f->file, f->logicalEnd);
  os::FileClose(&f->file);
  // The OsFile block came from EngineAlloc in Wrap and is released here, after the file is closed.
  EngineFree(f);
}

bool OsSize(void* impl, std::uint64_t* size) {
  auto* f = static_cast<OsFile*>(impl);
  if (f->preallocated) {
    *size = f->logicalEnd;
    return true;
  }
  return os::FileGetSize(f->file, size);
}

const FileStreamOps kOsFileOps = {&OsRead, &OsWrite, &OsClose, &OsSize};

// Wraps an open native file into a stream; closes the file when memory runs out.
bool Wrap(os::NativeFile file, bool preallocated, std::uint64_t logicalEnd, FileStream* out) {
  // On success the stream owns the file; on failure the file is closed here, so callers must not
  // close it again.
  auto* f = static_cast<OsFile*>(EngineAlloc(sizeof(OsFile)));
  if (f == nullptr) {
    os::FileClose(&file);
    return false;
  }
  f->file = file;
  f->preallocated = preallocated;
  f->logicalEnd = logicalEnd;
  out->impl = f;
  out->ops = &kOsFileOps;
  return true;
}

void Clear(FileStream* out) {
  out->impl = nullptr;
  out->ops = nullptr;
}

struct CopyAdapter {
  PercentProgress progress;
  bool stopped;
};

// Records a stop asked for by the progress function, so that FsCopyWithProgressUnguarded reports
// it even if the platform reports a plain failure.
bool CopyCallback(std::uint64_t done, std::uint64_t total, void* context) {
  auto* adapter = static_cast<CopyAdapter*>(context);
  if (!ReportPercent(adapter->progress, done, total)) {
    adapter->stopped = true;
    return false;
  }
  return true;
}

}  // namespace

namespace {

bool FsExistsUnguarded(const char* path) {
  std::wstring name;
  return ToOsName(path, &name) && os::PathExists(name);
}

bool FsOpenUnguarded(const char* path, bool readOnly, FileStream* out) {
  // The stream is cleared before any step that can fail, so a failed open never leaves a stale
  // impl behind.
  Clear(out);
  std::wstring name;
  os::NativeFile file;
  if (!ToOsName(path, &name)) return false;
  const auto access = readOnly ? os::FileAccess::kReadShared : os::FileAccess::kReadWriteAlone;
  if (!os::FileOpen(name, access, &file)) return false;
  return Wrap(file, false, 0, out);
}

bool FsCreateUnguarded(const char* path, FileStream* out) {
  Clear(out);
  std::wstring name;
  os::NativeFile file;
  if (!ToOsName(path, &name) || !os::FileCreate(name, &file)) return false;
  return Wrap(file, false, 0, out);
}

bool FsCreateNewUnguarded(const char* path, FileStream* out) {
  Clear(out);
  std::wstring name;
  os::NativeFile file;
  if (!ToOsName(path, &name) || !os::FileCreateNew(name, &file)) return false;
  if (Wrap(file, false, 0, out)) return true;
  // Wrap has already closed the file, so the new, empty file can be deleted by name.
  os::FileDelete(name);  // made just now by this call, and closed by Wrap
  return false;
}

bool FsCreateSizedUnguarded(const char* path, std::uint64_t size, FileStream* out) {
  Clear(out);
  std::wstring name;
  os::NativeFile file;
  if (!ToOsName(path, &name) || !os::FileCreate(name, &file)) return false;
  // The stream is not marked preallocated: closing it keeps the size set here, not the bytes
  // actually written.
  if (!os::FileSetSize(file, size)) {
    os::FileClose(&file);
    return false;
  }
  return Wrap(file, false, 0, out);
}

// Opens an existing file and takes logicalSize as its end; writes can only move that end further
// out, and closing cuts the file to it.
bool FsOpenPreallocatedUnguarded(const char* path, std::uint64_t logicalSize, FileStream* out) {
  Clear(out);
  std::wstring name;
  os::NativeFile file;
  if (!ToOsName(path, &name) || !os::FileOpen(name, os::FileAccess::kReadWriteAlone, &file)) {
    return false;
  }
  return Wrap(file, true, logicalSize, out);
}


int FsCopyWithProgressUnguarded(const char* source, const char* target, ProgressFn progress,
                       void* context, bool createNew) {
  std::wstring from;
  std::wstring to;
  if (!ToOsName(source, &from) || !ToOsName(target, &to)) return kFsCopyFailed;
  CopyAdapter adapter{{progress, context}, false};
  const os::CopyResult result =
      createNew ? os::FileCopyNewWithProgress(from, to, &CopyCallback, &adapter)
                : os::FileCopyWithProgress(from, to, &CopyCallback, &adapter);
  // A stop seen by the adapter wins over whatever result the platform returned.
  if (adapter.stopped || result == os::kCopyStopped) return kFsCopyStopped;
  return result == os::kCopyDone ? kFsCopyDone : kFsCopyFailed;
}

bool FsFlushUnguarded(const char* path) {
  std::wstring name;
  os::NativeFile file;
  if (!ToOsName(path, &name) || !os::FileOpen(name, os::FileAccess::kReadWriteAlone, &file)) {
    return false;
  }
  // The flush counter is spent only once the file has opened; the file is closed whether or not
  // the flush worked.
  const bool flushed = Allowed(flushesLeft) && os::FileFlush(file);
  os::FileClose(&file);
  return flushed;
}

bool FsFlushFolderUnguarded(const char* path) {
  std::wstring name;
  return ToOsName(path, &name) && Allowed(flushesLeft) && os::FileFlushFolder(name);
}

bool FsMoveReplacingUnguarded(const char* from, const char* to) {
  std::wstring a;
  std::wstring b;
  return ToOsName(from, &a) && ToOsName(to, &b) && os::FileMoveReplacing(a, b);
}

bool FsMoveUnguarded(const char* from, const char* to) {
  std::wstring a;
  std::wstring b;
  return ToOsName(from, &a) && ToOsName(to, &b) && os::FileMove(a, b);
}

bool FsDeleteUnguarded(const char* path) {
  std::wstring name;
  return ToOsName(path, &name) && os::FileDelete(name);
}

bool FsRecycleUnguarded(const char* path) {
  std::wstring name;
  return ToOsName(path, &name) && os::FileRecycle(name);
}

// The system layer reports failures as results, but building its names may
// run out of memory; no exception may leave the engine.
template <typename Result, typename Call>
Result Guarded(Result failure, Call call) {
  // catch (...) also covers exceptions from the observer or the platform layer, which no caller of
  // the engine will see.
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

}  // namespace

bool FsExists(const char* path) {
  return Guarded(false, [&] { return FsExistsUnguarded(path); });
}
bool FsOpen(const char* path, bool readOnly, FileStream* out) {
  return Guarded(false, [&] { return FsOpenUnguarded(path, readOnly, out); });
}
bool FsCreate(const char* path, FileStream* out) {
  return Guarded(false, [&] { return FsCreateUnguarded(path, out); });
}
bool FsCreateNew(const char* path, FileStream* out) {
  // The new name is reported before the attempt, so the observer also sees names whose creation
  // then fails.
  ObserveNewName(path);
  return Guarded(false, [&] { return FsCreateNewUnguarded(path, out); });
}
bool FsCreateSized(const char* path, std::uint64_t size, FileStream* out) {
  return Guarded(false, [&] { return FsCreateSizedUnguarded(path, size, out); });
}
bool FsOpenPreallocated(const char* path, std::uint64_t logicalSize, FileStream* out) {
  return Guarded(false, [&] { return FsOpenPreallocatedUnguarded(path, logicalSize, out); });
}
int FsCopyWithProgress(const char* source, const char* target, ProgressFn progress,
                       void* context) {
  return Guarded(kFsCopyFailed, [&] {
    return FsCopyWithProgressUnguarded(source, target, progress, context, false);
  });
}
int FsCopyNewWithProgress(const char* source, const char* target, ProgressFn progress,
                          void* context) {
  ObserveNewName(target);
  return Guarded(kFsCopyFailed, [&] {
    return FsCopyWithProgressUnguarded(source, target, progress, context, true);
  });
}
bool FsFlush(const char* path) {
  Observe(FsCall::kFlush, path);
  return Guarded(false, [&] { return FsFlushUnguarded(path); });
}
bool FsFlushFolder(const char* path) {
  Observe(FsCall::kFlushFolder, path);
  return Guarded(false, [&] { return FsFlushFolderUnguarded(path); });
}
bool FsMoveReplacing(const char* from, const char* to) {
  Observe(FsCall::kMoveReplacing, from, to);
  // NameChangeAllowed runs before the names are converted, so every call spends a pass or a
  // failure even if its path turns out to be malformed.
  return Guarded(false, [&] { return NameChangeAllowed() && FsMoveReplacingUnguarded(from, to); });
}
bool FsMove(const char* from, const char* to) {
  Observe(FsCall::kMove, from, to);
  return Guarded(false, [&] { return NameChangeAllowed() && FsMoveUnguarded(from, to); });
}
bool FsDelete(const char* path) {
  Observe(FsCall::kDelete, path);
  return Guarded(false, [&] { return NameChangeAllowed() && FsDeleteUnguarded(path); });
}
bool FsRecycle(const char* path) {
  Observe(FsCall::kRecycle, path);
  return Guarded(false, [&] { return NameChangeAllowed() && FsRecycleUnguarded(path); });
}

bool FsSize(FileStream* stream, std::uint64_t* size) { return StreamSize(stream, size); }

// Only streams opened by this layer can be resized. Any other stream is still closed but the
// result is false, and the stream is closed in every case.
bool FsSetSizeAndClose(FileStream* stream, std::uint64_t size) {
  bool ok = false;
  if (stream->ops == &kOsFileOps) {
    auto* f = static_cast<OsFile*>(stream->impl);
    ok = os::FileSetSize(f->file, size);
    // The size just set is the one to keep, also for a preallocated file.
    if (f->preallocated) f->logicalEnd = size;
  }
  StreamClose(stream);
  return ok;
}

int FsCopyChunked(const char* source, const char* target, bool preallocate, std::uint64_t size,
                  bool relative, ProgressFn progress, void* context, std::uint64_t* copied) {
  if (copied != nullptr) *copied = 0;
  FileStream in{};
  FileStream out{};
  StreamGuard closeIn(&in);
  StreamGuard closeOut(&out);
  std::uint64_t sourceSize = 0;
  // Both guards close their streams when the function returns early.
  if (!FsOpen(source, true, &in) || !StreamSize(&in, &sourceSize)) return kFsCopyFailed;

  std::uint64_t count = sourceSize;
  std::uint64_t targetSize = 0;
  if (preallocate) {
    // Example: a 100-byte source, size 50 and relative give a 150-byte target with 100 bytes
    // copied. Size 40 without relative gives a 40-byte target holding only the first 40 bytes.
    targetSize = relative ? size + sourceSize : size;
    if (!FsCreateSized(target, targetSize, &out)) return kFsCopyFailed;
    if (targetSize < count) count = targetSize;
  } else if (!FsCreate(target, &out)) {
    return kFsCopyFailed;
  }

  HeapBlock chunk(kChunkBytes);
  if (!chunk) return kFsCopyFailed;
  const PercentProgress percent{progress, context};
  // A stop asked for before the first chunk leaves the created target as it is.
  if (!ReportPercent(percent, 0, count)) return kFsCopyStopped;

  for (std::uint64_t offset = 0; offset < count;) {
    const std::uint64_t rest = count - offset;
    // Every chunk is kChunkBytes long except the last, which takes the rest.
    const auto length = static_cast<std::uint32_t>(rest < kChunkBytes ? rest : kChunkBytes);
    if (!StreamRead(&in, offset, length, chunk.get()) ||
        !StreamWrite(&out, offset, length, chunk.get())) {
      return kFsCopyFailed;
    }
    offset += length;
    if (copied != nullptr) *copied = offset;
    if (!ReportPercent(percent, offset, count)) return kFsCopyStopped;
  }
  if (preallocate) {
    // FsSetSizeAndClose closes the stream itself, so the guard is released first and the stream is
    // not closed twice.
    closeOut.Release();
    if (!FsSetSizeAndClose(&out, targetSize)) return kFsCopyFailed;
  }
  return kFsCopyDone;
}

void InjectFileFaults(long reads, long writes, long flushes) {
  // Any negative value is stored as -1, which Allowed treats as no limit.
  readsLeft.store(reads < 0 ? -1 : reads, std::memory_order_relaxed);
  writesLeft.store(writes < 0 ? -1 : writes, std::memory_order_relaxed);
  flushesLeft.store(flushes < 0 ? -1 : flushes, std::memory_order_relaxed);
}

void InjectNameFaults(long passes, long failures) {
  nameFailuresLeft.store(failures < 0 ? -1 : failures, std::memory_order_relaxed);
  namePassesLeft.store(passes < 0 ? -1 : passes, std::memory_order_relaxed);
}

void ObserveFileCalls(FsCallObserver callback, void* context) {
  // The context is stored before the callback, so a reader that sees the new callback also gets at
  // least its context.
  observerContext.store(context, std::memory_order_release);
  observer.store(callback, std::memory_order_release);
}

void ObserveNewNames(FsNewNameObserver callback, void* context) {
  newNameContext.store(context, std::memory_order_release);
  newNameObserver.store(callback, std::memory_order_release);
}

}  // namespace qvt
