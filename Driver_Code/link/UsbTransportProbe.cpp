// The USB transport's probe: before a device is listed, its device and
// configuration descriptors and its interface are read, each request with
// its own time-out.
#include "Driver_Code/link/UsbTransport.h"

#include "Driver_Code/link/UsbTransportShared.h"
#include "Driver_Code/link/ZvoTimeouts.h"

#include <cstring>

namespace usb_transport {

namespace {

constexpr DWORD kDeviceDescriptorSize = 18;
constexpr DWORD kConfigDescriptorPrefix = 9;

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
  if (dwReturned != 2) return USB_ERROR_DESCRIPTOR;
  pInfo->dwInterfaceNumber = abyBuffer[0];
  pInfo->dwAlternateSetting = abyBuffer[1];
  return USB_SUCCESS;
}

}  // namespace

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

}  // namespace usb_transport
