// A .vmx configuration, which users and other tools edit: its lines go back
// as they were read (only the line ends become CR LF) and read back alike;
// its disk list and display name read the same from the copy; and a child's
// configuration names exactly the disks it was given and the title, and
// none of its parent's disks.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "PlatformFile.h"
#include "VmxChildError.h"
#include "VmxChildWriter.h"
#include "VmxDiskList.h"
#include "VmxText.h"

namespace qvt {
namespace {

namespace fs = std::filesystem;

// A private folder under the system's temporary folder, removed with all it
// holds.
class FuzzFolder {
 public:
  FuzzFolder() {
    static std::atomic<unsigned> serial{0};
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100 && native_.empty(); ++attempt) {
      const fs::path candidate = base / ("qvt-fuzz-vmx-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(serial++));
      std::error_code error;
      if (fs::create_directory(candidate, error)) native_ = candidate;
    }
  }
  ~FuzzFolder() {
    std::error_code error;
    if (!native_.empty()) fs::remove_all(native_, error);
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;

  bool Made() const { return !native_.empty(); }
  std::wstring Windows(const char* name) const {
    return platform::WindowsPathFromNative((native_ / name).string());
  }
  bool Write(const char* name, const std::uint8_t* data, std::size_t size) const {
    std::ofstream out(native_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
  }
  std::string Read(const char* name) const {
    std::ifstream in(native_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  fs::path native_;
};

std::string CrLfJoined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

bool AsciiSameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'a' && x <= L'z') x = static_cast<wchar_t>(x - 32);
    if (y >= L'a' && y <= L'z') y = static_cast<wchar_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool AllAscii(const std::wstring& s) {
  for (wchar_t c : s) {
    if (c > 0x7F) return false;
  }
  return true;
}

// The lines written back read as they were, and writing them again gives
// the same bytes.
void CheckLinesRoundTrip(const FuzzFolder& folder, const std::wstring& source) {
  std::vector<std::string> lines;
  QVT_FUZZ_CHECK(ReadVmxFileLines(source, &lines));
  QVT_FUZZ_CHECK(WriteVmxFileLines(folder.Windows("copy.vmx"), lines, VmxFileWrite::kCreateNew));
  const std::string written = folder.Read("copy.vmx");
  QVT_FUZZ_CHECK(written == CrLfJoined(lines));
  std::vector<std::string> again;
  QVT_FUZZ_CHECK(ReadVmxFileLines(folder.Windows("copy.vmx"), &again));
  QVT_FUZZ_CHECK(again == lines);
  QVT_FUZZ_CHECK(WriteVmxFileLines(folder.Windows("copy2.vmx"), again, VmxFileWrite::kCreateNew));
  QVT_FUZZ_CHECK(folder.Read("copy2.vmx") == written);
}

void CheckChild(const FuzzFolder& folder, const std::wstring& source,
                const std::vector<std::wstring>& disks) {
  std::vector<std::wstring> newDisks;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    newDisks.push_back(L"child-" + std::to_wstring(i) + L".vmdk");
  }
  // Characters every ANSI code page holds, so that the label reads back
  // unchanged; quotes, bars and hashes need escaping.
  const std::wstring title = L"copy \"1\" | #1";
  VmxChildError error = VmxChildError::kNone;
  if (!WriteChildVmx(source, disks, folder.Windows("child.vmx"), newDisks, L"child.vmss",
                     L"child.nvram", true, title, false, nullptr, nullptr, &error)) {
    return;
  }
  std::vector<std::wstring> childDisks;
  std::wstring childName;
  VmxChildError childError = VmxChildError::kNone;
  QVT_FUZZ_CHECK(ReadVmxDiskList(folder.Windows("child.vmx"), false, &childDisks, &childName,
                                 &childError));
  QVT_FUZZ_CHECK(childName == title);
  QVT_FUZZ_CHECK(childDisks.size() == disks.size());
  bool distinct = true;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    if (!AllAscii(disks[i])) distinct = false;
    for (std::size_t j = 0; j < i; ++j) {
      if (AsciiSameIgnoringCase(disks[i], disks[j])) distinct = false;
    }
  }
  for (std::size_t i = 0; i < childDisks.size(); ++i) {
    if (distinct) QVT_FUZZ_CHECK(childDisks[i] == newDisks[i]);
    for (const std::wstring& old : disks) QVT_FUZZ_CHECK(!AsciiSameIgnoringCase(childDisks[i], old));
  }
  // Every line but the changed values stays, plus at most an appended
  // displayName.
  std::vector<std::string> sourceLines, childLines;
  QVT_FUZZ_CHECK(ReadVmxFileLines(source, &sourceLines));
  QVT_FUZZ_CHECK(ReadVmxFileLines(folder.Windows("child.vmx"), &childLines));
  QVT_FUZZ_CHECK(childLines.size() == sourceLines.size() ||
                 childLines.size() == sourceLines.size() + 1);
}

}  // namespace
}  // namespace qvt

QVT_FUZZ_TARGET(VmxModel) {
  using namespace qvt;
  // Real configurations are a few kilobytes.
  if (size > (1u << 20)) return 0;
  FuzzFolder folder;
  QVT_FUZZ_CHECK(folder.Made());
  QVT_FUZZ_CHECK(folder.Write("parent.vmx", data, size));
  const std::wstring source = folder.Windows("parent.vmx");
  CheckLinesRoundTrip(folder, source);

  std::vector<std::wstring> disks;
  std::wstring displayName;
  VmxChildError childError = VmxChildError::kNone;
  if (!ReadVmxDiskList(source, false, &disks, &displayName, &childError)) return 0;
  std::vector<std::wstring> copyDisks;
  std::wstring copyName;
  VmxChildError copyError = VmxChildError::kNone;
  QVT_FUZZ_CHECK(ReadVmxDiskList(folder.Windows("copy.vmx"), false, &copyDisks, &copyName,
                                 &copyError));
  QVT_FUZZ_CHECK(copyDisks == disks && copyName == displayName && copyError == childError);
  if (childError == VmxChildError::kNone) CheckChild(folder, source, disks);
  return 0;
}
