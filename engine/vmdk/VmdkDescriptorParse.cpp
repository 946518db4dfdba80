/*
 * Turns a descriptor text into a VmdkDescriptor record. VmdkParseDescriptor clears the record and
 * walks the lines with NextLine and ClassifyLine, handing key lines to TakeKey and extent lines to
 * TakeExtent. Classify then decides base or child, and CheckCreateType checks the extents against
 * the createType. A ParseState carries the record, the encoding in force and which known keys were
 * seen; an encoding key naming UTF-8 changes the encoding midway. Stored values are views into the
 * text, so the text must outlive the record.
 */
#include "VmdkDescriptor.h"

#include <cstring>

#include "TextCompare.h"
#include "VmdkDescriptorLine.h"

namespace qvt {

namespace {

using vmdk::ExtentLine;
using vmdk::KeyLine;
using vmdk::KnownKey;

// Index i holds hardware version i + 3 as text.
constexpr const char* kHwVersionTexts[kVmdkHwVersionCount] = {"3", "4",  "5",  "6",  "7", "8",
                                                              "9", "10", "11", "12", "13"};
// Positions are the adapterType values TakeAdapter stores and VmdkAdapterText reads back.
constexpr const char* kAdapterTexts[] = {"ide", "buslogic", "lsilogic"};
constexpr std::uint32_t kUint32Max = 0xFFFFFFFFu;
constexpr std::uint64_t kUint64Max = 0xFFFFFFFFFFFFFFFFull;

// Which createTypes exist and what they demand of the extents.
struct CreateTypeRule {
  const char* name;
  // split and flat are copied into the record on a match. A flat of 1 demands that every extent be
  // flat; a flat of 0 demands that each be sparse with offset 0.
  std::uint32_t split;
  std::uint32_t flat;
  bool exactlyOne;  // else at least one
  // Whether a child, a text with a parentFileNameHint, may use this createType.
  bool mayBeChild;
};

// Matched ignoring case, in table order; a createType not listed refuses the text.
constexpr CreateTypeRule kCreateTypes[] = {
    {"monolithicSparse", 0, 0, true, true}, {"twoGbMaxExtentSparse", 1, 0, false, true},
    {"monolithicFlat", 0, 1, true, false},  {"twoGbMaxExtentFlat", 1, 1, false, false},
    {"streamOptimized", 0, 0, true, true},  {"vmfs", 1, 1, false, false},
};

// Zeroes the record, then sets the fields whose absent value is not zero. Shift_JIS holds until an
// encoding key says otherwise.
void InitRecord(VmdkDescriptor* d) {
  std::memset(d, 0, sizeof(*d));
  d->encodingAbsent = 1;
  d->encodingKind = kVmdkEncodingNone;
  d->textEncoding = ENC_SHIFT_JIS;
  d->hwVersionIndex = kVmdkHwVersionDefault;
  d->uuidAbsent = 1;
  d->adapterType = kVmdkAdapterNone;
}

// seen holds one flag per known key; it feeds the order and duplicate rules in TakeKey and the
// base-or-child test in Classify.
struct ParseState {
  VmdkDescriptor* d;
  TextEncoding encoding;  // of the text from the current line on
  bool seen[vmdk::KEY_COUNT];
};

bool ParseNumber32(TextView v, std::uint32_t* out) {
  std::uint64_t n = 0;
  if (!vmdk::ParseDecimal(v, kUint32Max, &n)) return false;
  *out = static_cast<std::uint32_t>(n);
  return true;
}

// Only a UTF-8 value switches the encoding for the lines that follow. Shift_JIS or any other name
// leaves it at Shift_JIS and records only the kind.
bool TakeEncoding(ParseState* s, TextView value) {
  VmdkDescriptor* d = s->d;
  d->encodingAbsent = 0;
  d->encodingValue = value;
  if (TextEqualsAscii(value, s->encoding, "Shift_JIS", false)) {
    d->encodingKind = kVmdkEncodingShiftJis;
  } else if (TextEqualsAscii(value, s->encoding, "UTF-8", true)) {
    d->encodingKind = kVmdkEncodingUtf8;
    s->encoding = ENC_UTF8;
  } else {
    d->encodingKind = kVmdkEncodingOther;
  }
  d->textEncoding = s->encoding;
  return true;
}

bool TakeAdapter(ParseState* s, TextView value) {
  for (std::uint32_t a = 0; a < sizeof(kAdapterTexts) / sizeof(kAdapterTexts[0]); ++a) {
    if (TextEqualsAscii(value, s->encoding, kAdapterTexts[a], false)) {
      s->d->adapterType = a;
      return true;
    }
  }
  return false;
}

// An unknown key is accepted and ignored, so a text may carry keys this engine does not read.
bool TakeKey(ParseState* s, const KeyLine& line) {
  const KnownKey key = vmdk::FindKnownKey(line.key, s->encoding);
  if (key == vmdk::KEY_UNKNOWN) return true;
  // "version" opens the descriptor: a known key before it, or any known key
  // twice, makes the text something this engine cannot trust.
  if (key != vmdk::KEY_VERSION && !s->seen[vmdk::KEY_VERSION]) return false;
  if (s->seen[key]) return false;
  s->seen[key] = true;

  VmdkDescriptor* d = s->d;
  const TextView value = line.value;
  switch (key) {
    case vmdk::KEY_VERSION: {
      std::uint32_t version = 0;
      // Leading zeros pass, so "version = 01" is accepted as 1.
      return ParseNumber32(value, &version) && version == 1;
    }
    case vmdk::KEY_ENCODING:
      return TakeEncoding(s, value);
    case vmdk::KEY_CID:
      d->cid = value;
      return true;
    case vmdk::KEY_PARENT_CID:
      d->parentCid = value;
      return true;
    case vmdk::KEY_CREATE_TYPE:
      d->createType = value;
      return true;
    case vmdk::KEY_UUID:
      d->uuid = value;
      d->uuidAbsent = 0;
      return true;
    case vmdk::KEY_PARENT_FILE_NAME_HINT:
      // The hint is trimmed and must keep at least one byte; a quoted hint arrives without its
      // quotes.
      d->parentFileNameHint = vmdk::TrimBlanks(value);
      return d->parentFileNameHint.length > 0;
    case vmdk::KEY_HW_VERSION: {
      std::uint32_t number = 0;
      // A nonzero number VmdkHwVersionIndex does not list, such as 12, falls back to the default
      // index. Only 0 or a non-number refuses the text.
      return ParseNumber32(value, &number) && VmdkHwVersionIndex(number, &d->hwVersionIndex);
    }
    case vmdk::KEY_CYLINDERS:
      return ParseNumber32(value, &d->cylinders);
    case vmdk::KEY_HEADS:
      return ParseNumber32(value, &d->heads);
    case vmdk::KEY_SECTORS:
      return ParseNumber32(value, &d->sectors);
    case vmdk::KEY_ADAPTER_TYPE:
      return TakeAdapter(s, value);
    default:
      return false;
  }
}

// Extents count only after "version" and only up to kVmdkMaxExtents. A NOACCESS line classifies as
// an extent but refuses the text here. FLAT and VMFS both become flat extents. The size must fit
// 32 bits and the offset 64.
bool TakeExtent(ParseState* s, const ExtentLine& line) {
  VmdkDescriptor* d = s->d;
  if (!s->seen[vmdk::KEY_VERSION] || d->extentCount == kVmdkMaxExtents) return false;
  if (!TextEqualsAscii(line.access, s->encoding, "RW", true) &&
      !TextEqualsAscii(line.access, s->encoding, "RDONLY", true)) {
    return false;
  }
  VmdkExtent extent{};
  std::uint32_t sectors = 0;
  if (!ParseNumber32(line.size, &sectors)) return false;
  extent.sectors = sectors;
  if (TextEqualsAscii(line.type, s->encoding, "SPARSE", true)) {
    extent.kind = kVmdkExtentSparse;
  } else if (TextEqualsAscii(line.type, s->encoding, "FLAT", true) ||
             TextEqualsAscii(line.type, s->encoding, "VMFS", true)) {
    extent.kind = kVmdkExtentFlat;
  } else {
    return false;
  }
  if (line.hasOffset && !vmdk::ParseDecimal(line.offset, kUint64Max, &extent.offset)) {
    return false;
  }
  extent.fileName = line.name;
  d->extents[d->extentCount++] = extent;
  return true;
}

// Base or child, from which keys the text had.
bool Classify(const ParseState& s) {
  // A base has adapterType and no hint, and gets heads 16 and sectors 63 unless they are given. A
  // child has a hint and neither adapterType nor any geometry key. A hint together with
  // adapterType, or neither of them, refuses the text.
  VmdkDescriptor* d = s.d;
  const bool common = s.seen[vmdk::KEY_VERSION] && s.seen[vmdk::KEY_CID] &&
                      s.seen[vmdk::KEY_PARENT_CID] && s.seen[vmdk::KEY_CREATE_TYPE];
  if (!common) return false;
  const bool hint = s.seen[vmdk::KEY_PARENT_FILE_NAME_HINT];
  const bool adapter = s.seen[vmdk::KEY_ADAPTER_TYPE];
  const bool geometry =
      s.seen[vmdk::KEY_CYLINDERS] || s.seen[vmdk::KEY_HEADS] || s.seen[vmdk::KEY_SECTORS];
  if (!hint && adapter) {
    d->isChild = 0;
    if (!s.seen[vmdk::KEY_HEADS]) d->heads = 16;
    if (!s.seen[vmdk::KEY_SECTORS]) d->sectors = 63;
    return true;
  }
  if (hint && !adapter && !geometry) {
    // A child carries no disk database; its geometry is its base's.
    d->isChild = 1;
    return true;
  }
  return false;
}

// For a base monolithicFlat text with one FLAT extent, the count test passes, the child test does
// not apply, and the extent is flat, so split 0 and flat 1 are stored.
bool CheckCreateType(const ParseState& s) {
  VmdkDescriptor* d = s.d;
  for (const CreateTypeRule& rule : kCreateTypes) {
    if (!TextEqualsAscii(d->createType, s.encoding, rule.name, true)) continue;
    if (rule.exactlyOne ? d->extentCount != 1 : d->extentCount == 0) return false;
    if (d->isChild && !rule.mayBeChild) return false;
    for (std::uint32_t i = 0; i < d->extentCount; ++i) {
      const VmdkExtent& e = d->extents[i];
      // Sparse createTypes also refuse an extent with a nonzero offset.
      if (rule.flat ? e.kind != kVmdkExtentFlat : (e.kind != kVmdkExtentSparse || e.offset != 0)) {
        return false;
      }
    }
    d->split = rule.split;
    d->flat = rule.flat;
    return true;
  }
  return false;
}

// A refused key or extent stops the walk at once. The whole-text checks run only after the last
// line, because keys and extents may come in any order after version.
bool ParseInto(TextView text, ParseState* s) {
  std::uint32_t pos = 0;
  TextView lineText{};
  bool hasBreak = false;
  vmdk::Line line{};
  while (vmdk::NextLine(text, &pos, &lineText, &hasBreak)) {
    switch (vmdk::ClassifyLine(lineText, &line)) {
      case vmdk::LINE_KEY:
        if (!TakeKey(s, line.key)) return false;
        break;
      case vmdk::LINE_EXTENT:
        if (!TakeExtent(s, line.extent)) return false;
        break;
      // VmdkFindBrokenExtentLine lets a caller find which line caused this refusal.
      case vmdk::LINE_BROKEN_EXTENT:
        return false;
      default:
        break;  // blank, comment, or a line this engine does not read
    }
  }
  return Classify(*s) && CheckCreateType(*s);
}

}  // namespace

// Numbers lines from 1 as NextLine yields them and reports the first broken extent line. A null
// data pointer yields none.
bool VmdkFindBrokenExtentLine(TextView text, std::uint32_t* lineNumber, TextView* lineText) {
  if (text.data == nullptr) return false;
  std::uint32_t pos = 0;
  TextView current{};
  bool hasBreak = false;
  vmdk::Line line{};
  for (std::uint32_t number = 1; vmdk::NextLine(text, &pos, &current, &hasBreak); ++number) {
    if (vmdk::ClassifyLine(current, &line) != vmdk::LINE_BROKEN_EXTENT) continue;
    *lineNumber = number;
    *lineText = current;
    return true;
  }
  return false;
}

const char* VmdkHwVersionText(std::uint32_t index) {
  return index < kVmdkHwVersionCount ? kHwVersionTexts[index] : nullptr;
}

// Versions 3 to 11 map to their own index, and 13 maps to index 10. Any other nonzero number maps
// to kVmdkHwVersionDefault.
bool VmdkHwVersionIndex(std::uint32_t number, std::uint32_t* index) {
  if (number == 0) return false;
  if ((number >= 3 && number <= 11) || number == 13) {
    *index = number - 3;
  } else {
    *index = kVmdkHwVersionDefault;
  }
  return true;
}

const char* VmdkAdapterText(std::uint32_t adapter) {
  return adapter < sizeof(kAdapterTexts) / sizeof(kAdapterTexts[0]) ? kAdapterTexts[adapter]
                                                                    : nullptr;
}

// A null pointer with a nonzero length is refused. A null empty text still parses and fails for
// lacking the common keys.
bool VmdkParseDescriptor(TextView text, VmdkDescriptor* descriptor) {
  InitRecord(descriptor);
  if (text.data == nullptr && text.length != 0) return false;
  ParseState state{descriptor, ENC_SHIFT_JIS, {}};
  if (ParseInto(text, &state)) return true;
  // Clears any fields a failed parse filled, so a caller never sees half a record.
  InitRecord(descriptor);
  return false;
}

}  // namespace qvt
