/*
 * Implements CFileWriter's calls by passing each straight to the platform file layer, and
 * ReplaceFileContents, which drives them in a fixed order: create the sibling temporary, write,
 * flush, close, move it over the target, then flush the folder. Each step runs only if every
 * earlier one succeeded.
 */
#include "FileReplace.h"

#include <algorithm>

namespace qvt {

bool CFileWriter::Create(const std::wstring& path, platform::NativeFile* file) {
  return platform::FileCreate(path, file);
}

bool CFileWriter::WriteAt(platform::NativeFile file, std::uint64_t offset, std::uint32_t length,
                          const void* data) {
  return platform::FileWriteAt(file, offset, length, data);
}

bool CFileWriter::Flush(platform::NativeFile file) { return platform::FileFlush(file); }

void CFileWriter::Close(platform::NativeFile* file) { platform::FileClose(file); }

bool CFileWriter::MoveReplacing(const std::wstring& from, const std::wstring& to) {
  return platform::FileMoveReplacing(from, to);
}

bool CFileWriter::FlushFolder(const std::wstring& path) {
  return platform::FileFlushFolder(path);
}

bool CFileWriter::Delete(const std::wstring& path) { return platform::FileDelete(path); }

// The temporary sits in the same folder, e.g. C:\d\a.qvt becomes C:\d\a.qvt_QVT_SAVE.
std::wstring ReplacementPath(const std::wstring& path) { return path + L"_QVT_SAVE"; }

bool ReplaceFileContents(const std::wstring& path, const std::string& bytes, CFileWriter& files) {
  if (path.empty()) return false;
  const std::wstring temporary = ReplacementPath(path);
  platform::NativeFile file;
  if (!files.Create(temporary, &file)) return false;

  bool ok = true;
  // Stops at the first failed write. For 150000 bytes the pieces are 65536, 65536 and 18928; empty
  // `bytes` writes nothing, and the empty file still replaces `path`.
  for (std::size_t at = 0; ok && at < bytes.size(); at += kReplaceChunkBytes) {
    const std::size_t length = std::min<std::size_t>(kReplaceChunkBytes, bytes.size() - at);
    ok = files.WriteAt(file, at, static_cast<std::uint32_t>(length), bytes.data() + at);
  }
  // Flushed before the move: renamed over `path` unflushed, the new name
  // could outlast the bytes and leave the file empty after a power cut.
  if (ok) ok = files.Flush(file);
  // Closed whether the writes succeeded or not, before the move or the delete.
  files.Close(&file);
  if (ok) ok = files.MoveReplacing(temporary, path);
  if (!ok) {
    files.Delete(temporary);
    return false;
  }
  // Writes the rename itself through to the disk.
  return files.FlushFolder(path);
}

}  // namespace qvt
