// The progress dialog with a real worker thread in this process. The worker
// reports and then waits for events the test sets; the test looks at the
// dialog and its stop question from a thread timer, which the dialogs' own
// message loops run, and presses their buttons as a user would. No step
// waits for a time to pass: every wait is for an event, bounded only so
// that a broken dialog fails the test instead of hanging it.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DiskResult.h"
#include "FileLayer.h"
#include "GuiHarness.h"
#include "ProgressDialog.h"
#include "Win32FrameUi.h"
#include "resource.h"

namespace qvt::win32 {
namespace {

const wchar_t kHostClass[] = L"QvtProgressTestHost";
const wchar_t kProgressCaption[] = L"処理中...";
const wchar_t kQuestionCaption[] = L"QVT";
// Long enough for Wine's slowest start of a dialog; reached only when the
// dialog is broken.
constexpr DWORD kBoundMs = 30000;
constexpr int kBoundTicks = kBoundMs / 20;

class Event {
 public:
  Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set() { SetEvent(handle_); }
  bool IsSet() const { return WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }
  // For the worker thread; false when the test never set it.
  bool Wait() const { return WaitForSingleObject(handle_, kBoundMs) == WAIT_OBJECT_0; }

 private:
  HANDLE handle_;
};

// The dialogs of this thread with that caption, shown or not: a modal
// dialog is shown only once its queue first empties.
std::vector<HWND> ThreadDialogs(const wchar_t* caption) {
  struct Search {
    const wchar_t* caption;
    std::vector<HWND> found;
  } search{caption, {}};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[64] = {};
        wchar_t text[64] = {};
        GetClassNameW(window, name, 64);
        GetWindowTextW(window, text, 64);
        if (std::wstring(name) == L"#32770" && std::wstring(text) == s->caption) {
          s->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The visible dialog of this thread with that caption, or null.
HWND FindDialog(const wchar_t* caption) {
  for (HWND window : ThreadDialogs(caption)) {
    if (IsWindowVisible(window)) return window;
  }
  return nullptr;
}

std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

// What the dialog shows now.
struct Shown {
  std::wstring counter;
  std::wstring line1;
  std::wstring line2;
  int rangeLow = -1;
  int rangeHigh = -1;
  int position = -1;
  bool cancelEnabled = false;
};

Shown Read(HWND dialog) {
  Shown shown;
  shown.counter = ItemText(dialog, IDC_PROGRESS_COUNTER);
  shown.line1 = ItemText(dialog, IDC_PROGRESS_LINE1);
  shown.line2 = ItemText(dialog, IDC_PROGRESS_LINE2);
  HWND bar = GetDlgItem(dialog, IDC_PROGRESS_BAR);
  PBRANGE range{};
  SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
  shown.rangeLow = range.iLow;
  shown.rangeHigh = range.iHigh;
  shown.position = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
  shown.cancelEnabled = IsWindowEnabled(GetDlgItem(dialog, IDCANCEL)) != FALSE;
  return shown;
}

POINT Centre(HWND window) {
  RECT box{};
  GetWindowRect(window, &box);
  return POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
}

// A click on a dialog's button, as the button tells its dialog.
void Press(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void Screenshot(HWND window, const wchar_t* name) {
  // The controls paint themselves after their dialog: all of them now.
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  // Wine hands what a window painted to the X server only while its thread
  // waits for messages; this runs inside a timer, so it waits once here
  // (for nothing but the time: no message is taken or dispatched).
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, 0);
  std::wstring error;
  const std::wstring path = gui::ArtifactDirectory() + L"\\" + name;
  EXPECT_TRUE(gui::SaveWindowPng(window, path, &error)) << gui::Utf8(error);
}

// The test's steps, one per tick of the timer: a step returns true when it
// has done its part, and the next one runs from the next tick on. Every
// tick sees the dialogs as the messages before it left them: the system
// makes a timer tick only when no posted message is waiting.
std::vector<std::function<bool()>> g_steps;
std::size_t g_next = 0;
int g_ticks = 0;
bool g_timedOut = false;
std::function<void()> g_onTimeout;

// The ticks go on after the last step, so that a dialog that does not end
// then fails the test too.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (++g_ticks > kBoundTicks) {
    // Lets the worker end, and with it the dialog; a question left open
    // would hold the dialog's end.
    if (!g_timedOut && g_onTimeout) g_onTimeout();
    g_timedOut = true;
    for (HWND question : ThreadDialogs(kQuestionCaption)) Press(question, IDNO);
    return;
  }
  if (g_next < g_steps.size() && g_steps[g_next]()) ++g_next;
}

class ProgressDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    RegisterClassExW(&wc);
    host_ = CreateWindowExW(0, kHostClass, L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    if (host_ == nullptr) GTEST_SKIP() << "no window can be made here (no display?)";
    ShowWindow(host_, SW_SHOW);
    SetForegroundWindow(host_);
    ui_.Attach(host_);
  }
  void TearDown() override {
    g_steps.clear();
    g_onTimeout = nullptr;
    if (host_ != nullptr) DestroyWindow(host_);
  }

