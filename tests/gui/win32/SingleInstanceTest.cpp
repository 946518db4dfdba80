/*
 * Checks that QVT.exe runs one instance per executable path: a second start of the same file exits
 * with code 1 and leaves the first running, a copy in another folder opens its own window, and the
 * same path starts again once the first instance has closed.
 */
#include <string>

#include "RunningQvt.h"

namespace qvt::gui {
namespace {

TEST_F(RunningQvt, SecondStartAtTheSamePathExitsWithCodeOne) {
  std::wstring error;
  Process second = Process::Start(sandbox_.Executable(), &error);
  ASSERT_TRUE(second.IsStarted()) << testing::PrintToString(error);
  DWORD code = 0;
  ASSERT_TRUE(second.WaitForExit(kWaitMs, &code)) << "the second QVT.exe kept running";
  EXPECT_EQ(code, 1u);

  EXPECT_TRUE(qvt_.IsRunning()) << "the first instance must be left alone";
  EXPECT_TRUE(IsWindow(main_));
}

TEST_F(RunningQvt, CopyAtAnotherPathRunsBesideTheFirst) {
  QvtSandbox copy(L"copy");
  ASSERT_TRUE(copy.IsReady()) << testing::PrintToString(copy.Error());
  HWND otherMain = copy.Start();
  ASSERT_NE(otherMain, nullptr) << testing::PrintToString(copy.Error());
  EXPECT_NE(otherMain, main_);
  EXPECT_TRUE(qvt_.IsRunning());

  // code starts at 99, so a CloseAndWait that never sets it cannot pass as exit code 0.
  DWORD code = 99;
  EXPECT_TRUE(CloseAndWait(copy.Qvt(), otherMain, &code));
  EXPECT_EQ(code, 0u);
  if (HasFailure()) copy.Keep();
}

using SingleInstance = QvtSandboxTest;

TEST_F(SingleInstance, StartsAgainOnceTheFirstHasEnded) {
  HWND window = StartSandboxQvt();
  ASSERT_NE(window, nullptr);
  DWORD code = 99;
  ASSERT_TRUE(CloseAndWait(sandbox_.Qvt(), window, &code));

  // This start uses the same sandbox path as the closed instance.
  HWND againWindow = sandbox_.Start();
  ASSERT_NE(againWindow, nullptr) << "the ended instance must have given up its claim";
  EXPECT_TRUE(CloseAndWait(sandbox_.Qvt(), againWindow, &code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace qvt::gui
