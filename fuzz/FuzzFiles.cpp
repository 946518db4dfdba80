/*
 * Unpacks a fuzz input's packed files into a fresh temporary folder. The constructor makes the
 * folder and keeps it only if its Windows form is plain ASCII. Unpack walks the container entry by
 * entry and passes each one to Write. Write appends to the native, engine and Windows path lists
 * together, so index i names the same file in all three. The destructor removes the folder and
 * everything in it.
 */
#include "FuzzFiles.h"

#include <atomic>
#include <fstream>
#include <random>

#include "PlatformFile.h"

namespace qvt::fuzz {
namespace {

namespace fs = std::filesystem;

// The engine's paths are ANSI text; the temporary folder and the names are
// plain ASCII here, so the Windows form carries over byte for byte. A path
// with anything else gives the empty string and the file is left out.
std::string AsciiOf(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    // c <= 0 also rejects NUL, so any path holding NUL or a character from 0x80 up gives "".
    if (c <= 0 || c >= 0x80) return std::string();
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

FuzzFiles::FuzzFiles() {
  // Counts across every object in the process, so two names differ even if the random values
  // repeat.
  static std::atomic<unsigned> serial{0};
  std::random_device random;
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        base / ("qvt-fuzz-" + std::to_string(random()) + "-" + std::to_string(serial++));
    // An existing name gives false and the next attempt; after 100 failures folder_ stays empty
    // and Ok() is false.
    if (fs::create_directory(candidate, error)) {
      const fs::path canonical = fs::canonical(candidate, error);
      folder_ = error ? candidate : canonical;
      // Removed now, so Ok() is false instead of every later Write failing.
      if (AsciiOf(platform::WindowsPathFromNative(folder_.u8string())).empty()) {
        fs::remove_all(folder_, error);
        folder_.clear();
      }
      return;
    }
  }
}

FuzzFiles::~FuzzFiles() {
  if (folder_.empty()) return;
  std::error_code error;
  fs::remove_all(folder_, error);
}

bool FuzzFiles::IsValidName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string FuzzFiles::EnginePathOf(const std::string& name) const {
  return AsciiOf(platform::WindowsPathFromNative((folder_ / name).u8string()));
}

bool FuzzFiles::Write(const std::string& name, const std::uint8_t* data, std::size_t size) {
  if (!Ok() || !IsValidName(name)) return false;
  const fs::path path = folder_ / name;
  const std::string engine = EnginePathOf(name);
  if (engine.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A zero size still leaves an empty file, and data is never touched.
  if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  // Checked after close so that a failed open, write or flush all return false.
  if (!out) return false;
  native_.push_back(path);
  engine_.push_back(engine);
  windows_.push_back(platform::WindowsPathFromNative(path.u8string()));
  return true;
}

std::size_t FuzzFiles::Unpack(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  std::size_t written = 0;
  std::vector<std::string> names;
  while (written < kFuzzFilesMax && at < size) {
    const std::size_t nameLength = data[at++];
    // at <= size holds at each test, so size - at cannot wrap. A zero name length ends the list.
    if (nameLength == 0 || size - at < nameLength) break;
    const std::string name(reinterpret_cast<const char*>(data + at), nameLength);
    at += nameLength;
    if (size - at < 4) break;
    // Little-endian: bytes 10 00 00 00 give 16.
    const std::size_t length = static_cast<std::size_t>(data[at]) |
                               (static_cast<std::size_t>(data[at + 1]) << 8) |
                               (static_cast<std::size_t>(data[at + 2]) << 16) |
                               (static_cast<std::size_t>(data[at + 3]) << 24);
    at += 4;
    if (size - at < length) break;
    if (!IsValidName(name)) break;
    bool repeated = false;
    for (const std::string& seen : names) repeated = repeated || seen == name;
    // A repeat would overwrite the earlier file and list its path twice.
    if (repeated) break;
    if (!Write(name, data + at, length)) break;
    names.push_back(name);
    at += length;
    ++written;
  }
  return written;
}

}  // namespace qvt::fuzz
