#include "DialogTemplate.h"

#include <utility>

namespace qvt {
namespace {

// Style bit that says font fields follow the title.
constexpr std::uint32_t kDsSetFont = 0x40;
// With DS_SETFONT, this point size tells the system to take the message box
// font and to read no further font fields; a copy must never write it.
constexpr std::uint16_t kMessageBoxFontPoints = 0x7FFF;
constexpr std::uint16_t kOrdinalMark = 0xFFFF;

// The fixed part of each header and item (little-endian):
//   DLGTEMPLATEEX:     0 dlgVer(1) 2 signature(0xFFFF) 4 helpID 8 exStyle
//                      12 style 16 cDlgItems 18 x 20 y 22 cx 24 cy      (26)
//   DLGTEMPLATE:       0 style 4 exStyle 8 cdit 10 x 12 y 14 cx 16 cy   (18)
//   DLGITEMTEMPLATEEX: 0 helpID 4 exStyle 8 style 12 x 14 y 16 cx 18 cy
//                      20 id (DWORD)                                    (24)
//   DLGITEMTEMPLATE:   0 style 4 exStyle 8 x 10 y 12 cx 14 cy 16 id     (18)
// Each is followed by variable fields: the header by menu, class, title and
// the optional font; an item by class, title, a WORD byte count and that many
// bytes of creation data. Items start on DWORD boundaries.
constexpr std::size_t kExHeaderSize = 26;
constexpr std::size_t kExStyleOffset = 12;
constexpr std::size_t kExCountOffset = 16;
constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kStyleOffset = 0;
constexpr std::size_t kCountOffset = 8;
constexpr std::size_t kExItemFixedSize = 24;
constexpr std::size_t kItemFixedSize = 18;
// The fixed part plus the shortest class, title and creation-data count
// (one WORD each): what every item takes at least.
constexpr std::size_t kVariableMinimum = 6;

std::uint16_t LoadLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void StoreLE32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void AppendLE16(std::vector<std::uint8_t>* out, std::uint16_t value) {
  out->push_back(static_cast<std::uint8_t>(value & 0xFF));
  out->push_back(static_cast<std::uint8_t>(value >> 8));
}

std::size_t AlignDword(std::size_t offset) { return (offset + 3) & ~static_cast<std::size_t>(3); }

// A cursor over the template that refuses every step past the end.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Offset() const { return offset_; }
  std::size_t Left() const { return size_ - offset_; }

