// Hard-disk slots: the positions of the IDE, SCSI, SATA and NVMe controllers
// that a configuration names, which of them count as the machine's hard disks,
// and the codes the disk copy derives from them.
#ifndef QVT_VMWARE_VMXSLOTS_H
#define QVT_VMWARE_VMXSLOTS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VmxChildError.h"
#include "VmxPatterns.h"

namespace qvt {

// Where a captured value sits: its line and its code units in that line.
struct VmxValueRef {
  std::size_t line = 0;
  std::size_t position = 0;
  std::size_t length = 0;
};

// One position of a controller: its kind, bus number and unit number. Slots
// are ordered by kind (IDE, SCSI, SATA, NVMe), then bus, then unit, as
// numbers. For single digits this is the code-unit order of the slot keys
// (i < s < t), so disk lists stored by earlier versions keep their order.
struct VmxSlotId {
  VmxBus bus = VmxBus::kIde;
  int busNumber = 0;
  int unit = 0;

  bool operator<(const VmxSlotId& other) const;
  bool operator==(const VmxSlotId& other) const;
};

// The slot key: kind letter, bus number, unit number ("s01", "s110", "n314").
std::wstring VmxSlotKey(const VmxSlotId& id);

// What a device type makes of a slot.
enum class VmxDeviceKind {
  // No type, or "disk", "vmdk", "ata-hardDisk", "scsi-hardDisk" in any case.
  kHardDisk,
  // "rawDisk" or "plainDisk" in any case: a physical disk or a plain file,
  // which cannot take a child disk.
  kRawDisk,
  // CD-ROMs, floppies, pass-through and every other type.
  kOther,
};
VmxDeviceKind VmxDeviceKindOf(const std::wstring& deviceType);

struct DiskSlot {
  // Still escaped, from the last line of its kind (empty when none).
  std::wstring fileName;
  std::wstring deviceType;
  // Every file-name line of the slot, in file order. The rewrite edits all of
  // them: leaving an earlier duplicate unchanged would keep the parent's disk
  // named in the child.
  std::vector<VmxValueRef> fileNameLines;
};

class VmxSlotTable {
 public:
  void NoteFileName(const VmxSlotId& id, const std::wstring& value, const VmxValueRef& where);
  void NoteDeviceType(const VmxSlotId& id, const std::wstring& value);
  void NoteUnitAbsent(const VmxSlotId& id);
  void NoteControllerAbsent(VmxBus bus, int busNumber);
  void NoteIndependent(const VmxSlotId& id);

  // Tries the controller patterns on one line and notes what the first that
  // matches says. kGaveUp when the matcher gave up on any.
  VmxMatch Scan(const VmxKeyPatterns& patterns, const std::wstring& text, std::size_t lineIndex);

  struct Disk {
    const VmxSlotId* id;
    const DiskSlot* slot;
  };
  // The slots that count as hard disks, in slot order: a hard-disk device
  // type, neither the unit nor its controller absent, and not independent
  // unless `includeIndependent`.
  std::vector<Disk> HardDisks(bool includeIndependent) const;

  // Whether the machine uses a slot (one HardDisks would keep, whatever its
  // device type) whose file-name lines a child cannot be given: a raw or
  // plain disk (kRawDisk, said first wherever it is), else a hard disk
  // without a file-name line (kDiskWithoutName). kNone when there is none.
  VmxChildError Unrewritable(bool includeIndependent) const;

  // The lines of the file names a child keeps on purpose: those of slots
  // marked independent while independent disks are left out. Such a disk is
  // shared by design, so the child goes on naming it.
  std::set<std::size_t> SharedLines(bool includeIndependent) const;

  const std::map<VmxSlotId, DiskSlot>& Slots() const { return slots_; }

 private:
  bool Excluded(const VmxSlotId& id, bool includeIndependent) const;

  std::map<VmxSlotId, DiskSlot> slots_;
  // Exclusions apply whatever the order of the lines. Sets: a file that
  // repeats one line a million times still makes one entry.
  std::set<VmxSlotId> absentUnits_;
  std::set<std::pair<VmxBus, int>> absentControllers_;
  std::set<VmxSlotId> independent_;
};

// hwIndex from a virtualHW.version value: "3" -> 0 ... "9" -> 6, "11" -> 8,
// "12" -> 9, anything else 7. kNoHardwareIndex when the file has no such line.
constexpr std::int32_t kNoHardwareIndex = -1;
std::int32_t VmxHardwareIndex(const std::wstring& version);

// adapterKind of a hard disk by its slot: IDE 0; SCSI 2 when its bus has a
// virtualDev line, else 1; SATA and NVMe -1. kNoAdapterKind also stands for a
// disk no slot named.
constexpr std::int32_t kNoAdapterKind = -1;
std::int32_t VmxAdapterKind(const VmxSlotId& id, const std::set<int>& scsiBusesWithModel);

}  // namespace qvt

#endif
