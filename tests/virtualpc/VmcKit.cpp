/*
 * Builds Virtual PC .vmc configurations for the tests and makes VHD disks for them. VmcText prints
 * a VmcMachine as UTF-8 text with one tab per level and CR LF line ends. VmcBytes turns that text
 * into FF FE followed by little-endian UTF-16 code units, and WriteVmc stores the result in a
 * TempFolder; ReadVmcText reverses both steps. WideOf and Utf8Of convert between UTF-8 and UTF-16
 * code units, splitting and joining surrogate pairs, so wide path texts reach the file as escaped
 * UTF-8. The VHD helpers make a disk either through the engine or through qemu-img and qemu-io,
 * and read a whole disk back through the engine.
 */
#include "VmcKit.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "ImageHandle.h"
#include "SparseTestKit.h"

namespace qvt::test {

namespace {

// Indentation is one tab per depth level, and each line ends in CR LF, so every caller gets the
// same layout.
void Line(std::string* out, int depth, const std::string& text) {
  out->append(static_cast<std::size_t>(depth), '\t');
  *out += text;
  *out += "\r\n";
}

// An empty value gives a self-closing element such as <relative type="string" />, rather than an
// open tag with an empty close tag.
std::string Leaf(const char* name, const char* type, const std::string& value) {
  const std::string open = std::string("<") + name + " type=\"" + type + "\"";
  if (value.empty()) return open + " />";
  return open + ">" + value + "</" + name + ">";
}

// A member that is absent writes no element, while a member holding an empty string writes a
// self-closing one. The path texts are converted to UTF-8 and escaped before they are placed in
// the text.
void Pair(std::string* out, int depth, const char* name, const VmcPathPair& pair) {
  Line(out, depth, std::string("<") + name + ">");
  if (pair.absolute) {
    Line(out, depth + 1, Leaf("absolute", "string", XmlEscaped(Utf8Of(*pair.absolute))));
  }
  if (pair.relative) {
    Line(out, depth + 1, Leaf("relative", "string", XmlEscaped(Utf8Of(*pair.relative))));
  }
  Line(out, depth, std::string("</") + name + ">");
}

}  // namespace

// Drives alternate between the two controllers. With names a, b and c, controller 0 gets a and c
// and controller 1 gets b, so in document order the disks read a, c, b.
VmcMachine MachineWithDisks(const std::wstring& folder, const std::vector<std::wstring>& names) {
  VmcMachine machine;
  // Both controllers exist even when names is empty; each one then prints as a self-closing
  // <ide_controller>.
  machine.controllers = {VmcController{"0", {}}, VmcController{"1", {}}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    VmcDrive drive;
    drive.pathname = VmcPathPair{folder + L"\\" + names[i], L".\\" + names[i]};
    // The undo pair holds two empty strings rather than nothing, so both undo members are written
    // as empty elements.
    drive.undo = VmcPathPair{L"", L""};
    machine.controllers[i % 2].drives.push_back(drive);
  }
  return machine;
}

// The XML declaration names UTF-16 although this text is UTF-8; it only becomes true once VmcBytes
// has converted the text.
std::string VmcText(const VmcMachine& machine) {
  std::string out;
  Line(&out, 0, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
  // prolog, extraPreferences, extraHardware and drive.extra are appended as they are, with no
  // indentation or line ends added, so each must bring its own tabs and CR LF.
  out += machine.prolog;
  Line(&out, 0, "<preferences>");
  out += machine.extraPreferences;
  Line(&out, 1, Leaf("version", "string", "2.0"));
  Line(&out, 1, "<hardware>");
  out += machine.extraHardware;
  Line(&out, 2, "<bios>");
  // These fixed values are written the same way for every machine and are independent of its
  // fields.
  Line(&out, 3, Leaf("base_board_serial_number", "string", "3513-6245-2541-2306-4117-0384-45"));
  Line(&out, 3, Leaf("bios_guid", "string", "{0AF8A4C4-2D6E-4D2C-9F0B-E1F4B6C5A7D3}"));
  Line(&out, 3, Leaf("cmos", "bytes",
                     "00000000000000002680020000000000000000000000000000000000000000"
                     "0000000000000000000000000000000000000000000000000000000000000000"));
  Line(&out, 3, Leaf("time_bytes", "bytes", "25391012130411002600"));
  Line(&out, 2, "</bios>");
  Line(&out, 2, "<memory>");
  Line(&out, 3, Leaf("ram_size", "integer", "256"));
  Line(&out, 2, "</memory>");
  Line(&out, 2, "<pci_bus>");
  Line(&out, 3, "<ethernet_adapter>");
  Line(&out, 4, Leaf("controller_count", "integer", "1"));
  Line(&out, 4, "<ethernet_controller id=\"0\">");
  Line(&out, 5, Leaf("ethernet_card_address", "bytes", "0003FF1F2E3D"));
  Line(&out, 5, "<virtual_network>");
  Line(&out, 6, Leaf("id", "bytes", "C8B9DA8A2B3C4D5E6F7081929A3B4C5D"));
  Line(&out, 6, Leaf("name", "string", "共有ネットワーキング (NAT)"));
  Line(&out, 5, "</virtual_network>");
  Line(&out, 4, "</ethernet_controller>");
  Line(&out, 3, "</ethernet_adapter>");
  // When ideAdapter is false, no disk element is written at all, whatever the controllers hold.
  if (machine.ideAdapter) {
    Line(&out, 3, "<ide_adapter>");
    for (const VmcController& controller : machine.controllers) {
      const std::string open = "<ide_controller id=\"" + controller.id + "\"";
      if (controller.drives.empty()) {
        Line(&out, 4, open + " />");
        continue;
      }
      Line(&out, 4, open + ">");
      for (const VmcDrive& drive : controller.drives) {
        // An empty location drops the id attribute entirely, which lets a test write a location
        // that has no id.
        Line(&out, 5, drive.location.empty() ? std::string("<location>")
                                             : "<location id=\"" + drive.location + "\">");
        Line(&out, 6, Leaf("drive_type", "integer", drive.driveType));
        if (drive.pathname) Pair(&out, 6, "pathname", *drive.pathname);
        if (drive.undo) Pair(&out, 6, "undo_pathname", *drive.undo);
        out += drive.extra;
        Line(&out, 5, "</location>");
      }
      Line(&out, 4, "</ide_controller>");
    }
    Line(&out, 3, "</ide_adapter>");
  }
  Line(&out, 2, "</pci_bus>");
  Line(&out, 2, "<undo_drives>");
  Line(&out, 3, Leaf("enabled", "boolean", "false"));
  Line(&out, 2, "</undo_drives>");
  Line(&out, 1, "</hardware>");
  Line(&out, 1, "<settings>");
  Line(&out, 2, "<configuration>");
  // The saved_state element is written only when savedState is set, and it comes before the
  // configuration's name.
  if (machine.savedState) {
    Line(&out, 3, "<saved_state>");
    Pair(&out, 4, "path", *machine.savedState);
    Line(&out, 3, "</saved_state>");
  }
  Line(&out, 3, Leaf("name", "string", "base"));
  Line(&out, 3, "<shutdown>");
  Line(&out, 4, Leaf("quit", "integer", "1"));
  Line(&out, 4, Leaf("save_state", "boolean", "true"));
  Line(&out, 3, "</shutdown>");
  Line(&out, 2, "</configuration>");
  Line(&out, 1, "</settings>");
  Line(&out, 0, "</preferences>");
  return out;
}

// Decodes UTF-8 into UTF-16 code units, even where wchar_t is wider. For example, F0 A0 AE B7
// yields code 0x20BB7. Subtracting 0x10000 leaves 0x10BB7, which splits into D842 (D800 + 0x42)
// and DFB7 (DC00 + 0x3B7).
std::wstring WideOf(const std::string& utf8) {
  std::wstring out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the number of continuation bytes: below 0x80 none, below 0xE0 one, below
    // 0xF0 two, otherwise three.
    std::size_t follow = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    std::uint32_t code = follow == 0 ? lead : follow == 1 ? (lead & 0x1F)
                                   : follow == 2 ? (lead & 0x0F) : (lead & 0x07);
    // Throws when the continuation bytes would run past the end of the text.
    if (i + follow >= utf8.size()) {
      throw std::runtime_error("cut UTF-8 in a test text");
    }
    for (std::size_t k = 1; k <= follow; ++k) {
      code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += follow + 1;
    // Code points above the Basic Multilingual Plane become a high and a low surrogate.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(code));
    }
  }
  return out;
}

// Masking each unit to 16 bits makes a 32-bit wchar_t behave like a UTF-16 unit. For example, D842
// DFB7 joins to 0x20BB7, which is written as F0 A0 AE B7.
std::string Utf8Of(const std::wstring& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = static_cast<std::uint32_t>(text[i]) & 0xFFFF;
    // A high surrogate is joined with the unit after it, and the index steps past that unit. A
    // high surrogate that is the last unit is encoded on its own.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
      code = 0x10000 + ((code - 0xD800) << 10) + ((static_cast<std::uint32_t>(text[++i]) & 0xFFFF) - 0xDC00);
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | code >> 6));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | code >> 12));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | code >> 18));
      out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// The output is FF FE followed by each code unit, low byte first; for example, '<' becomes 3C 00.
