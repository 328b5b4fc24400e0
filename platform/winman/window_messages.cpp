// Window classes, windows, per-thread message queues and device-change
// notifications of the native window-manager stand-in. Messages sent to a
// window of another thread are handled by that thread inside its GetMessage
// or PeekMessage, while the sender waits, as the window manager does.
// Besides the classes a program registers there are the system's own: dialogs
// ("#32770"), static texts, buttons and progress bars, with window texts,
// styles, ids and the enabled state kept per window.
#include "device_notify_standin.h"
#include "winman_standin.h"

#include <commctrl.h>

#include <dbt.h>

#include <algorithm>
#include <cctype>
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
  std::string className;
  std::string text;
  DWORD style = 0;
  HWND parent = nullptr;  // the parent of a child window, the owner of a top-level one
  int id = 0;
  DLGPROC dialogProc = nullptr;
  int textWrites = 0;
  int redraws = 0;
  ProgressState progress{0, 100, 0, 10};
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
  std::map<std::pair<HINSTANCE, int>, DialogResource> dialogResources;
  std::map<std::pair<HINSTANCE, UINT>, std::string> stringResources;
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

namespace {

LRESULT CALLBACK buttonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK progressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool sameName(const std::string& a, const char* b) {
  if (!b || a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The window procedure of a system class, or null.
WNDPROC systemClassProc(const char* className) {
  if (!className) return nullptr;
  const std::string name = className;
  if (sameName(name, "#32770")) return DefDlgProcA;
  if (sameName(name, "STATIC")) return DefWindowProcA;
  if (sameName(name, "BUTTON")) return buttonProc;
  if (sameName(name, PROGRESS_CLASSA)) return progressProc;
  return nullptr;
}

// Adds a window; called with the lock held.
HWND addWindow(Manager& mg, WNDPROC proc, const char* className, const char* text, DWORD style, HWND parent,
               int id) {
  HWND window = reinterpret_cast<HWND>(mg.nextHandle);
  mg.nextHandle += 4;
  DWORD thread = GetCurrentThreadId();
  WindowRecord& record = mg.windows[window];
  record.proc = proc;
  record.thread = thread;
  record.className = className ? className : "";
  record.text = text ? text : "";
  record.style = style;
  record.parent = parent;
  record.id = id;
  mg.queues[thread];
  return window;
}

// Runs `f` on the record of a live window under the lock; false when the
// window does not exist (the last error is then ERROR_INVALID_WINDOW_HANDLE).
template <class F>
bool withWindow(HWND window, F&& f) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  auto it = mg.windows.find(window);
  if (it == mg.windows.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  f(it->second);
  return true;
}

// The top-level window above `window` (itself when it is one); lock held.
HWND topLevelOf(Manager& mg, HWND window) {
  for (;;) {
    auto it = mg.windows.find(window);
    if (it == mg.windows.end() || !(it->second.style & WS_CHILD) || !it->second.parent) return window;
    window = it->second.parent;
  }
}

HWND dialogItemOf(Manager& mg, HWND dialog, int id) {
  for (const auto& [window, record] : mg.windows) {
    if (record.parent == dialog && (record.style & WS_CHILD) && record.id == id) return window;
  }
  return nullptr;
}

LRESULT CALLBACK buttonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != BM_CLICK) return DefWindowProcA(window, message, wParam, lParam);
  HWND parent = nullptr;
  int id = 0;
  bool enabled = false;
  withWindow(window, [&](WindowRecord& r) {
    parent = r.parent;
    id = r.id;
    enabled = !(r.style & WS_DISABLED);
  });
  if (enabled && parent) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(window));
  return 0;
}

// The progress bar keeps its position inside its range: setting and moving
// clamp, a step past the upper end starts again from the lower end.
LRESULT CALLBACK progressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  bool handled = true;
  withWindow(window, [&](WindowRecord& r) {
    ProgressState& p = r.progress;
    auto clamp = [&p] {
      if (p.position < p.lower) p.position = p.lower;
      if (p.position > p.upper) p.position = p.upper;
    };
    switch (message) {
      case PBM_SETRANGE:
        result = MAKELONG(p.lower, p.upper);
        p.lower = LOWORD(lParam);
        p.upper = HIWORD(lParam);
        clamp();
        break;
      case PBM_SETRANGE32:
        result = MAKELONG(p.lower, p.upper);
        p.lower = static_cast<int>(wParam);
        p.upper = static_cast<int>(lParam);
        clamp();
        break;
      case PBM_GETRANGE: result = wParam ? p.lower : p.upper; break;
      case PBM_SETPOS:
        result = p.position;
        p.position = static_cast<int>(wParam);
        clamp();
        break;
      case PBM_DELTAPOS:
        result = p.position;
        p.position += static_cast<int>(wParam);
        clamp();
        break;
      case PBM_SETSTEP:
        result = p.step;
        p.step = static_cast<int>(wParam);
        break;
      case PBM_STEPIT:
        result = p.position;
        p.position += p.step;
        if (p.position > p.upper) {
          p.position = p.upper > p.lower ? p.lower + (p.position - p.lower) % (p.upper - p.lower) : p.lower;
        }
        clamp();
        break;
      case PBM_GETPOS: result = p.position; break;
      default: handled = false;
    }
  });
  return handled ? result : DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int, int, int, int, HWND parent,
                     HMENU menu, HINSTANCE, LPVOID) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  WNDPROC proc = systemClassProc(className);
  if (!proc) {
    auto it = className ? mg.classes.find(className) : mg.classes.end();
    if (it == mg.classes.end()) {
      SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
      return nullptr;
    }
    proc = it->second.cls.lpfnWndProc;
  }
  if (parent && !mg.windows.count(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const int id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<uintptr_t>(menu)) : 0;
  return addWindow(mg, proc, className, windowName, static_cast<DWORD>(style), parent, id);
}

