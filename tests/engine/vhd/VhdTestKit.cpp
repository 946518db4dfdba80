/*
 * Builds and patches VHD images byte by byte for the tests, and reads whole disks back through two
 * independent readers. DynamicImage lays out a footer copy, a dynamic header, a BAT with every
 * block unallocated and a trailing footer, each carrying its checksum. TrailingFooterAt, HeaderAt
 * and Reseal let a test patch fields and then recompute the checksums, copying the trailing footer
 * over the first copy. ChildWithBlockSize puts a hand-made parent in place for a moment so that
 * the engine makes a child with another block size. EngineRead and EngineWrite go through the
 * engine's image calls, while LibvhdiRead and LibvhdiIds write a Python script to a scratch folder
 * and run it with the system python3 to get libvhdi's view of a chain.
 */
#include "VhdTestKit.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "ImageHandle.h"
#include "ImageOpen.h"
#include "SparseTestKit.h"
#include "VhdFormat.h"
#include "VhdImage.h"

namespace qvt::test {
namespace {

// Stores v big-endian in two bytes; only the 16-bit cylinder field needs it.
void PutBE16(Bytes* b, std::uint64_t at, std::uint16_t v) {
  (*b)[at] = static_cast<std::uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<std::uint8_t>(v);
}

// Builds the 512-byte footer for the shape, with both the original and the current size set to
// size and disk type 3 at offset 60.
Bytes Footer(const DynamicShape& s, std::uint64_t size) {
  Bytes f(512, 0);
  std::memcpy(f.data(), "conectix", 8);
  PokeBE32(&f, 8, 2);
  PokeBE32(&f, 12, 0x00010000);
  PokeBE64(&f, 16, 512);
  std::memcpy(f.data() + 28, "qvtt", 4);
  PokeBE32(&f, 32, 0x00050003);
  std::memcpy(f.data() + 36, "Wi2k", 4);
  PokeBE64(&f, 40, size);
  PokeBE64(&f, 48, size);
  PutBE16(&f, 56, s.cylinders);
  f[58] = s.heads;
  f[59] = s.sectorsPerTrack;
  PokeBE32(&f, 60, 3);
  // The 16-byte unique id follows from idSeed, so shapes with different seeds get different ids:
  // seed 1 gives bytes 31 to 46.
  for (int i = 0; i < 16; ++i) f[68 + i] = static_cast<std::uint8_t>(s.idSeed * 31 + i);
  // Must stay the last step, because a field poked after it would leave the checksum stale; 64 is
  // the offset of the checksum field itself.
  PokeBE32(&f, 64, VhdChecksum(f.data(), 512, 64));
  return f;
}

// A file that cannot be opened gives an empty string rather than an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The reader run by the system Python: Debian's pyvhdi loads only there.
// It reads in 64 KiB pieces, inside one block of every image tested: in a
// dynamic image libvhdi reads whatever follows a block's absent sectors in
// the same call as zeros, the next block's data included.
const char kReader[] = R"(import sys, pyvhdi
mode, out = sys.argv[1], sys.argv[2]
files = []
for p in sys.argv[3:]:
    f = pyvhdi.file()
    f.open(p)
    files.append(f)
for child, parent in zip(files, files[1:]):
    child.set_parent(parent)
top = files[0]
with open(out, 'wb') as o:
    if mode == 'ids':
        o.write((str(top.identifier) + ' ' + str(top.parent_identifier)).encode())
    else:
        size, at = top.media_size, 0
        while at < size:
            n = min(1 << 16, size - at)
            o.write(top.read_buffer_at_offset(n, at))
            at += n
)";

// Writes kReader into a fresh scratch folder and runs it with the mode, the output path and the
// images in order, with python's stderr going into log. On a nonzero exit, out is left untouched
// and the result is false.
bool RunReader(const std::string& mode, const std::vector<std::string>& files, std::string* out,
               std::string* log) {
  TempFolder scratch;
  const std::string script = scratch.Native(L"reader.py").string();
  const std::string result = scratch.Native(L"out.bin").string();
  { std::ofstream(script) << kReader; }
  std::string command = "/usr/bin/python3 " + Quote(script) + " " + mode + " " + Quote(result);
  for (const std::string& f : files) command += " " + Quote(f);
  if (Run(command + " 2>&1", log) != 0) return false;
  *out = Slurp(result);
  return true;
}

}  // namespace

// Offsets are byte positions in b; the caller keeps the whole field inside the buffer.
std::uint32_t PeekBE32(const Bytes& b, std::uint64_t at) { return ReadBE32(b.data() + at); }
std::uint64_t PeekBE64(const Bytes& b, std::uint64_t at) { return ReadBE64(b.data() + at); }
void PokeBE32(Bytes* b, std::uint64_t at, std::uint32_t v) { WriteBE32(b->data() + at, v); }
void PokeBE64(Bytes* b, std::uint64_t at, std::uint64_t v) { WriteBE64(b->data() + at, v); }

