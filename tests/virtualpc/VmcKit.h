// Virtual PC configurations for the tests, written as Virtual PC 2007
// writes them: UTF-16 LE behind FF FE, CR LF line ends, one tab per level,
// every leaf typed (<relative type="string">.\disk.vhd</relative>).
#ifndef QVT_TESTS_VIRTUALPC_VMCKIT_H
#define QVT_TESTS_VIRTUALPC_VMCKIT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DiskResult.h"
#include "TempFolder.h"
#include "VhdTestKit.h"

namespace qvt::test {

// A relative/absolute pair; a member that is not set has no element.
struct VmcPathPair {
  std::optional<std::wstring> absolute;
  std::optional<std::wstring> relative;
};

// One device of a controller.
struct VmcDrive {
  std::string location = "0";  // the id attribute; not written when empty
  std::string driveType = "1";  // 1 hard disk, 2 CD-ROM
  std::optional<VmcPathPair> pathname;
  std::optional<VmcPathPair> undo;
  std::string extra;  // XML lines of the location's own, written as they are
};

struct VmcController {
  std::string id = "0";
  std::vector<VmcDrive> drives;
};

struct VmcMachine {
  std::vector<VmcController> controllers;
  bool ideAdapter = true;
  std::optional<VmcPathPair> savedState;
  // XML written as it is: after the declaration, inside <preferences>
  // (first), and inside <hardware> (first).
  std::string prolog;
  std::string extraPreferences;
  std::string extraHardware;
};

// A machine with one hard disk per entry on controller 0 and 1 in turn
// (position 0), each named by both members (relative ".\" + name, absolute
// in `folder`).
VmcMachine MachineWithDisks(const std::wstring& folder, const std::vector<std::wstring>& names);

// The configuration as UTF-8 text with CR LF line ends; path texts escaped.
std::string VmcText(const VmcMachine& machine);
// FF FE and UTF-16 LE of UTF-8 text (four-byte sequences become surrogate
// pairs).
std::string VmcBytes(const std::string& utf8Text);
// UTF-8 of a UTF-16 text (surrogate pairs joined), and the reverse.
std::string Utf8Of(const std::wstring& text);
std::wstring WideOf(const std::string& utf8);
// `text` with &, < and > escaped.
std::string XmlEscaped(const std::string& text);

// Writes the machine's configuration into the folder; its Windows form.
std::wstring WriteVmc(const TempFolder& folder, const std::wstring& name,
                      const VmcMachine& machine);
// The UTF-8 text of a file that starts with FF FE ("" when it does not).
std::string ReadVmcText(const TempFolder& folder, const std::wstring& name);

// VHD disks for the machines. The kit carries the VHD tests' own helpers
// (VhdTestKit.h: engine reads and writes, libvhdi) in this library, so a
// test that links it must not compile VhdTestKit.cpp or SparseTestKit.cpp
// itself.
//
// A dynamic VHD of 1360 sectors made by hand (no block allocated), with the
// first `patternBytes` bytes written through the engine with the pattern of
// `seed`; its Windows form. Throws std::runtime_error when the engine fails.
std::wstring VhdCreateDynamic(const TempFolder& folder, const std::wstring& name,
                              std::uint8_t seed, std::uint32_t patternBytes = 64 * 1024);
// qemu-img on the PATH (never under Windows).
bool VhdQemuAvailable();
// A dynamic VHD of `bytes` made by "qemu-img create -f vpc" and a pattern
// of `seed` written by qemu-io over its first 64 KiB; false with the
// tool's output in `log` when either fails.
bool VhdCreateWithQemu(const TempFolder& folder, const std::wstring& name, std::uint64_t bytes,
                       std::uint8_t seed, std::string* log);
// The whole disk read through its chain by the engine; throws when the
// engine cannot.
std::string VhdReadWhole(const TempFolder& folder, const std::wstring& name);

}  // namespace qvt::test

#endif
