/*
 * Checks MessageText, which loads a string by id and puts the insert where the string holds its
 * marker, and StringTextWide, which returns the table's string as it stands; an id missing from
 * the table gives an empty string from both.
 */
#include <gtest/gtest.h>

#include <string>

#include "MessageText.h"
#include "StringTable.h"

namespace qvt {
namespace {

TEST(MessageText, PutsTheInsertInPlaceOfEveryMarker) {
  const struct {
    const char* what;
    int id;
    std::wstring insert;
    std::wstring expected;
  } cases[] = {
      {"a path after a line feed", IDS_QVT_OPEN_FAILED, L"C:\\a b\\x.qvt",
       L"QVTファイルが開けませんでした。\nC:\\a b\\x.qvt"},
      {"a kind word at the start", IDS_FILE_KIND_READ_FAILED, L"VMC", L"VMCファイルの読み込みに失敗しました。"},
      {"an insert holding the marker stays as it is", IDS_DISK_IMAGE_OPEN_FAILED, L"%0%0",
       L"ディスクイメージファイルが開けませんでした。\n%0%0"},
      {"no marker: the insert is not used", IDS_QVT_SAVE_FAILED, L"ignored",
       L"QVTファイルに保存できませんでした。"},
      {"an empty insert removes the marker", IDS_QVT_OPEN_FAILED, L"",
       L"QVTファイルが開けませんでした。\n"},
  };
  // An insert that itself holds marker text is put in once and not expanded again.
  for (const auto& c : cases) EXPECT_EQ(MessageText(c.id, c.insert), c.expected) << c.what;
}

TEST(MessageText, AnIdTheTableLacksGivesNoText) {
  EXPECT_EQ(MessageText(4242, L"x"), L"");
  EXPECT_EQ(StringTextWide(4242), L"");
}

TEST(MessageText, CaptionsComeAsTheTableHoldsThem) {
  EXPECT_EQ(StringTextWide(IDS_CAPTION_ERROR), L"エラー");
  EXPECT_EQ(StringTextWide(IDS_MENU_HARD_DISK), L"ハードディスク(&H)");
}

}  // namespace
}  // namespace qvt
