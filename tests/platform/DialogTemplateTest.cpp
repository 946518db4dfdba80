// The font rewrite of dialog templates. Templates come from two sources: the
// resource compiler (fixtures/dialog_templates.rc, compiled by windres; the
// same dialog in several fonts, so that a copy must equal the compiler's own
// bytes) and a small model written here that builds templates of every shape
// and reads copies back field by field.
#include "DialogTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {
namespace {

#include "fixtures/DialogTemplateFixtures.inc"

using Bytes = std::vector<std::uint8_t>;

// The style bit that Decoder tests to decide whether a font block follows the title; Encode
// instead writes the block whenever the model holds a font, so every model here keeps the bit and
// the font in step.
constexpr std::uint32_t kDsSetFont = 0x40;

template <std::size_t N>
Bytes FromArray(const std::uint8_t (&array)[N]) {
  // Copies all N bytes of a fixture array into a vector, so compiled fixtures can be compared with
  // Encode output and passed to Copy.
  return Bytes(array, array + N);
}

// ---------------------------------------------------------------------------
// The model: every field of a template, as the system reads it.

struct NameOrId {
  // Only one of ordinal and name is meaningful, but operator== compares both, so the unused one
  // must stay at its default (0 or empty); Id and Name guarantee that.
  bool isOrdinal = false;
  std::uint16_t ordinal = 0;
  std::u16string name;

  static NameOrId Id(std::uint16_t id) { return {true, id, {}}; }
  static NameOrId Name(std::u16string text) { return {false, 0, std::move(text)}; }
  bool operator==(const NameOrId& o) const {
    return isOrdinal == o.isOrdinal && ordinal == o.ordinal && name == o.name;
  }
};

// One control entry, shared by both forms; in the old form helpId must stay 0, since Encode never
// writes it there and Decoder leaves it 0.
struct ModelItem {
  std::uint32_t helpId = 0;  // extended form only
  std::uint32_t exStyle = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  // The old form writes this with Put16, which keeps only the low 16 bits, so an id above 0xFFFF
  // would not read back equal.
  std::uint32_t id = 0;  // a WORD in the old form
  NameOrId windowClass;
  NameOrId title;
  // Written after a 16-bit size, so it must hold at most 0xFFFF bytes; no padding follows it.
  Bytes creationData;

  bool operator==(const ModelItem& o) const {
    return helpId == o.helpId && exStyle == o.exStyle && style == o.style && x == o.x &&
           y == o.y && cx == o.cx && cy == o.cy && id == o.id && windowClass == o.windowClass &&
           title == o.title && creationData == o.creationData;
  }
};

// For the old form weight, italic and charset must stay 0, because Encode skips them and Decoder
// leaves them 0.
struct ModelFont {
  std::uint16_t pointSize = 0;
  std::uint16_t weight = 0;  // weight, italic, charset: extended form only
  std::uint8_t italic = 0;
  std::uint8_t charset = 0;
  std::u16string faceName;  // none when pointSize is 0x7FFF

  bool operator==(const ModelFont& o) const {
    return pointSize == o.pointSize && weight == o.weight && italic == o.italic &&
           charset == o.charset && faceName == o.faceName;
  }
};

// The default empty names for menu and class each encode as a single zero WORD.
struct ModelDialog {
  bool extended = true;
  std::uint32_t helpId = 0;
  std::uint32_t exStyle = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrId menu = NameOrId::Name(u"");
  NameOrId windowClass = NameOrId::Name(u"");
  std::u16string title;
  std::optional<ModelFont> font;  // present exactly when style has DS_SETFONT
  std::vector<ModelItem> items;