BOOL IsWindow(HWND window) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  return mg.windows.count(window) ? TRUE : FALSE;
}

// Destroys the window, then its children and the windows it owns.
BOOL DestroyWindow(HWND window) {
  WNDPROC proc = nullptr;
  {
    Manager& mg = manager();
    std::lock_guard<std::mutex> lock(mg.m);
    auto it = mg.windows.find(window);
    if (it == mg.windows.end()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (it->second.thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    proc = it->second.proc;
  }
  proc(window, WM_DESTROY, 0, 0);
  for (;;) {
    HWND below = nullptr;
    {
      Manager& mg = manager();
      std::lock_guard<std::mutex> lock(mg.m);
      for (const auto& [w, record] : mg.windows) {
        if (record.parent == window) {
          below = w;
          break;
        }
      }
    }
    if (!below || !DestroyWindow(below)) break;
  }
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  mg.windows.erase(window);
  for (auto& [w, record] : mg.windows) {
    if (record.parent == window) record.parent = nullptr;  // of another thread: left without owner
  }
  return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      return withWindow(window, [&](WindowRecord& r) {
               r.text = text ? text : "";
               ++r.textWrites;
             })
                 ? TRUE
                 : FALSE;
    }
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lParam);
      const size_t size = static_cast<size_t>(wParam);
      LRESULT copied = 0;
      if (!buffer || size == 0) return 0;
      withWindow(window, [&](WindowRecord& r) {
        copied = static_cast<LRESULT>(std::min(r.text.size(), size - 1));
        std::memcpy(buffer, r.text.data(), static_cast<size_t>(copied));
      });
      buffer[copied] = '\0';
      return copied;
    }
    case WM_GETTEXTLENGTH: {
      LRESULT length = 0;
      withWindow(window, [&](WindowRecord& r) { length = static_cast<LRESULT>(r.text.size()); });
      return length;
    }
    default: return 0;
  }
}

