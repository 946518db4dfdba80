// Btrfs volumes the reader must keep wholly in use: a real volume patched
// one field at a time (checksums repaired wherever the case is about
// something else), volumes that btrfs-progs and the kernel make in those
// states (two devices, xxhash checksums, a log tree left by fsync), and
// random damage to the volume's metadata behind good checksums, which must
// never free a sector Btrfs uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "BtrfsVolumeKit.h"
#include "ByteOrder.h"
#include "FsHandlerTable.h"
#include "FsPropertyKit.h"
#include "FsmapTestKit.h"
#include "MountKit.h"
#include "ReaderProbeKit.h"

namespace qvt::test {
namespace {

constexpr std::uint32_t kMebibytes = 128;
constexpr std::uint32_t kSectors = kMebibytes * 2048;
constexpr std::uint64_t kSuper = 65536;
constexpr std::uint64_t kMirror = 64ull << 20;

std::string Path(const TempFolder& dir, const std::string& name) { return (dir.Native() / name).string(); }

std::string MakeVolume(const TempFolder& dir, const std::string& name, const std::string& options) {
  const std::string image = Path(dir, name);
  std::string out;
  EXPECT_EQ(Shell("truncate -s " + std::to_string(kMebibytes) + "M " + ShellQuote(image) + " && mkfs.btrfs -q -f " +
                      options + " " + ShellQuote(image) + " 2>&1",
                  &out),
            0)
      << out;
  return image;
}

// A whole-volume disk: the volume file itself, read from sector 0.
std::unique_ptr<RawDisk> DiskOf(const TempFolder& dir, const std::wstring& name, const std::string& volume) {
  auto disk = std::make_unique<RawDisk>(dir, name, kSectors);
  PlaceVolume(disk.get(), 0, volume);
  return disk;
}

DiskResult OpenResult(RawDisk* disk) {
  const Probe probe = ProbeHandler(kBtrfsHandler, disk->Open(), 0, kSectors);
  disk->Close();
  return probe.open;
}

// The real volume every patch starts from: 4 KiB nodes and a few hundred
// files, so that the extent tree has a root node above its leaves.
class BtrfsRefusal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveBtrfsProgs()) return;
    dir_ = new TempFolder();
    const std::string src = Path(*dir_, "src");
    FillTree(src, 7, 500, 30000);
    image_ = new std::string(MakeVolume(*dir_, "base.vol", "-n 4096 --rootdir " + ShellQuote(src)));
    view_ = new BtrfsView(ViewOf(*image_));
    disk_ = DiskOf(*dir_, L"base", *image_).release();
  }
  static void TearDownTestSuite() {
    delete disk_;
    delete view_;
    delete image_;
    delete dir_;
    disk_ = nullptr;
    view_ = nullptr;
    image_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "btrfs-progs (mkfs.btrfs, btrfs) not on this machine";
  }
  static TempFolder* dir_;
  static std::string* image_;
  static BtrfsView* view_;
  static RawDisk* disk_;
};

TempFolder* BtrfsRefusal::dir_ = nullptr;
std::string* BtrfsRefusal::image_ = nullptr;
BtrfsView* BtrfsRefusal::view_ = nullptr;
RawDisk* BtrfsRefusal::disk_ = nullptr;

// Byte patches of the base volume, undone when it goes.
class Patcher {
 public:
  Patcher(RawDisk* disk, const std::string& image, const BtrfsView& view) : disk_(disk), image_(image), view_(view) {}
  ~Patcher() {
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) disk_->Put(it->first, it->second);
  }
  std::vector<std::uint8_t> Bytes(std::uint64_t at, std::uint32_t size) const {
    std::ifstream in(image_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    EXPECT_TRUE(in) << "bytes " << at << " of " << image_;
    return bytes;
  }
  void Put(std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
    undo_.emplace_back(at, Bytes(at, static_cast<std::uint32_t>(bytes.size())));
    disk_->Put(at, bytes);
  }
  // The superblock (or a mirror) changed by `edit`, its checksum repaired
  // unless `keepChecksum`.
  void EditSuper(std::uint64_t at, const std::function<void(std::uint8_t*)>& edit, bool keepChecksum = false) {
    std::vector<std::uint8_t> sb = Bytes(at, 4096);
    edit(sb.data());
    if (!keepChecksum) FixChecksum(sb.data(), 4096);
    Put(at, sb);
  }
  // The node at logical `logical` (its first copy), likewise.
  void EditNode(std::uint64_t logical, const std::function<void(std::uint8_t*)>& edit, bool keepChecksum = false) {
    const std::uint64_t at = view_.Physical(logical);
    ASSERT_NE(at, 0u);
    std::vector<std::uint8_t> node = Bytes(at, view_.nodeSize);
    edit(node.data());
    if (!keepChecksum) FixChecksum(node.data(), view_.nodeSize);
    Put(at, node);
  }
  const BtrfsView& View() const { return view_; }
  const std::string& Image() const { return image_; }

 private:
  RawDisk* disk_;
  const std::string& image_;
  const BtrfsView& view_;
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> undo_;
};