  bool operator==(const ModelDialog& o) const {
    return extended == o.extended && helpId == o.helpId && exStyle == o.exStyle &&
           style == o.style && x == o.x && y == o.y && cx == o.cx && cy == o.cy &&
           menu == o.menu && windowClass == o.windowClass && title == o.title &&
           font == o.font && items == o.items;
  }
};

// Little-endian, low 16 bits of v only: 0x1234 writes 0x34 then 0x12.
void Put16(Bytes* b, std::uint32_t v) {
  b->push_back(static_cast<std::uint8_t>(v));
  b->push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low word first, so 0x50010001 writes 01 00 01 50.
void Put32(Bytes* b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// UTF-16 units and then a zero terminator; an empty string is just two zero bytes, and a zero unit
// inside s would end the string early on reading.
void PutString(Bytes* b, const std::u16string& s) {
  for (char16_t c : s) Put16(b, c);
  Put16(b, 0);
}
// An ordinal is the marker 0xFFFF followed by its value; anything else is a terminated string,
// which ReadNameOrId tells apart by peeking at those two bytes.
void PutNameOrId(Bytes* b, const NameOrId& n) {
  if (n.isOrdinal) {
    Put16(b, 0xFFFF);
    Put16(b, n.ordinal);
  } else {
    PutString(b, n.name);
  }
}

// Lays the model out as the resource compiler does; padding bytes are zero.
Bytes Encode(const ModelDialog& d) {
  Bytes b;
  // The extended header opens with version 1 and signature 0xFFFF, which Decoder uses to tell the
  // forms apart; note the two forms store style and exStyle in opposite order.
  if (d.extended) {
    Put16(&b, 1);
    Put16(&b, 0xFFFF);
    Put32(&b, d.helpId);
    Put32(&b, d.exStyle);
    Put32(&b, d.style);
  } else {
    Put32(&b, d.style);
    Put32(&b, d.exStyle);
  }
  // The count is a WORD, so more than 0xFFFF items would be cut short.
  Put16(&b, static_cast<std::uint32_t>(d.items.size()));
  // Signed coordinates go out as their two's complement: x = -1 writes FF FF.
  for (std::int16_t v : {d.x, d.y, d.cx, d.cy}) Put16(&b, static_cast<std::uint16_t>(v));
  PutNameOrId(&b, d.menu);
  PutNameOrId(&b, d.windowClass);
  PutString(&b, d.title);
  if (d.font) {
    Put16(&b, d.font->pointSize);
    // A point size of 0x7FFF ends the font block right there, with no weight, italic, charset or
    // face.
    if (d.font->pointSize != 0x7FFF) {
      if (d.extended) {
        Put16(&b, d.font->weight);
        b.push_back(d.font->italic);
        b.push_back(d.font->charset);
      }
      PutString(&b, d.font->faceName);
    }
  }
  for (const ModelItem& item : d.items) {
    // Pads with zeros to the next multiple of four before each item, counted from the template
    // start: size 42 becomes 44, and 44 stays 44. Nothing follows the last item, which Decoder's
    // leftover check relies on.
    b.resize((b.size() + 3) & ~std::size_t{3}, 0);
    if (d.extended) {
      Put32(&b, item.helpId);
      Put32(&b, item.exStyle);
      Put32(&b, item.style);
    } else {
      Put32(&b, item.style);
      Put32(&b, item.exStyle);
    }
    for (std::int16_t v : {item.x, item.y, item.cx, item.cy}) {
      Put16(&b, static_cast<std::uint16_t>(v));
    }
    if (d.extended) {
      Put32(&b, item.id);
    } else {
      Put16(&b, item.id);
    }
    PutNameOrId(&b, item.windowClass);
    PutNameOrId(&b, item.title);
    // No padding after the data; the next item's rounding takes care of alignment.
    Put16(&b, static_cast<std::uint32_t>(item.creationData.size()));
    b.insert(b.end(), item.creationData.begin(), item.creationData.end());
  }
  return b;
}

// Reads a template the way the dialog manager does: items from DWORD
// boundaries, the font only under DS_SETFONT. Null when the bytes run out
// or something is left over after the last item.
class Decoder {
 public:
  // Keeps a reference, so the bytes must outlive the Decoder; the free Decode below uses a
  // temporary within one expression.
  explicit Decoder(const Bytes& b) : b_(b) {}

  std::optional<ModelDialog> Decode() {
    ModelDialog d;
    // Extended only when the first four bytes are 01 00 FF FF; fewer than four bytes fall to the
    // old form, whose reads then fail.
    d.extended = b_.size() >= 4 && b_[0] == 1 && b_[1] == 0 && b_[2] == 0xFF && b_[3] == 0xFF;
    std::uint16_t count = 0;
    if (d.extended) {
      Skip(4);
      d.helpId = U32();
      d.exStyle = U32();
      d.style = U32();
    } else {
      d.style = U32();
      d.exStyle = U32();
    }
    // Reads go on after a failure: ok_ stays false and U8 yields 0, so later fields are zeros and
    // the result is discarded at the end.
    count = U16();
    d.x = S16();
    d.y = S16();
    d.cx = S16();
    d.cy = S16();
    d.menu = ReadNameOrId();
    d.windowClass = ReadNameOrId();
    d.title = ReadString();
    // Whether a font block is present is decided by the style bit alone, as the comment above the
    // class says.
    if ((d.style & kDsSetFont) != 0) {
      ModelFont font;
      font.pointSize = U16();
      if (font.pointSize != 0x7FFF) {
        if (d.extended) {
          font.weight = U16();
          font.italic = U8();
          font.charset = U8();
        }
        font.faceName = ReadString();
      }
      d.font = font;
    }
    // Stops as soon as a read fails, so a claimed count of 0xFFFF over a few bytes ends quickly.
    for (std::uint16_t i = 0; i < count && ok_; ++i) {
      // Alignment is relative to the template start; this can move pos_ past the end, and the next
      // Skip then fails.
      pos_ = (pos_ + 3) & ~std::size_t{3};
      ModelItem item;
      if (d.extended) {
        item.helpId = U32();
        item.exStyle = U32();
        item.style = U32();
      } else {
        item.style = U32();
        item.exStyle = U32();
      }
      item.x = S16();
      item.y = S16();
      item.cx = S16();
      item.cy = S16();
      item.id = d.extended ? U32() : U16();
      item.windowClass = ReadNameOrId();
      item.title = ReadNameOrId();
      const std::uint16_t dataSize = U16();
      // With ok_ true, pos_ is at most the size, so the subtraction cannot wrap; data claiming too
      // much leaves creationData empty and Skip marks the failure.
      if (ok_ && dataSize <= b_.size() - pos_) {
        item.creationData.assign(b_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                 b_.begin() + static_cast<std::ptrdiff_t>(pos_ + dataSize));
      }
      Skip(dataSize);
      d.items.push_back(item);
    }
    // Refuses both short reads and leftovers: a valid template with one byte appended returns
    // null.
    if (!ok_ || pos_ != b_.size()) return std::nullopt;
    return d;
  }

 private:
  void Skip(std::size_t n) {
    // Clamping pos_ keeps the remaining count at 0, not a wrapped value, once pos_ has passed the
    // end; pos_ advances even on failure.
    if (n > b_.size() - std::min(pos_, b_.size())) ok_ = false;
    pos_ += n;
  }
  std::uint8_t U8() {
    Skip(1);
    // Returns 0 after any failed read, so callers need not check each field.
    return ok_ ? b_[pos_ - 1] : 0;
  }
  std::uint16_t U16() {
    // The low byte is read in its own statement because the order of two calls within one
    // expression is unspecified; U32 does the same for its low word.
    const std::uint8_t lo = U8();
    return static_cast<std::uint16_t>(lo | (U8() << 8));
  }
  std::uint32_t U32() {
    const std::uint16_t lo = U16();
    return lo | (static_cast<std::uint32_t>(U16()) << 16);
  }
  std::int16_t S16() { return static_cast<std::int16_t>(U16()); }
  std::u16string ReadString() {
    std::u16string s;
    // Reads units up to a zero; running out of bytes ends the loop through ok_, and the partial
    // string is dropped when Decode fails.
    for (std::uint16_t c = U16(); ok_ && c != 0; c = U16()) s.push_back(c);
    return s;
  }
  NameOrId ReadNameOrId() {
    // Peeks without consuming and checks bounds first, so a template ending here is not read past
    // its end.
    if (pos_ + 2 <= b_.size() && b_[pos_] == 0xFF && b_[pos_ + 1] == 0xFF) {
      Skip(2);
      return NameOrId::Id(U16());
    }
    return NameOrId::Name(ReadString());
  }

  const Bytes& b_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

std::optional<ModelDialog> Decode(const Bytes& b) { return Decoder(b).Decode(); }

// Runs the function under test into a fresh vector; nullopt when it refuses.
std::optional<Bytes> Copy(const Bytes& source, const DialogFontSpec& font) {
  Bytes out;
  if (!CopyDialogTemplateWithFont(source.data(), source.size(), font, &out)) return std::nullopt;
  return out;
}

// What a copy must read as: the source with DS_SETFONT and the new font.
ModelDialog WithFont(ModelDialog d, const DialogFontSpec& font) {
  // Sets the bit whether or not the source had it; the other font fields follow the form, so
  // old-form expectations keep the zeros Decoder reads.
  d.style |= kDsSetFont;
  ModelFont f;
  f.pointSize = font.pointSize;
  f.faceName = font.faceName;
  if (d.extended) {
    f.weight = font.weight;
    // A bool becomes exactly 1 or 0, the byte Decoder reads back.
    f.italic = font.italic ? 1 : 0;
    f.charset = font.charset;
  }
  d.font = f;
  return d;
}

// These must match the fonts compiled into the fixtures, since the compiled copy test compares
// bytes exactly.
DialogFontSpec MeiryoBold() { return {u"Meiryo UI", 9, 700, true, 128}; }
DialogFontSpec ShellDlg() { return {u"MS Shell Dlg", 8, 400, false, 1}; }

// ---------------------------------------------------------------------------
// Against the resource compiler.

TEST(DialogTemplateCompiled, ModelReadsTheCompilersTemplateFieldByField) {
  // dialog 101 of dialog_templates.rc; windres writes class names upper-case.
  ModelDialog expected;
  expected.extended = true;
  expected.exStyle = 0x100;
  // The values windres wrote for dialog 101; decoding must give each exactly.
  expected.style = 0x80C80080;
  expected.x = 10;
  expected.y = 20;
  expected.cx = 200;
  expected.cy = 100;
  expected.menu = NameOrId::Id(5);
  expected.windowClass = NameOrId::Name(u"QVTTESTCLASS");
  expected.title = u"Ex dialog";
  ModelItem ok;
  ok.helpId = 77;
  ok.exStyle = 4;
  ok.style = 0x50010001;
  ok.x = 140, ok.y = 80, ok.cx = 50, ok.cy = 14;
  ok.id = 1;
  ok.windowClass = NameOrId::Name(u"BUTTON");
  ok.title = NameOrId::Name(u"OK");
  ModelItem edit;
  edit.style = 0x50810080;
  edit.x = 5, edit.y = 5, edit.cx = 100, edit.cy = 12;
  edit.id = 1001;
  edit.windowClass = NameOrId::Name(u"EDIT");
  edit.title = NameOrId::Name(u"");
  ModelItem custom;
  custom.style = 0x50000000;
  custom.x = 5, custom.y = 20, custom.cx = 60, custom.cy = 20;
  custom.id = 1002;
  custom.windowClass = NameOrId::Name(u"QVTCUSTOMCONTROL");
  custom.title = NameOrId::Name(u"Custom");
  custom.creationData = {1, 2, 3, 4, 5, 6};
  ModelItem icon;
  icon.style = 0x50000003;
  icon.x = 5, icon.y = 50, icon.cx = 20, icon.cy = 20;
  icon.id = 1003;
  icon.windowClass = NameOrId::Name(u"STATIC");
  icon.title = NameOrId::Id(7);
  expected.items = {ok, edit, custom, icon};

  // Decoding and then re-encoding the compiler's bytes shows that the model agrees with the
  // compiler both ways, which lets the hand-built shapes below stand in for compiled templates.
  const auto decoded = Decode(FromArray(kExNoFont));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(*decoded == expected);
  EXPECT_EQ(Encode(expected), FromArray(kExNoFont));
  // The compiler's own font fields, read back: the model reads them as the
  // copy writes them.
  const auto meiryo = Decode(FromArray(kExMeiryoBold));
  ASSERT_TRUE(meiryo);
  // The fixture in the new font must read as this very dialog plus the font, so the fixtures
  // differ in their font alone.
  EXPECT_TRUE(*meiryo == WithFont(expected, MeiryoBold()));
}

TEST(DialogTemplateCompiled, CopyEqualsTheCompilersTemplateInThatFont) {
  struct Case {
    const char* name;
    Bytes source;
    DialogFontSpec font;
    Bytes expected;
  };
  // Every source font, including none, must yield the compiler's bytes for the target font, in
  // both forms and in both directions, so an existing font block is replaced, not kept beside the
  // new one.
  const Case cases[] = {
      {"ex, no font -> Meiryo UI", FromArray(kExNoFont), MeiryoBold(), FromArray(kExMeiryoBold)},
      {"ex, MS Shell Dlg -> Meiryo UI", FromArray(kExShellDlg), MeiryoBold(),
       FromArray(kExMeiryoBold)},
      {"ex, Meiryo UI -> MS Shell Dlg", FromArray(kExMeiryoBold), ShellDlg(),
       FromArray(kExShellDlg)},
      {"old, no font -> Meiryo UI", FromArray(kOldNoFont), MeiryoBold(), FromArray(kOldMeiryo)},
      {"old, MS Shell Dlg -> Meiryo UI", FromArray(kOldShellDlg), MeiryoBold(),
       FromArray(kOldMeiryo)},
      {"old, Meiryo UI -> MS Shell Dlg", FromArray(kOldMeiryo), ShellDlg(),
       FromArray(kOldShellDlg)},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case that raised it.
    SCOPED_TRACE(c.name);
    const auto copy = Copy(c.source, c.font);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, c.expected);
  }
}

// ---------------------------------------------------------------------------
// Hand-built templates of every shape.

ModelItem Item(std::uint32_t id, NameOrId windowClass, NameOrId title, Bytes data) {
  ModelItem item;
  // Fields derive from id so that no two items match: id 3 gives helpId 0x01020307, style
  // 0x50010003 and x -6; a negative x checks signed coordinates.
  item.helpId = 0x01020304 + id;
  item.exStyle = 0x00000200;
  item.style = 0x50010000 | id;
  item.x = static_cast<std::int16_t>(-3 - static_cast<int>(id));
  item.y = 7;
  item.cx = 40;
  item.cy = 12;
  item.id = id;
  item.windowClass = std::move(windowClass);
  item.title = std::move(title);
  item.creationData = std::move(data);
  return item;
}

// Two forms times four fonts times three variants give 24 dialogs; n picks the menu and 0, 1 or 5
// items, while class and title rotate with f, so strings of different lengths meet each font: f =
// 1, n = 2 gives class index 0 and title index (2 + 2) % 3 = 1.
std::vector<ModelDialog> Shapes() {
  // Names of odd and even WORD counts and creation data of 0, 1, 3 and 4 bytes vary the padding in
  // front of each next item.
  const std::vector<ModelItem> items = {
      Item(1, NameOrId::Id(0x0080), NameOrId::Name(u"OK"), {}),
      Item(2, NameOrId::Name(u"SysListView32"), NameOrId::Name(u""), {}),
      Item(3, NameOrId::Id(0x0082), NameOrId::Id(130), {0xAB}),  // odd creation data
      Item(4, NameOrId::Name(u"Ab"), NameOrId::Name(u"odd"), {1, 2, 3, 4}),
      Item(5, NameOrId::Name(u"Abc"), NameOrId::Name(u"even"), {9, 8, 7}),
  };
  std::vector<ModelDialog> shapes;
  const std::optional<ModelFont> fonts[] = {
      std::nullopt,
      ModelFont{8, 400, 0, 1, u"Ab"},      // a face of odd WORD count
      ModelFont{10, 700, 1, 128, u"Abc"},  // a face of even WORD count
      ModelFont{0x7FFF, 0, 0, 0, u""},     // the message box font
  };
  const NameOrId menus[] = {NameOrId::Name(u""), NameOrId::Id(128), NameOrId::Name(u"MENU1")};
  const NameOrId classes[] = {NameOrId::Name(u""), NameOrId::Id(0x8002),
                              NameOrId::Name(u"QvtDlg")};
  const std::u16string titles[] = {u"", u"T", u"Title"};
  for (bool extended : {true, false}) {
    for (std::size_t f = 0; f < std::size(fonts); ++f) {
      for (std::size_t n = 0; n < 3; ++n) {
        ModelDialog d;
        d.extended = extended;
        d.helpId = extended ? 0x11223344 : 0;
        d.exStyle = 0x00010000;
        // The style bit is set exactly when a font is present, the rule both Encode and Decoder
        // rely on.
        d.style = 0x80C80000 | (fonts[f] ? kDsSetFont : 0);
        d.x = -1;
        d.y = 2;
        d.cx = 300;
        d.cy = 150;
        d.menu = menus[n];
        d.windowClass = classes[(n + f) % 3];
        d.title = titles[(n + 2 * f) % 3];
        d.font = fonts[f];
        // The old form has no place for these, so they are zeroed to match what Decoder reads.
        if (d.font && !extended) {
          d.font->weight = 0;
          d.font->italic = 0;
          d.font->charset = 0;
        }
        // No item, one item, and all of them.
        if (n == 1) d.items.assign(items.begin(), items.begin() + 1);
        if (n == 2) d.items = items;
        for (ModelItem& item : d.items) {
          if (!extended) item.helpId = 0;  // the old form has no place for it
        }
        shapes.push_back(d);
      }
    }
  }
  return shapes;
}

std::vector<Bytes> ValidTemplates() {
  // The six compiled fixtures plus the 24 shapes: 30 templates for the damage tests.
  std::vector<Bytes> all = {FromArray(kExNoFont),  FromArray(kExMeiryoBold),
                            FromArray(kExShellDlg), FromArray(kOldNoFont),
                            FromArray(kOldMeiryo),  FromArray(kOldShellDlg)};
  for (const ModelDialog& d : Shapes()) all.push_back(Encode(d));
  return all;
}

TEST(DialogTemplateCopy, EveryShapeReadsBackWithOnlyTheFontChanged) {
  const DialogFontSpec fonts[] = {
      {u"X", 9, 400, false, 0},           // one unit: items keep their WORD parity
      {u"Meiryo UI", 9, 700, true, 128},  // nine
      {u"MS Shell Dlg", 8, 400, false, 1},
      {u"\u30e1\u30a4\u30ea\u30aa", 12, 300, false, 128},  // "メイリオ"
  };
  for (const ModelDialog& shape : Shapes()) {
    const Bytes source = Encode(shape);
    // The source must decode first, so that a failure below points at the copy, not at the model.
    ASSERT_TRUE(Decode(source));
    for (const DialogFontSpec& font : fonts) {
      SCOPED_TRACE(testing::Message() << (shape.extended ? "ex" : "old") << " items "
                                      << shape.items.size() << " source font "
                                      << (shape.font ? shape.font->pointSize : 0) << " face length "
                                      << font.faceName.size());
      const auto copy = Copy(source, font);
      ASSERT_TRUE(copy);
      const auto back = Decode(*copy);
      ASSERT_TRUE(back);
      const ModelDialog expected = WithFont(shape, font);
      // Every field outside the font must come through unchanged.
      EXPECT_TRUE(*back == expected);
      // And byte for byte as the compiler lays it out, zero padding included.
      EXPECT_EQ(*copy, Encode(expected));
    }
  }
}

TEST(DialogTemplateCopy, RefusesFontsTheSystemWouldReadDifferently) {
  const DialogFontSpec refused[] = {
      {u"", 9, 400, false, 0},                                // no face
      {std::u16string(u"Meiryo\0UI", 9), 9, 400, false, 0},  // the face would end early
      {u"Meiryo UI", 0x7FFF, 400, false, 0},                  // read as "message box font"
  };
  const Bytes source = FromArray(kExShellDlg);
  for (const DialogFontSpec& font : refused) {
    // A sentinel byte shows that a refusal leaves out exactly as it was.
    Bytes out = {0x5A};
    EXPECT_FALSE(CopyDialogTemplateWithFont(source.data(), source.size(), font, &out));
    EXPECT_EQ(out, Bytes{0x5A});
  }
}

// ---------------------------------------------------------------------------
// Damaged templates.

// Each prefix sits alone in a block of exactly its size, so that a read past
// the end shows under AddressSanitizer.
TEST(DialogTemplateDamaged, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
  for (const Bytes& valid : ValidTemplates()) {
    // The whole template must be accepted first, so each refusal below comes from the truncation
    // alone.
    ASSERT_TRUE(Copy(valid, MeiryoBold()));
    for (std::size_t size = 0; size < valid.size(); ++size) {
      // Allocates one byte for the empty prefix so the pointer stays valid; memcpy of 0 bytes
      // copies nothing.
      std::unique_ptr<std::uint8_t[]> prefix(new std::uint8_t[size == 0 ? 1 : size]);
      std::memcpy(prefix.get(), valid.data(), size);
      Bytes out = {0x5A};
      EXPECT_FALSE(CopyDialogTemplateWithFont(prefix.get(), size, MeiryoBold(), &out))
          << "prefix of " << size << " of " << valid.size() << " bytes";
      EXPECT_EQ(out, Bytes{0x5A});
    }
  }
}

TEST(DialogTemplateDamaged, AnItemCountBeyondTheBytesIsRefused) {
  for (const Bytes& valid : ValidTemplates()) {
    // Looks at bytes 0 and 2 only, enough to tell the two headers apart.
    const bool extended = valid[0] == 1 && valid[2] == 0xFF;
    // The count follows version, signature, helpId, exStyle and style in the extended form
    // (2+2+4+4+4 = 16 bytes) and style and exStyle in the old one (4+4 = 8).
    const std::size_t countOffset = extended ? 16 : 8;
    const std::uint16_t count =
        static_cast<std::uint16_t>(valid[countOffset] | (valid[countOffset + 1] << 8));
    // One and two items too many, and the largest count, which would run the item loop far past
    // the bytes.
    for (std::uint32_t claimed : {count + 1u, count + 2u, 0xFFFFu}) {
      Bytes damaged = valid;
      damaged[countOffset] = static_cast<std::uint8_t>(claimed);
      damaged[countOffset + 1] = static_cast<std::uint8_t>(claimed >> 8);
      EXPECT_FALSE(Copy(damaged, MeiryoBold())) << "count " << count << " claimed " << claimed;
    }
  }
}

TEST(DialogTemplateDamaged, UnterminatedStringsAndCreationDataPastTheEndAreRefused) {
  ModelDialog d = Shapes().back();  // old form, message box font, five items
  Bytes bytes = Encode(d);
  // The last item's creation data claims one byte more than is there.
  const std::size_t sizeWord = bytes.size() - 2 - 3;  // item 5 carries three bytes
  // Only the low byte of the size WORD needs checking and changing here.
  ASSERT_EQ(bytes[sizeWord], 3);
  bytes[sizeWord] = 4;
  EXPECT_FALSE(Copy(bytes, MeiryoBold()));

  // A title that never ends.
  Bytes title = {0, 0, 0xC8, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                 0, 0,  // menu: none
                 0, 0,  // class: none
                 'T', 0, 'i', 0};
  EXPECT_FALSE(Copy(title, MeiryoBold()));
  title.insert(title.end(), {0, 0});
  // The terminator alone turns the same bytes into a complete template, so the refusal above was
  // for the open title alone.
  EXPECT_TRUE(Copy(title, MeiryoBold()));
}

}  // namespace
}  // namespace qvt