  // Runs the worker under the frame's progress dialog while the steps run.
  int Run(const ProgressWorker& worker, std::vector<std::function<bool()>> steps,
          std::function<void()> onTimeout, const std::wstring* line1 = nullptr,
          const std::wstring* line2 = nullptr) {
    g_steps = std::move(steps);
    g_next = 0;
    g_ticks = 0;
    g_timedOut = false;
    g_onTimeout = std::move(onTimeout);
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, &Tick);
    const int result = ui_.RunWithProgress(worker, line1, line2);
    KillTimer(nullptr, timer);
    EXPECT_FALSE(g_timedOut) << "the dialog did not end in time; steps done: " << g_next;
    EXPECT_EQ(g_next, g_steps.size()) << "the dialog ended before every step ran";
    return result;
  }

  HWND host_ = nullptr;
  Win32FrameUi ui_;
};

// Each report shows its counter and a bar whose range fits the control.
TEST_F(ProgressDialogTest, ReportShowsCounterAndBar) {
  const struct {
    std::uint32_t done;
    std::uint32_t total;
    const wchar_t* counter;
    int rangeHigh;
    int position;
  } cases[] = {
      {5, 20000, L"5 / 20000", 2000, 0},
      {10000, 10000, L"10000 / 10000", 10000, 10000},
      {9999, 10001, L"9999 / 10001", 1000, 999},
      {0, 0, L"0 / 0", 0, 0},
      {4000000000u, 4294967295u, L"4000000000 / 4294967295", 429496729, 400000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(gui::Utf8(c.counter));
    Event reported;
    Event release;
    bool goOn = false;
    const ProgressWorker worker = [&](ProgressReport report, void* context) {
      goOn = report(c.done, c.total, context);
      reported.Set();
      release.Wait();
      return DISK_OK;
    };
    Shown shown;
    const int result = Run(worker,
                           {[&] {
                             HWND dialog = FindDialog(kProgressCaption);
                             if (dialog == nullptr || !reported.IsSet()) return false;
                             shown = Read(dialog);
                             release.Set();
                             return true;
                           }},
                           [&] { release.Set(); });
    EXPECT_EQ(result, DISK_OK);
    EXPECT_TRUE(goOn);
    EXPECT_EQ(shown.counter, c.counter);
    EXPECT_EQ(shown.rangeLow, 0);
    EXPECT_EQ(shown.rangeHigh, c.rangeHigh);
    EXPECT_EQ(shown.position, c.position);
    EXPECT_TRUE(shown.cancelEnabled);
  }
}

// No keeps the work going; Yes disables Cancel at once, and the worker
// hears "stop" at its next report and returns the stop.
TEST_F(ProgressDialogTest, NoGoesOnAndYesStopsAtTheNextReport) {
  const std::wstring line1 = L"D:\\仮想マシン\\開発用\\Windows XP.vmdk";
  const std::wstring line2 = L"D:\\仮想マシン\\開発用\\子\\Windows XP-000001.vmdk";
  Event firstReported, goSecond, secondReported, goThird;
  std::vector<bool> answers;
  const ProgressWorker worker = [&](ProgressReport report, void* context) {
    answers.push_back(report(5, 20000, context));
    firstReported.Set();
    if (!goSecond.Wait()) return DISK_E_READ;
    answers.push_back(report(12345, 20000, context));
    secondReported.Set();
    if (!goThird.Wait()) return DISK_E_READ;
    answers.push_back(report(12346, 20000, context));
    return answers.back() ? DISK_OK : DISK_CANCELLED;
  };

  HWND dialog = nullptr;
  HWND question = nullptr;
  Shown first, second, afterNo, afterYes;
  std::wstring questionText, yesText, noText;
  HWND questionOwner = nullptr;
  LRESULT defaultButton = 0;
  bool questionHasIcon = false;
  POINT questionCentre{}, dialogCentre{};
  bool askedAfterStop = false;
  bool focusKeptAfterYes = false;
  std::vector<std::function<bool()>> steps = {
      [&] {
        dialog = FindDialog(kProgressCaption);
        if (dialog == nullptr || !firstReported.IsSet()) return false;
        first = Read(dialog);
        // Taken before any question has covered the dialog: under Wine the
        // area a closed window uncovers stays blank for a while.
        Screenshot(dialog, L"progress_dialog.png");
        Press(dialog, IDCANCEL);
        return true;
      },
      [&] {
        question = FindDialog(kQuestionCaption);
        if (question == nullptr) return false;
        questionOwner = GetWindow(question, GW_OWNER);
        questionCentre = Centre(question);
        dialogCentre = Centre(dialog);
        questionText = ItemText(question, IDC_YES_NO_TEXT);
        yesText = ItemText(question, IDYES);
        noText = ItemText(question, IDNO);
        defaultButton = SendMessageW(question, DM_GETDEFID, 0, 0);
        questionHasIcon =
            SendDlgItemMessageW(question, IDC_YES_NO_ICON, STM_GETICON, 0, 0) != 0;
        Screenshot(question, L"progress_question.png");
        Press(question, IDNO);
        return true;
      },
      [&] {
        if (FindDialog(kQuestionCaption) != nullptr) return false;
        afterNo = Read(dialog);
        goSecond.Set();
        return true;
      },
      [&] {
        if (!secondReported.IsSet()) return false;
        second = Read(dialog);
        Press(dialog, IDCANCEL);
        return true;
      },
      [&] {
        if (FindDialog(kQuestionCaption) == nullptr) return false;
        Press(FindDialog(kQuestionCaption), IDYES);
        return true;
      },
      [&] {
        if (FindDialog(kQuestionCaption) != nullptr) return false;
        // The worker waits for goThird: it has not reported since.
        afterYes = Read(dialog);
        // Not lost with the disabled button: the dialog keeps the keyboard
        // (the dialog manager may hand it on to one of its enabled controls).
        const HWND focus = GetFocus();
        focusKeptAfterYes = focus != nullptr &&
                            (focus == dialog || (IsChild(dialog, focus) && IsWindowEnabled(focus)));
        // A stop already confirmed asks nothing more.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return true;
      },
      [&] {
        // Shown or not yet: either would be a question asked again.
        for (HWND again : ThreadDialogs(kQuestionCaption)) {
          if (GetWindow(again, GW_OWNER) != dialog) continue;
          askedAfterStop = true;
          Press(again, IDNO);
        }
        return true;
      },
      [&] {
        goThird.Set();
        return true;
      },
  };
  const int result = Run(worker, std::move(steps),
                         [&] {
                           goSecond.Set();
                           goThird.Set();
                         },
                         &line1, &line2);

  EXPECT_EQ(result, DISK_CANCELLED);
  EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(first.counter, L"5 / 20000");
  EXPECT_EQ(first.rangeHigh, 2000);
  EXPECT_EQ(first.position, 0);
  EXPECT_EQ(first.line1, line1);
  EXPECT_EQ(first.line2, line2);

  EXPECT_EQ(questionOwner, dialog);
  EXPECT_EQ(questionText, L"処理を中止してもよろしいですか?");
  EXPECT_EQ(yesText, L"はい(&Y)");
  EXPECT_EQ(noText, L"いいえ(&N)");
  EXPECT_EQ(HIWORD(defaultButton), DC_HASDEFID);
  EXPECT_EQ(LOWORD(defaultButton), IDNO);
  EXPECT_TRUE(questionHasIcon);
  EXPECT_NEAR(questionCentre.x, dialogCentre.x, 1);
  EXPECT_NEAR(questionCentre.y, dialogCentre.y, 1);

  EXPECT_TRUE(afterNo.cancelEnabled);
  EXPECT_EQ(second.counter, L"12345 / 20000");
  EXPECT_EQ(second.rangeHigh, 2000);
  EXPECT_EQ(second.position, 1234);
  EXPECT_FALSE(afterYes.cancelEnabled);
  EXPECT_TRUE(focusKeptAfterYes);
  EXPECT_FALSE(askedAfterStop);
  EXPECT_FALSE(IsWindow(dialog));
}

// A worker that ends with success or an error while the question is open
// closes the question as a No, and the dialog with it. The close box and
// the Cancel button both ask.
TEST_F(ProgressDialogTest, WorkerEndClosesAnOpenQuestion) {
  const struct {
    const char* name;
    bool closeBox;
    int result;
  } cases[] = {
      {"success, Cancel button", false, DISK_OK},
      {"write error, close box", true, DISK_E_WRITE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Event reported, finish;
    const ProgressWorker worker = [&](ProgressReport report, void* context) {
      report(1, 10, context);
      reported.Set();
      finish.Wait();
      return c.result;
    };
    HWND dialog = nullptr;
    HWND question = nullptr;
    const int result = Run(worker,
                           {[&] {
                              dialog = FindDialog(kProgressCaption);
                              if (dialog == nullptr || !reported.IsSet()) return false;
                              if (c.closeBox) {
                                PostMessageW(dialog, WM_CLOSE, 0, 0);
                              } else {
                                Press(dialog, IDCANCEL);
                              }
                              return true;
                            },
                            [&] {
                              question = FindDialog(kQuestionCaption);
                              if (question == nullptr) return false;
                              finish.Set();
                              return true;
                            }},
                           [&] { finish.Set(); });
    EXPECT_EQ(result, c.result);
    EXPECT_NE(question, nullptr);
    EXPECT_FALSE(IsWindow(question));
    EXPECT_FALSE(IsWindow(dialog));
  }
}

// A worker that never reports cannot be stopped, but it is waited for: its
// thread has ended when the caller gets its result.
TEST_F(ProgressDialogTest, WorkerThatNeverReportsIsWaitedFor) {
  Event started, release;
  DWORD workerThread = 0;
  // A handle of its own, so that the thread can be looked at after it ended.
  HANDLE workerThreadHandle = nullptr;
  const ProgressWorker worker = [&](ProgressReport, void*) {
    workerThread = GetCurrentThreadId();
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                         &workerThreadHandle, SYNCHRONIZE, FALSE, 0)) {
      workerThreadHandle = nullptr;
    }
    started.Set();
    release.Wait();
    return DISK_E_FORMAT;
  };
  Shown shown;
  const int result = Run(worker,
                         {[&] {
                           HWND dialog = FindDialog(kProgressCaption);
                           if (dialog == nullptr || !started.IsSet()) return false;
                           shown = Read(dialog);
                           release.Set();
                           return true;
                         }},
                         [&] { release.Set(); });
  EXPECT_EQ(result, DISK_E_FORMAT);
  EXPECT_NE(workerThread, GetCurrentThreadId());
  EXPECT_EQ(shown.counter, L"");
  EXPECT_EQ(shown.line1, L"");
  EXPECT_EQ(shown.line2, L"");
  ASSERT_NE(workerThreadHandle, nullptr);
  EXPECT_EQ(WaitForSingleObject(workerThreadHandle, 0), WAIT_OBJECT_0)
      << "the worker thread still runs";
  CloseHandle(workerThreadHandle);
}