  bool Skip(std::size_t count) {
    if (count > Left()) return false;
    offset_ += count;
    return true;
  }
  bool SkipTo(std::size_t offset) {
    if (offset < offset_ || offset > size_) return false;
    offset_ = offset;
    return true;
  }
  bool Word(std::uint16_t* value) {
    if (Left() < 2) return false;
    *value = LoadLE16(data_ + offset_);
    offset_ += 2;
    return true;
  }
  // A NUL-terminated UTF-16 string, the terminator included.
  bool String() {
    std::uint16_t unit = 0;
    do {
      if (!Word(&unit)) return false;
    } while (unit != 0);
    return true;
  }
  // 0xFFFF and a WORD ordinal, or a string (an empty one meaning "none").
  bool StringOrOrdinal() {
    if (Left() < 2) return false;
    if (LoadLE16(data_ + offset_) == kOrdinalMark) return Skip(4);
    return String();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// Where the parts of a template lie: the bytes up to the end of the title
// are kept, the font fields after them are replaced, each item is moved.
struct TemplateLayout {
  bool extended = false;
  std::size_t styleOffset = 0;
  std::uint32_t style = 0;
  std::size_t titleEnd = 0;
  std::vector<std::pair<std::size_t, std::size_t>> items;  // [begin, end)
};

bool SkipFontFields(Cursor* cursor, bool extended) {
  std::uint16_t pointSize = 0;
  if (!cursor->Word(&pointSize)) return false;
  if (pointSize == kMessageBoxFontPoints) return true;
  // Weight (WORD), then italic and charset (a BYTE each).
  if (extended && !cursor->Skip(4)) return false;
  return cursor->String();
}

bool SkipItem(Cursor* cursor, bool extended) {
  if (!cursor->Skip(extended ? kExItemFixedSize : kItemFixedSize)) return false;
  if (!cursor->StringOrOrdinal() || !cursor->StringOrOrdinal()) return false;
  std::uint16_t creationDataSize = 0;
  if (!cursor->Word(&creationDataSize)) return false;
  return cursor->Skip(creationDataSize);
}

bool ParseLayout(const std::uint8_t* data, std::size_t size, TemplateLayout* layout) {
  layout->extended = size >= 4 && LoadLE16(data) == 1 && LoadLE16(data + 2) == kOrdinalMark;
  const std::size_t headerSize = layout->extended ? kExHeaderSize : kHeaderSize;
  if (size < headerSize) return false;
  layout->styleOffset = layout->extended ? kExStyleOffset : kStyleOffset;
  layout->style = LoadLE32(data + layout->styleOffset);
  const std::uint16_t itemCount =
      LoadLE16(data + (layout->extended ? kExCountOffset : kCountOffset));

  Cursor cursor(data, size);
  if (!cursor.Skip(headerSize)) return false;
  if (!cursor.StringOrOrdinal() || !cursor.StringOrOrdinal()) return false;  // menu, class
  if (!cursor.String()) return false;  // the system reads the title as a string only
  layout->titleEnd = cursor.Offset();
  if ((layout->style & kDsSetFont) != 0 && !SkipFontFields(&cursor, layout->extended)) {
    return false;
  }

  // A count the remaining bytes cannot hold is refused before anything is
  // taken for it.
  const std::size_t itemMinimum =
      (layout->extended ? kExItemFixedSize : kItemFixedSize) + kVariableMinimum;
  if (itemCount > cursor.Left() / itemMinimum) return false;
  layout->items.reserve(itemCount);
  for (std::uint16_t i = 0; i < itemCount; ++i) {
    if (!cursor.SkipTo(AlignDword(cursor.Offset()))) return false;
    const std::size_t begin = cursor.Offset();
    if (!SkipItem(&cursor, layout->extended)) return false;
    layout->items.emplace_back(begin, cursor.Offset());
  }
  return true;
}

bool FontIsWritable(const DialogFontSpec& font) {
  if (font.faceName.empty() || font.pointSize == kMessageBoxFontPoints) return false;
  return font.faceName.find(u'\0') == std::u16string::npos;
}

void AppendFontFields(const DialogFontSpec& font, bool extended, std::vector<std::uint8_t>* out) {
  AppendLE16(out, font.pointSize);
  if (extended) {
    AppendLE16(out, font.weight);
    out->push_back(font.italic ? 1 : 0);
    out->push_back(font.charset);
  }
  for (char16_t unit : font.faceName) AppendLE16(out, static_cast<std::uint16_t>(unit));
  AppendLE16(out, 0);
}

}  // namespace

bool CopyDialogTemplateWithFont(const std::uint8_t* data, std::size_t size,
                                const DialogFontSpec& font, std::vector<std::uint8_t>* out) {
  if (data == nullptr || !FontIsWritable(font)) return false;
  TemplateLayout layout;
  if (!ParseLayout(data, size, &layout)) return false;

  std::vector<std::uint8_t> copy(data, data + layout.titleEnd);
  StoreLE32(copy.data() + layout.styleOffset, layout.style | kDsSetFont);
  AppendFontFields(font, layout.extended, &copy);
  for (const auto& item : layout.items) {
    copy.resize(AlignDword(copy.size()), 0);
    copy.insert(copy.end(), data + item.first, data + item.second);
  }
  *out = std::move(copy);
  return true;
}

}  // namespace qvt
