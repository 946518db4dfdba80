// The text of a message box as the program shows it: the string table's
// UTF-8 text in UTF-16, with the message's insert in place of every "%0".
#ifndef QVT_DOCUMENT_MESSAGETEXT_H
#define QVT_DOCUMENT_MESSAGETEXT_H

#include <string>
#include <vector>

namespace qvt {

// The text of string `textId` with every "%0" replaced by `insert` (an
// insert that itself holds "%0" is not replaced again). An id the table
// lacks gives an empty text, so a message box never shows garbage.
std::wstring MessageText(int textId, const std::wstring& insert = std::wstring());

// The text of string `id` in UTF-16 ("" when the table lacks it).
std::wstring StringTextWide(int id);

// Lines (file paths, as a rule) one under the other, for an insert.
std::wstring JoinedLines(const std::vector<std::wstring>& lines);

}  // namespace qvt

#endif
