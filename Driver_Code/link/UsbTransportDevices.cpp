// The USB transport's device list: the transport's start and stop, the
// enumeration of the devices present at the start, and the list of admitted
// devices with its mutex.
#include "Driver_Code/link/UsbTransport.h"

#include "Driver_Code/link/UsbTransportShared.h"
#include "Driver_Code/link/ZvoTimeouts.h"

#include <setupapi.h>

#include <cstdlib>
#include <cstring>

namespace usb_transport {

HANDLE g_hListMutex = nullptr;
UsbTransportContext* g_pTransportContext = nullptr;
UsbMatchTableCopy* g_pMatchTable = nullptr;

namespace {

struct UsbDeviceNode {
  UsbDeviceRecord* pRecord;
  UsbDeviceNode* pNext;
};

UsbDeviceNode* g_pDeviceListHead = nullptr;

// Interface paths compare without regard to case.
bool SamePath(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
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
    if (!SetupDiEnumDeviceInterfaces(hSet, nullptr, &kZvoUsbInterfaceClass, dwIndex, &interfaceData)) {
      dwResult = GetLastError() == ERROR_NO_MORE_ITEMS ? USB_SUCCESS : USB_ERROR_DEVICE_IO;
      break;
    }
    DWORD dwDetailSize = 0;
    SetupDiGetDeviceInterfaceDetailA(hSet, &interfaceData, nullptr, 0, &dwDetailSize, nullptr);
    if (dwDetailSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
      dwResult = USB_ERROR_DEVICE_IO;
      break;
    }
    auto* pDetail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::calloc(1, dwDetailSize + 1));
    if (!pDetail) {
      dwResult = USB_ERROR_RESOURCES;
      break;
    }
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

}  // namespace

bool LockList(HANDLE mutex) {
  if (!mutex) return false;
  DWORD r = WaitForSingleObject(mutex, ZvoGetTimeouts().deviceListLockMs);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void FreeDeviceRecord(UsbDeviceRecord* pRecord) {
  if (!pRecord) return;
  if (pRecord->pInfo) std::free(pRecord->pInfo->pszDevicePath);
  std::free(pRecord->pInfo);
  std::free(pRecord);
}

UsbDeviceRecord* NewDeviceRecord(const char* pszPath) {
  auto* pRecord = static_cast<UsbDeviceRecord*>(std::calloc(1, sizeof(UsbDeviceRecord)));
  if (!pRecord) return nullptr;
  pRecord->pInfo = static_cast<UsbDeviceInfo*>(std::calloc(1, sizeof(UsbDeviceInfo)));
  size_t length = std::strlen(pszPath);
  char* pszCopy = static_cast<char*>(std::malloc(length + 1));
  if (!pRecord->pInfo || !pszCopy) {
    std::free(pszCopy);
    FreeDeviceRecord(pRecord);
    return nullptr;
  }
  std::memcpy(pszCopy, pszPath, length + 1);
  pRecord->pInfo->pszDevicePath = pszCopy;
  pRecord->pContext = g_pTransportContext;
  pRecord->pSelf = pRecord;
  return pRecord;
}

bool IsListed(HANDLE hDevice) {
  for (UsbDeviceNode* pNode = g_pDeviceListHead; pNode; pNode = pNode->pNext) {
    if (pNode->pRecord == hDevice) return true;
  }
  return false;
}

bool MatchUsbDevice(const UsbDeviceRecord* pRecord) {
  if (!g_pMatchTable) return false;
  const UsbDeviceDescriptor& descriptor = pRecord->pInfo->deviceDescriptor;
  for (DWORD i = 0; i < g_pMatchTable->dwCount; ++i) {
    const UsbMatchEntry& entry = g_pMatchTable->pEntries[i];
    if (entry.wVendorId == descriptor.idVendor && entry.wProductId == descriptor.idProduct) return true;
  }
  return false;
}

DWORD AddUsbDevice(UsbDeviceRecord* pRecord) {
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
  return USB_SUCCESS;
}

UsbDeviceRecord* UnlinkUsbDeviceByPath(const UsbTransportContext* pContext, const char* pszPath) {
  for (UsbDeviceNode** ppLink = &g_pDeviceListHead; *ppLink; ppLink = &(*ppLink)->pNext) {
    UsbDeviceNode* pNode = *ppLink;
    if (pNode->pRecord->pContext == pContext && SamePath(pNode->pRecord->pInfo->pszDevicePath, pszPath)) {
      UsbDeviceRecord* pRecord = pNode->pRecord;
      *ppLink = pNode->pNext;
      std::free(pNode);
      return pRecord;
    }
  }
  return nullptr;
}

void ReportAttach(UsbDeviceRecord* pRecord) {
  UsbTransportContext* pContext = pRecord->pContext;
  if (pContext && pContext->pfnAttach) pContext->pfnAttach(pRecord, pRecord->pInfo, pContext->userData);
}

}  // namespace usb_transport

using namespace usb_transport;

DWORD Usb_Start(HANDLE* phTransport, const UsbMatchEntry* pMatchTable, DWORD dwMatchCount,
                const UsbEventTable* pEvents) {
  if (!phTransport) return USB_ERROR_INVALID_PARAMETER;
  *phTransport = INVALID_HANDLE_VALUE;
  g_hListMutex = CreateMutexA(nullptr, FALSE, nullptr);
  if (!g_hListMutex) return USB_ERROR_RESOURCES;

  auto* pContext = static_cast<UsbTransportContext*>(std::calloc(1, sizeof(UsbTransportContext)));
  auto* pTable = static_cast<UsbMatchTableCopy*>(std::calloc(1, sizeof(UsbMatchTableCopy)));
  const DWORD dwCount = pMatchTable ? dwMatchCount : 0;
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
  g_pTransportContext = pContext;
  g_pMatchTable = pTable;

  EnumerateUsbDevices();  // the start succeeds whatever the enumeration met

  if (!pContext->pfnAttach && !pContext->pfnDetach) {
    *phTransport = pContext;
    return USB_SUCCESS;
  }
  // Arrivals are followed from the moment the start returns.
  if (!StartNotificationThread()) {
    Usb_Stop(pContext);
    return USB_ERROR_RESOURCES;
  }
  *phTransport = pContext;
  return USB_SUCCESS;
}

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
    for (UsbDeviceNode** ppLink = &g_pDeviceListHead; *ppLink;) {
      UsbDeviceNode* pNode = *ppLink;
      if (pNode->pRecord->pContext != pContext) {
        ppLink = &pNode->pNext;
        continue;
      }
      *ppLink = pNode->pNext;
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
}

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
