// The USB transport over the recorder's kernel driver: device list, arrival
// and removal notifications, and overlapped requests on an IO completion port.
#include "Driver_Code/link/UsbTransport.h"
#include "Driver_Code/link/ZvoGuard.h"
#include "Driver_Code/link/ZvoTimeouts.h"

#include <windows.h>

#include <dbt.h>
#include <process.h>
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// USB fixes a device descriptor at 18 bytes, so the probe refuses a reply of another size.
constexpr DWORD kDeviceDescriptorSize = 18;
// The fixed part of a configuration descriptor. Interface and endpoint descriptors may follow it
// in the reply; the probe keeps these 9 bytes alone.
constexpr DWORD kConfigDescriptorPrefix = 9;
constexpr const char* kWindowClassName = "ZarvoWndClass";
constexpr const char* kWindowName = "ZarvoApplication";

// A copy taken by Usb_Start, so the caller's table need not outlive that call. pContext names the
// transport it belongs to, which Usb_Stop checks before freeing it.
struct UsbMatchTableCopy {
  UsbTransportContext* pContext;
  DWORD dwCount;
  UsbMatchEntry* pEntries;
};

// The node is separate from the record, so a record can be built, probed and refused before it is
// listed. Unlinking by path frees the node and hands back the record.
struct UsbDeviceNode {
  UsbDeviceRecord* pRecord;
  UsbDeviceNode* pNext;
};