std::uint64_t TreeRoot(const std::string& image, const char* tree, int* level) {
  return TreeNodes(image, tree, level).at(0);
}

// The extent tree's first leaf holding an item of `type`.
std::uint64_t ExtentLeafWith(Patcher& p, std::uint8_t type) {
  int level = 0;
  for (std::uint64_t logical : TreeNodes(p.Image(), "extent", &level)) {
    std::vector<std::uint8_t> node = p.Bytes(p.View().Physical(logical), p.View().nodeSize);
    if (node[100] == 0 && LeafItem(node.data(), ReadLE64(node.data() + 101), type) != nullptr) return logical;
    for (std::uint32_t k = 0; node[100] == 0 && k < ReadLE32(node.data() + 96); ++k) {
      if (node[101 + k * 25 + 8] == type) return logical;
    }
  }
  ADD_FAILURE() << "no extent leaf with item type " << int(type);
  return 0;
}

// The extent tree's leaf holding the item (objectid, type).
std::uint64_t ExtentLeafHolding(Patcher& p, std::uint64_t objectid, std::uint8_t type) {
  int level = 0;
  for (std::uint64_t logical : TreeNodes(p.Image(), "extent", &level)) {
    std::vector<std::uint8_t> node = p.Bytes(p.View().Physical(logical), p.View().nodeSize);
    if (node[100] == 0 && LeafItem(node.data(), objectid, type) != nullptr) return logical;
  }
  ADD_FAILURE() << "no extent leaf holds (" << objectid << ", " << int(type) << ")";
  return 0;
}

// The free-space tree's leaf holding a free-space extent (not the leaf's
// first item) followed by another in the same leaf; the item's index.
std::uint64_t FreeSpaceLeaf(Patcher& p, std::uint32_t* index) {
  int level = 0;
  for (std::uint64_t logical : TreeNodes(p.Image(), "10", &level)) {
    std::vector<std::uint8_t> node = p.Bytes(p.View().Physical(logical), p.View().nodeSize);
    if (node[100] != 0) continue;
    for (std::uint32_t k = 1; k + 1 < ReadLE32(node.data() + 96); ++k) {
      if (node[101 + k * 25 + 8] == 199 && node[101 + (k + 1) * 25 + 8] == 199) {
        *index = k;
        return logical;
      }
    }
  }
  ADD_FAILURE() << "no free-space extent followed by another";
  return 0;
}

// Changes the length of free-space extent `index` of `leaf` by `delta`.
void ResizeFreeSpaceExtent(Patcher& p, std::uint64_t leaf, std::uint32_t index, std::int64_t delta) {
  p.EditNode(leaf, [index, delta](std::uint8_t* n) {
    std::uint8_t* key = n + 101 + index * 25;
    WriteLE32(key + 9, static_cast<std::uint32_t>(ReadLE64(key + 9) + static_cast<std::uint64_t>(delta)));
  });
}

// The free-space tree's leaf holding the info item of a group that exists.
std::uint64_t FreeSpaceInfoLeaf(Patcher& p, std::uint32_t* index) {
  int level = 0;
  for (std::uint64_t logical : TreeNodes(p.Image(), "10", &level)) {
    std::vector<std::uint8_t> node = p.Bytes(p.View().Physical(logical), p.View().nodeSize);
    if (node[100] != 0) continue;
    for (std::uint32_t k = 0; k < ReadLE32(node.data() + 96); ++k) {
      if (node[101 + k * 25 + 8] == 198 && p.View().Physical(ReadLE64(node.data() + 101 + k * 25)) != 0) {
        *index = k;
        return logical;
      }
    }
  }
  ADD_FAILURE() << "no free-space info item of a live group";
  return 0;
}

