// What the driver and the recorder's USB kernel driver agree on: the
// instrument's vendor id, the kernel driver's device-interface class, its IO
// control codes and the layouts of the packets those requests carry. The one
// place these values are set.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The instrument's USB vendor id; recorders answer product id 2 or 3.
inline constexpr WORD kZvoUsbVendorId = 0x5A56;
inline constexpr WORD kZvoUsbProductId2 = 2;
inline constexpr WORD kZvoUsbProductId3 = 3;

// The device-interface class under which the kernel driver publishes every
// device it serves.
inline constexpr GUID kZvoUsbInterfaceClass = {0x5a1e7c30, 0x9d4b, 0x4e62, {0xa1, 0xf3, 0x7c, 0x28, 0xb9, 0x0d, 0x64, 0xe5}};

// IO control codes of the kernel driver (device type 0x22, any access).
enum : DWORD {
  IOCTL_ZVO_GET_DEVICE_DESCRIPTOR = 0x222000,  // out: 1024-byte buffer, 18 bytes returned
  IOCTL_ZVO_GET_CONFIG_DESCRIPTOR = 0x222004,  // out: 1024-byte buffer, at least 9 bytes returned
  IOCTL_ZVO_GET_INTERFACE = 0x222008,          // out: interface number, alternate setting
  IOCTL_ZVO_ABORT_AND_RESYNC = 0x22200C,       // no buffers
  IOCTL_ZVO_CONTROL_IN_OUT = 0x222019,         // in: control packet out; out: control packet in
  IOCTL_ZVO_CONTROL_IN = 0x22201D,             // out: control packet in
  IOCTL_ZVO_CONTROL_OUT = 0x222020,            // in: control packet out
  IOCTL_ZVO_PIPE_WRITE_READ = 0x222025,        // in: pipe packet out; out: pipe packet in
  IOCTL_ZVO_PIPE_READ = 0x222029,              // out: pipe packet in
  IOCTL_ZVO_PIPE_WRITE = 0x22202C,             // in: pipe packet out
};

inline constexpr DWORD kZvoDescriptorBufferSize = 1024;

// The standard 8-byte USB setup packet.
#pragma pack(push, 1)
struct UsbSetupPacket {
  BYTE bmRequestType;
  BYTE bRequest;
  WORD wValue;
  WORD wIndex;
  WORD wLength;
};
#pragma pack(pop)
static_assert(sizeof(UsbSetupPacket) == 8, "setup packet layout");

// Pipe packet: the pipe number (endpoint address), the data length (u32
// little-endian), then the data. An IN packet goes down with the length asked
// for and room for the data; the kernel driver answers the delivered length in
// the same field.
inline constexpr size_t kPipePacketPipeOffset = 0;
inline constexpr size_t kPipePacketLengthOffset = 1;
inline constexpr size_t kPipePacketHeaderSize = 5;

// Control packet: the setup packet, the data length (u32 little-endian), then
// the data (OUT) or room for it (IN).
inline constexpr size_t kControlPacketLengthOffset = 8;
inline constexpr size_t kControlPacketHeaderSize = 12;

inline void ZvoPutU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t ZvoGetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}
