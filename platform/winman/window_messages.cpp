// Window classes, windows, per-thread message queues and device-change
// notifications of the native window-manager stand-in. Messages sent to a
// window of another thread are handled by that thread inside its GetMessage
// or PeekMessage, while the sender waits, as the window manager does.
#include "device_notify_standin.h"

#include <dbt.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standin::winman {
namespace {

struct SentMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::vector<unsigned char> payload;  // keeps a broadcast record alive
  bool done = false;
  LRESULT result = 0;
};

struct ThreadQueue {
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
};

struct WindowRecord {
  WNDPROC proc;
  DWORD thread;
};

struct ClassRecord {
  WNDCLASSA cls;
  std::string name;
};

struct Notification {
  HWND window;
  GUID classGuid;
};

struct Manager {
  std::mutex m;
  std::condition_variable cv;  // any queue changed or any sent message was handled
  std::map<DWORD, ThreadQueue> queues;
  std::map<HWND, WindowRecord> windows;
  std::map<std::string, ClassRecord> classes;
  std::map<uintptr_t, Notification> notifications;
  uintptr_t nextHandle = 0x10000;
};

Manager& manager() {
  static Manager* m = new Manager();  // lives to the end of the process
  return *m;
}

bool sameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

WNDPROC procOf(HWND window) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  auto it = mg.windows.find(window);
  return it == mg.windows.end() ? nullptr : it->second.proc;
}

// Handles the messages sent to this thread's windows; called with the lock
// held, which it drops around each window procedure.
void handleSent(std::unique_lock<std::mutex>& lock, ThreadQueue& queue) {
  Manager& mg = manager();
  while (!queue.sent.empty()) {
    std::shared_ptr<SentMessage> sent = queue.sent.front();
    queue.sent.pop_front();
    auto it = mg.windows.find(sent->window);
    WNDPROC proc = it == mg.windows.end() ? nullptr : it->second.proc;
    lock.unlock();
    LRESULT result = proc ? proc(sent->window, sent->message, sent->wParam, sent->lParam) : 0;
    lock.lock();
    sent->result = result;
    sent->done = true;
    mg.cv.notify_all();
  }
}

bool inFilter(UINT message, UINT filterMin, UINT filterMax) {
  return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

// Takes the next posted message for `window` (null: any of the thread's)
// within the filter.
bool takePosted(ThreadQueue& queue, HWND window, UINT filterMin, UINT filterMax, bool remove, MSG* out) {
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if ((window == nullptr || it->hwnd == window) && inFilter(it->message, filterMin, filterMax)) {
      *out = *it;
      if (remove) queue.posted.erase(it);
      return true;
    }
  }
  return false;
}

// Sends to a window on another thread and waits at most `milliseconds`.
bool sendAcross(DWORD thread, std::shared_ptr<SentMessage> sent, DWORD milliseconds, LRESULT* result) {
  Manager& mg = manager();
  std::unique_lock<std::mutex> lock(mg.m);
  mg.queues[thread].sent.push_back(sent);
  mg.cv.notify_all();
  auto handled = [&] { return sent->done; };
  if (milliseconds == INFINITE) mg.cv.wait(lock, handled);
  else if (!mg.cv.wait_for(lock, std::chrono::milliseconds(milliseconds), handled)) return false;
  if (result) *result = sent->result;
  return true;
}

}  // namespace

int broadcastDeviceInterfaceChange(WPARAM event, const GUID& classGuid, const std::string& name, DWORD milliseconds) {
  std::vector<std::pair<HWND, DWORD>> targets;
  {
    Manager& mg = manager();
    std::lock_guard<std::mutex> lock(mg.m);
    for (const auto& [id, n] : mg.notifications) {
      auto w = mg.windows.find(n.window);
      if (w != mg.windows.end() && sameGuid(n.classGuid, classGuid)) targets.emplace_back(n.window, w->second.thread);
    }
  }
  int handled = 0;
  for (const auto& [window, thread] : targets) {
    auto sent = std::make_shared<SentMessage>();
    const size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + name.size() + 1;
    sent->payload.resize(size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) ? sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) : size);
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(sent->payload.data());
    record->dbcc_size = static_cast<DWORD>(sent->payload.size());
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_reserved = 0;
    record->dbcc_classguid = classGuid;
    std::memcpy(record->dbcc_name, name.c_str(), name.size() + 1);
    sent->window = window;
    sent->message = WM_DEVICECHANGE;
    sent->wParam = event;
    sent->lParam = reinterpret_cast<LPARAM>(record);
    if (thread == GetCurrentThreadId()) {
      WNDPROC proc = procOf(window);
      if (proc) proc(window, WM_DEVICECHANGE, event, sent->lParam);
      ++handled;
    } else if (sendAcross(thread, sent, milliseconds, nullptr)) {
      ++handled;
    }
  }
  return handled;
}

int registeredDeviceNotifications() {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  return static_cast<int>(mg.notifications.size());
}

}  // namespace standin::winman