// A dialog's own procedure runs first; what it leaves undone gets the
// default handling: closing the dialog presses its Cancel button.
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGPROC dialogProc = nullptr;
  withWindow(dialog, [&](WindowRecord& r) { dialogProc = r.dialogProc; });
  if (dialogProc) {
    INT_PTR done = dialogProc(dialog, message, wParam, lParam);
    if (done) return done;
  }
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_CLOSE) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    return 0;
  }
  return DefWindowProcA(dialog, message, wParam, lParam);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC dialogProc, LPARAM param) {
  HWND dialog = nullptr;
  HWND firstItem = nullptr;
  {
    Manager& mg = manager();
    std::lock_guard<std::mutex> lock(mg.m);
    if (!IS_INTRESOURCE(templateName)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    const int id = static_cast<int>(reinterpret_cast<uintptr_t>(templateName));
    auto it = mg.dialogResources.find({instance, id});
    if (it == mg.dialogResources.end()) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    if (parent && !mg.windows.count(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    const DialogResource& resource = it->second;
    HWND owner = parent ? topLevelOf(mg, parent) : nullptr;
    dialog = addWindow(mg, DefDlgProcA, "#32770", resource.caption.c_str(), resource.style & ~WS_CHILD, owner, 0);
    mg.windows[dialog].dialogProc = dialogProc;
    for (const DialogItemResource& item : resource.items) {
      WNDPROC proc = systemClassProc(item.className.c_str());
      HWND control = addWindow(mg, proc ? proc : DefWindowProcA, item.className.c_str(), item.text.c_str(),
                               item.style | WS_CHILD, dialog, item.id);
      if (!firstItem) firstItem = control;
    }
  }
  SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstItem), param);
  return IsWindow(dialog) ? dialog : nullptr;
}

BOOL EndDialog(HWND dialog, INT_PTR) {
  // A modeless dialog is only hidden; its owner destroys it.
  return withWindow(dialog, [](WindowRecord& r) { r.style &= ~static_cast<DWORD>(WS_VISIBLE); }) ? TRUE : FALSE;
}

// Takes the messages meant for the dialog or one of its controls: Escape
// presses Cancel, Enter the default button, everything else goes to its
// window.
BOOL IsDialogMessageA(HWND dialog, LPMSG message) {
  if (!message || !message->hwnd || !dialog) return FALSE;
  if (message->hwnd != dialog && !IsChild(dialog, message->hwnd)) return FALSE;
  if (message->message == WM_KEYDOWN && (message->wParam == VK_ESCAPE || message->wParam == VK_RETURN)) {
    int id = message->wParam == VK_ESCAPE ? IDCANCEL : IDOK;
    HWND button = nullptr;
    {
      Manager& mg = manager();
      std::lock_guard<std::mutex> lock(mg.m);
      if (message->wParam == VK_RETURN) {
        for (const auto& [w, record] : mg.windows) {
          if (record.parent == dialog && (record.style & WS_CHILD) && sameName(record.className, "BUTTON") &&
              (record.style & 0x0Fu) == BS_DEFPUSHBUTTON) {
            id = record.id;
            break;
          }
        }
      }
      button = dialogItemOf(mg, dialog, id);
    }
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return TRUE;
  }
  DispatchMessageA(message);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  return dialogItemOf(mg, dialog, id);
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowTextA(control, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) {
    if (text && size > 0) text[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(control, text, size));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SendMessageA(control, message, wParam, lParam) : 0;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

// The text of a window of this thread is asked of the window; that of another
// thread's window is read as it stands, without waiting for that thread.
int GetWindowTextA(HWND window, LPSTR text, int size) {
  if (!text || size <= 0) return 0;
  DWORD thread = 0;
  std::string current;
  if (!withWindow(window, [&](WindowRecord& r) {
        thread = r.thread;
        current = r.text;
      })) {
    text[0] = '\0';
    return 0;
  }
  if (thread == GetCurrentThreadId()) {
    return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
  }
  size_t n = std::min(current.size(), static_cast<size_t>(size - 1));
  std::memcpy(text, current.data(), n);
  text[n] = '\0';
  return static_cast<int>(n);
}

int GetWindowTextLengthA(HWND window) {
  int length = 0;
  withWindow(window, [&](WindowRecord& r) { length = static_cast<int>(r.text.size()); });
  return length;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  bool wasDisabled = false;
  withWindow(window, [&](WindowRecord& r) {
    wasDisabled = (r.style & WS_DISABLED) != 0;
    if (enable) r.style &= ~static_cast<DWORD>(WS_DISABLED);
    else r.style |= static_cast<DWORD>(WS_DISABLED);
  });
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  bool enabled = false;
  withWindow(window, [&](WindowRecord& r) { enabled = !(r.style & WS_DISABLED); });
  return enabled ? TRUE : FALSE;
}

HWND GetParent(HWND window) {
  HWND parent = nullptr;
  withWindow(window, [&](WindowRecord& r) { parent = r.parent; });
  return parent;
}

BOOL IsChild(HWND parent, HWND window) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  for (;;) {
    auto it = mg.windows.find(window);
    if (it == mg.windows.end() || !(it->second.style & WS_CHILD)) return FALSE;
    if (it->second.parent == parent) return TRUE;
    window = it->second.parent;
  }
}

LONG GetWindowLongA(HWND window, int index) {
  LONG value = 0;
  withWindow(window, [&](WindowRecord& r) {
    if (index == GWL_STYLE) value = static_cast<LONG>(r.style);
    else if (index == GWL_ID) value = r.id;
  });
  return value;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  for (const auto& [window, record] : mg.windows) {
    if (record.style & WS_CHILD) continue;
    if (className && !sameName(record.className, className)) continue;
    if (windowName && record.text != windowName) continue;
    return window;
  }
  return nullptr;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
  return withWindow(window, [](WindowRecord& r) { ++r.redraws; }) ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
  return withWindow(window, [](WindowRecord& r) { ++r.redraws; }) ? TRUE : FALSE;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  auto it = mg.stringResources.find({instance, id});
  if (it == mg.stringResources.end()) {
    buffer[0] = '\0';
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  size_t n = std::min(it->second.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, it->second.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) {
  return controls && controls->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

namespace standin::winman {

void registerDialogResource(HINSTANCE module, int id, DialogResource dialog) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  mg.dialogResources[{module, id}] = std::move(dialog);
}

void registerStringResource(HINSTANCE module, UINT id, std::string text) {
  Manager& mg = manager();
  std::lock_guard<std::mutex> lock(mg.m);
  mg.stringResources[{module, id}] = std::move(text);
}

int windowTextWrites(HWND window) {
  int n = -1;
  withWindow(window, [&](WindowRecord& r) { n = r.textWrites; });
  return n;
}

int windowRedraws(HWND window) {
  int n = -1;
  withWindow(window, [&](WindowRecord& r) { n = r.redraws; });
  return n;
}

ProgressState progressState(HWND control) {
  ProgressState state{0, 0, 0, 0};
  withWindow(control, [&](WindowRecord& r) { state = r.progress; });
  return state;
}

}  // namespace standin::winman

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