struct PatchCase {
  const char* name;
  std::function<void(Patcher&)> patch;
};

void SetLE64(std::uint8_t* p, std::uint64_t v) {
  WriteLE32(p, static_cast<std::uint32_t>(v));
  WriteLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

const PatchCase kPatches[] = {
    {"a log tree waiting for replay",
     [](Patcher& p) { p.EditSuper(kSuper, [](std::uint8_t* sb) { SetLE64(sb + 96, ReadLE64(sb + 80)); }); }},
    {"two devices", [](Patcher& p) { p.EditSuper(kSuper, [](std::uint8_t* sb) { SetLE64(sb + 136, 2); }); }},
    {"an incompat feature it does not know",
     [](Patcher& p) { p.EditSuper(kSuper, [](std::uint8_t* sb) { sb[188 + 2] |= 0x10; }); }},
    {"raid56 block groups", [](Patcher& p) { p.EditSuper(kSuper, [](std::uint8_t* sb) { sb[188] |= 0x80; }); }},
    {"the block group tree", [](Patcher& p) { p.EditSuper(kSuper, [](std::uint8_t* sb) { sb[180] |= 0x08; }); }},
    {"a seed device", [](Patcher& p) { p.EditSuper(kSuper, [](std::uint8_t* sb) { sb[56 + 4] |= 0x01; }); }},
    {"xxhash checksums declared", [](Patcher& p) { p.EditSuper(kSuper, [](std::uint8_t* sb) { sb[196] = 1; }); }},
    {"a superblock whose checksum fails",
     [](Patcher& p) {
       p.EditSuper(
           kSuper, [](std::uint8_t* sb) { sb[299] ^= 1; }, true);
     }},
    {"a mirror one generation newer",
     [](Patcher& p) { p.EditSuper(kMirror, [](std::uint8_t* sb) { SetLE64(sb + 72, ReadLE64(sb + 72) + 1); }); }},
    {"a chunk root of another generation",
     [](Patcher& p) { p.EditSuper(kSuper, [](std::uint8_t* sb) { SetLE64(sb + 164, ReadLE64(sb + 164) - 1); }); }},
    {"a device larger than the volume",
     [](Patcher& p) {
       p.EditSuper(kSuper, [](std::uint8_t* sb) { SetLE64(sb + 201 + 8, ReadLE64(sb + 201 + 8) * 2); });
     }},
    {"a volume size other than its device's",
     [](Patcher& p) { p.EditSuper(kSuper, [](std::uint8_t* sb) { SetLE64(sb + 112, ReadLE64(sb + 112) - 4096); }); }},
    {"a chunk type bit beyond those Btrfs writes",
     [](Patcher& p) {
       // A data chunk and its block group item agree on the unknown bit.
       int level = 0;
       std::uint64_t logical = 0;
       p.EditNode(TreeRoot(p.Image(), "chunk", &level), [&logical](std::uint8_t* n) {
         for (std::uint32_t k = 0; k < ReadLE32(n + 96); ++k) {
           std::uint8_t* item = n + 101 + k * 25;
           std::uint8_t* data = n + 101 + ReadLE32(item + 17);
           if (item[8] != 228 || (data[24] & 1) == 0) continue;
           logical = ReadLE64(item + 9);
           data[24 + 1] |= 0x08;
           return;
         }
       });
       ASSERT_NE(logical, 0u);
       ASSERT_EQ(level, 0);
       p.EditNode(ExtentLeafHolding(p, logical, 192), [logical](std::uint8_t* n) {
         std::uint8_t* group = LeafItem(n, logical, 192);
         ASSERT_NE(group, nullptr);
         group[16 + 1] |= 0x08;
       });
     }},
    {"a RAID1 chunk in the bootstrap array",
     [](Patcher& p) { p.EditSuper(kSuper, [](std::uint8_t* sb) { sb[811 + 17 + 24] |= 0x10; }); }},
    {"a node whose checksum fails",
     [](Patcher& p) {
       int level = 0;
       p.EditNode(
           TreeRoot(p.Image(), "extent", &level), [](std::uint8_t* n) { n[300] ^= 1; }, true);
     }},
    {"a child pointing at its parent",
     [](Patcher& p) {
       int level = 0;
       const std::uint64_t root = TreeRoot(p.Image(), "extent", &level);
       ASSERT_GT(level, 0);
       p.EditNode(root, [root](std::uint8_t* n) { SetLE64(n + 101 + 17, root); });
     }},
    {"a child pointer outside every chunk",
     [](Patcher& p) {
       int level = 0;
       p.EditNode(TreeRoot(p.Image(), "extent", &level), [](std::uint8_t* n) { SetLE64(n + 101 + 17, 1ull << 40); });
     }},
    {"the same child twice",
     [](Patcher& p) {
       int level = 0;
       p.EditNode(TreeRoot(p.Image(), "extent", &level),
                  [](std::uint8_t* n) { std::memcpy(n + 101 + 33 + 17, n + 101 + 17, 16); });
     }},
    {"a child of another generation",
     [](Patcher& p) {
       int level = 0;
       p.EditNode(TreeRoot(p.Image(), "extent", &level),
                  [](std::uint8_t* n) { SetLE64(n + 101 + 25, ReadLE64(n + 101 + 25) - 1); });
     }},
    {"a child newer than its parent",
     [](Patcher& p) {
       // The child's header and its pointer agree, one generation past the parent.
       int level = 0;
       const std::uint64_t root = TreeRoot(p.Image(), "extent", &level);
       ASSERT_GT(level, 0);
       const std::vector<std::uint8_t> parent = p.Bytes(p.View().Physical(root), p.View().nodeSize);
       const std::uint64_t newer = ReadLE64(parent.data() + 80) + 1;
       p.EditNode(root, [newer](std::uint8_t* n) { SetLE64(n + 101 + 25, newer); });
       p.EditNode(ReadLE64(parent.data() + 101 + 17), [newer](std::uint8_t* n) { SetLE64(n + 80, newer); });
     }},
    {"an extent tree root item of another generation",
     [](Patcher& p) {
       int level = 0;
       p.EditNode(TreeRoot(p.Image(), "root", &level), [](std::uint8_t* n) {
         std::uint8_t* item = LeafItem(n, 2, 132);
         ASSERT_NE(item, nullptr);
         SetLE64(item + 160, ReadLE64(item + 160) - 1);
       });
     }},
    {"a block group whose used bytes do not add up",
     [](Patcher& p) {
       p.EditNode(ExtentLeafWith(p, 192), [](std::uint8_t* n) {
         for (std::uint32_t k = 0; k < ReadLE32(n + 96); ++k) {
           std::uint8_t* item = n + 101 + k * 25;
           if (item[8] != 192) continue;
           std::uint8_t* data = n + 101 + ReadLE32(item + 17);
           SetLE64(data, ReadLE64(data) + 4096);
           return;
         }
       });
     }},
    {"an extent item shortened by a sector",
     [](Patcher& p) {
       p.EditNode(ExtentLeafWith(p, 168), [](std::uint8_t* n) {
         for (std::uint32_t k = 0; k < ReadLE32(n + 96); ++k) {
           std::uint8_t* item = n + 101 + k * 25;
           // Not a leaf's first item, whose key its parent repeats.
           if (k == 0 || item[8] != 168 || ReadLE64(item + 9) <= 4096) continue;
           SetLE64(item + 9, ReadLE64(item + 9) - 4096);
           return;
         }
       });
     }},
    {"a free-space extent reaching into used space",
     [](Patcher& p) {
       std::uint32_t index = 0;
       const std::uint64_t leaf = FreeSpaceLeaf(p, &index);
       ResizeFreeSpaceExtent(p, leaf, index, 4096);
     }},
    {"two free-space extents that overlap",
     [](Patcher& p) {
       // (X, 199, L - 4096) and (X, 199, L) keep the keys in order.
       std::uint32_t index = 0;
       const std::uint64_t leaf = FreeSpaceLeaf(p, &index);
       p.EditNode(leaf, [index](std::uint8_t* n) {
         std::uint8_t* key = n + 101 + index * 25;
         ASSERT_GT(ReadLE64(key + 9), 4096u);
         std::memcpy(key + 25, key, 17);
         SetLE64(key + 9, ReadLE64(key + 9) - 4096);
       });
     }},
    {"a free-space extent whose end wraps",
     [](Patcher& p) {
       std::uint32_t index = 0;
       const std::uint64_t leaf = FreeSpaceLeaf(p, &index);
       p.EditNode(leaf, [index](std::uint8_t* n) {
         std::uint8_t* key = n + 101 + index * 25;
         SetLE64(key + 9, 0 - ReadLE64(key) + 4096);
       });
     }},
    {"a free-space info item counting one extent too many",
     [](Patcher& p) {
       std::uint32_t index = 0;
       const std::uint64_t leaf = FreeSpaceInfoLeaf(p, &index);
       p.EditNode(leaf, [index](std::uint8_t* n) {
         std::uint8_t* data = n + 101 + ReadLE32(n + 101 + index * 25 + 17);
         WriteLE32(data, ReadLE32(data) + 1);
       });
     }},
    {"a free-space info item with an unknown flag",
     [](Patcher& p) {
       std::uint32_t index = 0;
       const std::uint64_t leaf = FreeSpaceInfoLeaf(p, &index);
       p.EditNode(leaf, [index](std::uint8_t* n) { n[101 + ReadLE32(n + 101 + index * 25 + 17) + 4] |= 2; });
     }},
    {"a group of free-space extents that claims bitmaps",
     [](Patcher& p) {
       std::uint32_t index = 0;
       const std::uint64_t leaf = FreeSpaceInfoLeaf(p, &index);
       p.EditNode(leaf, [index](std::uint8_t* n) { n[101 + ReadLE32(n + 101 + index * 25 + 17) + 4] |= 1; });
     }},
    {"a device extent no chunk has",
     [](Patcher& p) {
       int level = 0;
       p.EditNode(TreeRoot(p.Image(), "dev", &level), [](std::uint8_t* n) {
         std::uint8_t* extent = LeafItem(n, 1, 204);
         ASSERT_NE(extent, nullptr);
         SetLE64(extent + 24, ReadLE64(extent + 24) + 4096);
       });
     }},
};

TEST_F(BtrfsRefusal, EachPatchedFieldKeepsTheVolumeWholeWhileTheRealVolumeIsRead) {
  ASSERT_EQ(OpenResult(disk_), DISK_OK);
  for (const PatchCase& c : kPatches) {
    SCOPED_TRACE(c.name);
    {
      Patcher p(disk_, *image_, *view_);
      c.patch(p);
      if (HasFatalFailure()) return;
      EXPECT_EQ(OpenResult(disk_), DISK_E_FS_BITMAP);
    }
    ASSERT_EQ(OpenResult(disk_), DISK_OK) << "the patch was not undone";
  }
}

// Only what both trees call free is left out: a free-space extent one
// sector short keeps that sector in use on every copy of its group.
TEST_F(BtrfsRefusal, SpaceTheFreeSpaceTreeDoesNotListFreeStaysInUse) {
  const Probe before = ProbeHandler(kBtrfsHandler, disk_->Open(), 0, kSectors);
  disk_->Close();
  ASSERT_EQ(before.open, DISK_OK);
  Patcher p(disk_, *image_, *view_);
  std::uint32_t index = 0;
  const std::uint64_t leaf = FreeSpaceLeaf(p, &index);
  const std::vector<std::uint8_t> node = p.Bytes(view_->Physical(leaf), view_->nodeSize);
  const std::uint64_t start = ReadLE64(node.data() + 101 + index * 25);
  ResizeFreeSpaceExtent(p, leaf, index, -4096);
  const Probe after = ProbeHandler(kBtrfsHandler, disk_->Open(), 0, kSectors);
  disk_->Close();
  ASSERT_EQ(after.open, DISK_OK);
  std::size_t copies = 0;
  for (const BtrfsChunkView& c : view_->chunks) {
    if (start >= c.logical && start < c.logical + c.length) copies = c.stripes.size();
  }
  ASSERT_NE(copies, 0u);
  EXPECT_EQ(std::count(after.bits.begin(), after.bits.end(), false),
            std::count(before.bits.begin(), before.bits.end(), false) - static_cast<std::ptrdiff_t>(8 * copies));
  EXPECT_TRUE(UsedButFree(before.bits, after.bits).empty());
}

TEST_F(BtrfsRefusal, AVolumeThatIsNotBtrfsIsUnknown) {
  Patcher p(disk_, *image_, *view_);
  p.EditSuper(kSuper, [](std::uint8_t* sb) { sb[64] = 'X'; });
  EXPECT_EQ(OpenResult(disk_), DISK_E_FS_UNKNOWN);
}

// One byte of the superblock or of a tree node changed and the block's
// checksum made right again, so that the damage reaches the parsers behind
// the checksum: the open ends in a documented code, and an accepted volume
// frees no sector Btrfs uses.
TEST_F(BtrfsRefusal, DamageBehindAGoodChecksumNeverFreesAUsedSector) {
  const std::vector<bool> truth = UsedSectors(*view_, kSectors);
  std::vector<std::uint8_t> truthBits(kSectors / 8, 0);
  for (std::uint32_t i = 0; i < kSectors; ++i) truthBits[i / 8] |= static_cast<std::uint8_t>(truth[i] << (i % 8));
  // Device byte and size of each block, and the bytes of it that say
  // something: the superblock up to the end of its bootstrap chunks; a
  // node's header and item headers or key pointers, and a leaf's item data
  // (not the unused middle, where damage changes nothing).
  struct Span {
    std::size_t block;
    std::uint32_t from, length;
  };
  std::vector<std::pair<std::uint64_t, std::uint32_t>> blocks{{kSuper, 4096}};
  std::vector<Span> spans{{0, 32, 1300 - 32}};
  std::uint64_t total = 1300 - 32;
  for (const char* tree : {"root", "chunk", "dev", "extent", "10"}) {
    int level = 0;
    for (std::uint64_t logical : TreeNodes(*image_, tree, &level)) {
      const std::uint64_t at = view_->Physical(logical);
      const std::vector<std::uint8_t> node = Patcher(disk_, *image_, *view_).Bytes(at, view_->nodeSize);
      const std::uint32_t items = ReadLE32(node.data() + 96);
      const std::size_t b = blocks.size();
      blocks.push_back({at, view_->nodeSize});
      std::uint32_t heads = 101 + items * (node[100] == 0 ? 25 : 33);
      std::uint32_t data = view_->nodeSize;
      for (std::uint32_t k = 0; node[100] == 0 && k < items; ++k) {
        data = std::min(data, 101 + ReadLE32(node.data() + 101 + k * 25 + 17));
      }
      heads = std::min(heads, data);
      spans.push_back({b, 32, heads - 32});
      if (data < view_->nodeSize) spans.push_back({b, data, view_->nodeSize - data});
      total += heads - 32 + (view_->nodeSize - data);
    }
  }
  std::mt19937 random(11);
  std::uint32_t accepted = 0, refused = 0;
  for (std::uint32_t round = 0; round < 200; ++round) {
    std::uint64_t pick = random() % total;
    std::size_t s = 0;
    while (pick >= spans[s].length) pick -= spans[s++].length;
    const std::size_t k = spans[s].block;
    const std::uint32_t at = static_cast<std::uint32_t>(spans[s].from + pick);
    Patcher p(disk_, *image_, *view_);
    std::vector<std::uint8_t> block = p.Bytes(blocks[k].first, blocks[k].second);
    const std::uint8_t original = block[at];
    block[at] = static_cast<std::uint8_t>(random() % 2 == 0 ? original ^ (1u << (random() % 8)) : random() % 256);
    if (block[at] == original) continue;
    FixChecksum(block.data(), blocks[k].second);
    p.Put(blocks[k].first, block);
    const std::string where = "round " + std::to_string(round) + ": byte " + std::to_string(at) + " of the block at " +
                              std::to_string(blocks[k].first) + " from " + std::to_string(original) + " to " +
                              std::to_string(block[at]);
    // The map compared a byte (eight sectors) at a time: many rounds are
    // accepted, and the sanitizer build is slow over bit vectors.
    void* state = nullptr;
    const DiskResult opened = kBtrfsHandler.open(&state, disk_->Open(), 0, kSectors);
    ASSERT_TRUE(IsDocumentedOpenResult(opened)) << where << " -> " << opened;
    if (opened != DISK_OK) {
      disk_->Close();
      ++refused;
      continue;
    }
    ++accepted;
    std::vector<std::uint8_t> bits(kSectors / 8, 0);
    const DiskResult queried = kBtrfsHandler.query(state, 0, kSectors, bits.data(), 0);
    kBtrfsHandler.close(state);
    disk_->Close();
    ASSERT_EQ(queried, DISK_OK) << where;
    for (std::size_t b = 0; b < bits.size(); ++b) {
      const auto freed = static_cast<std::uint8_t>(truthBits[b] & ~bits[b]);
      ASSERT_EQ(freed, 0) << where << " frees used sectors of byte " << b << " of the map";
    }
  }
  std::printf("damage behind a good checksum: %u accepted, %u refused\n", accepted, refused);
  // Both outcomes, or the loop checks little: the parsers must have seen
  // damage they refuse and damage that changes nothing they rely on.
  EXPECT_GT(accepted, 0u);
  EXPECT_GT(refused, 0u);
}

// Made so by btrfs-progs or the kernel, not patched.
TEST_F(BtrfsRefusal, VolumesOfTwoDevicesAreKeptWhole) {
  const std::string a = Path(*dir_, "dev-a.vol"), b = Path(*dir_, "dev-b.vol");
  std::string out;
  ASSERT_EQ(Shell("truncate -s 128M " + ShellQuote(a) + " " + ShellQuote(b) +
                      " && mkfs.btrfs -q -f -m raid1 -d single " + ShellQuote(a) + " " + ShellQuote(b) + " 2>&1",
                  &out),
            0)
      << out;
  for (const std::string& device : {a, b}) {
    SCOPED_TRACE(device);
    auto disk = DiskOf(*dir_, L"two-devices", device);
    EXPECT_EQ(OpenResult(disk.get()), DISK_E_FS_BITMAP);
  }
}

TEST_F(BtrfsRefusal, XxhashChecksumsAreKeptWhole) {
  auto disk = DiskOf(*dir_, L"xxhash", MakeVolume(*dir_, "xxhash.vol", "--csum xxhash"));
  EXPECT_EQ(OpenResult(disk.get()), DISK_E_FS_BITMAP);
}

// The kernel logs an fsync in the log tree, but may commit the whole
// transaction instead (it does so now and then on a loaded machine), which
// leaves nothing to test: a few volumes are tried, and the test skips when
// none of them kept a log tree.
TEST_F(BtrfsRefusal, ACopyTakenAfterAnFsyncHasALogTreeAndIsKeptWhole) {
  if (!CanLoopMount()) GTEST_SKIP() << "loop mounts are not allowed here";
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 (which writes and fsyncs the file) not on this machine";
  const std::string write =
      "python3 -c \"import os, sys; f = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT, 0o644); "
      "os.write(f, os.urandom(300000)); os.fsync(f)\" \"$M/f\"";
  std::string logged;
  for (int attempt = 0; attempt < 5 && logged.empty(); ++attempt) {
    const std::string n = std::to_string(attempt);
    const std::string image = MakeVolume(*dir_, "fsync-" + n + ".vol", "");
    const std::string copy = Path(*dir_, "fsync-copy-" + n + ".vol");
    ASSERT_EQ(CopyWhileMounted("mount -o loop", image, write, copy), 0);
    std::string out;
    ASSERT_EQ(Shell("btrfs inspect-internal dump-super " + ShellQuote(copy), &out), 0);
    if (out.find("\nlog_root\t\t0\n") == std::string::npos) logged = copy;
  }
  if (logged.empty()) GTEST_SKIP() << "the kernel committed each of five fsyncs in full: no log tree to test";
  auto disk = DiskOf(*dir_, L"fsync", logged);
  EXPECT_EQ(OpenResult(disk.get()), DISK_E_FS_BITMAP);
}

}  // namespace
}  // namespace qvt::test
