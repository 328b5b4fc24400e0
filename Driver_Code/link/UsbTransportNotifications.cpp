// The USB transport's notification window: a hidden window on a thread of
// its own receives the arrivals and removals of the kernel driver's device
// interfaces and lists or forgets those devices.
#include "Driver_Code/link/UsbTransport.h"

#include "Driver_Code/link/UsbTransportShared.h"
#include "Driver_Code/link/ZvoGuard.h"
#include "Driver_Code/link/ZvoTimeouts.h"

#include <dbt.h>
#include <process.h>

#include <cstddef>
#include <cstring>

namespace usb_transport {

namespace {

constexpr const char* kWindowClassName = "ZarvoWndClass";
constexpr const char* kWindowName = "ZarvoApplication";

HDEVNOTIFY g_hDeviceNotification = nullptr;
HANDLE g_hNotificationThread = nullptr;
HWND g_hNotificationWindow = nullptr;
HANDLE g_hNotificationReady = nullptr;

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The interface name of a device-interface broadcast of our class, or null.
const char* BroadcastName(LPARAM lParam) {
  auto* pHeader = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  if (!pHeader || pHeader->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return nullptr;
  const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
  if (pHeader->dbch_size <= nameOffset) return nullptr;
  auto* pInterface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(lParam);
  if (!SameGuid(pInterface->dbcc_classguid, kZvoUsbInterfaceClass)) return nullptr;
  const char* pszName = pInterface->dbcc_name;
  if (!std::memchr(pszName, 0, pHeader->dbch_size - nameOffset)) return nullptr;
  return pszName;
}

LRESULT OnArrival(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, const char* pszName) {
  HANDLE hMutex = g_hListMutex;
  if (!LockList(hMutex)) return DefWindowProcA(hWnd, uMsg, wParam, lParam);
  UsbDeviceRecord* pRecord = NewDeviceRecord(pszName);
  if (!pRecord) {
    ReleaseMutex(hMutex);
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
  }
  if (ProbeUsbDevice(pRecord) == USB_SUCCESS && MatchUsbDevice(pRecord) && AddUsbDevice(pRecord) == USB_SUCCESS) {
    ReportAttach(pRecord);
  } else {
    FreeDeviceRecord(pRecord);
  }
  ReleaseMutex(hMutex);
  return 0;
}

LRESULT OnRemoval(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, const char* pszName) {
  HANDLE hMutex = g_hListMutex;
  if (!LockList(hMutex)) return DefWindowProcA(hWnd, uMsg, wParam, lParam);
  UsbTransportContext* pContext = g_pTransportContext;
  UsbDeviceRecord* pRecord = UnlinkUsbDeviceByPath(pContext, pszName);
  if (pRecord) {
    if (pContext && pContext->pfnDetach) pContext->pfnDetach(pRecord, pContext->userData);
    FreeDeviceRecord(pRecord);
  }
  ReleaseMutex(hMutex);
  return 0;
}

LRESULT HandleNotification(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_DESTROY:
      if (g_hDeviceNotification) {
        UnregisterDeviceNotification(g_hDeviceNotification);
        g_hDeviceNotification = nullptr;
      }
      PostQuitMessage(0);
      return 0;
    case WM_DEVICECHANGE: {
      if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE) return 0;
      const char* pszName = BroadcastName(lParam);
      if (!pszName) return 0;
      if (wParam == DBT_DEVICEARRIVAL) return OnArrival(hWnd, uMsg, wParam, lParam, pszName);
      return OnRemoval(hWnd, uMsg, wParam, lParam, pszName);
    }
    default: return DefWindowProcA(hWnd, uMsg, wParam, lParam);
  }
}

// Nothing thrown may cross the message dispatch: a message whose handling
// throws is answered 0 and the window keeps running.
LRESULT CALLBACK UsbNotificationWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ZvoNoThrow<LRESULT>(0, [&] { return HandleNotification(hWnd, uMsg, wParam, lParam); });
}

// Creates the notification window, signals the start that it exists (or
// that it could not be made) and runs its message loop.
unsigned RunNotificationWindow(bool* pbSignalled) {
  HINSTANCE hInstance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass;
  std::memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = UsbNotificationWndProc;
  windowClass.hInstance = hInstance;
  windowClass.hIcon = LoadIconA(nullptr, IDI_WINLOGO);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = kWindowClassName;
  RegisterClassA(&windowClass);  // a class registered by an earlier start is used again

  HWND hWnd = CreateWindowExA(0, kWindowClassName, kWindowName, WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
  if (hWnd) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    std::memset(&filter, 0, sizeof filter);
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kZvoUsbInterfaceClass;
    g_hDeviceNotification = RegisterDeviceNotificationA(hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  }
  if (!hWnd || !g_hDeviceNotification) {
    if (hWnd) DestroyWindow(hWnd);
    *pbSignalled = true;
    SetEvent(g_hNotificationReady);
    return USB_ERROR_DEVICE_IO;
  }
  g_hNotificationWindow = hWnd;
  *pbSignalled = true;
  SetEvent(g_hNotificationReady);

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

// The thread ends with a failure, never a throw; a start still waiting for
// the window is woken at once.
unsigned __stdcall UsbNotificationThread(void*) {
  bool bSignalled = false;
  const unsigned result = ZvoNoThrow<unsigned>(USB_ERROR_DEVICE_IO, [&] { return RunNotificationWindow(&bSignalled); });
  if (!bSignalled) SetEvent(g_hNotificationReady);
  return result;
}

}  // namespace

bool StartNotificationThread() {
  g_hNotificationReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  uintptr_t thread =
      g_hNotificationReady ? _beginthreadex(nullptr, 0, UsbNotificationThread, nullptr, 0, nullptr) : 0;
  if (!thread) {
    if (g_hNotificationReady) CloseHandle(g_hNotificationReady);
    g_hNotificationReady = nullptr;
    return false;
  }
  g_hNotificationThread = reinterpret_cast<HANDLE>(thread);
  WaitForSingleObject(g_hNotificationReady, ZvoGetTimeouts().notificationReadyMs);
  CloseHandle(g_hNotificationReady);
  g_hNotificationReady = nullptr;
  return true;
}

void StopNotificationThread() {
  if (!g_hNotificationThread) return;
  // The window is destroyed on its own thread; its WM_DESTROY ends the loop.
  if (g_hNotificationWindow) PostMessageA(g_hNotificationWindow, WM_CLOSE, 0, 0);
  WaitForSingleObject(g_hNotificationThread, INFINITE);
  CloseHandle(g_hNotificationThread);
  g_hNotificationThread = nullptr;
  g_hNotificationWindow = nullptr;
  g_hDeviceNotification = nullptr;
}

}  // namespace usb_transport