Bytes DynamicImage(const DynamicShape& s) {
  const std::uint64_t geometry = static_cast<std::uint64_t>(s.cylinders) * s.heads * s.sectorsPerTrack;
  // A nonzero currentSize overrides the geometry for both the size and the sector count; a size
  // that is not a multiple of 512 loses its last partial sector in the count.
  const std::uint64_t size = s.currentSize != 0 ? s.currentSize : geometry * 512;
  const std::uint64_t sectors = s.currentSize != 0 ? s.currentSize / 512 : geometry;
  const std::uint64_t spb = s.blockSize / 512;
  // Rounded up: the default 1360 sectors at 1024 sectors per block give 2 blocks, the second
  // holding only 336 sectors.
  const auto blocks = static_cast<std::uint32_t>((sectors + spb - 1) / spb);
  // The BAT is padded to whole sectors: 2 entries of 4 bytes still take 512 bytes.
  const std::uint64_t tableBytes = (blocks * 4ull + 511) / 512 * 512;
  // Holds the footer copy (0..511), the header (512..1535) and the BAT; the trailing footer is
  // appended later, so the default shape ends at 1536 + 512 + 512 = 2560 bytes.
  Bytes image(1536 + tableBytes, 0);
  const Bytes footer = Footer(s, size);
  std::memcpy(image.data(), footer.data(), 512);
  Bytes h(1024, 0);
  std::memcpy(h.data(), "cxsparse", 8);
  // A data offset of all ones says that nothing follows the header.
  PokeBE64(&h, 8, ~0ull);
  PokeBE64(&h, 16, 1536);
  PokeBE32(&h, 24, 0x00010000);
  PokeBE32(&h, 28, blocks);
  PokeBE32(&h, 32, s.blockSize);
  PokeBE32(&h, 36, VhdChecksum(h.data(), 1024, 36));
  std::memcpy(image.data() + 512, h.data(), 1024);
  // Every entry becomes 0xFFFFFFFF, the value for a block with no data, so the image starts with
  // no block allocated.
  std::memset(image.data() + 1536, 0xFF, blocks * 4ull);
  image.insert(image.end(), footer.begin(), footer.end());
  return image;
}

// A size that is a multiple of 512 means a 512-byte trailing footer; any other size is read as a
// 511-byte footer ending the file.
std::uint64_t TrailingFooterAt(const Bytes& image) {
  return image.size() % 512 == 0 ? image.size() - 512 : image.size() - 511;
}

// The footer's data offset field locates the header, so patching that field moves where HeaderAt
// looks.
std::uint64_t HeaderAt(const Bytes& image) { return PeekBE64(image, TrailingFooterAt(image) + 16); }

// The order matters: first the trailing footer's checksum, then the copy to offset 0 so both
// copies match, then the header found through that footer.
void Reseal(Bytes* image) {
  const std::uint64_t tail = TrailingFooterAt(*image);
  const auto length = static_cast<std::uint32_t>(image->size() - tail);
  PokeBE32(image, tail + 64, VhdChecksum(image->data() + tail, length, 64));
  // A 511-byte trailing footer copies only 511 bytes, leaving byte 511 of the first copy as it
  // was.
  std::memcpy(image->data(), image->data() + tail, length);
  const std::uint64_t h = HeaderAt(*image);
  // Skipped when the data offset points outside the image or leaves fewer than 1024 bytes, for
  // example the all-ones value.
  if (h <= image->size() && image->size() - h >= 1024) PokeBE32(image, h + 36, VhdChecksum(image->data() + h, 1024, 36));
}

Bytes ReadBytes(const TempFolder& dir, const std::wstring& name) {
  const std::string s = dir.ReadFile(name);
  return Bytes(s.begin(), s.end());
}

void WriteBytes(const TempFolder& dir, const std::wstring& name, const Bytes& bytes) {
  dir.WriteFile(name, std::string(bytes.begin(), bytes.end()));
}

DiskResult ChildWithBlockSize(const TempFolder& dir, const std::wstring& parent,
                              const std::wstring& child, const DynamicShape& shape) {
  const Bytes real = ReadBytes(dir, parent);
  WriteBytes(dir, parent, DynamicImage(shape));
  const DiskResult r = VhdCreateChild(dir.Engine(parent).c_str(), dir.Engine(child).c_str());
  // The real parent is put back before r is checked, so it returns even when creation failed.
  WriteBytes(dir, parent, real);
  if (r != DISK_OK) return r;
  Bytes c = ReadBytes(dir, child);
  std::memcpy(c.data() + HeaderAt(c) + 40, real.data() + 68, 16);
  Reseal(&c);
  WriteBytes(dir, child, c);
  return DISK_OK;
}

