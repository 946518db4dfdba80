// The user-interface thread's message loop with its two chains: message
// filters see every message before it is translated and dispatched (the main
// frame's accelerators, the keyboard navigation of modeless dialogs), idle
// handlers run each time the queue runs empty (toolbar and menu states).
#ifndef QVT_PLATFORM_WIN32_UI_MESSAGELOOP_H
#define QVT_PLATFORM_WIN32_UI_MESSAGELOOP_H

#include <windows.h>

#include <cstddef>
#include <vector>

namespace qvt::win32 {

class IMessageFilter {
 public:
  // True when the message was handled and must not be dispatched.
  virtual bool PreTranslateMessage(MSG* msg) = 0;

 protected:
  ~IMessageFilter() = default;
};

class IIdleHandler {
 public:
  virtual void OnIdle() = 0;

 protected:
  ~IIdleHandler() = default;
};

class CMessageLoop {
 public:
  CMessageLoop();
  ~CMessageLoop();
  CMessageLoop(const CMessageLoop&) = delete;
  CMessageLoop& operator=(const CMessageLoop&) = delete;

  // Registering twice has no effect; removing what is not there neither.
  // Both may be called from inside a filter or handler.
  void AddMessageFilter(IMessageFilter* filter);
  void RemoveMessageFilter(IMessageFilter* filter);
  void AddIdleHandler(IIdleHandler* handler);
  void RemoveIdleHandler(IIdleHandler* handler);
  std::size_t MessageFilterCount() const { return filters_.size(); }

  // Runs until WM_QUIT; its exit code, or 1 when GetMessage fails.
  int Run();
  // Filters newest first, as modeless dialogs opened last are on top.
  bool PreTranslate(MSG* msg);
  void RunIdleHandlers();

 private:
  std::vector<IMessageFilter*> filters_;
  std::vector<IIdleHandler*> idleHandlers_;
};

// The loop of the user-interface thread while it runs, or null.
CMessageLoop* CurrentMessageLoop();

}  // namespace qvt::win32

#endif