// The engine's copy stopped by a Yes: its progress wrapper holds the copy
// at the first report until the test has answered, then passes the
// dialog's answer on. The copy ends stopped and leaves no target.
struct CopyGate {
  ProgressReport report;
  void* context;
  Event* reported;
  Event* answered;
  int calls;
};

bool GateReport(std::uint32_t done, std::uint32_t total, void* context) {
  auto* gate = static_cast<CopyGate*>(context);
  if (gate->calls++ == 0) {
    gate->report(done, total, gate->context);
    gate->reported->Set();
    gate->answered->Wait();
  }
  return gate->report(done, total, gate->context);
}

std::string Utf8Path(const std::wstring& path) { return gui::Utf8(path); }

TEST_F(ProgressDialogTest, EngineCopyStoppedByYesLeavesNoTarget) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder = std::wstring(temp) + L"qvt-progress-copy";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring source = folder + L"\\source.vmem";
  const std::wstring target = folder + L"\\target.vmem";
  DeleteFileW(target.c_str());
  {
    HANDLE file = CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<unsigned char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);
    bool written = true;
    for (int i = 0; i < 4; ++i) {
      DWORD done = 0;
      written = written && WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &done,
                                     nullptr) &&
                done == block.size();
    }
    CloseHandle(file);
    ASSERT_TRUE(written);
  }

  Event reported, answered;
  int gateCalls = 0;
  const std::string from = Utf8Path(source);
  const std::string to = Utf8Path(target);
  const ProgressWorker worker = [&](ProgressReport report, void* context) {
    CopyGate gate{report, context, &reported, &answered, 0};
    const int r = FsCopyWithProgress(from.c_str(), to.c_str(), &GateReport, &gate);
    gateCalls = gate.calls;
    return r;
  };
  bool cancelEnabled = true;
  HWND dialog = nullptr;
  const int result = Run(worker,
                         {[&] {
                            dialog = FindDialog(kProgressCaption);
                            if (dialog == nullptr || !reported.IsSet()) return false;
                            Press(dialog, IDCANCEL);
                            return true;
                          },
                          [&] {
                            HWND question = FindDialog(kQuestionCaption);
                            if (question == nullptr) return false;
                            Press(question, IDYES);
                            return true;
                          },
                          [&] {
                            if (FindDialog(kQuestionCaption) != nullptr) return false;
                            cancelEnabled = Read(dialog).cancelEnabled;
                            answered.Set();
                            return true;
                          }},
                         [&] { answered.Set(); }, &source, &target);

  EXPECT_EQ(result, kFsCopyStopped);
  EXPECT_EQ(gateCalls, 1) << "the copy went on after the stop";
  EXPECT_FALSE(cancelEnabled);
  EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the stopped copy left its target";
  EXPECT_NE(GetFileAttributesW(source.c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(target.c_str());
  DeleteFileW(source.c_str());
  RemoveDirectoryW(folder.c_str());
}

// A dialog that cannot be made (here: its owner is gone) runs no worker
// and reports a failure, never the worker's success.
TEST_F(ProgressDialogTest, NoDialogRunsNoWorker) {
  HWND gone = CreateWindowExW(0, kHostClass, L"gone", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(gone, nullptr);
  DestroyWindow(gone);
  bool ran = false;
  const ProgressWorker worker = [&](ProgressReport, void*) {
    ran = true;
    return DISK_OK;
  };
  EXPECT_EQ(RunWithProgressDialog(gone, worker, nullptr, nullptr), DISK_E_NOMEM);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qvt::win32
