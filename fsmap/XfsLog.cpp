// The head of the log is found as log recovery finds it: every log block
// starts with the cycle it was written in, so the blocks of the current
// cycle are followed by those of the one before, and a binary search over
// cycles finds where they meet. Rather than repair what recovery would
// (records still in flight, torn writes), anything near the head that does
// not fit a clean stop refuses the volume.
#include "XfsLog.h"

#include <cstring>

#include "ByteOrder.h"
#include "Crc32c.h"
#include "Heap.h"
#include "XfsLayout.h"

namespace qvt {
namespace {

constexpr std::uint32_t kMaxHeaderBlocks = 256 * 1024 / xfs::kLogCycleSpan;
constexpr std::uint32_t kMaxRecordDataBlocks = 256 * 1024 / xfs::kLogBlock;
constexpr std::uint32_t kBufferBlocks = kMaxHeaderBlocks + kMaxRecordDataBlocks;
constexpr std::uint64_t kMinLogBlocks = 4;
constexpr std::uint64_t kClearedGap = 256 * 1024 / xfs::kLogBlock;

struct LogReader {
  ImageHandle* image;
  std::uint64_t base;    // image byte of log block 0
  std::uint64_t length;  // log blocks
  std::uint8_t* buffer;  // kBufferBlocks log blocks
};

DiskResult ReadBlocks(const LogReader& log, std::uint64_t block, std::uint32_t count) {
  return ImageRead(log.image, log.base + block * xfs::kLogBlock, count * xfs::kLogBlock, log.buffer);
}

std::uint32_t CycleOf(const std::uint8_t* block) {
  const std::uint32_t first = ReadBE32(block);
  return first == xfs::kLogMagic ? ReadBE32(block + xfs::kLhCycle) : first;
}

DiskResult CycleAt(const LogReader& log, std::uint64_t block, std::uint32_t* cycle) {
  const DiskResult r = ReadBlocks(log, block, 1);
  if (r == DISK_OK) *cycle = CycleOf(log.buffer);
  return r;
}

struct Head {
  std::uint64_t block;   // the first block after the last record (the log's length when it ends there)
  std::uint32_t cycle;   // the cycle of the blocks before it
};

DiskResult FindHead(const LogReader& log, Head* head) {
  std::uint32_t first = 0, last = 0;
  DiskResult r = CycleAt(log, 0, &first);
  if (r == DISK_OK) r = CycleAt(log, log.length - 1, &last);
  if (r != DISK_OK) return r;
  if (first == 0) return DISK_E_FS_BITMAP;
  head->cycle = first;
  if (first == last) {
    head->block = log.length;
    return DISK_OK;
  }
  if (last != first - 1) return DISK_E_FS_BITMAP;
  std::uint64_t lo = 0, hi = log.length - 1;  // lo in the current cycle, hi in the one before
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    std::uint32_t cycle = 0;
    r = CycleAt(log, mid, &cycle);
    if (r != DISK_OK) return r;
    if (cycle == first) {
      lo = mid;
    } else if (cycle == last) {
      hi = mid;
    } else {
      return DISK_E_FS_BITMAP;
    }
  }
  head->block = hi;
  return DISK_OK;
}

// Every block of [from, to) must carry `cycle`. `lastHeader` gets the last
// record header among them (or stays as it was).
DiskResult CheckCycles(const LogReader& log, std::uint64_t from, std::uint64_t to, std::uint32_t cycle,
                       std::uint64_t* lastHeader) {
  while (from < to) {
    const std::uint32_t n = to - from < kBufferBlocks ? static_cast<std::uint32_t>(to - from) : kBufferBlocks;
    const DiskResult r = ReadBlocks(log, from, n);
    if (r != DISK_OK) return r;
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint8_t* block = log.buffer + static_cast<std::size_t>(k) * xfs::kLogBlock;
      if (CycleOf(block) != cycle) return DISK_E_FS_BITMAP;
      if (lastHeader != nullptr && ReadBE32(block) == xfs::kLogMagic) *lastHeader = from + k;
    }
    from += n;
  }
  return DISK_OK;
}

// The CRC covers the header, one extension header for each further 32 KiB
// of data (however many the buffer's size laid out), then the data. The
// header's part was long taken as the padded C structure, 328 bytes on
// most machines but 324 on i386; newer kernels write 324 everywhere and
// recovery takes either.
std::uint32_t RecordCrc(const std::uint8_t* record, std::uint32_t headerBytes, std::uint32_t headerBlocks,
                        std::uint32_t dataBytes) {
  static const std::uint8_t zero[4] = {0, 0, 0, 0};
  std::uint32_t crc = Crc32cUpdate(0xFFFFFFFFu, record, xfs::kLhCrc);
  crc = Crc32cUpdate(crc, zero, 4);
  crc = Crc32cUpdate(crc, record + xfs::kLhCrc + 4, headerBytes - xfs::kLhCrc - 4);
  const std::uint32_t extensions = (dataBytes + xfs::kLogCycleSpan - 1) / xfs::kLogCycleSpan - 1;
  for (std::uint32_t k = 1; k <= extensions; ++k) {
    crc = Crc32cUpdate(crc, record + static_cast<std::size_t>(k) * xfs::kLogBlock, xfs::kLhExtStructSize);
  }
  crc = Crc32cUpdate(crc, record + static_cast<std::size_t>(headerBlocks) * xfs::kLogBlock, dataBytes);
  return ~crc;
}