using namespace standin::winman;

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  std::string name = windowClass->lpszClassName;
  if (mg.classes.count(name)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ClassRecord& record = mg.classes[name];
  record.cls = *windowClass;
  record.name = name;
  record.cls.lpszClassName = record.name.c_str();
  record.cls.lpszMenuName = nullptr;
  return static_cast<ATOM>(0xC000 + mg.classes.size());
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR className, LPWNDCLASSA windowClass) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  auto it = className ? mg.classes.find(className) : mg.classes.end();
  if (it == mg.classes.end() || !windowClass) {
    SetLastError(1411);  // ERROR_CLASS_DOES_NOT_EXIST
    return FALSE;
  }
  *windowClass = it->second.cls;
  return TRUE;
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  auto it = className ? mg.classes.find(className) : mg.classes.end();
  if (it == mg.classes.end()) {
    SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
    return nullptr;
  }
  HWND window = reinterpret_cast<HWND>(mg.nextHandle);
  mg.nextHandle += 4;
  DWORD thread = GetCurrentThreadId();
  mg.windows[window] = {it->second.cls.lpfnWndProc, thread};
  mg.queues[thread];
  return window;
}

BOOL IsWindow(HWND window) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  return mg.windows.count(window) ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND window) {
  WNDPROC proc = nullptr;
  {
    Manager& mg = manager();
    std::lock_guard<std::mutex> lock(mg.m);
    auto it = mg.windows.find(window);
    if (it == mg.windows.end()) {
      SetLastError(1400);  // ERROR_INVALID_WINDOW_HANDLE
      return FALSE;
    }
    if (it->second.thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    proc = it->second.proc;
  }
  proc(window, WM_DESTROY, 0, 0);
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  mg.windows.erase(window);
  return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

static BOOL nextMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax, bool wait, bool remove) {
  Manager& mg = manager();
  std::unique_lock<std::mutex> lock(mg.m);
  ThreadQueue& queue = mg.queues[GetCurrentThreadId()];
  for (;;) {
    handleSent(lock, queue);
    if (takePosted(queue, window, filterMin, filterMax, remove, message)) return TRUE;
    if (queue.quit) {
      *message = MSG{};
      message->message = WM_QUIT;
      message->wParam = static_cast<WPARAM>(queue.quitCode);
      if (remove) queue.quit = false;
      return wait ? FALSE : TRUE;
    }
    if (!wait) return FALSE;
    mg.cv.wait(lock);
  }
}

BOOL GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  if (!message) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return nextMessage(message, window, filterMin, filterMax, true, true);
}

BOOL PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  if (!message) return FALSE;
  return nextMessage(message, window, filterMin, filterMax, false, (remove & PM_REMOVE) != 0);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
  if (!message || !message->hwnd) return 0;
  WNDPROC proc = procOf(message->hwnd);
  return proc ? proc(message->hwnd, message->message, message->wParam, message->lParam) : 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  DWORD thread = GetCurrentThreadId();
  if (window) {
    auto it = mg.windows.find(window);
    if (it == mg.windows.end()) {
      SetLastError(1400);
      return FALSE;
    }
    thread = it->second.thread;
  }
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  mg.queues[thread].posted.push_back(msg);
  mg.cv.notify_all();
  return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD thread = 0;
  WNDPROC proc = nullptr;
  {
    Manager& mg = manager();
    std::lock_guard<std::mutex> lock(mg.m);
    auto it = mg.windows.find(window);
    if (it == mg.windows.end()) return 0;
    thread = it->second.thread;
    proc = it->second.proc;
  }
  if (thread == GetCurrentThreadId()) return proc(window, message, wParam, lParam);
  auto sent = std::make_shared<SentMessage>();
  sent->window = window;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  LRESULT result = 0;
  sendAcross(thread, sent, INFINITE, &result);
  return result;
}

void PostQuitMessage(int exitCode) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  ThreadQueue& queue = mg.queues[GetCurrentThreadId()];
  queue.quit = true;
  queue.quitCode = exitCode;
  mg.cv.notify_all();
}

HICON LoadIconA(HINSTANCE, LPCSTR name) { return reinterpret_cast<HICON>(const_cast<char*>(name)); }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) { return reinterpret_cast<HCURSOR>(const_cast<char*>(name)); }

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
  auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
  if (!header || flags != DEVICE_NOTIFY_WINDOW_HANDLE || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
      header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_A)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* record = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(filter);
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  HWND window = static_cast<HWND>(recipient);
  if (!mg.windows.count(window)) {
    SetLastError(1400);
    return nullptr;
  }
  uintptr_t id = mg.nextHandle;
  mg.nextHandle += 4;
  mg.notifications[id] = {window, record->dbcc_classguid};
  return reinterpret_cast<HDEVNOTIFY>(id);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  if (mg.notifications.erase(reinterpret_cast<uintptr_t>(notification)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
