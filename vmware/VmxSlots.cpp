/*
 * Collects, line by line, what a configuration's controller keys say about each disk slot, and
 * answers which slots count as hard disks. Scan notes the first matching controller pattern into
 * the slot map or an exclusion set. The queries read the finished table, so every line must be
 * scanned before HardDisks, Unrewritable or SharedLines is asked. The last functions turn a slot
 * or hardware version into numeric codes.
 */
#include "VmxSlots.h"

#include <tuple>

namespace qvt {
namespace {

// Folds only A to Z, so non-ASCII letters compare as they are.
wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

// Device types are ASCII words VMware compares without regard to case.
bool SameWord(const std::wstring& a, const wchar_t* lowerCase) {
  std::size_t i = 0;
  for (; i < a.size() && lowerCase[i] != L'\0'; ++i) {
    if (FoldAscii(a[i]) != lowerCase[i]) return false;
  }
  return i == a.size() && lowerCase[i] == L'\0';
}

// A capture of decimal digits; the patterns allow no more than two.
int Number(const boost::wsmatch& m, int index) {
  int value = 0;
  // Digits are not checked: the patterns capture one or two decimal digits, so "15" gives 1*10+5.
  for (auto it = m[index].first; it != m[index].second; ++it) value = value * 10 + (*it - L'0');
  return value;
}

VmxSlotId SlotOf(VmxBus bus, const boost::wsmatch& m) {
  return VmxSlotId{bus, Number(m, 1), Number(m, 2)};
}

}  // namespace

bool VmxSlotId::operator<(const VmxSlotId& other) const {
  // The kind compares as its number (IDE < SCSI < SATA < NVMe), then bus, then unit, so unit 10
  // sorts after unit 9.
  return std::make_tuple(static_cast<int>(bus), busNumber, unit) <
         std::make_tuple(static_cast<int>(other.bus), other.busNumber, other.unit);
}

bool VmxSlotId::operator==(const VmxSlotId& other) const {
  return bus == other.bus && busNumber == other.busNumber && unit == other.unit;
}

std::wstring VmxSlotKey(const VmxSlotId& id) {
  // Kind letter and both numbers in decimal with no separator: SCSI bus 1, unit 10 gives "s110".
  return VmxBusLetter(id.bus) + std::to_wstring(id.busNumber) + std::to_wstring(id.unit);
}

VmxDeviceKind VmxDeviceKindOf(const std::wstring& deviceType) {
  // The empty type is listed, so a slot with no deviceType line counts as a hard disk.
  static const wchar_t* const kHardDisks[] = {L"", L"disk", L"vmdk", L"ata-harddisk",
                                              L"scsi-harddisk"};
  static const wchar_t* const kRawDisks[] = {L"rawdisk", L"plaindisk"};
  for (const wchar_t* type : kHardDisks) {
    if (SameWord(deviceType, type)) return VmxDeviceKind::kHardDisk;
  }
  for (const wchar_t* type : kRawDisks) {
    if (SameWord(deviceType, type)) return VmxDeviceKind::kRawDisk;
  }
  return VmxDeviceKind::kOther;
}

void VmxSlotTable::NoteFileName(const VmxSlotId& id, const std::wstring& value,
                                const VmxValueRef& where) {
  // operator[] creates the slot on its first line of any kind; a later file-name line overwrites
  // fileName, but every line's location is kept.
  DiskSlot& slot = slots_[id];
  slot.fileName = value;
  slot.fileNameLines.push_back(where);
}

void VmxSlotTable::NoteDeviceType(const VmxSlotId& id, const std::wstring& value) {
  slots_[id].deviceType = value;
}

void VmxSlotTable::NoteUnitAbsent(const VmxSlotId& id) { absentUnits_.insert(id); }

void VmxSlotTable::NoteControllerAbsent(VmxBus bus, int busNumber) {
  absentControllers_.insert({bus, busNumber});
}

void VmxSlotTable::NoteIndependent(const VmxSlotId& id) { independent_.insert(id); }

VmxMatch VmxSlotTable::Scan(const VmxKeyPatterns& patterns, const std::wstring& text,
                            std::size_t lineIndex) {
  for (const VmxBus bus : kVmxBuses) {
    for (int k = 0; k < kVmxControllerKeyCount; ++k) {
      const auto key = static_cast<VmxControllerKey>(k);
      boost::wsmatch m;
      const VmxMatch result = MatchVmxLine(patterns.Controller(bus, key), text, &m);
      // A give-up on any pattern stops the scan at once, so the caller fails rather than take the
      // line for no key.
      if (result == VmxMatch::kGaveUp) return result;
      if (result == VmxMatch::kNo) continue;
      switch (key) {
        case VmxControllerKey::kFileName: {
          const VmxValueRef where{lineIndex, static_cast<std::size_t>(m.position(3)),
                                  static_cast<std::size_t>(m.length(3))};
          NoteFileName(SlotOf(bus, m), m.str(3), where);
          break;
        }
        case VmxControllerKey::kDeviceType:
          NoteDeviceType(SlotOf(bus, m), m.str(3));
          break;
        case VmxControllerKey::kUnitAbsent:
          NoteUnitAbsent(SlotOf(bus, m));
          break;
        case VmxControllerKey::kControllerAbsent:
          NoteControllerAbsent(bus, Number(m, 1));
          break;
        case VmxControllerKey::kIndependent:
          NoteIndependent(SlotOf(bus, m));
          break;
      }
      // Only the first matching pattern is noted; the line is then done.
      return VmxMatch::kYes;
    }
  }
  return VmxMatch::kNo;
}

bool VmxSlotTable::Excluded(const VmxSlotId& id, bool includeIndependent) const {
  // The sets are filled over the whole scan, so an absent unit or controller excludes the slot
  // wherever its lines fall.
  if (absentUnits_.count(id) != 0 || absentControllers_.count({id.bus, id.busNumber}) != 0) {
    return true;
  }
  return !includeIndependent && independent_.count(id) != 0;
}

std::vector<VmxSlotTable::Disk> VmxSlotTable::HardDisks(bool includeIndependent) const {
  std::vector<Disk> disks;
  for (const auto& [id, slot] : slots_) {
    if (VmxDeviceKindOf(slot.deviceType) != VmxDeviceKind::kHardDisk) continue;
    if (Excluded(id, includeIndependent)) continue;
    disks.push_back(Disk{&id, &slot});
  }
  return disks;
}

VmxChildError VmxSlotTable::Unrewritable(bool includeIndependent) const {
  // A raw disk first: no other change to the file would let the machine
  // have a child.
  VmxChildError found = VmxChildError::kNone;
  for (const auto& [id, slot] : slots_) {
    if (Excluded(id, includeIndependent)) continue;
    const VmxDeviceKind kind = VmxDeviceKindOf(slot.deviceType);
    if (kind == VmxDeviceKind::kRawDisk) return VmxChildError::kRawDisk;
    // Scanning goes on after a nameless disk because a raw disk later in slot order still takes
    // precedence.
    if (kind == VmxDeviceKind::kHardDisk && slot.fileNameLines.empty() &&
        found == VmxChildError::kNone) {
      found = VmxChildError::kDiskWithoutName;
    }
  }
  return found;
}

std::set<std::size_t> VmxSlotTable::SharedLines(bool includeIndependent) const {
  std::set<std::size_t> lines;
  // With independent disks included they are rewritten like the rest, so no line is kept.
  if (includeIndependent) return lines;
  for (const VmxSlotId& id : independent_) {
    const auto slot = slots_.find(id);
    if (slot == slots_.end()) continue;
    for (const VmxValueRef& where : slot->second.fileNameLines) lines.insert(where.line);
  }
  return lines;
}

std::int32_t VmxHardwareIndex(const std::wstring& version) {
  static const struct {
    const wchar_t* version;
    std::int32_t index;
  } kKnown[] = {{L"3", 0}, {L"4", 1}, {L"5", 2},  {L"6", 3}, {L"7", 4},
                {L"8", 5}, {L"9", 6}, {L"11", 8}, {L"12", 9}};
  for (const auto& known : kKnown) {
    if (version == known.version) return known.index;
  }
  // "10", an empty string and any unlisted value fall through to 7, which no table entry uses.
  return 7;
}

std::int32_t VmxAdapterKind(const VmxSlotId& id, const std::set<int>& scsiBusesWithModel) {
  switch (id.bus) {
    case VmxBus::kIde:
      return 0;
    case VmxBus::kScsi:
      // For example, a disk on scsi1 with a scsi1.virtualDev line gives 2.
      return scsiBusesWithModel.count(id.busNumber) != 0 ? 2 : 1;
    case VmxBus::kSata:
    case VmxBus::kNvme:
      break;
  }
  return kNoAdapterKind;
}

}  // namespace qvt
