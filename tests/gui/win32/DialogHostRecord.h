// The request and result files of qvt_dialog_host: UTF-8 lines "key=value"
// (a key may repeat), with "%", CR and LF in values written as %25, %0D and
// %0A so that every value stays on its line. Shared by the host and the
// tests that drive it.
#ifndef QVT_TESTS_GUI_DIALOGHOSTRECORD_H
#define QVT_TESTS_GUI_DIALOGHOSTRECORD_H

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qvt::gui {

// The environment variable that names the request file for the host.
constexpr wchar_t kDialogHostRequestVariable[] = L"QVT_DIALOG_HOST_REQUEST";
// The class of the host's owner window, which the dialogs are centred on.
constexpr wchar_t kDialogHostOwnerClass[] = L"QvtDialogHostOwner";

class DialogHostRecord {
 public:
  void Add(const std::string& key, const std::wstring& value) {
    entries_.emplace_back(key, value);
  }
  // The first value of the key ("" when absent).
  std::wstring Get(const std::string& key) const {
    for (const auto& entry : entries_)
      if (entry.first == key) return entry.second;
    return std::wstring();
  }
  std::vector<std::wstring> All(const std::string& key) const {
    std::vector<std::wstring> values;
    for (const auto& entry : entries_)
      if (entry.first == key) values.push_back(entry.second);
    return values;
  }
  bool Has(const std::string& key) const {
    for (const auto& entry : entries_)
      if (entry.first == key) return true;
    return false;
  }

  bool Write(const std::wstring& path) const {
    std::string text;
    for (const auto& entry : entries_) text += entry.first + "=" + Escape(ToUtf8(entry.second)) + "\n";
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
  }
  bool Read(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      entries_.emplace_back(line.substr(0, equals), FromUtf8(Unescape(line.substr(equals + 1))));
    }
    return true;
  }

  static std::string ToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, nullptr);
    return out;
  }
  static std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
  }

 private:
  static std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '%') out += "%25";
      else if (c == '\r') out += "%0D";
      else if (c == '\n') out += "%0A";
      else out += c;
    }
    return out;
  }
  static std::string Unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  std::vector<std::pair<std::string, std::wstring>> entries_;
};

}  // namespace qvt::gui

#endif
