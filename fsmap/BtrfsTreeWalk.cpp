/*
 * WalkBtrfsTree seeds a WalkState and hands the root to Visit, which recurses depth first. Each
 * call records the node's address, reads it through the chunk map into the buffer for its level,
 * and checks its header. A leaf's items then go to the visitor, while an interior node's children
 * are visited in pointer order. The node count, node list and last leaf key are shared across the
 * whole recursion, so limits and key order hold tree-wide rather than per node.
 */
#include "BtrfsTreeWalk.h"

#include <cstring>

#include "BtrfsChecksum.h"
#include "BtrfsLayout.h"
#include "ByteOrder.h"

namespace qvt {
namespace {

using namespace btrfs;

// Per-walk state passed down the recursion; lastKey outlives each leaf so ordering is checked
// across leaf boundaries too.
struct WalkState {
  BtrfsTreeWalk* walk;
  const BtrfsTreeRoot* root;
  BtrfsItemVisitor visit;
  void* context;
  bool anyKey;       // lastKey holds a leaf key
  BtrfsKey lastKey;  // the previous leaf item's key
};

BtrfsKey KeyAt(const std::uint8_t* p) { return BtrfsKey{ReadLE64(p), p[8], ReadLE64(p + 9)}; }

int Compare(const BtrfsKey& a, const BtrfsKey& b) {
  if (a.objectid != b.objectid) return a.objectid < b.objectid ? -1 : 1;
  if (a.type != b.type) return a.type < b.type ? -1 : 1;
  if (a.offset != b.offset) return a.offset < b.offset ? -1 : 1;
  return 0;
}

// The address must be sector aligned and lie in a chunk covering nodeSize bytes; e.g. chunk
// logical L with stripe[0] at device D maps L + 16384 to device D + 16384.
DiskResult ReadNode(BtrfsTreeWalk* w, std::uint64_t logical, std::uint8_t* node) {
  if (logical % w->chunks->sectorSize != 0) return DISK_E_FS_BITMAP;
  const BtrfsChunk* chunk = FindBtrfsChunk(*w->chunks, logical, w->nodeSize);
  if (chunk == nullptr) return DISK_E_FS_BITMAP;
  // Any copy will do: each must carry the same checksummed node.
  const std::uint64_t device = chunk->stripe[0] + (logical - chunk->logical);
  return ImageRead(w->image, w->volumeByte + device, w->nodeSize, node);
}

DiskResult Visit(WalkState* s, std::uint64_t logical, std::uint32_t level, std::uint64_t generation,
                 const BtrfsKey* firstKey) {
  BtrfsTreeWalk* w = s->walk;
  // Capacity is checked before recording, so the nodes array never overflows and a pointer loop
  // stops once capacity is spent.
  if (w->nodeCount >= w->nodeCapacity) return DISK_E_FS_BITMAP;
  w->nodes[w->nodeCount++] = logical;
  // Level is below kMaxLevel (checked at the root, then decremented), so this stays inside the
  // buffers.
  std::uint8_t* node = w->buffers + static_cast<std::size_t>(level) * w->nodeSize;
  const DiskResult r = ReadNode(w, logical, node);
  if (r != DISK_OK) return r;
  if (!BtrfsChecksumHolds(node, w->nodeSize) || std::memcmp(node + kHdrFsid, w->fsid, 16) != 0 ||
      ReadLE64(node + kHdrBytenr) != logical || ReadLE64(node + kHdrGeneration) != generation ||
      ReadLE64(node + kHdrOwner) != s->root->owner || node[kHdrLevel] != level) {
    return DISK_E_FS_BITMAP;
  }
  const std::uint32_t items = ReadLE32(node + kHdrNritems);
  const std::uint32_t room = w->nodeSize - kHeaderSize;
  const std::uint8_t* body = node + kHeaderSize;
  // Only an empty root leaf may hold no items; an empty child or interior node refuses the tree.
  if (items == 0) return firstKey == nullptr && level == 0 ? DISK_OK : DISK_E_FS_BITMAP;
  if (firstKey != nullptr && Compare(KeyAt(body), *firstKey) != 0) return DISK_E_FS_BITMAP;
  if (level == 0) {
    // Item headers alone must fit in the node body before any of them is read.
    if (items > room / kItemSize) return DISK_E_FS_BITMAP;
    for (std::uint32_t k = 0; k < items; ++k) {
      const std::uint8_t* item = body + k * kItemSize;
      const BtrfsKey key = KeyAt(item);
      if (s->anyKey && Compare(key, s->lastKey) <= 0) return DISK_E_FS_BITMAP;
      s->anyKey = true;
      s->lastKey = key;
      const std::uint32_t offset = ReadLE32(item + kItemDataOffset);
      const std::uint32_t size = ReadLE32(item + kItemDataSize);
      // Item data lies between the item headers and the node's end.
      if (offset < items * kItemSize || offset > room || size > room - offset) return DISK_E_FS_BITMAP;
      const DiskResult v = s->visit(s->context, key, body + offset, size);
      if (v != DISK_OK) return v;
    }
    return DISK_OK;
  }
  if (items > room / kPtrSize) return DISK_E_FS_BITMAP;
  for (std::uint32_t k = 0; k < items; ++k) {
    // The child goes into the next level's buffer, so this node's pointers
    // stay readable while it is walked.
    const std::uint8_t* ptr = node + kHeaderSize + k * kPtrSize;
    const BtrfsKey key = KeyAt(ptr);
    // Pointer keys must strictly ascend within the node.
    if (k > 0 && Compare(key, KeyAt(ptr - kPtrSize)) <= 0) return DISK_E_FS_BITMAP;
    // Copy-on-write rewrites every parent of a changed node, so a child is
    // never newer than the node pointing at it.
    const std::uint64_t childGeneration = ReadLE64(ptr + kPtrGeneration);
    if (childGeneration > generation) return DISK_E_FS_BITMAP;
    const DiskResult c = Visit(s, ReadLE64(ptr + kPtrBlock), level - 1, childGeneration, &key);
    if (c != DISK_OK) return c;
  }
  return DISK_OK;
}

}  // namespace

DiskResult WalkBtrfsTree(BtrfsTreeWalk* walk, const BtrfsTreeRoot& root, BtrfsItemVisitor visit, void* context) {
  // Bounds the root level so every level indexes a valid buffer.
  if (root.level >= kMaxLevel) return DISK_E_FS_BITMAP;
  WalkState s{walk, &root, visit, context, false, {0, 0, 0}};
  return Visit(&s, root.logical, root.level, root.generation, nullptr);
}

}  // namespace qvt
