// The USB transport's requests: each opens the listed device (or one of its
// pipes) as a file, issues one overlapped request on a completion port of
// its own and waits for it within the caller's time-out.
#include "Driver_Code/link/UsbTransport.h"

#include "Driver_Code/link/UsbTransportShared.h"
#include "Driver_Code/link/ZvoGuard.h"
#include "Driver_Code/link/ZvoTimeouts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace usb_transport {

HANDLE OpenUsbDevicePath(const char* pszPath) {
  return CreateFileA(pszPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

DWORD WaitForCompletion(HANDLE hPort, OVERLAPPED* pOverlapped, DWORD dwTimeoutMs, DWORD* pdwBytes) {
  const DWORD dwStart = GetTickCount();
  for (;;) {
    DWORD dwElapsed = GetTickCount() - dwStart;
    DWORD dwLeft = dwTimeoutMs == INFINITE ? INFINITE : (dwElapsed >= dwTimeoutMs ? 0 : dwTimeoutMs - dwElapsed);
    DWORD dwBytes = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED pDone = nullptr;
    BOOL ok = GetQueuedCompletionStatus(hPort, &dwBytes, &key, &pDone, dwLeft);
    DWORD dwError = ok ? ERROR_SUCCESS : GetLastError();
    if (pDone == pOverlapped) {
      if (pdwBytes) *pdwBytes = dwBytes;
      return dwError;
    }
    if (!pDone) return dwError == ERROR_SUCCESS ? WAIT_TIMEOUT : dwError;
  }
}

}  // namespace usb_transport

using namespace usb_transport;

namespace {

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
  if (Issue(hFile, request, &dwDone, &overlapped)) {
    *pdwBytes = dwDone;
  } else if (GetLastError() != ERROR_IO_PENDING) {
    dwResult = USB_ERROR_DEVICE_IO;
  } else {
    DWORD dwError = WaitForCompletion(hPort, &overlapped, dwTimeoutMs, pdwBytes);
    if (dwError == ERROR_INVALID_PARAMETER) dwResult = USB_ERROR_INVALID_PARAMETER;
    else if (dwError == WAIT_TIMEOUT) dwResult = USB_ERROR_TIMEOUT;
    else if (dwError != ERROR_SUCCESS) dwResult = USB_ERROR_DEVICE_IO;
    if (dwError == WAIT_TIMEOUT) {
      // The request still owns the caller's buffer and our OVERLAPPED: have it
      // cancelled and come back before both go away.
      *pdwBytes = 0;
      CancelIo(hFile);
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
  HANDLE hMutex = g_hListMutex;
  if (!LockList(hMutex)) return USB_ERROR_DEVICE_IO;
  if (!IsListed(hDevice)) {
    ReleaseMutex(hMutex);
    return USB_ERROR_NO_DEVICE;
  }
  // The path is built under the mutex; a throw there still gives it back.
  const bool bOpened = ZvoRanToEnd([&] {
    std::string path = static_cast<UsbDeviceRecord*>(hDevice)->pInfo->pszDevicePath;
    if (pdwPipe) {
      char szSuffix[24];
      std::snprintf(szSuffix, sizeof szSuffix, "\\ENDPOINT%03u", static_cast<unsigned>(*pdwPipe));
      path += szSuffix;
    }
    *phFile = OpenUsbDevicePath(path.c_str());
  });
  ReleaseMutex(hMutex);
  if (!bOpened) return USB_ERROR_RESOURCES;
  return *phFile == INVALID_HANDLE_VALUE ? USB_ERROR_NO_DEVICE : USB_SUCCESS;
}

DWORD DeviceRequest(HANDLE hDevice, const DWORD* pdwPipe, const Request& request, DWORD dwTimeoutMs,
                    DWORD* pdwBytes) {
  *pdwBytes = 0;
  HANDLE hFile;
  DWORD dwResult = OpenListedDevice(hDevice, pdwPipe, &hFile);
  if (dwResult != USB_SUCCESS) return dwResult;
  return RunRequest(hFile, request, dwTimeoutMs, pdwBytes);
}

// The length the kernel driver reports in a returned packet, bounded by what
// was asked for and by the bytes it actually returned.
DWORD DeliveredLength(const BYTE* pbyPacket, size_t lengthOffset, size_t headerSize, DWORD dwAsked,
                      DWORD dwReturned) {
  DWORD dwLength = ZvoGetU32(pbyPacket + lengthOffset);
  if (dwLength > dwAsked) dwLength = dwAsked;
  DWORD dwPresent = dwReturned > headerSize ? static_cast<DWORD>(dwReturned - headerSize) : 0;
  return dwLength < dwPresent ? dwLength : dwPresent;
}

// One side of a packet request: a header (the pipe number or the setup
// packet, then the length field), followed by the data sent (OUT) or room for
// the data (IN).
static_assert(kPipePacketPipeOffset == 0 && kPipePacketLengthOffset == 1 &&
              kPipePacketHeaderSize == kPipePacketLengthOffset + 4);
static_assert(kControlPacketLengthOffset == sizeof(UsbSetupPacket) &&
              kControlPacketHeaderSize == kControlPacketLengthOffset + 4);

struct PacketSide {
  bool bPresent = false;
  BYTE abyHeader[kControlPacketHeaderSize] = {};
  size_t headerSize = 0;
  size_t lengthOffset = 0;
  DWORD dwLength = 0;           // data bytes sent, or asked for
  const void* pData = nullptr;  // OUT: the data
  void* pBuffer = nullptr;      // IN: where the delivered data goes
  DWORD* pdwCount = nullptr;    // bytes sent, or delivered
};

// A side whose header is `prefix` (one byte of pipe number, or the setup
// packet) followed by the length.
PacketSide MakeSide(const void* prefix, size_t prefixSize, DWORD dwLength, const void* pData, void* pBuffer,
                    DWORD* pdwCount) {
  PacketSide side;
  side.bPresent = true;
  std::memcpy(side.abyHeader, prefix, prefixSize);
  ZvoPutU32(side.abyHeader + prefixSize, dwLength);
  side.lengthOffset = prefixSize;
  side.headerSize = prefixSize + 4;
  side.dwLength = dwLength;
  side.pData = pData;
  side.pBuffer = pBuffer;
  side.pdwCount = pdwCount;
  return side;
}

// One request of the kernel driver on the device path carrying an OUT
// packet, an IN packet or both.
DWORD PacketRequest(HANDLE hDevice, DWORD dwCode, const PacketSide& out, const PacketSide& in, DWORD dwTimeoutMs) {
  const size_t outSize = out.bPresent ? out.headerSize + out.dwLength : 0;
  const size_t inSize = in.bPresent ? in.headerSize + in.dwLength : 0;
  BYTE* pbyOut = out.bPresent ? static_cast<BYTE*>(std::malloc(outSize)) : nullptr;
  BYTE* pbyIn = in.bPresent ? static_cast<BYTE*>(std::calloc(1, inSize)) : nullptr;
  if ((out.bPresent && !pbyOut) || (in.bPresent && !pbyIn)) {
    std::free(pbyOut);
    std::free(pbyIn);
    return USB_ERROR_RESOURCES;
  }
  if (pbyOut) {
    std::memcpy(pbyOut, out.abyHeader, out.headerSize);
    if (out.dwLength) std::memcpy(pbyOut + out.headerSize, out.pData, out.dwLength);
  }
  if (pbyIn) std::memcpy(pbyIn, in.abyHeader, in.headerSize);
  Request request{RequestKind::IoControl, dwCode, pbyOut, static_cast<DWORD>(outSize), pbyIn,
                  static_cast<DWORD>(inSize)};
  DWORD dwReturned = 0;
  DWORD dwResult = DeviceRequest(hDevice, nullptr, request, dwTimeoutMs, &dwReturned);
  if (dwResult == USB_SUCCESS) {
    if (pbyIn && in.pdwCount) {
      DWORD dwGot = DeliveredLength(pbyIn, in.lengthOffset, in.headerSize, in.dwLength, dwReturned);
      if (dwGot) std::memcpy(in.pBuffer, pbyIn + in.headerSize, dwGot);
      *in.pdwCount = dwGot;
    }
    if (pbyOut && out.pdwCount) *out.pdwCount = ZvoGetU32(pbyOut + out.lengthOffset);
  }
  std::free(pbyOut);
  std::free(pbyIn);
  return dwResult;
}

// A control transfer on the default pipe with an OUT side, an IN side or both.
DWORD TransferDefaultPipeIoctl(HANDLE hDevice, const UsbSetupPacket* pOutSetup, const void* pOutData,
                               DWORD dwOutLength, DWORD* pdwOutCount, const UsbSetupPacket* pInSetup, void* pInData,
                               DWORD dwInLength, DWORD* pdwInCount, DWORD dwTimeoutMs) {
  if (pdwOutCount) *pdwOutCount = 0;
  if (pdwInCount) *pdwInCount = 0;
  if (!pOutSetup && !pInSetup) return USB_ERROR_INVALID_PARAMETER;
  if ((pOutSetup && dwOutLength && !pOutData) || (pInSetup && dwInLength && !pInData)) {
    return USB_ERROR_INVALID_PARAMETER;
  }
  if (!pdwOutCount && !pdwInCount) return USB_ERROR_INVALID_PARAMETER;

  const PacketSide out = pOutSetup ? MakeSide(pOutSetup, sizeof(UsbSetupPacket), dwOutLength, pOutData, nullptr,
                                              pdwOutCount)
                                    : PacketSide{};
  const PacketSide in =
      pInSetup ? MakeSide(pInSetup, sizeof(UsbSetupPacket), dwInLength, nullptr, pInData, pdwInCount) : PacketSide{};
  const DWORD dwCode = pOutSetup && pInSetup ? IOCTL_ZVO_CONTROL_IN_OUT
                       : pOutSetup           ? IOCTL_ZVO_CONTROL_OUT
                                             : IOCTL_ZVO_CONTROL_IN;
  return PacketRequest(hDevice, dwCode, out, in, dwTimeoutMs);
}

}  // namespace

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

DWORD Usb_SendCmdAndReceiveResponse(HANDLE hDevice, DWORD, DWORD dwOutPipe, const void* pOutBuffer,
                                    DWORD dwOutLength, DWORD* pdwOutCount, DWORD dwInPipe, void* pInBuffer,
                                    DWORD dwInLength, DWORD* pdwInCount, DWORD dwTimeoutMs) {
  if (pdwOutCount) *pdwOutCount = 0;
  if (pdwInCount) *pdwInCount = 0;
  const bool bOut = dwOutPipe && pOutBuffer && dwOutLength && pdwOutCount;
  const bool bIn = dwInPipe && pInBuffer && dwInLength && pdwInCount;
  if (!bOut && !bIn) return USB_ERROR_INVALID_PARAMETER;

  if (!pOutBuffer || !pInBuffer) {
    if (bOut) {
      DWORD dwResult = Usb_Transfer(hDevice, 0, FALSE, dwOutPipe, const_cast<void*>(pOutBuffer), dwOutLength,
                                    pdwOutCount, dwTimeoutMs);
      if (dwResult != USB_SUCCESS) return dwResult;
    }
    if (!bIn) return USB_SUCCESS;
    return Usb_Transfer(hDevice, 0, TRUE, dwInPipe, pInBuffer, dwInLength, pdwInCount, dwTimeoutMs);
  }

  const BYTE byOutPipe = static_cast<BYTE>(dwOutPipe), byInPipe = static_cast<BYTE>(dwInPipe);
  const PacketSide out = bOut ? MakeSide(&byOutPipe, 1, dwOutLength, pOutBuffer, nullptr, pdwOutCount) : PacketSide{};
  const PacketSide in = bIn ? MakeSide(&byInPipe, 1, dwInLength, nullptr, pInBuffer, pdwInCount) : PacketSide{};
  const DWORD dwCode = bOut && bIn ? IOCTL_ZVO_PIPE_WRITE_READ : bOut ? IOCTL_ZVO_PIPE_WRITE : IOCTL_ZVO_PIPE_READ;
  return PacketRequest(hDevice, dwCode, out, in, dwTimeoutMs);
}

DWORD Usb_TransferDefaultPipe(HANDLE hDevice, DWORD, BOOL bRead, const UsbSetupPacket* pSetup, void* pBuffer,
                              DWORD dwLength, DWORD* pdwCount, DWORD dwTimeoutMs) {
  if (bRead) {
    return TransferDefaultPipeIoctl(hDevice, nullptr, nullptr, 0, nullptr, pSetup, pBuffer, dwLength, pdwCount,
                                    dwTimeoutMs);
  }
  return TransferDefaultPipeIoctl(hDevice, pSetup, pBuffer, dwLength, pdwCount, nullptr, nullptr, 0, nullptr,
                                  dwTimeoutMs);
}

DWORD Usb_AbortAndResync(HANDLE hDevice, DWORD dwTimeoutMs) {
  Request request{RequestKind::IoControl, IOCTL_ZVO_ABORT_AND_RESYNC, nullptr, 0, nullptr, 0};
  DWORD dwBytes = 0;
  return DeviceRequest(hDevice, nullptr, request, dwTimeoutMs, &dwBytes);
}
