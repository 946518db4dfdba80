// Dialog templates as the resource compiler lays them out (the extended
// DLGTEMPLATEEX and the old DLGTEMPLATE), rewritten so that a dialog shows in
// the font the program chose instead of the one written into the resource.
// Plain bytes in, plain bytes out: no system call, so the rewrite is tested
// on any system.
#ifndef QVT_PLATFORM_DIALOGTEMPLATE_H
#define QVT_PLATFORM_DIALOGTEMPLATE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvt {

// The font fields of a template. `pointSize` is in points as the template
// holds it; `weight`, `italic` and `charset` go only into the extended form,
// the old form has no place for them.
struct DialogFontSpec {
  std::u16string faceName;
  std::uint16_t pointSize = 0;
  std::uint16_t weight = 0;
  bool italic = false;
  std::uint8_t charset = 0;
};

// Writes to `out` a copy of the template in `data` whose font is `font`, with
// DS_SETFONT set and every item moved to the DWORD boundary the system reads
// it from. False, with `out` untouched, when the template is truncated or
// malformed (never reading past `size`), or when `font` cannot be written (an
// empty face name, a NUL inside it, or the point size the system reads as
// "no font fields follow").
bool CopyDialogTemplateWithFont(const std::uint8_t* data, std::size_t size,
                                const DialogFontSpec& font, std::vector<std::uint8_t>* out);

}  // namespace qvt

#endif
