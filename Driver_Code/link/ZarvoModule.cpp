// The application object, the driver's globals, start-up and shut-down, and
// the transport's arrival and removal callbacks with their attach threads.
#include "Driver_Code/link/CZarvoII_MFCApp.h"

#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/link/CApi_ZvoRoot.h"
#include "Driver_Code/link/CCypressFirmware.h"
#include "Driver_Code/link/CDebugLog.h"
#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/link/UsbTransport.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/link/ZvoGuard.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/CApi_ZvoTest.h"

#include <process.h>

#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

HANDLE g_hUsbTransport = INVALID_HANDLE_VALUE;
BYTE g_bStarted = 0;
BYTE g_bDebugLogOn = 0;
BYTE g_bErrorPopupsOn = 0;
char g_CellPhoneNumber[kZvoCellPhoneNumberSize] = {};
CDebugLog* g_pDebugLog = nullptr;
CCypressFirmware* g_pFirmwareDevice0 = nullptr;
CCypressFirmware* g_pFirmwareDevice3 = nullptr;
CZvoCollection* g_pZvoCollection = nullptr;
CApi_ZvoBusControl* g_pZvoBusControl = nullptr;
CApi_ZvoRoot* g_pZvoRoot = nullptr;
CApi_ZvoTest* g_pZvoTest = nullptr;
CApi_ZvoHighLevel* g_pZvoHighLevel = nullptr;
DWORD g_byOptionalHardware = 0;

void ZvoLog(const char* className, const char* function, const char* message) {
  if (g_bDebugLogOn == 1 && g_pDebugLog) g_pDebugLog->Log(className, function, message, 0);
}

void ZvoLogf(const char* className, const char* function, const char* format, ...) {
  if (g_bDebugLogOn != 1 || !g_pDebugLog) return;
  CString strMessage;
  va_list args;
  va_start(args, format);
  strMessage.FormatV(format, args);
  va_end(args);
  g_pDebugLog->Log(className, function, strMessage, 0);
}

