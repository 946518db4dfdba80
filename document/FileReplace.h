// Replacing a whole file so that a failure leaves the last good one: the new
// bytes go to a temporary file beside it, which takes the file's name only
// once every byte is written and on the disk. Used for the .qvt documents and
// QVT.DAT.
#ifndef QVT_DOCUMENT_FILEREPLACE_H
#define QVT_DOCUMENT_FILEREPLACE_H

#include <cstdint>
#include <string>

#include "PlatformFile.h"

namespace qvt {

// The file calls a replacement makes. This class makes them on the system;
// tests derive from it to fail a chosen call.
class CFileWriter {
 public:
  virtual ~CFileWriter() = default;
  virtual bool Create(const std::wstring& path, platform::NativeFile* file);
  virtual bool WriteAt(platform::NativeFile file, std::uint64_t offset, std::uint32_t length,
                       const void* data);
  virtual bool Flush(platform::NativeFile file);
  virtual void Close(platform::NativeFile* file);
  virtual bool MoveReplacing(const std::wstring& from, const std::wstring& to);
  virtual bool FlushFolder(const std::wstring& path);
  virtual bool Delete(const std::wstring& path);
};

// The bytes go out in pieces of this size: the platform's transfers take a
// 32-bit length.
inline constexpr std::uint32_t kReplaceChunkBytes = 64 * 1024;

// Where the new bytes wait until they replace `path`.
std::wstring ReplacementPath(const std::wstring& path);

// Writes `bytes` to ReplacementPath(path), writes it through to the disk and
// moves it over `path`, then writes the folder through, so that neither a
// crash nor a power cut leaves `path` empty or partial. On any failure up to
// the move the temporary file is removed and `path` is left as it was; when
// only the folder's flush fails, `path` holds the new bytes whole but the
// save still fails, as it cannot be vouched for.
bool ReplaceFileContents(const std::wstring& path, const std::string& bytes, CFileWriter& files);

}  // namespace qvt

#endif
