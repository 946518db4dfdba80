// QVT.exe loaded as a data file, for the tests that read its resources.
#ifndef QVT_TESTS_GUI_QVTMODULE_H
#define QVT_TESTS_GUI_QVTMODULE_H

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "GuiHarness.h"

namespace qvt::gui {

class QvtModule : public testing::Test {
 protected:
  void SetUp() override {
    // The progress dialog holds a progress bar.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    module_ = LoadLibraryExW(QvtExecutable().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load QVT.exe's resources";
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

}  // namespace qvt::gui

#endif
