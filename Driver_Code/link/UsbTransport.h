// The USB transport: the driver's only way to the recorders. It finds the
// kernel driver's device interfaces, follows arrivals and removals on a
// notification thread of its own, keeps the list of admitted devices and
// moves data by opening a device (or one of its pipes) as a file and issuing
// overlapped requests that complete on an IO completion port.
//
// Every operation answers 0 or one of the USB_ERROR_ codes. Device handles
// are the addresses of the transport's device records; a handle is valid
// exactly while its device is listed.
#pragma once

#include "Driver_Code/link/UsbKernelInterface.h"

#include <windows.h>

enum : DWORD {
  USB_SUCCESS = 0,
  // null handle, handle not listed, path or pipe that cannot be opened,
  // interface list that cannot be obtained
  USB_ERROR_NO_DEVICE = 0x20000001,
  // memory, mutex, thread or completion port (probe) not obtained
  USB_ERROR_RESOURCES = 0x20000005,
  // request refused, completion port of a transfer not made, list mutex not
  // obtained by a transfer, path listed already, probed device not a
  // recorder, enumeration error, notification not registered
  USB_ERROR_DEVICE_IO = 0x20000007,
  // interface or alternate setting not the device's
  USB_ERROR_BAD_INTERFACE = 0x2000000A,
  // descriptor request that fails at once or returns the wrong size
  USB_ERROR_DESCRIPTOR = 0x20000012,
  // completion wait that expires; list mutex not obtained by Usb_SetInterface
  USB_ERROR_TIMEOUT = 0x20000015,
  // completion failing with an invalid parameter, buffers missing
  USB_ERROR_INVALID_PARAMETER = 0x2000001B,
};

struct UsbMatchEntry {
  WORD wVendorId;
  WORD wProductId;
};

#pragma pack(push, 1)
struct UsbDeviceDescriptor {
  BYTE bLength;
  BYTE bDescriptorType;
  WORD bcdUSB;
  BYTE bDeviceClass;
  BYTE bDeviceSubClass;
  BYTE bDeviceProtocol;
  BYTE bMaxPacketSize0;
  WORD idVendor;
  WORD idProduct;
  WORD bcdDevice;
  BYTE iManufacturer;
  BYTE iProduct;
  BYTE iSerialNumber;
  BYTE bNumConfigurations;
};

// A device's descriptors as the probe read them, and its interface path.
struct UsbDeviceInfo {
  UsbDeviceDescriptor deviceDescriptor;
  BYTE configDescriptor[9];
  DWORD dwInterfaceNumber;
  DWORD dwAlternateSetting;
  char* pszDevicePath;
};
#pragma pack(pop)
static_assert(sizeof(UsbDeviceDescriptor) == 18, "device descriptor layout");

// Callbacks run on the caller's thread inside Usb_Start for devices present
// at the start, later on the notification thread with the list mutex held:
// they must not call a transport operation that waits for that mutex from
// another thread. Their answers are not used.
typedef BOOL(WINAPI* UsbAttachCallback)(HANDLE hDevice, const UsbDeviceInfo* pInfo, ULONG_PTR userData);
typedef BOOL(WINAPI* UsbDetachCallback)(HANDLE hDevice, ULONG_PTR userData);

struct UsbEventTable {
  UsbAttachCallback pfnAttach;  // may be null
  UsbDetachCallback pfnDetach;  // may be null
  ULONG_PTR userData;           // handed back to both callbacks
};

// One per Usb_Start; its address is the transport handle.
struct UsbTransportContext {
  UsbAttachCallback pfnAttach;
  UsbDetachCallback pfnDetach;
  ULONG_PTR userData;
};

// One listed device; its address is the device handle. The third field holds
// the record's own address, which the collection uses as the unique id.
struct UsbDeviceRecord {
  UsbTransportContext* pContext;
  UsbDeviceInfo* pInfo;
  UsbDeviceRecord* pSelf;
};

// Starts the transport: lists the present devices that match the table
// (calling the attach callback for each) and starts the notification thread.
// *phTransport is INVALID_HANDLE_VALUE first and the transport handle on
// success.
DWORD Usb_Start(HANDLE* phTransport, const UsbMatchEntry* pMatchTable, DWORD dwMatchCount,
                const UsbEventTable* pEvents);
// Ends the transport of that handle and forgets its devices.
void Usb_Stop(HANDLE hTransport);

// 0 when the interface and alternate setting are the ones the probe read.
DWORD Usb_SetInterface(HANDLE hDevice, DWORD dwInterface, DWORD dwAlternateSetting);

// One bulk read (bRead non-zero) or write on a pipe (endpoint address).
DWORD Usb_Transfer(HANDLE hDevice, DWORD dwReserved, BOOL bRead, DWORD dwPipe, void* pBuffer, DWORD dwLength,
                   DWORD* pdwCount, DWORD dwTimeoutMs);

// A write on the out pipe and a read on the in pipe: one kernel request when
// both buffers are given, else a plain write then a plain read.
DWORD Usb_SendCmdAndReceiveResponse(HANDLE hDevice, DWORD dwReserved, DWORD dwOutPipe, const void* pOutBuffer,
                                    DWORD dwOutLength, DWORD* pdwOutCount, DWORD dwInPipe, void* pInBuffer,
                                    DWORD dwInLength, DWORD* pdwInCount, DWORD dwTimeoutMs);

// A control transfer on the default pipe.
DWORD Usb_TransferDefaultPipe(HANDLE hDevice, DWORD dwReserved, BOOL bRead, const UsbSetupPacket* pSetup,
                              void* pBuffer, DWORD dwLength, DWORD* pdwCount, DWORD dwTimeoutMs);

// The kernel driver's abort-and-resynchronise request.
DWORD Usb_AbortAndResync(HANDLE hDevice, DWORD dwTimeoutMs);
