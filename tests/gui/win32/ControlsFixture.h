// What qvt_gui_fixture shows, shared by it and the harness's own tests.
#ifndef QVT_TESTS_GUI_CONTROLSFIXTURE_H
#define QVT_TESTS_GUI_CONTROLSFIXTURE_H

namespace qvt::gui::fixture {

inline constexpr wchar_t kWindowClass[] = L"QvtHarnessFixture";
inline constexpr int kRebarId = 11;
inline constexpr int kToolbarId = 12;
inline constexpr int kStatusId = 13;
inline constexpr int kTabId = 14;
inline constexpr int kTreeId = 15;
inline constexpr int kEditId = 16;

inline constexpr int kEnabledButton = 300;
inline constexpr int kDisabledButton = 301;
inline constexpr unsigned kBandWidth = 250;

inline constexpr wchar_t kStatusPane0[] = L"ステータス 一";
inline constexpr wchar_t kStatusPane1[] = L"two";

inline constexpr int kTabCount = 3;
inline constexpr const wchar_t* kTabTexts[kTabCount] = {L"一つ目", L"second", L"三"};
inline constexpr int kSelectedTab = 1;

// Root (image 0) with two children: the first (image 2, overlay 1), the
// second (image 1) with a leaf (image 2, overlay 3, selected). Selected
// images are the images + 10.
inline constexpr wchar_t kTreeRoot[] = L"根";
inline constexpr wchar_t kTreeFirstChild[] = L"枝 A";
inline constexpr wchar_t kTreeSecondChild[] = L"枝 B";
inline constexpr wchar_t kTreeLeaf[] = L"葉";

}  // namespace qvt::gui::fixture

#endif
