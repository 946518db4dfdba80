// Test fixtures: each test has its own copy of QVT.exe in a folder of its
// own (QvtSandbox), so that tests neither share a QVT.DAT nor stop each
// other through the single-instance claim. A failed test keeps its folder.
#ifndef QVT_TESTS_GUI_RUNNINGQVT_H
#define QVT_TESTS_GUI_RUNNINGQVT_H

#include <gtest/gtest.h>

#include <string>

#include "GuiHarness.h"
#include "MainFrame.h"
#include "QvtSandbox.h"

namespace qvt::gui {

// Starts `exe` and waits for its main window; the window or nullptr.
inline HWND StartQvt(const std::wstring& exe, Process* process) {
  std::wstring error;
  *process = Process::Start(exe, &error);
  if (!process->IsStarted()) {
    ADD_FAILURE() << "could not start QVT.exe: " << testing::PrintToString(error);
    return nullptr;
  }
  HWND window = WaitForWindow(process->Id(), win32::kMainFrameClassName, nullptr);
  if (window == nullptr) {
    ADD_FAILURE() << "no main window of QVT.exe appeared within " << kWaitMs << " ms";
  }
  return window;
}

// The running test's name, fit for a folder name.
inline std::wstring CurrentTestLabel() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info == nullptr ? "test" : info->name();
  std::wstring label;
  for (char c : name) label += (c == '/' || c == '\\' || c == ':') ? L'_' : static_cast<wchar_t>(c);
  return label;
}

// A sandbox with no QVT started; the test gives it files and starts it.
class QvtSandboxTest : public testing::Test {
 protected:
  QvtSandboxTest() : sandbox_(CurrentTestLabel()) {}

  void SetUp() override {
    ASSERT_TRUE(sandbox_.IsReady()) << testing::PrintToString(sandbox_.Error());
  }
  void TearDown() override {
    if (HasFailure()) sandbox_.Keep();
  }

  // Starts the sandbox's QVT; the main window, or nullptr after a failure
  // was recorded.
  HWND StartSandboxQvt() {
    HWND window = sandbox_.Start();
    if (window == nullptr) ADD_FAILURE() << testing::PrintToString(sandbox_.Error());
    return window;
  }
  // Ends it through 終了; false after a failure was recorded.
  bool ExitSandboxQvt() {
    const bool ended = sandbox_.Exit();
    if (!ended) ADD_FAILURE() << testing::PrintToString(sandbox_.Error());
    return ended;
  }

  QvtSandbox sandbox_;
};

// A sandbox whose QVT runs (without QVT.DAT) when the test begins.
class RunningQvt : public QvtSandboxTest {
 protected:
  void SetUp() override {
    QvtSandboxTest::SetUp();
    if (HasFatalFailure()) return;
    main_ = StartSandboxQvt();
    ASSERT_NE(main_, nullptr);
  }

  Process& qvt_ = sandbox_.Qvt();
  HWND main_ = nullptr;
};

}  // namespace qvt::gui

#endif
