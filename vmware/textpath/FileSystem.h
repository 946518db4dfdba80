// Thin wrappers over the file system for the backends, on UTF-16 paths.
// Every one reports failure only through its result and shows nothing.
//
// They call the system's wide-character functions directly rather than going
// through the ANSI code page: that reaches the same file as the engine's
// Shift_JIS form on a Japanese system, and no name is bent by a code page
// that lacks one of its characters.
#ifndef QVT_VMWARE_TEXTPATH_FILESYSTEM_H
#define QVT_VMWARE_TEXTPATH_FILESYSTEM_H

#include <cstdint>
#include <string>

#include "FileStream.h"
#include "PlatformFile.h"

namespace qvt {

using FileHandle = platform::NativeFile;

// Fails when `newPath` exists.
bool MovePath(const std::wstring& existing, const std::wstring& newPath);
// Overwrites an existing target.
bool CopyPath(const std::wstring& existing, const std::wstring& newPath);
// Copies to a target that must not exist: the check and the create are one
// step, so a file someone else made is never replaced. A target that exists
// fails the copy untouched; a copy that fails after it made its target
// removes it.
bool CopyPathNew(const std::wstring& existing, const std::wstring& newPath);
bool DeletePath(const std::wstring& path, bool toRecycleBin);
bool PathExists(const std::wstring& path);

// Read-only opens share reading; read-write opens share nothing. A handle
// that is not open on failure.
FileHandle OpenFile(const std::wstring& path, bool readOnly);
// Creates the file, or truncates one that exists.
FileHandle CreateNewFile(const std::wstring& path);
// Creates a file only where none exists (checked in the same step); not
// open when the name is taken.
FileHandle CreateExclusiveFile(const std::wstring& path);
bool ReadAt(FileHandle file, std::uint64_t offset, std::uint32_t size, void* buffer);
bool WriteAt(FileHandle file, std::uint64_t offset, std::uint32_t size, const void* data);
bool GetFileSize(FileHandle file, std::uint64_t* size);
// Closes an open handle and clears it; nothing for an empty one.
void CloseFile(FileHandle* file);
// Puts what was written to an open file on the disk, and a folder's entries
// (a file just created or renamed in it); false when the system cannot.
bool FlushFile(FileHandle file);
bool FlushFolderOf(const std::wstring& path);

// Test hook: called with the path each CopyPathNew and CreateExclusiveFile
// is about to create, just before it tries (null: none is reported), so a
// test can make that file there as another program might.
using NewFileObserver = void (*)(const std::wstring& path, void* context);
void ObserveNewFiles(NewFileObserver observer, void* context);

// An engine stream on the file, for reading disk descriptors.
bool OpenEngineStream(const std::wstring& path, bool readOnly, FileStream* stream);

}  // namespace qvt

#endif