// Compares 512-byte steps, with a final partial sector compared over what remains: strings that
// first differ at byte 1030 give "sector 2".
std::string FirstDifferentSector(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (std::size_t at = 0; at < a.size(); at += 512) {
    if (a.compare(at, 512, b, at, 512) != 0) return "sector " + std::to_string(at / 512);
  }
  return "none";
}

void WriteStretched(const TempFolder& dir, const std::wstring& name, const Bytes& image,
                    std::uint64_t length) {
  const std::uint64_t tail = TrailingFooterAt(image);
  WriteBytes(dir, name, Bytes(image.begin(), image.begin() + static_cast<long>(tail)));
  // The footer ends the file: a 512-byte footer and a length of 1 GiB put it at 1 GiB minus 512.
  const std::uint64_t footerAt = length - (image.size() - tail);
  // Growing the file leaves unwritten space between the body and the footer.
  std::filesystem::resize_file(dir.Native(name), footerAt);
  std::fstream f(dir.Native(name), std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(footerAt));
  f.write(reinterpret_cast<const char*>(image.data() + tail), static_cast<std::streamsize>(image.size() - tail));
  // A failed seek or write throws, so a short file never passes for a stretched one.
  if (!f) throw std::runtime_error("cannot stretch a test image");
}

// The i / 512 term keeps sectors apart: 7 * 512 is a multiple of 256, so without it every sector
// would repeat the first. With seed 0x61, byte 0 is 0x61 and byte 512 is 0x62.
std::string Pattern(std::uint32_t length, std::uint8_t seed) {
  std::string s(length, '\0');
  for (std::uint32_t i = 0; i < length; ++i) {
    s[i] = static_cast<char>(seed + i * 7 + i / 512);
  }
  return s;
}

// The loop stops at the first failed call, ImageGetSize included, and the handle is closed on
// every path after a successful open.
std::string EngineRead(const std::string& enginePath, DiskResult* result) {
  ImageHandle image = NoImage();
  *result = ImageOpen(&image, enginePath.c_str(), true, 0, nullptr, nullptr);
  if (*result != DISK_OK) return std::string();
  ImageGeometry g{};
  *result = ImageGetSize(&image, &g);
  std::string bytes(static_cast<std::size_t>(g.sectors) * 512, '\0');
  constexpr std::uint32_t kChunk = 1 << 20;
  for (std::uint64_t at = 0; *result == DISK_OK && at < bytes.size(); at += kChunk) {
    // The last chunk is the remainder: a disk of 3 MiB plus 512 bytes ends with a 512-byte read.
    const auto n = static_cast<std::uint32_t>(bytes.size() - at < kChunk ? bytes.size() - at : kChunk);
    *result = ImageRead(&image, at, n, &bytes[at]);
  }
  ImageClose(&image);
  // Cleared so that a caller never compares a partly read disk.
  if (*result != DISK_OK) bytes.clear();
  return bytes;
}

DiskResult EngineWrite(const std::string& enginePath, std::uint64_t offset, std::uint32_t length,
                       std::uint8_t seed) {
  ImageHandle image = NoImage();
  DiskResult r = ImageOpen(&image, enginePath.c_str(), false, 0, nullptr, nullptr);
  if (r != DISK_OK) return r;
  const std::string data = Pattern(length, seed);
  r = ImageWrite(&image, offset, length, data.data());
  ImageClose(&image);
  return r;
}

// Needs peer tools, pyvhdi importable by /usr/bin/python3 (the interpreter RunReader calls) and
// vhdiinfo on the PATH.
bool LibvhdiAvailable() {
#ifdef _WIN32
  return false;
#else
  return PeerToolsAvailable() && Run("/usr/bin/python3 -c 'import pyvhdi' >/dev/null 2>&1") == 0 &&
         Run("command -v vhdiinfo >/dev/null 2>&1") == 0;
#endif
}

bool LibvhdiRead(const std::vector<std::string>& chain, std::string* bytes, std::string* log) {
  return RunReader("read", chain, bytes, log);
}

// Splits at the first space; output without one, empty output included, returns false. On any
// failure identifier and parent are left unchanged.
bool LibvhdiIds(const std::string& path, std::string* identifier, std::string* parent) {
  std::string out;
  std::string log;
  if (!RunReader("ids", {path}, &out, &log)) return false;
  const std::size_t space = out.find(' ');
  if (space == std::string::npos) return false;
  *identifier = out.substr(0, space);
  *parent = out.substr(space + 1);
  return true;
}

}  // namespace qvt::test
