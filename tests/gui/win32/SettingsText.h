// QVT.DAT texts for the GUI tests: a file to give QVT.exe before it starts,
// and simple looks into the file it wrote (UTF-8 XML, one element a line).
#ifndef QVT_TESTS_GUI_SETTINGSTEXT_H
#define QVT_TESTS_GUI_SETTINGSTEXT_H

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace qvt::gui {

struct GivenBand {
  UINT id = 0;
  UINT cx = 0;
  bool startsRow = false;
};

// A whole QVT.DAT as QVT writes it. Without a placement there is no
// windowData; without settings only VMwarePlayer (empty) is written.
struct GivenSettings {
  std::optional<RECT> normalPosition;
  UINT showCmd = SW_SHOWNORMAL;
  // Where the window goes when maximised; (-1, -1) leaves it to the system.
  POINT maxPosition{-1, -1};
  std::vector<GivenBand> bands;
  // Settings in file order: element name and its line's value. Text
  // values are written in CDATA, others as they are.
  struct Element {
    std::string name;
    std::wstring value;
    bool isText;
  };
  std::vector<Element> elements;

  std::string Text() const;
};

// The line QVT writes for a text setting, "<name><![CDATA[value]]></name>".
std::string TextElement(const std::string& name, const std::wstring& value);
// ... and for a number or a bool, "<name>value</name>".
std::string ValueElement(const std::string& name, const std::wstring& value);

// The number of the first <name> element after the first <within> element
// ("" = from the start); nullopt when missing or not a number.
std::optional<long long> NumberIn(const std::string& text, const std::string& within,
                                  const std::string& name);
// The rcNormalPosition of the file.
std::optional<RECT> StoredNormalPosition(const std::string& text);
// The bands of the file's bandInfoList, in order.
std::vector<GivenBand> StoredBands(const std::string& text);

}  // namespace qvt::gui

#endif