// The list and its records are reached under g_hListMutex, except during the enumeration in
// Usb_Start, which runs before the notification thread exists. Transfers hold the mutex while they
// open a file and give it back before the IO.
UsbDeviceNode* g_pDeviceListHead = nullptr;
DWORD g_dwDeviceCount = 0;
UsbTransportContext* g_pTransportContext = nullptr;
UsbMatchTableCopy* g_pMatchTable = nullptr;
// Made anew by Usb_Start and closed by Usb_Stop. Win32 mutexes are recursive, so a callback that
// runs under it may call device operations on the same thread.
HANDLE g_hListMutex = nullptr;
HDEVNOTIFY g_hDeviceNotification = nullptr;
HANDLE g_hNotificationThread = nullptr;
HWND g_hNotificationWindow = nullptr;
// Manual-reset event on which Usb_Start waits until the notification thread has its window or has
// failed; it exists for the duration of that start.
HANDLE g_hNotificationReady = nullptr;

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Interface paths compare without regard to case.
bool SamePath(const char* a, const char* b) {
  // Folds ASCII letters only. A path that is a prefix of the other fails where its terminator
  // meets a character.
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

bool LockList(HANDLE mutex) {
  if (!mutex) return false;
  DWORD r = WaitForSingleObject(mutex, ZvoGetTimeouts().deviceListLockMs);
  // Abandoned still means owned: a thread ended while holding the list, and the caller must
  // release the mutex as usual.
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

// Also takes a half-built record from NewDeviceRecord, with pInfo or the path still null. The
// memory comes from malloc and calloc, hence free.
void FreeDeviceRecord(UsbDeviceRecord* pRecord) {
  if (!pRecord) return;
  if (pRecord->pInfo) std::free(pRecord->pInfo->pszDevicePath);
  std::free(pRecord->pInfo);
  std::free(pRecord);
}

// A record of the running transport for the interface path, not yet probed.
UsbDeviceRecord* NewDeviceRecord(const char* pszPath) {
  auto* pRecord = static_cast<UsbDeviceRecord*>(std::calloc(1, sizeof(UsbDeviceRecord)));
  if (!pRecord) return nullptr;
  pRecord->pInfo = static_cast<UsbDeviceInfo*>(std::calloc(1, sizeof(UsbDeviceInfo)));
  size_t length = std::strlen(pszPath);
  char* pszCopy = static_cast<char*>(std::malloc(length + 1));
  // Both allocations are checked in one place. The path copy does not hang on the record yet, so
  // it is freed by itself.
  if (!pRecord->pInfo || !pszCopy) {
    std::free(pszCopy);
    FreeDeviceRecord(pRecord);
    return nullptr;
  }
  std::memcpy(pszCopy, pszPath, length + 1);
  pRecord->pInfo->pszDevicePath = pszCopy;
  pRecord->pContext = g_pTransportContext;
  // The record's address is the device handle that the callbacks receive and callers pass back.
  pRecord->pSelf = pRecord;
  return pRecord;
}

bool IsListed(HANDLE hDevice) {
  // Compares addresses without reading through hDevice, so a handle whose record is already freed
  // can be asked about.
  for (UsbDeviceNode* pNode = g_pDeviceListHead; pNode; pNode = pNode->pNext) {
    if (pNode->pRecord == hDevice) return true;
  }
  return false;
}

// Overlapped mode is what lets the file join a completion port. Sharing for read and write lets
// several requests have the same device open at once, each through a handle of its own.
HANDLE OpenUsbDevicePath(const char* pszPath) {
  return CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// Waits for the completion of the request behind `pOverlapped`. Packets of
// earlier requests on the same port that completed at once are passed over.
// Answers 0 or the Windows error of the failed wait or completion.
DWORD WaitForCompletion(HANDLE hPort, OVERLAPPED* pOverlapped, DWORD dwTimeoutMs, DWORD* pdwBytes) {
  const DWORD dwStart = GetTickCount();
  for (;;) {
    // Unsigned subtraction survives the wrap of the tick count: a start of 0xFFFFFF00 and a
    // current count of 0x100 give 0x200, that is 512 ms, and of a 1000 ms timeout 488 ms remain.
    DWORD dwElapsed = GetTickCount() - dwStart;
    // When the time is used up, a wait of 0 still picks up a packet already queued. Packets passed
    // over do not restart the time, because dwStart is fixed.
    DWORD dwLeft = dwTimeoutMs == INFINITE ? INFINITE : (dwElapsed >= dwTimeoutMs ? 0 : dwTimeoutMs - dwElapsed);
    DWORD dwBytes = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED pDone = nullptr;
    BOOL ok = GetQueuedCompletionStatus(hPort, &dwBytes, &key, &pDone, dwLeft);
    // A false result with pDone set is a request that completed with an error; a false result
    // without it is the wait itself failing or timing out.
    DWORD dwError = ok ? ERROR_SUCCESS : GetLastError();
    if (pDone == pOverlapped) {
      if (pdwBytes) *pdwBytes = dwBytes;
      return dwError;
    }
    // No packet ends the wait. A packet with another OVERLAPPED belongs to an earlier request, and
    // the loop goes round for the next one.
    if (!pDone) return dwError == ERROR_SUCCESS ? WAIT_TIMEOUT : dwError;
  }
}

// One overlapped request on an open file, on a completion port of its own.
// The file is closed afterwards, on every path.
enum class RequestKind { Read, Write, IoControl };

struct Request {
  RequestKind kind;
  DWORD dwCode;      // IoControl
  void* pIn;         // Write data, IoControl input
  DWORD dwInSize;
  void* pOut;        // Read buffer, IoControl output
  DWORD dwOutSize;
};

// Answers as Windows does: TRUE for completed at once, FALSE with ERROR_IO_PENDING for still
// running. RunRequest reads GetLastError right afterwards, so no other call may come between.
BOOL Issue(HANDLE hFile, const Request& request, DWORD* pdwDone, OVERLAPPED* pOverlapped) {
  switch (request.kind) {
    case RequestKind::Read: return ReadFile(hFile, request.pOut, request.dwOutSize, pdwDone, pOverlapped);
    case RequestKind::Write: return WriteFile(hFile, request.pIn, request.dwInSize, pdwDone, pOverlapped);
    case RequestKind::IoControl:
      return DeviceIoControl(hFile, request.dwCode, request.pIn, request.dwInSize, request.pOut, request.dwOutSize,
                             pdwDone, pOverlapped);
  }
  return FALSE;
}

DWORD RunRequest(HANDLE hFile, const Request& request, DWORD dwTimeoutMs, DWORD* pdwBytes) {
  *pdwBytes = 0;
  HANDLE hPort = CreateIoCompletionPort(hFile, nullptr, 0, 0);
  if (!hPort) {
    CloseHandle(hFile);
    return USB_ERROR_DEVICE_IO;
  }
  OVERLAPPED overlapped;
  std::memset(&overlapped, 0, sizeof overlapped);
  DWORD dwDone = 0;
  DWORD dwResult = USB_SUCCESS;
  // On a completion port, a request that completes at once normally queues a packet as well. The
  // count is taken from dwDone, and the unread packet goes away with the port.
  if (Issue(hFile, request, &dwDone, &overlapped)) {
    *pdwBytes = dwDone;
  } else if (GetLastError() != ERROR_IO_PENDING) {
    dwResult = USB_ERROR_DEVICE_IO;
  } else {
    DWORD dwError = WaitForCompletion(hPort, &overlapped, dwTimeoutMs, pdwBytes);
    // ERROR_INVALID_PARAMETER and WAIT_TIMEOUT keep a code of their own; other failures become
    // USB_ERROR_DEVICE_IO. A request that completed with an error can still leave a partial count
    // in pdwBytes.
    if (dwError == ERROR_INVALID_PARAMETER) dwResult = USB_ERROR_INVALID_PARAMETER;
    else if (dwError == WAIT_TIMEOUT) dwResult = USB_ERROR_TIMEOUT;
    else if (dwError != ERROR_SUCCESS) dwResult = USB_ERROR_DEVICE_IO;
    if (dwError == WAIT_TIMEOUT) {
      // The request still owns the caller's buffer and our OVERLAPPED: have it
      // cancelled and come back before both go away.
      *pdwBytes = 0;
      // CancelIo reaches requests issued by the calling thread, which holds here because one
      // thread both issues the request and waits for it.
      CancelIo(hFile);
      // This second wait is bounded by cancelMs and its result is ignored: the request is reported
      // as timed out even if it finished just before the cancel.
      WaitForCompletion(hPort, &overlapped, ZvoGetTimeouts().cancelMs, nullptr);
    }
  }
  CloseHandle(hFile);
  CloseHandle(hPort);
  return dwResult;
}

// The common front of the device operations: checks the handle against the
// list and opens the device's path, or one of its pipes, under the mutex.
DWORD OpenListedDevice(HANDLE hDevice, const DWORD* pdwPipe, HANDLE* phFile) {
  *phFile = INVALID_HANDLE_VALUE;
  if (!hDevice) return USB_ERROR_NO_DEVICE;
  // A local copy, so that the release goes to the very handle that was locked even if the global
  // changes meanwhile.
  HANDLE hMutex = g_hListMutex;
  if (!LockList(hMutex)) return USB_ERROR_DEVICE_IO;
  // The list decides whether the handle may be read: an unlisted one is refused before the cast
  // below touches its memory.
  if (!IsListed(hDevice)) {
    ReleaseMutex(hMutex);
    return USB_ERROR_NO_DEVICE;
  }
  // The path is built under the mutex; a throw there still gives it back.
  const bool bOpened = ZvoRanToEnd([&] {
    std::string path = static_cast<UsbDeviceRecord*>(hDevice)->pInfo->pszDevicePath;
    if (pdwPipe) {
      // The endpoint address is written in decimal: pipe 0x82 becomes "\ENDPOINT130" and pipe 2
      // "\ENDPOINT002". The longest text is 9 characters, 10 digits and the terminator, 20 of the
      // 24 bytes.
      char szSuffix[24];
      std::snprintf(szSuffix, sizeof szSuffix, "\\ENDPOINT%03u", static_cast<unsigned>(*pdwPipe));
      path += szSuffix;
    }
    *phFile = OpenUsbDevicePath(path.c_str());
  });
  // From here on the record is not needed: the request runs on the open file, so a long transfer
  // does not hold up arrivals, removals or other transfers.
  ReleaseMutex(hMutex);
  if (!bOpened) return USB_ERROR_RESOURCES;
  // A listed device whose path does not open counts as gone, the same answer as for an unlisted
  // handle.
  return *phFile == INVALID_HANDLE_VALUE ? USB_ERROR_NO_DEVICE : USB_SUCCESS;
}

// The shared path of transfers, packet requests and the abort: a null pdwPipe opens the device
// itself, for IO control; a pipe number opens that pipe for reading or writing.
DWORD DeviceRequest(HANDLE hDevice, const DWORD* pdwPipe, const Request& request, DWORD dwTimeoutMs,
                    DWORD* pdwBytes) {
  *pdwBytes = 0;
  HANDLE hFile;
  DWORD dwResult = OpenListedDevice(hDevice, pdwPipe, &hFile);
  if (dwResult != USB_SUCCESS) return dwResult;
  // RunRequest closes hFile, so it may not be used after this call.
  return RunRequest(hFile, request, dwTimeoutMs, pdwBytes);
}

// One descriptor request of the probe. The three requests share a port, so
// each has an OVERLAPPED of its own: the packet that a request completed at
// once still leaves on the port is not taken for a later request's.
DWORD ProbeRequest(HANDLE hFile, HANDLE hPort, OVERLAPPED* pOverlapped, DWORD dwCode, BYTE* pbyBuffer,
                   DWORD* pdwReturned, DWORD dwRefusedCode) {
  DWORD dwDone = 0;
  *pdwReturned = 0;
  if (DeviceIoControl(hFile, dwCode, nullptr, 0, pbyBuffer, kZvoDescriptorBufferSize, &dwDone, pOverlapped)) {
    *pdwReturned = dwDone;
    return USB_SUCCESS;
  }
  // The caller's code marks a refusal made at once; a request that was accepted and then failed or
  // ran out of time is answered USB_ERROR_TIMEOUT.
  if (GetLastError() != ERROR_IO_PENDING) return dwRefusedCode;
  const DWORD dwError = WaitForCompletion(hPort, pOverlapped, ZvoGetTimeouts().descriptorMs, pdwReturned);
  if (dwError == WAIT_TIMEOUT) {
    // Still pending: have it cancelled and come back before the buffer goes.
    CancelIo(hFile);
    WaitForCompletion(hPort, pOverlapped, ZvoGetTimeouts().cancelMs, nullptr);
  }
  if (dwError != ERROR_SUCCESS) return USB_ERROR_TIMEOUT;
  return USB_SUCCESS;
}

// The three requests share one buffer, so each reply is checked and copied into pInfo before the
// next request overwrites it. An early return leaves pInfo partly filled; the callers of
// ProbeUsbDevice then free the record.
DWORD ProbeDescriptors(HANDLE hFile, HANDLE hPort, UsbDeviceInfo* pInfo) {
  BYTE abyBuffer[kZvoDescriptorBufferSize];
  OVERLAPPED aOverlapped[3];
  std::memset(aOverlapped, 0, sizeof aOverlapped);
  DWORD dwReturned = 0;
  DWORD dwResult = ProbeRequest(hFile, hPort, &aOverlapped[0], IOCTL_ZVO_GET_DEVICE_DESCRIPTOR, abyBuffer,
                                &dwReturned, USB_ERROR_DESCRIPTOR);
  if (dwResult != USB_SUCCESS) return dwResult;
  if (dwReturned != kDeviceDescriptorSize) return USB_ERROR_DESCRIPTOR;
  UsbDeviceDescriptor descriptor;
  std::memcpy(&descriptor, abyBuffer, sizeof descriptor);
  // Only recorders running their own firmware report device id 1.
  if (descriptor.bcdDevice != 1) return USB_ERROR_DEVICE_IO;
  pInfo->deviceDescriptor = descriptor;

  dwResult = ProbeRequest(hFile, hPort, &aOverlapped[1], IOCTL_ZVO_GET_CONFIG_DESCRIPTOR, abyBuffer, &dwReturned,
                          USB_ERROR_DESCRIPTOR);
  if (dwResult != USB_SUCCESS) return dwResult;
  if (dwReturned < kConfigDescriptorPrefix) return USB_ERROR_DESCRIPTOR;
  std::memcpy(pInfo->configDescriptor, abyBuffer, kConfigDescriptorPrefix);

  dwResult = ProbeRequest(hFile, hPort, &aOverlapped[2], IOCTL_ZVO_GET_INTERFACE, abyBuffer, &dwReturned,
                          USB_ERROR_DEVICE_IO);
  if (dwResult != USB_SUCCESS) return dwResult;
  // The reply is two bytes, interface number and alternate setting. Usb_SetInterface later
  // compares against these stored values.
  if (dwReturned != 2) return USB_ERROR_DESCRIPTOR;
  pInfo->dwInterfaceNumber = abyBuffer[0];
  pInfo->dwAlternateSetting = abyBuffer[1];
  return USB_SUCCESS;
}

// The probe has a file and a port of its own and closes both before returning; later requests open
// the path again.
DWORD ProbeUsbDevice(UsbDeviceRecord* pRecord) {
  HANDLE hFile = OpenUsbDevicePath(pRecord->pInfo->pszDevicePath);
  if (hFile == INVALID_HANDLE_VALUE) return USB_ERROR_NO_DEVICE;
  HANDLE hPort = CreateIoCompletionPort(hFile, nullptr, 0, 0);
  if (!hPort) {
    CloseHandle(hFile);
    return USB_ERROR_RESOURCES;
  }
  DWORD dwResult = ProbeDescriptors(hFile, hPort, pRecord->pInfo);
  CloseHandle(hFile);
  CloseHandle(hPort);
  return dwResult;
}

// Without a table, or with an empty one, nothing matches, so a start without match entries lists
// no device.
bool MatchUsbDevice(const UsbDeviceRecord* pRecord) {
  if (!g_pMatchTable) return false;
  const UsbDeviceDescriptor& descriptor = pRecord->pInfo->deviceDescriptor;
  for (DWORD i = 0; i < g_pMatchTable->dwCount; ++i) {
    const UsbMatchEntry& entry = g_pMatchTable->pEntries[i];
    if (entry.wVendorId == descriptor.idVendor && entry.wProductId == descriptor.idProduct) return true;
  }
  return false;
}

// On failure the record remains the caller's to free; on success the list owns it.
DWORD AddUsbDevice(UsbDeviceRecord* pRecord) {
  // A path already listed for this transport is refused, so an arrival notice for a recorder that
  // the enumeration found does not report it twice.
  for (UsbDeviceNode* pNode = g_pDeviceListHead; pNode; pNode = pNode->pNext) {
    if (pNode->pRecord->pContext == pRecord->pContext &&
        SamePath(pNode->pRecord->pInfo->pszDevicePath, pRecord->pInfo->pszDevicePath)) {
      return USB_ERROR_DEVICE_IO;
    }
  }
  auto* pNode = static_cast<UsbDeviceNode*>(std::calloc(1, sizeof(UsbDeviceNode)));
  if (!pNode) return USB_ERROR_RESOURCES;
  pNode->pRecord = pRecord;
  pNode->pNext = g_pDeviceListHead;
  g_pDeviceListHead = pNode;
  ++g_dwDeviceCount;
  return USB_SUCCESS;
}

// Walking the links instead of the nodes lets the first node and a middle one be unlinked by the
// same assignment. The record returned belongs to the caller, who must free it.
UsbDeviceRecord* UnlinkUsbDeviceByPath(const UsbTransportContext* pContext, const char* pszPath) {
  for (UsbDeviceNode** ppLink = &g_pDeviceListHead; *ppLink; ppLink = &(*ppLink)->pNext) {
    UsbDeviceNode* pNode = *ppLink;
    if (pNode->pRecord->pContext == pContext && SamePath(pNode->pRecord->pInfo->pszDevicePath, pszPath)) {
      UsbDeviceRecord* pRecord = pNode->pRecord;
      *ppLink = pNode->pNext;
      --g_dwDeviceCount;
      std::free(pNode);
      return pRecord;
    }
  }
  return nullptr;
}

void ReportAttach(UsbDeviceRecord* pRecord) {
  UsbTransportContext* pContext = pRecord->pContext;
  // The handle passed is the record itself. Both callers list it first, so the callback can use it
  // in device operations at once.
  if (pContext && pContext->pfnAttach) pContext->pfnAttach(pRecord, pRecord->pInfo, pContext->userData);
}

// Lists the present device interfaces. A device that the probe refuses is
// skipped, so the devices after it are still found.
DWORD EnumerateUsbDevices() {
  HDEVINFO hSet = SetupDiGetClassDevsA(&kZvoUsbInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (hSet == INVALID_HANDLE_VALUE) return USB_ERROR_NO_DEVICE;
  DWORD dwResult = USB_SUCCESS;
  for (DWORD dwIndex = 0;; ++dwIndex) {
    SP_DEVICE_INTERFACE_DATA interfaceData;
    std::memset(&interfaceData, 0, sizeof interfaceData);
    interfaceData.cbSize = sizeof interfaceData;
    // An index past the last device gives ERROR_NO_MORE_ITEMS, the normal end. Another error ends
    // the search but leaves the devices found so far listed.
    if (!SetupDiEnumDeviceInterfaces(hSet, nullptr, &kZvoUsbInterfaceClass, dwIndex, &interfaceData)) {
      dwResult = GetLastError() == ERROR_NO_MORE_ITEMS ? USB_SUCCESS : USB_ERROR_DEVICE_IO;
      break;
    }
    DWORD dwDetailSize = 0;
    // Called without a buffer, this fails and yields the size needed, which is why the check below
    // looks at the size and not at the result.
    SetupDiGetDeviceInterfaceDetailA(hSet, &interfaceData, nullptr, 0, &dwDetailSize, nullptr);
    if (dwDetailSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
      dwResult = USB_ERROR_DEVICE_IO;
      break;
    }
    // One zeroed byte beyond the reported size keeps the path terminated for the strlen in
    // NewDeviceRecord.
    auto* pDetail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::calloc(1, dwDetailSize + 1));
    if (!pDetail) {
      dwResult = USB_ERROR_RESOURCES;
      break;
    }
    // Windows expects the size of the fixed structure here, not that of the allocation, and
    // refuses the call otherwise.
    pDetail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(hSet, &interfaceData, pDetail, dwDetailSize, nullptr, nullptr)) {
      std::free(pDetail);
      dwResult = USB_ERROR_DEVICE_IO;
      break;
    }
    UsbDeviceRecord* pRecord = NewDeviceRecord(pDetail->DevicePath);
    std::free(pDetail);
    if (!pRecord) {
      dwResult = USB_ERROR_RESOURCES;
      break;
    }
    // The order matters: matching reads the descriptor that a successful probe has stored.
    if (ProbeUsbDevice(pRecord) != USB_SUCCESS || !MatchUsbDevice(pRecord)) {
      FreeDeviceRecord(pRecord);
      continue;
    }
    dwResult = AddUsbDevice(pRecord);
    if (dwResult != USB_SUCCESS) {
      FreeDeviceRecord(pRecord);
      break;
    }
    ReportAttach(pRecord);
  }
  SetupDiDestroyDeviceInfoList(hSet);
  return dwResult;
}

// The interface name of a device-interface broadcast of our class, or null.
const char* BroadcastName(LPARAM lParam) {
  auto* pHeader = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
  if (!pHeader || pHeader->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return nullptr;
  const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
  // The name begins at offset 28, after 12 bytes of header fields and the 16-byte GUID, so a
  // message of 28 bytes or fewer has none.
  if (pHeader->dbch_size <= nameOffset) return nullptr;
  auto* pInterface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(lParam);
  if (!SameGuid(pInterface->dbcc_classguid, kZvoUsbInterfaceClass)) return nullptr;
  const char* pszName = pInterface->dbcc_name;
  // The terminator must lie inside the message, because strlen and the path compare later run up
  // to it.
  if (!std::memchr(pszName, 0, pHeader->dbch_size - nameOffset)) return nullptr;
  return pszName;
}

// The mutex is held through the probe and the callback, so a transfer started meanwhile on another
// thread waits, for up to deviceListLockMs.
LRESULT OnArrival(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, const char* pszName) {
  HANDLE hMutex = g_hListMutex;
  if (!LockList(hMutex)) return DefWindowProcA(hWnd, uMsg, wParam, lParam);
  UsbDeviceRecord* pRecord = NewDeviceRecord(pszName);
  if (!pRecord) {
    ReleaseMutex(hMutex);
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
  }
  // Listing comes before the report and is the last step that can fail, so a refused record is not
  // in the list when it is freed below.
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
    // The record is already unlinked, so device operations on this handle answer
    // USB_ERROR_NO_DEVICE, yet its memory stays valid until the callback returns.
    if (pContext && pContext->pfnDetach) pContext->pfnDetach(pRecord, pContext->userData);
    FreeDeviceRecord(pRecord);
  }
  ReleaseMutex(hMutex);
  return 0;
}

LRESULT HandleNotification(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_DESTROY:
      // The registration is given up while the window still exists; the quit message then ends the
      // loop in RunNotificationWindow.
      if (g_hDeviceNotification) {
        UnregisterDeviceNotification(g_hDeviceNotification);
        g_hDeviceNotification = nullptr;
      }
      PostQuitMessage(0);
      return 0;
    case WM_DEVICECHANGE: {
      // lParam is read as a broadcast for these two events alone, since other device-change events
      // may carry none.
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

  // Without WS_VISIBLE the window does not appear on screen, and WS_DISABLED keeps mouse and
  // keyboard input away; it exists to receive messages.
  HWND hWnd = CreateWindowExA(0, kWindowClassName, kWindowName, WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
  if (hWnd) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    std::memset(&filter, 0, sizeof filter);
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kZvoUsbInterfaceClass;
    // Windows sends interface arrivals and removals of a class to windows registered for it, so
    // without this registration OnArrival and OnRemoval would not run.
    g_hDeviceNotification = RegisterDeviceNotificationA(hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  }
  if (!hWnd || !g_hDeviceNotification) {
    if (hWnd) DestroyWindow(hWnd);
    *pbSignalled = true;
    SetEvent(g_hNotificationReady);
    return USB_ERROR_DEVICE_IO;
  }
  // The window is published before the event is set, so a stop right after the start finds it to
  // close.
  g_hNotificationWindow = hWnd;
  *pbSignalled = true;
  // The flag is set ahead of the signal because Usb_Start closes the event once woken; a second
  // signal from UsbNotificationThread would then use a closed handle.
  SetEvent(g_hNotificationReady);

  MSG msg;
  // GetMessageA answers 0 for WM_QUIT and -1 for an error, so the comparison with 0 ends the loop
  // on both.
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

// Must be called without the list mutex and not from a callback on the notification thread: it
// waits without limit for that thread, which may be handling a removal just then.
void StopNotificationThread() {
  // A transport started without callbacks has no thread, so there is nothing to stop.
  if (!g_hNotificationThread) return;
  // The window is destroyed on its own thread; its WM_DESTROY ends the loop.
  if (g_hNotificationWindow) PostMessageA(g_hNotificationWindow, WM_CLOSE, 0, 0);
  // WM_CLOSE reaches DefWindowProcA, which destroys the window; HandleNotification then posts the
  // quit that lets the thread end. Until then the globals the thread uses must stay in place.
  WaitForSingleObject(g_hNotificationThread, INFINITE);
  CloseHandle(g_hNotificationThread);
  g_hNotificationThread = nullptr;
  g_hNotificationWindow = nullptr;
}

}  // namespace

// The state lives in globals, so one transport runs at a time and Usb_Stop must come before
// another start. Matching recorders present now are reported on the calling thread before this
// returns, later ones on the notification thread.
DWORD Usb_Start(HANDLE* phTransport, const UsbMatchEntry* pMatchTable, DWORD dwMatchCount,
                const UsbEventTable* pEvents) {
  if (!phTransport) return USB_ERROR_INVALID_PARAMETER;
  *phTransport = INVALID_HANDLE_VALUE;
  g_hListMutex = CreateMutexA(nullptr, FALSE, nullptr);
  if (!g_hListMutex) return USB_ERROR_RESOURCES;

  auto* pContext = static_cast<UsbTransportContext*>(std::calloc(1, sizeof(UsbTransportContext)));
  auto* pTable = static_cast<UsbMatchTableCopy*>(std::calloc(1, sizeof(UsbMatchTableCopy)));
  const DWORD dwCount = pMatchTable ? dwMatchCount : 0;
  // At least one entry is allocated, so a null result means lack of memory and not an empty table.
  auto* pEntries = static_cast<UsbMatchEntry*>(std::calloc(dwCount ? dwCount : 1, sizeof(UsbMatchEntry)));
  if (!pContext || !pTable || !pEntries) {
    std::free(pContext);
    std::free(pTable);
    std::free(pEntries);
    CloseHandle(g_hListMutex);
    g_hListMutex = nullptr;
    return USB_ERROR_RESOURCES;
  }
  if (pEvents) {
    pContext->pfnAttach = pEvents->pfnAttach;
    pContext->pfnDetach = pEvents->pfnDetach;
    pContext->userData = pEvents->userData;
  }
  if (dwCount) std::memcpy(pEntries, pMatchTable, dwCount * sizeof(UsbMatchEntry));
  pTable->pContext = pContext;
  pTable->dwCount = dwCount;
  pTable->pEntries = pEntries;
  // Both globals are set before the enumeration: NewDeviceRecord takes the context from here, and
  // MatchUsbDevice reads the table.
  g_pTransportContext = pContext;
  g_pMatchTable = pTable;

  EnumerateUsbDevices();  // the start succeeds whatever the enumeration met

  // Without callbacks there is no one to tell of changes, so no window or thread is made and the
  // list stays as enumerated.
  if (!pContext->pfnAttach && !pContext->pfnDetach) {
    *phTransport = pContext;
    return USB_SUCCESS;
  }
  g_hNotificationReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // _beginthreadex answers 0 on failure, so 0 also serves as the value when the event could not be
  // made, and one test covers both.
  uintptr_t thread =
      g_hNotificationReady ? _beginthreadex(nullptr, 0, UsbNotificationThread, nullptr, 0, nullptr) : 0;
  if (!thread) {
    if (g_hNotificationReady) CloseHandle(g_hNotificationReady);
    g_hNotificationReady = nullptr;
    Usb_Stop(pContext);
    return USB_ERROR_RESOURCES;
  }
  g_hNotificationThread = reinterpret_cast<HANDLE>(thread);
  // Arrivals are followed from the moment the start returns.
  WaitForSingleObject(g_hNotificationReady, ZvoGetTimeouts().notificationReadyMs);
  CloseHandle(g_hNotificationReady);
  g_hNotificationReady = nullptr;
  *phTransport = pContext;
  return USB_SUCCESS;
}

// The thread is stopped first because it uses the match table, the list and the context freed
// below. Records are dropped without a detach callback, so the owner must give up its handles by
// itself.
void Usb_Stop(HANDLE hTransport) {
  if (!hTransport || hTransport == INVALID_HANDLE_VALUE) return;
  auto* pContext = static_cast<UsbTransportContext*>(hTransport);
  StopNotificationThread();
  if (g_pMatchTable && g_pMatchTable->pContext == pContext) {
    std::free(g_pMatchTable->pEntries);
    std::free(g_pMatchTable);
    g_pMatchTable = nullptr;
  }
  HANDLE hMutex = g_hListMutex;
  if (LockList(hMutex)) {
    // Records of another context are stepped over. ppLink moves on past a kept node only; after an
    // unlink it already leads to the next one.
    for (UsbDeviceNode** ppLink = &g_pDeviceListHead; *ppLink;) {
      UsbDeviceNode* pNode = *ppLink;
      if (pNode->pRecord->pContext != pContext) {
        ppLink = &pNode->pNext;
        continue;
      }
      *ppLink = pNode->pNext;
      --g_dwDeviceCount;
      FreeDeviceRecord(pNode->pRecord);
      std::free(pNode);
    }
    ReleaseMutex(hMutex);
    std::free(pContext);
  }
  // Without the mutex the context stays allocated: records still listed
  // refer to it.
  if (g_pTransportContext == pContext) g_pTransportContext = nullptr;
  if (hMutex) CloseHandle(hMutex);
  g_hListMutex = nullptr;
  g_hDeviceNotification = nullptr;
}

// Sends nothing to the device: it compares the wanted setting with the one the probe read, so
// asking for another answers USB_ERROR_BAD_INTERFACE.
DWORD Usb_SetInterface(HANDLE hDevice, DWORD dwInterface, DWORD dwAlternateSetting) {
  if (!hDevice) return USB_ERROR_NO_DEVICE;
  HANDLE hMutex = g_hListMutex;
  if (!LockList(hMutex)) return USB_ERROR_TIMEOUT;
  DWORD dwResult = USB_ERROR_NO_DEVICE;
  if (IsListed(hDevice)) {
    const UsbDeviceInfo* pInfo = static_cast<UsbDeviceRecord*>(hDevice)->pInfo;
    dwResult = pInfo->dwInterfaceNumber == dwInterface && pInfo->dwAlternateSetting == dwAlternateSetting
                   ? USB_SUCCESS
                   : USB_ERROR_BAD_INTERFACE;
  }
  ReleaseMutex(hMutex);
  return dwResult;
}

// Reads or writes the pipe's own file, without a packet header. pdwCount may be null; otherwise it
// is cleared first, so an early failure reports 0.
DWORD Usb_Transfer(HANDLE hDevice, DWORD, BOOL bRead, DWORD dwPipe, void* pBuffer, DWORD dwLength, DWORD* pdwCount,
                   DWORD dwTimeoutMs) {
  if (pdwCount) *pdwCount = 0;
  Request request{bRead ? RequestKind::Read : RequestKind::Write, 0, bRead ? nullptr : pBuffer,
                  bRead ? 0 : dwLength, bRead ? pBuffer : nullptr, bRead ? dwLength : 0};
  DWORD dwBytes = 0;
  DWORD dwResult = DeviceRequest(hDevice, &dwPipe, request, dwTimeoutMs, &dwBytes);
  if (pdwCount) *pdwCount = dwBytes;
  return dwResult;
}

namespace {

// The length the kernel driver reports in a returned packet, bounded by what
// was asked for and by the bytes it actually returned.
DWORD DeliveredLength(const BYTE* pbyPacket, size_t lengthOffset, size_t headerSize, DWORD dwAsked,
                      DWORD dwReturned) {
  // The field goes down holding the length asked for, so by itself it does not prove a delivery.
  // With 64 asked for, 30 in the field and 25 bytes returned behind a 5-byte header, 20 are
  // present and 20 is the answer; 3 bytes returned give 0.
  DWORD dwLength = ZvoGetU32(pbyPacket + lengthOffset);
  if (dwLength > dwAsked) dwLength = dwAsked;
  DWORD dwPresent = dwReturned > headerSize ? static_cast<DWORD>(dwReturned - headerSize) : 0;
  return dwLength < dwPresent ? dwLength : dwPresent;
}

// One side of a packet request: a header (pipe or setup, then the length
// field), followed by the data sent (OUT) or room for the data (IN).
struct PacketSide {
  const BYTE* pbyHeader = nullptr;  // null: the side is absent
  size_t headerSize = 0;
  size_t lengthOffset = 0;
  DWORD dwLength = 0;           // data bytes sent, or asked for
  const void* pData = nullptr;  // OUT: the data
  void* pBuffer = nullptr;      // IN: where the delivered data goes
  DWORD* pdwCount = nullptr;    // bytes sent, or delivered
};

// One request of the kernel driver on the device path carrying an OUT
// packet, an IN packet or both.
DWORD PacketRequest(HANDLE hDevice, DWORD dwCode, const PacketSide& out, const PacketSide& in, DWORD dwTimeoutMs) {
  // Sizes cover header and data: a control packet with 16 data bytes takes 12 + 16 = 28. An absent
  // side has size 0 and a null buffer.
  const size_t outSize = out.pbyHeader ? out.headerSize + out.dwLength : 0;
  const size_t inSize = in.pbyHeader ? in.headerSize + in.dwLength : 0;
  BYTE* pbyOut = out.pbyHeader ? static_cast<BYTE*>(std::malloc(outSize)) : nullptr;
  BYTE* pbyIn = in.pbyHeader ? static_cast<BYTE*>(std::calloc(1, inSize)) : nullptr;
  if ((out.pbyHeader && !pbyOut) || (in.pbyHeader && !pbyIn)) {
    std::free(pbyOut);
    std::free(pbyIn);
    return USB_ERROR_RESOURCES;
  }
  if (pbyOut) {
    std::memcpy(pbyOut, out.pbyHeader, out.headerSize);
    if (out.dwLength) std::memcpy(pbyOut + out.headerSize, out.pData, out.dwLength);
  }
  // The IN header goes down filled in, because it tells the kernel driver the pipe or setup packet
  // and the length asked for.
  if (pbyIn) std::memcpy(pbyIn, in.pbyHeader, in.headerSize);
  Request request{RequestKind::IoControl, dwCode, pbyOut, static_cast<DWORD>(outSize), pbyIn,
                  static_cast<DWORD>(inSize)};
  DWORD dwReturned = 0;
  DWORD dwResult = DeviceRequest(hDevice, nullptr, request, dwTimeoutMs, &dwReturned);
  // Counts are written on success alone; both callers have set them to 0 before. IN data is copied
  // out only when its count pointer is given.
  if (dwResult == USB_SUCCESS) {
    if (pbyIn && in.pdwCount) {
      DWORD dwGot = DeliveredLength(pbyIn, in.lengthOffset, in.headerSize, in.dwLength, dwReturned);
      if (dwGot) std::memcpy(in.pBuffer, pbyIn + in.headerSize, dwGot);
      *in.pdwCount = dwGot;
    }
    // dwReturned covers the IN packet, so the OUT count is taken from the length field of the
    // packet that was sent.
    if (pbyOut && out.pdwCount) *out.pdwCount = ZvoGetU32(pbyOut + out.lengthOffset);
  }
  std::free(pbyOut);
  std::free(pbyIn);
  return dwResult;
}

// Pipe 0x82 with length 300 (0x12C) gives the bytes 82 2C 01 00 00. The pipe number is cut to one
// byte.
void PipeHeader(BYTE (&abyHeader)[kPipePacketHeaderSize], DWORD dwPipe, DWORD dwLength) {
  abyHeader[kPipePacketPipeOffset] = static_cast<BYTE>(dwPipe);
  ZvoPutU32(abyHeader + kPipePacketLengthOffset, dwLength);
}

// The setup packet goes down as the caller built it, wLength included; the field after it carries
// dwLength, the data size of this packet.
void ControlHeader(BYTE (&abyHeader)[kControlPacketHeaderSize], const UsbSetupPacket* pSetup, DWORD dwLength) {
  std::memcpy(abyHeader, pSetup, sizeof(UsbSetupPacket));
  ZvoPutU32(abyHeader + kControlPacketLengthOffset, dwLength);
}

}  // namespace

// A side takes part if its pipe, buffer, length and count pointer are all non-zero. With both
// buffers given, one kernel request carries the packets under one timeout; otherwise the pipe's
// own file is used.
DWORD Usb_SendCmdAndReceiveResponse(HANDLE hDevice, DWORD, DWORD dwOutPipe, const void* pOutBuffer,
                                    DWORD dwOutLength, DWORD* pdwOutCount, DWORD dwInPipe, void* pInBuffer,
                                    DWORD dwInLength, DWORD* pdwInCount, DWORD dwTimeoutMs) {
  if (pdwOutCount) *pdwOutCount = 0;
  if (pdwInCount) *pdwInCount = 0;
  const bool bOut = dwOutPipe && pOutBuffer && dwOutLength && pdwOutCount;
  const bool bIn = dwInPipe && pInBuffer && dwInLength && pdwInCount;
  if (!bOut && !bIn) return USB_ERROR_INVALID_PARAMETER;

  // With a buffer null at most one side is complete, so a single transfer runs in this branch.
  if (!pOutBuffer || !pInBuffer) {
    if (bOut) {
      DWORD dwResult = Usb_Transfer(hDevice, 0, FALSE, dwOutPipe, const_cast<void*>(pOutBuffer), dwOutLength,
                                    pdwOutCount, dwTimeoutMs);
      if (dwResult != USB_SUCCESS) return dwResult;
    }
    if (!bIn) return USB_SUCCESS;
    return Usb_Transfer(hDevice, 0, TRUE, dwInPipe, pInBuffer, dwInLength, pdwInCount, dwTimeoutMs);
  }

  BYTE abyOutHeader[kPipePacketHeaderSize], abyInHeader[kPipePacketHeaderSize];
  PacketSide out, in;
  if (bOut) {
    PipeHeader(abyOutHeader, dwOutPipe, dwOutLength);
    out = {abyOutHeader, kPipePacketHeaderSize, kPipePacketLengthOffset, dwOutLength, pOutBuffer, nullptr,
           pdwOutCount};
  }
  if (bIn) {
    PipeHeader(abyInHeader, dwInPipe, dwInLength);
    in = {abyInHeader, kPipePacketHeaderSize, kPipePacketLengthOffset, dwInLength, nullptr, pInBuffer, pdwInCount};
  }
  // Both buffers may be given while one side lacks its pipe, length or count; the request is then
  // a one-way one.
  const DWORD dwCode = bOut && bIn ? IOCTL_ZVO_PIPE_WRITE_READ : bOut ? IOCTL_ZVO_PIPE_WRITE : IOCTL_ZVO_PIPE_READ;
  return PacketRequest(hDevice, dwCode, out, in, dwTimeoutMs);
}

namespace {

// A control transfer on the default pipe with an OUT side, an IN side or both.
DWORD TransferDefaultPipeIoctl(HANDLE hDevice, const UsbSetupPacket* pOutSetup, const void* pOutData,
                               DWORD dwOutLength, DWORD* pdwOutCount, const UsbSetupPacket* pInSetup, void* pInData,
                               DWORD dwInLength, DWORD* pdwInCount, DWORD dwTimeoutMs) {
  if (pdwOutCount) *pdwOutCount = 0;
  if (pdwInCount) *pdwInCount = 0;
  if (!pOutSetup && !pInSetup) return USB_ERROR_INVALID_PARAMETER;
  // A length of 0 needs no data pointer, since a control request may consist of its setup packet
  // alone.
  if ((pOutSetup && dwOutLength && !pOutData) || (pInSetup && dwInLength && !pInData)) {
    return USB_ERROR_INVALID_PARAMETER;
  }
  // Usb_TransferDefaultPipe fills one side, so for it this means that pdwCount is required, unlike
  // in Usb_Transfer, where it is optional.
  if (!pdwOutCount && !pdwInCount) return USB_ERROR_INVALID_PARAMETER;

  BYTE abyOutHeader[kControlPacketHeaderSize], abyInHeader[kControlPacketHeaderSize];
  PacketSide out, in;
  if (pOutSetup) {
    ControlHeader(abyOutHeader, pOutSetup, dwOutLength);
    out = {abyOutHeader, kControlPacketHeaderSize, kControlPacketLengthOffset, dwOutLength, pOutData, nullptr,
           pdwOutCount};
  }
  if (pInSetup) {
    ControlHeader(abyInHeader, pInSetup, dwInLength);
    in = {abyInHeader, kControlPacketHeaderSize, kControlPacketLengthOffset, dwInLength, nullptr, pInData, pdwInCount};
  }
  const DWORD dwCode = pOutSetup && pInSetup ? IOCTL_ZVO_CONTROL_IN_OUT
                       : pOutSetup           ? IOCTL_ZVO_CONTROL_OUT
                                             : IOCTL_ZVO_CONTROL_IN;
  return PacketRequest(hDevice, dwCode, out, in, dwTimeoutMs);
}

}  // namespace

// bRead alone chooses the side; the direction in the setup packet's bmRequestType is not looked at
// here, so the caller must keep the two in agreement.
DWORD Usb_TransferDefaultPipe(HANDLE hDevice, DWORD, BOOL bRead, const UsbSetupPacket* pSetup, void* pBuffer,
                              DWORD dwLength, DWORD* pdwCount, DWORD dwTimeoutMs) {
  if (bRead) {
    return TransferDefaultPipeIoctl(hDevice, nullptr, nullptr, 0, nullptr, pSetup, pBuffer, dwLength, pdwCount,
                                    dwTimeoutMs);
  }
  return TransferDefaultPipeIoctl(hDevice, pSetup, pBuffer, dwLength, pdwCount, nullptr, nullptr, 0, nullptr,
                                  dwTimeoutMs);
}

// Goes to the device path and not to a pipe, with the same list check, mutex and timeout handling
// as the transfers.
DWORD Usb_AbortAndResync(HANDLE hDevice, DWORD dwTimeoutMs) {
  Request request{RequestKind::IoControl, IOCTL_ZVO_ABORT_AND_RESYNC, nullptr, 0, nullptr, 0};
  DWORD dwBytes = 0;
  return DeviceRequest(hDevice, nullptr, request, dwTimeoutMs, &dwBytes);
}