std::string VmcBytes(const std::string& utf8Text) {
  std::string bytes = "\xFF\xFE";
  for (wchar_t unit : WideOf(utf8Text)) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  return bytes;
}

// Quotes are left as they are, so the result is meant for element text rather than attribute
// values.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::wstring WriteVmc(const TempFolder& folder, const std::wstring& name,
                      const VmcMachine& machine) {
  // The return value is what TempFolder::WriteFile gives back; the tests use it as the file's
  // Windows path.
  return folder.WriteFile(name, VmcBytes(VmcText(machine)));
}

std::string ReadVmcText(const TempFolder& folder, const std::wstring& name) {
  const std::string bytes = folder.ReadFile(name);
  // A file that is too short, has no FF FE, or holds an odd number of bytes gives an empty string
  // instead of a partial text.
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0 || bytes.size() % 2 != 0) {
    return std::string();
  }
  std::wstring text;
  // Each pair of bytes after the byte order mark is read low byte first into one code unit.
  for (std::size_t i = 2; i < bytes.size(); i += 2) {
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                        static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return Utf8Of(text);
}

std::wstring VhdCreateDynamic(const TempFolder& folder, const std::wstring& name,
                              std::uint8_t seed, std::uint32_t patternBytes) {
  // The image is made by hand from a default DynamicShape; only afterwards does the engine write
  // into it.
  WriteBytes(folder, name, DynamicImage(DynamicShape{}));
  // With patternBytes zero the engine write is skipped; otherwise it writes the first patternBytes
  // bytes from offset 0 with the pattern of seed.
  if (patternBytes != 0 && EngineWrite(folder.Engine(name), 0, patternBytes, seed) != DISK_OK) {
    throw std::runtime_error("the engine cannot write a test VHD");
  }
  return folder.Windows(name);
}