bool RecordCrcHolds(const std::uint8_t* record, std::uint32_t headerBlocks, std::uint32_t dataBytes) {
  const std::uint32_t stored = ReadLE32(record + xfs::kLhCrc);
  return RecordCrc(record, xfs::kLhStructSize, headerBlocks, dataBytes) == stored ||
         RecordCrc(record, xfs::kLhPackedSize, headerBlocks, dataBytes) == stored;
}

// The record at `at` must be one unmount operation of `cycle` ending by
// `limit`; `end` gets the block after it.
DiskResult CheckUnmountRecord(const LogReader& log, const XfsGeometry& g, std::uint64_t at, std::uint32_t cycle,
                              std::uint64_t limit, std::uint64_t* end) {
  DiskResult r = ReadBlocks(log, at, 1);
  if (r != DISK_OK) return r;
  const std::uint8_t* h = log.buffer;
  const std::uint32_t version = ReadBE32(h + xfs::kLhVersion);
  const std::uint32_t dataBytes = ReadBE32(h + xfs::kLhLength);
  const std::uint32_t bufferSize = ReadBE32(h + xfs::kLhSize);
  const std::uint32_t format = ReadBE32(h + xfs::kLhFormat);
  if (version != (g.logV2 ? 2u : 1u) || (format != 1 && format != 2)) return DISK_E_FS_BITMAP;
  if (ReadBE64(h + xfs::kLhLsn) != (static_cast<std::uint64_t>(cycle) << 32 | at)) return DISK_E_FS_BITMAP;
  if (std::memcmp(h + xfs::kLhUuid, g.uuid, sizeof g.uuid) != 0) return DISK_E_FS_BITMAP;
  if (ReadBE32(h + xfs::kLhOps) != 1 || dataBytes == 0) return DISK_E_FS_BITMAP;
  std::uint32_t headerBlocks = 1;
  if (version == 2 && bufferSize > xfs::kLogCycleSpan) {
    if (bufferSize > kMaxHeaderBlocks * xfs::kLogCycleSpan) return DISK_E_FS_BITMAP;
    headerBlocks = (bufferSize + xfs::kLogCycleSpan - 1) / xfs::kLogCycleSpan;
  }
  const std::uint32_t dataBlocks = (dataBytes + xfs::kLogBlock - 1) / xfs::kLogBlock;
  if (dataBlocks > kMaxRecordDataBlocks || dataBlocks > headerBlocks * xfs::kLogCycleSpan / xfs::kLogBlock) {
    return DISK_E_FS_BITMAP;
  }
  *end = at + headerBlocks + dataBlocks;
  if (*end > limit) return DISK_E_FS_BITMAP;
  r = ReadBlocks(log, at, headerBlocks + dataBlocks);
  if (r != DISK_OK) return r;
  const std::uint8_t* data = log.buffer + static_cast<std::size_t>(headerBlocks) * xfs::kLogBlock;
  // The cycle stamp hides only the data's first word; the operation's
  // flags lie after it.
  if ((data[xfs::kOpFlags] & xfs::kOpUnmount) == 0) return DISK_E_FS_BITMAP;
  // mkfs.xfs and xfs_repair write their unmount records without a CRC, and
  // log recovery takes a zero as none.
  if (g.crc && ReadLE32(h + xfs::kLhCrc) != 0 && !RecordCrcHolds(log.buffer, headerBlocks, dataBytes)) {
    return DISK_E_FS_BITMAP;
  }
  return DISK_OK;
}

// The record at `at` must be one unmount operation ending at the head.
DiskResult CheckLastRecord(const LogReader& log, const XfsGeometry& g, std::uint64_t at, const Head& head) {
  std::uint64_t end = 0;
  const DiskResult r = CheckUnmountRecord(log, g, at, head.cycle, head.block, &end);
  if (r != DISK_OK) return r;
  return end == head.block ? DISK_OK : DISK_E_FS_BITMAP;
}

// Where recovery's binary search puts the head of a log whose first block
// is of a later cycle than its last: the first block of cycle `older`,
// probed exactly as the kernel probes (a block of that cycle moves the
// upper end down, any other the lower end up).
DiskResult RecoveryHead(const LogReader& log, std::uint32_t older, std::uint64_t* head) {
  std::uint64_t lo = 0, hi = log.length - 1;
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    std::uint32_t cycle = 0;
    const DiskResult r = CycleAt(log, mid, &cycle);
    if (r != DISK_OK) return r;
    if (cycle == older) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  *head = hi;
  return DISK_OK;
}

