// The files of one fuzz input that stands for several (a disk and its
// parents, a descriptor and its extents): the input is a small container,
//
//   repeated [u8 name length][name][u32 LE data length][data]
//
// of at most kFuzzFilesMax files, names of 1 to 255 bytes of
// [A-Za-z0-9._-] (not "." or ".."); a truncated entry, a bad name or a
// repeated name ends the list. The files are written into a fresh private
// folder under the system's temporary folder, which goes away with the
// object. scripts/fuzz-pack.py packs files into such an input.
#ifndef QVT_FUZZ_FUZZFILES_H
#define QVT_FUZZ_FUZZFILES_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvt::fuzz {

constexpr std::size_t kFuzzFilesMax = 8;

class FuzzFiles {
 public:
  // Makes the folder; Ok() tells whether that worked.
  FuzzFiles();
  ~FuzzFiles();
  FuzzFiles(const FuzzFiles&) = delete;
  FuzzFiles& operator=(const FuzzFiles&) = delete;

  bool Ok() const { return !folder_.empty(); }

  // Writes the container's files; how many were written.
  std::size_t Unpack(const std::uint8_t* data, std::size_t size);

  // Writes one file of the folder (a valid name, see above); false when it
  // cannot be written.
  bool Write(const std::string& name, const std::uint8_t* data, std::size_t size);

  // The files written, in the order of the container (the first is the one
  // to open), as native paths and as the engine's paths (encoding 0, the
  // Windows form of the native path).
  const std::vector<std::filesystem::path>& NativePaths() const { return native_; }
  const std::vector<std::string>& EnginePaths() const { return engine_; }
  // The Windows form, for the readers that take a wide path.
  const std::vector<std::wstring>& WindowsPaths() const { return windows_; }

  // The engine path of `name` inside the folder (written or not).
  std::string EnginePathOf(const std::string& name) const;

  static bool IsValidName(const std::string& name);

 private:
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> native_;
  std::vector<std::string> engine_;
  std::vector<std::wstring> windows_;
};

}  // namespace qvt::fuzz

#endif