bool VhdQemuAvailable() { return PeerToolsAvailable(); }

bool VhdCreateWithQemu(const TempFolder& folder, const std::wstring& name, std::uint64_t bytes,
                       std::uint8_t seed, std::string* log) {
  const std::string path = Quote(folder.Native(name).string());
  char pattern[8];
  // Formats the seed in decimal, at most "255", which fits the eight-byte buffer.
  std::snprintf(pattern, sizeof pattern, "%u", static_cast<unsigned>(seed));
  // qemu-io runs only if qemu-img succeeded, and the whole call is true only when both commands
  // exit with zero. Both commands receive the same log.
  return Run("qemu-img create -q -f vpc " + path + " " + std::to_string(bytes) + " 2>&1", log) == 0 &&
         Run("qemu-io -f vpc -c 'write -P " + std::string(pattern) + " 0 64k' " + path + " 2>&1", log) == 0;
}

std::string VhdReadWhole(const TempFolder& folder, const std::wstring& name) {
  DiskResult result = DISK_OK;
  // The engine reports failure through result, so the check comes after the read.
  std::string bytes = EngineRead(folder.Engine(name), &result);
  if (result != DISK_OK) throw std::runtime_error("the engine cannot read a test VHD");
  return bytes;
}

}  // namespace qvt::test