// xfs_repair -L and xfs_admin -U, on a volume whose metadata carries log
// positions past the log's first cycle, clear the log to a later cycle C:
// an unmount record of cycle C at block 0, zeros up to block 512 (the
// length of the largest record), then unmount records of 512 blocks in
// cycle C - 1 to the log's end. Recovery takes the last of those for the
// log's last record and block 0 for its head. The layout is taken only
// exactly so wherever a writer starting at block 0 could have reached:
// anything the kernel has written since breaks it. Between those reaches
// nothing is read but what recovery's own search reads, which must find
// the head where the layout puts it. `cleared` says whether
// the log starts as such a log does (and is then judged here alone).
DiskResult CheckClearedLog(const LogReader& log, const XfsGeometry& g, std::uint64_t window, bool* cleared) {
  *cleared = false;
  if (log.length <= kClearedGap) return DISK_OK;
  std::uint32_t first = 0, gapEnd = 0;
  DiskResult r = CycleAt(log, 0, &first);
  if (r != DISK_OK) return r;
  if (first < 2 || ReadBE32(log.buffer) != xfs::kLogMagic) return DISK_OK;
  r = CycleAt(log, kClearedGap - 1, &gapEnd);
  if (r != DISK_OK) return r;
  if (gapEnd != 0) return DISK_OK;
  *cleared = true;
  std::uint64_t end = 0;
  r = CheckUnmountRecord(log, g, 0, first, kClearedGap, &end);
  if (r != DISK_OK) return r;
  if (end < kClearedGap) {
    r = ReadBlocks(log, end, static_cast<std::uint32_t>(kClearedGap - end));
    if (r != DISK_OK) return r;
    const std::size_t bytes = static_cast<std::size_t>(kClearedGap - end) * xfs::kLogBlock;
    for (std::size_t k = 0; k < bytes; ++k) {
      if (log.buffer[k] != 0) return DISK_E_FS_BITMAP;
    }
  }
  const std::uint64_t reach = kClearedGap + window < log.length ? kClearedGap + window : log.length;
  r = CheckCycles(log, kClearedGap, reach, first - 1, nullptr);
  if (r != DISK_OK) return r;
  const std::uint64_t tail = log.length - window > reach ? log.length - window : reach;
  r = CheckCycles(log, tail, log.length, first - 1, nullptr);
  if (r != DISK_OK) return r;
  // A block of the later cycle that the reaches above do not cover would
  // draw recovery's head elsewhere, to records it would replay.
  std::uint64_t head = 0;
  r = RecoveryHead(log, first - 1, &head);
  if (r != DISK_OK) return r;
  if (head != kClearedGap) return DISK_E_FS_BITMAP;
  const std::uint64_t last = kClearedGap + (log.length - kClearedGap - 1) / kClearedGap * kClearedGap;
  return CheckLastRecord(log, g, last, Head{log.length, first - 1});
}

}  // namespace

DiskResult CheckXfsLogClean(ImageHandle* image, std::uint64_t volumeByte, const XfsGeometry& g) {
  if (g.logLength < kMinLogBlocks) return DISK_E_FS_BITMAP;
  HeapBlock buffer(static_cast<std::size_t>(kBufferBlocks) * xfs::kLogBlock);
  if (!buffer) return DISK_E_NOMEM;
  const LogReader log{image, volumeByte + g.logByte, g.logLength, static_cast<std::uint8_t*>(buffer.get())};
  const std::uint64_t window = g.logLength < xfs::kLogInFlightBlocks ? g.logLength : xfs::kLogInFlightBlocks;
  bool cleared = false;
  DiskResult r = CheckClearedLog(log, g, window, &cleared);
  if (r != DISK_OK || cleared) return r;
  Head head{0, 0};
  r = FindHead(log, &head);
  if (r != DISK_OK) return r;
  // Records still in flight when the writer stopped leave holes of the
  // older cycle before the head, or blocks of the newer one after it; a
  // clean stop leaves neither anywhere the writer could have reached. Near
  // either end of the log that reach wraps round: before a head close to
  // block 0 lie the blocks written at the log's end in the cycle before
  // (where recovery looks for holes of the cycle before that), after a
  // head close to the end lie the log's first blocks, already written in
  // the head's cycle.
  const std::uint64_t before = head.block > window ? head.block - window : 0;
  const std::uint64_t after = head.block + window < log.length ? head.block + window : log.length;
  std::uint64_t lastHeader = log.length;
  r = CheckCycles(log, before, head.block, head.cycle, &lastHeader);
  if (r != DISK_OK) return r;
  r = CheckCycles(log, head.block, after, head.cycle - 1, nullptr);
  if (r != DISK_OK) return r;
  if (head.block < window) {
    const std::uint64_t tail = log.length - (window - head.block);
    r = CheckCycles(log, tail > after ? tail : after, log.length, head.cycle - 1, nullptr);
    if (r != DISK_OK) return r;
  }
  if (head.block + window > log.length) {
    const std::uint64_t wrapped = head.block + window - log.length;
    r = CheckCycles(log, 0, wrapped < before ? wrapped : before, head.cycle, nullptr);
    if (r != DISK_OK) return r;
  }
  // A last record wrapping round the log's end is not followed here.
  if (lastHeader == log.length) return DISK_E_FS_BITMAP;
  return CheckLastRecord(log, g, lastHeader, head);
}

}  // namespace qvt
