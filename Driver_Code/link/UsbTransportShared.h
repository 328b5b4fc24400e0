// What the transport's parts share (device list, probe, notification
// window, requests): the running transport's state and the helpers each part
// offers the others. Only the transport's own files include it.
#pragma once

#include "Driver_Code/link/UsbTransport.h"

#include <windows.h>

namespace usb_transport {

// The match table of the running transport, copied at its start.
struct UsbMatchTableCopy {
  UsbTransportContext* pContext;
  DWORD dwCount;
  UsbMatchEntry* pEntries;
};

// The running transport (UsbTransportDevices.cpp).
extern HANDLE g_hListMutex;
extern UsbTransportContext* g_pTransportContext;
extern UsbMatchTableCopy* g_pMatchTable;

// The device list (UsbTransportDevices.cpp). The list is read and changed
// only under the list mutex.
bool LockList(HANDLE mutex);
void FreeDeviceRecord(UsbDeviceRecord* pRecord);
// A record of the running transport for the interface path, not yet probed.
UsbDeviceRecord* NewDeviceRecord(const char* pszPath);
bool IsListed(HANDLE hDevice);
bool MatchUsbDevice(const UsbDeviceRecord* pRecord);
DWORD AddUsbDevice(UsbDeviceRecord* pRecord);
UsbDeviceRecord* UnlinkUsbDeviceByPath(const UsbTransportContext* pContext, const char* pszPath);
void ReportAttach(UsbDeviceRecord* pRecord);

// The probe (UsbTransportProbe.cpp): reads a device's descriptors and
// interface into its record.
DWORD ProbeUsbDevice(UsbDeviceRecord* pRecord);

// Requests (UsbTransportRequests.cpp).
HANDLE OpenUsbDevicePath(const char* pszPath);
// Waits for the completion of the request behind `pOverlapped`. Packets of
// earlier requests on the same port that completed at once are passed over.
// Answers 0 or the Windows error of the failed wait or completion.
DWORD WaitForCompletion(HANDLE hPort, OVERLAPPED* pOverlapped, DWORD dwTimeoutMs, DWORD* pdwBytes);

// The notification window (UsbTransportNotifications.cpp): its thread is
// started once the present devices are listed and waited for until the
// window exists; the stop ends it.
bool StartNotificationThread();
void StopNotificationThread();

}  // namespace usb_transport
