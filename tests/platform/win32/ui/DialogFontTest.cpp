// Dialogs of the program show in the system's message font, whatever font
// their templates name. The dialogs come from DialogTestResources.rc, linked
// into this program, whose templates name Courier New or no font at all.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Dialog.h"
#include "DialogFont.h"
#include "DialogTestResources.h"
#include "Dpi.h"

namespace qvt::win32 {
namespace {

LOGFONTW MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  EXPECT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
  return metrics.lfMessageFont;
}

std::optional<LOGFONTW> FontOf(HWND window) {
  auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  LOGFONTW shown{};
  if (font == nullptr || GetObjectW(font, sizeof(shown), &shown) != sizeof(shown)) {
    return std::nullopt;
  }
  return shown;
}

// What the dialog and one of its controls showed, read while it was up.
struct SeenFonts {
  std::optional<LOGFONTW> dialog;
  std::optional<LOGFONTW> control;
};

SeenFonts ReadFonts(HWND dialog) {
  return {FontOf(dialog), FontOf(GetDlgItem(dialog, IDC_TEST_FIRST))};
}

class FontReadingDialog : public CModalDialog {
 public:
  explicit FontReadingDialog(int templateId) : CModalDialog(templateId) {}
  SeenFonts seen;

 protected:
  void OnInitDialog() override {
    seen = ReadFonts(Handle());
    EndDialog(Handle(), IDOK);
  }
};

// The same dialog made straight from its resource, for comparison.
INT_PTR CALLBACK ReadFontsAndEnd(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;
  *reinterpret_cast<SeenFonts*>(lParam) = ReadFonts(hwnd);
  EndDialog(hwnd, IDOK);
  return TRUE;
}

std::wstring Face(const LOGFONTW& font) { return font.lfFaceName; }

void ExpectMessageFont(const std::optional<LOGFONTW>& shown, bool extendedTemplate) {
  const LOGFONTW message = MessageFont();
  ASSERT_TRUE(shown) << "the system font, not the message font";
  EXPECT_EQ(Face(*shown), Face(message));
  // The height went through whole points and back: within a pixel.
  EXPECT_LE(std::abs(std::abs(shown->lfHeight) - std::abs(message.lfHeight)), 1)
      << shown->lfHeight << " against " << message.lfHeight;
  if (extendedTemplate) {
    // The old template form has no place for weight and italic.
    EXPECT_EQ(shown->lfWeight, message.lfWeight);
    EXPECT_EQ(shown->lfItalic != 0, message.lfItalic != 0);
  }
}

TEST(ProgramDialogFont, IsTheMessageFontInPointsForTheScreen) {
  const LOGFONTW message = MessageFont();
  const DialogFontSpec font = ProgramDialogFont();
  EXPECT_EQ(std::wstring(font.faceName.begin(), font.faceName.end()), Face(message));
  EXPECT_EQ(font.pointSize, MulDiv(std::abs(message.lfHeight), 72, GetScreenDpi().y));
  EXPECT_GE(font.pointSize, 1);
  EXPECT_EQ(font.weight, message.lfWeight);
  EXPECT_EQ(font.charset, message.lfCharSet);
}

TEST(ModalDialogFont, DialogAndControlsShowTheMessageFont) {
  struct Case {
    int templateId;
    bool extended;
  };
  for (const Case& c : {Case{IDD_TEST_EX_FONT, true}, Case{IDD_TEST_OLD_NO_FONT, false}}) {
    SCOPED_TRACE(c.templateId);
    FontReadingDialog dialog(c.templateId);
    ASSERT_EQ(dialog.DoModal(nullptr), IDOK);
    ExpectMessageFont(dialog.seen.dialog, c.extended);
    ExpectMessageFont(dialog.seen.control, c.extended);
  }
}

TEST(ModalDialogFont, TheTemplateAloneWouldShowItsOwnFont) {
  // Shows that the check above can tell: from the resource itself, the
  // dialog keeps the face the template names.
  SeenFonts seen;
  ASSERT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_TEST_EX_FONT),
                            nullptr, &ReadFontsAndEnd, reinterpret_cast<LPARAM>(&seen)),
            IDOK);
  ASSERT_TRUE(seen.dialog);
  EXPECT_EQ(Face(*seen.dialog), L"Courier New");
  EXPECT_NE(Face(MessageFont()), L"Courier New");
}

TEST(ModalDialogFont, AMissingTemplateRunsNoDialog) {
  FontReadingDialog dialog(IDD_TEST_MISSING);
  EXPECT_EQ(dialog.DoModal(nullptr), -1);
  EXPECT_FALSE(dialog.seen.dialog);
}

}  // namespace
}  // namespace qvt::win32
