#include "MessageLoop.h"

#include <algorithm>

namespace qvt::win32 {
namespace {

// One user-interface thread: the program's loop lives for the whole run.
CMessageLoop* g_current = nullptr;

template <typename T>
void AddOnce(std::vector<T*>& list, T* item) {
  if (item != nullptr && std::find(list.begin(), list.end(), item) == list.end()) {
    list.push_back(item);
  }
}

template <typename T>
void Remove(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

CMessageLoop::CMessageLoop() {
  if (g_current == nullptr) g_current = this;
}

CMessageLoop::~CMessageLoop() {
  if (g_current == this) g_current = nullptr;
}

CMessageLoop* CurrentMessageLoop() { return g_current; }

void CMessageLoop::AddMessageFilter(IMessageFilter* filter) { AddOnce(filters_, filter); }
void CMessageLoop::RemoveMessageFilter(IMessageFilter* filter) { Remove(filters_, filter); }
void CMessageLoop::AddIdleHandler(IIdleHandler* handler) { AddOnce(idleHandlers_, handler); }
void CMessageLoop::RemoveIdleHandler(IIdleHandler* handler) { Remove(idleHandlers_, handler); }

bool CMessageLoop::PreTranslate(MSG* msg) {
  // A filter may remove itself or others while it runs: walk a copy.
  const std::vector<IMessageFilter*> filters(filters_.rbegin(), filters_.rend());
  for (IMessageFilter* filter : filters) {
    if (std::find(filters_.begin(), filters_.end(), filter) == filters_.end()) continue;
    if (filter->PreTranslateMessage(msg)) return true;
  }
  return false;
}

void CMessageLoop::RunIdleHandlers() {
  const std::vector<IIdleHandler*> handlers(idleHandlers_);
  for (IIdleHandler* handler : handlers) {
    if (std::find(idleHandlers_.begin(), idleHandlers_.end(), handler) == idleHandlers_.end()) {
      continue;
    }
    handler->OnIdle();
  }
}

int CMessageLoop::Run() {
  MSG msg{};
  for (;;) {
    // Idle work runs once each time the queue has drained.
    bool idle = true;
    while (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!idle) break;
      RunIdleHandlers();
      idle = false;
    }
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) return 1;
    if (PreTranslate(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace qvt::win32