namespace {

constexpr const char* kClassText = "ZarvoII_MFCApp";
constexpr const char* kStartCaption = "ZARVOII.dll->_StartZarvoDLL.";

UsbMatchEntry g_aMatchTable[2];
UsbEventTable g_EventTable;

// Attach threads still running. The stop waits for them before it deletes
// what they use (the collection, the firmware loaders, the log).
LONG volatile g_lAttachThreads = 0;

struct ZvoAttachContext {
  HANDLE hDevice;
  WORD wProductId;
  WORD wDeviceId;
};

uintptr_t Hex(HANDLE h) { return reinterpret_cast<uintptr_t>(h); }

void ShowStartMessage(const char* pszText) {
  if (g_bErrorPopupsOn) MessageBoxA(nullptr, pszText, kStartCaption, MB_OK);
}

// The body of the attach threads of controllers waiting for their firmware.
// Whatever happens inside, the thread counts itself out, so the stop never
// waits for a thread that died.
unsigned DownloadFirmware(const char* pszFunction, const char* pszRunning, CCypressFirmware* pLoader,
                          HANDLE hDevice) {
  const bool bRan = ZvoRanToEnd([&] {
    ZvoLogf(kClassText, pszFunction, pszRunning, Hex(hDevice));
    ZvoFaultPoint(pszFunction);
    if (pLoader) pLoader->Download(hDevice);
  });
  InterlockedDecrement(&g_lAttachThreads);
  return bRan ? 0 : 1;
}

unsigned __stdcall ZvoAttachDevice00(void* pArgument) {
  return DownloadFirmware("ZvoAttachDevice00()", "Running ZvoAttachDevice00 thread on hDevice 0x%" PRIxPTR ".",
                          g_pFirmwareDevice0, static_cast<HANDLE>(pArgument));
}

unsigned __stdcall ZvoAttachDevice03(void* pArgument) {
  return DownloadFirmware("ZvoAttachDevice03()", "Running ZvoAttachDevice03 thread.  hDevice = %#" PRIxPTR ".",
                          g_pFirmwareDevice3, static_cast<HANDLE>(pArgument));
}

unsigned __stdcall ZvoAttachDevice01(void* pArgument) {
  std::unique_ptr<ZvoAttachContext> pContext(static_cast<ZvoAttachContext*>(pArgument));
  const HANDLE hDevice = pContext->hDevice;
  const bool bAdded = ZvoNoThrow(false, [&] {
    ZvoLogf(kClassText, "ZvoAttachDevice01()", "Running ZvoAttachDevice01 thread on hDevice %#" PRIxPTR ".",
            Hex(hDevice));
    ZvoFaultPoint("ZvoAttachDevice01()");
    return g_pZvoCollection && g_pZvoCollection->AddZvo(hDevice, pContext->wProductId, pContext->wDeviceId);
  });
  ZvoRanToEnd([&] {
    if (bAdded) {
      ZvoLogf(kClassText, "ZvoAttachDevice01()", "Added hDevice 0x%" PRIxPTR " to the collection.", Hex(hDevice));
    } else {
      ZvoLogf(" ZarvoII_MFCApp", "ZvoAttachDevice01()", " Could not add hDevice 0x%" PRIxPTR " to the collection.",
              Hex(hDevice));
    }
  });
  pContext.reset();
  InterlockedDecrement(&g_lAttachThreads);
  return bAdded ? 0 : 1;
}

// Starts one attach thread and closes its handle; when it cannot run, logs
// that and answers false.
bool StartAttachThread(unsigned(__stdcall* pfnThread)(void*), void* pArgument, const char* pszThread,
                       HANDLE hDevice) {
  InterlockedIncrement(&g_lAttachThreads);
  uintptr_t thread = _beginthreadex(nullptr, 0, pfnThread, pArgument, 0, nullptr);
  if (!thread) {
    InterlockedDecrement(&g_lAttachThreads);
    ZvoLogf(kClassText, "ZvoAttach()", "Could not start %s thread for hDevice 0x%" PRIxPTR ".", pszThread,
            Hex(hDevice));
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

void WaitForAttachThreads() {
  while (InterlockedCompareExchange(&g_lAttachThreads, 0, 0) != 0) {
    ZvoFaultPoint("WaitForAttachThreads()");
    Sleep(5);
  }
}

BOOL ZvoAttachDevice(HANDLE hDevice, const UsbDeviceInfo* pInfo) {
  ZvoFaultPoint("ZvoAttach()");
  const UsbDeviceDescriptor& descriptor = pInfo->deviceDescriptor;
  ZvoLogf(kClassText, "ZvoAttach()",
          "Received attach from the USB driver: VendorID = %#x; ProductID = %d; DeviceID = %d; hDevice = 0x%" PRIxPTR ".",
          static_cast<unsigned>(descriptor.idVendor), static_cast<int>(descriptor.idProduct),
          static_cast<int>(descriptor.bcdDevice), Hex(hDevice));
  switch (descriptor.bcdDevice) {
    case 0: return StartAttachThread(ZvoAttachDevice00, hDevice, "ZvoAttachDevice00", hDevice) ? TRUE : FALSE;
    case 1: {
      auto* pContext = new (std::nothrow) ZvoAttachContext{hDevice, descriptor.idProduct, descriptor.bcdDevice};
      if (!pContext) {
        ZvoLogf(kClassText, "ZvoAttach()",
                "Unable to allocate memory for pDeviceContext - declining control of: hDevice 0x%" PRIxPTR ".. ",
                Hex(hDevice));
        return FALSE;
      }
      if (StartAttachThread(ZvoAttachDevice01, pContext, "ZvoAttachDevice01", hDevice)) return TRUE;
      delete pContext;
      return FALSE;
    }
    case 3: return StartAttachThread(ZvoAttachDevice03, hDevice, "ZvoAttachDevice03", hDevice) ? TRUE : FALSE;
    default:
      ZvoLogf(kClassText, "ZvoAttach()", "Unknown DeviceId - rejected control of hDevice 0x%" PRIxPTR ".", Hex(hDevice));
      return FALSE;
  }
}

// The transport's callbacks run on its threads: a throw declines the device.
BOOL WINAPI ZvoAttach(HANDLE hDevice, const UsbDeviceInfo* pInfo, ULONG_PTR) {
  return ZvoNoThrow<BOOL>(FALSE, [&] { return ZvoAttachDevice(hDevice, pInfo); });
}

BOOL WINAPI ZvoDetach(HANDLE hDevice, ULONG_PTR) {
  return ZvoNoThrow<BOOL>(FALSE, [&] {
    ZvoLogf(kClassText, "ZvoDetach()", "Received device detach.  hDevice = 0x%" PRIxPTR ".", Hex(hDevice));
    return g_pZvoCollection && g_pZvoCollection->RemoveZvo(hDevice) ? TRUE : FALSE;
  });
}

// Deletes the object of a global and clears it.
template <class T>
void DeleteGlobal(T*& pObject) {
  delete pObject;
  pObject = nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CZarvoII_MFCApp, CWinApp)
END_MESSAGE_MAP()

CZarvoII_MFCApp theApp;

CZarvoII_MFCApp::CZarvoII_MFCApp() = default;

BOOL CZarvoII_MFCApp::InitInstance() {
  g_hUsbTransport = INVALID_HANDLE_VALUE;
  g_bStarted = 0;
  return CWinApp::InitInstance();
}

int CZarvoII_MFCApp::ExitInstance() { return CWinApp::ExitInstance(); }

int CZarvoII_MFCApp::_StartDLL(char* appPath) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  const bool bWasStarted = g_bStarted == 1;
  constexpr int kThrown = 1;
  const int result = ZvoNoThrow(kThrown, [&] { return m_Start(appPath); });
  if (result != kThrown) return result;
  // A throw part-way through the start: undo what it had made, so that a
  // later start begins afresh. A running driver is left as it was.
  if (!bWasStarted) {
    ZvoRanToEnd([&] {
      m_StopUsbTransport();
      m_DestroyObjects();
      m_DestroyDebugLogObject();
    });
    g_bStarted = 0;
  }
  return 0;
}

int CZarvoII_MFCApp::m_Start(char* appPath) {
  if (g_bStarted == 1) {
    ShowStartMessage("ZARVOII.dll has already been started.");
    return 0;
  }
  if (!appPath || !*appPath) {
    ShowStartMessage("App.Path parameter is missing.");
    return 0;
  }
  const CString strAppPath(appPath);
  if (g_bDebugLogOn) g_bDebugLogOn = m_CreateDebugLogObject(strAppPath) ? 1 : 0;
  if (g_bDebugLogOn == 1) g_pDebugLog->Log(kClassText, "_StartZarvoDLL()", "open debug log", 1);
  if (!m_CreateObjects(strAppPath)) {
    m_DestroyDebugLogObject();
    return 0;
  }
  if (!StartUsbTransport()) {
    m_DestroyObjects();
    m_DestroyDebugLogObject();
    return 0;
  }
  ZvoFaultPoint("_StartZarvoDLL()");
  std::memset(g_CellPhoneNumber, ' ', sizeof g_CellPhoneNumber);
  g_bStarted = 1;
  return -1;
}

int CZarvoII_MFCApp::_StopDLL() {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (g_bStarted == 0) {
    ZvoRanToEnd([] { ShowStartMessage("ZARVOII.dll has already been stopped."); });
    return 0;
  }
  // The transport first: after it no arrival starts another attach thread,
  // and m_DestroyObjects waits for those still running. A step that throws
  // does not keep the later ones from running; the driver ends stopped.
  const bool bStopped = ZvoRanToEnd([] { m_StopUsbTransport(); });
  const bool bDestroyed = ZvoRanToEnd([] { m_DestroyObjects(); });
  const bool bLogClosed = ZvoRanToEnd([] { m_DestroyDebugLogObject(); });
  g_bStarted = 0;
  return bStopped && bDestroyed && bLogClosed ? -1 : 0;
}

bool CZarvoII_MFCApp::m_CreateDebugLogObject(const CString& strAppPath) {
  g_pDebugLog = nullptr;
  CDebugLog* pLog = new (std::nothrow) CDebugLog();
  if (!pLog) return false;
  pLog->SetFileName(strAppPath + "\\bin\\zarvoii.csv");
  g_pDebugLog = pLog;
  return true;
}

void CZarvoII_MFCApp::m_DestroyDebugLogObject() {
  ZvoRanToEnd([] {
    ZvoLog(kClassText, "m_DestroyDebugLogObject()", "close debug log");
    ZvoLog("", "", "");
  });
  DeleteGlobal(g_pDebugLog);
}

bool CZarvoII_MFCApp::m_CreateObjects(const CString& strAppPath) {
  const CString strBin = strAppPath + "\\bin";
  g_pFirmwareDevice0 = new (std::nothrow) CCypressFirmware(strBin + "\\ZARVO_II_Kelvoran.hex");
  if (!g_pFirmwareDevice0) {
    ZvoLog(kClassText, "_StartZarvoDLL()", "Could not create the CCypressFirmware (Device0) object.");
    m_DestroyObjects();
    return false;
  }
  g_pFirmwareDevice3 = new (std::nothrow) CCypressFirmware(strBin + "\\ZARVO_II_Kelvoran_Device_03.hex");
  if (!g_pFirmwareDevice3) {
    ZvoLog(kClassText, "_StartZarvoDLL()", "Could not create the CCypressFirmware (Device3) object.");
    m_DestroyObjects();
    return false;
  }
  g_pZvoCollection = new (std::nothrow) CZvoCollection();
  bool bMade = g_pZvoCollection && g_pZvoCollection->m_CreateMembers();
  if (bMade) ZvoFaultPoint("m_CreateObjects()");
  if (bMade) bMade = (g_pZvoBusControl = new (std::nothrow) CApi_ZvoBusControl()) != nullptr;
  if (bMade) bMade = (g_pZvoRoot = new (std::nothrow) CApi_ZvoRoot()) != nullptr;
  if (bMade) bMade = (g_pZvoTest = new (std::nothrow) CApi_ZvoTest()) != nullptr;
  if (bMade) bMade = (g_pZvoHighLevel = new (std::nothrow) CApi_ZvoHighLevel()) != nullptr;
  if (!bMade) {
    m_DestroyObjects();
    return false;
  }
  return true;
}

void CZarvoII_MFCApp::m_DestroyObjects() {
  WaitForAttachThreads();
  DeleteGlobal(g_pZvoHighLevel);
  DeleteGlobal(g_pZvoTest);
  DeleteGlobal(g_pZvoRoot);
  DeleteGlobal(g_pZvoBusControl);
  DeleteGlobal(g_pZvoCollection);
  DeleteGlobal(g_pFirmwareDevice0);
  DeleteGlobal(g_pFirmwareDevice3);
}

bool CZarvoII_MFCApp::StartUsbTransport() {
  g_aMatchTable[0] = {kZvoUsbVendorId, kZvoUsbProductId2};
  g_aMatchTable[1] = {kZvoUsbVendorId, kZvoUsbProductId3};
  g_EventTable.pfnAttach = ZvoAttach;
  g_EventTable.pfnDetach = ZvoDetach;
  g_EventTable.userData = 0;
  g_hUsbTransport = INVALID_HANDLE_VALUE;
  if (Usb_Start(&g_hUsbTransport, g_aMatchTable, 2, &g_EventTable) == USB_SUCCESS) return true;
  g_hUsbTransport = INVALID_HANDLE_VALUE;
  return false;
}

void CZarvoII_MFCApp::m_StopUsbTransport() {
  if (g_hUsbTransport != INVALID_HANDLE_VALUE) Usb_Stop(g_hUsbTransport);
  g_hUsbTransport = INVALID_HANDLE_VALUE;
}
