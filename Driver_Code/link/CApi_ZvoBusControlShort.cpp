// The short commands: boot memory (code 5), I2C (code 2), clock (code 3),
// reset (code 6) and the sensors (code 8). Their replies come back on the
// reply endpoint into the command buffer.
#include "Driver_Code/link/CApi_ZvoBusControl.h"

#include "Driver_Code/link/ZvoPackets.h"

#include <cstring>

namespace {

constexpr DWORD kBootBlock = 32;
constexpr uint64_t kBootMemorySize = 0x10000;  // 16-bit addresses
constexpr size_t kClockBytes = 7;
constexpr WORD kPressurePresent = 0xFE01;

}  // namespace

bool CApi_ZvoBusControl::BootMemoryAccess(BYTE byFunction, LONG lTransferCount, LONG lAddressLoc, BYTE* pbyData,
                                          LONG* plReturnCount) {
  static const char kRoutine[] = "BootMemoryAccess";
  *plReturnCount = 0;
  Handle hDevice{};
  if (!m_Prologue(kRoutine, &hDevice)) return false;
  if (byFunction != 0x00 && byFunction != 0x11) return true;
  const DWORD count = static_cast<DWORD>(lTransferCount);
  const DWORD address = static_cast<DWORD>(lAddressLoc);
  if (count % kBootBlock != 0) {
    m_ReportError("ByteCount is not a multiple of 32 bytes.", kRoutine);
    return false;
  }
  // The packet carries 16 address bits: blocks past the end of the boot
  // memory would wrap to its start.
  if (static_cast<uint64_t>(address) + count > kBootMemorySize) {
    m_ReportError("lAddressLoc Error - the blocks would run past the end of the boot memory (0xFFFF).", kRoutine);
    return false;
  }

  // A failing block ends the access; the blocks before it stay done, but the
  // returned count of a failed access is 0.
  auto fail = [plReturnCount] {
    *plReturnCount = 0;
    return false;
  };
  BYTE* packet = m_pbyCommandBuffer;
  for (DWORD done = 0; done < count; done += kBootBlock) {
    const DWORD blockAddress = address + done;
    ZvoCommandBuffer::Frame(packet, kZvoBootMemoryAccess, byFunction, kBootBlock, blockAddress & 0xFFFF);
    DWORD sent = 0;
    if (byFunction == 0x11) {
      std::memcpy(ZvoCommandBuffer::Payload(packet), pbyData + done, kBootBlock);
      if (!SendZvoCommand(hDevice, packet, ZvoCommandBuffer::kSize, &sent, "BootMemoryAccess - send write command"))
        return fail();
      continue;
    }
    DWORD received = 0;
    if (!SendAndReceiveZvoCommandAndData(hDevice, packet, ZvoCommandBuffer::kSize, &sent, g_dwReplyEndpoint, packet,
                                         kBootBlock + 2, &received,
                                         "BootMemoryAccess - could not send command and retrieve data"))
      return fail();
    if (!m_CheckReply(received, kBootBlock, kRoutine)) return fail();
    std::memcpy(pbyData + done, packet + 2, kBootBlock);
    *plReturnCount += static_cast<LONG>(kBootBlock);
  }
  return true;
}

bool CApi_ZvoBusControl::I2CAccess(BYTE byDeviceAddress, BYTE byCount, BYTE byB4, BYTE byB5, BYTE* pbyData,
                                   LONG* plReturnCount) {
  static const char kRoutine[] = "I2CAccess";
  const bool bRead = (byDeviceAddress & 1) != 0;
  if (bRead) *plReturnCount = 0;
  Handle hDevice{};
  if (!m_Prologue(kRoutine, &hDevice)) return false;

  // A write's data and a read's reply (code, length, data) must fit one
  // 64-byte packet.
  if (!bRead && byCount > ZvoCommandBuffer::kPayloadSize) {
    m_ReportError("lTransferCount Error - an I2C write carries at most 56 bytes.", kRoutine);
    return false;
  }
  if (bRead && byCount > ZvoDataPacket::kMaxData) {
    m_ReportError("lTransferCount Error - an I2C read returns at most 62 bytes.", kRoutine);
    return false;
  }
  BYTE* packet = m_pbyCommandBuffer;
  BYTE* payload = ZvoCommandBuffer::Payload(packet);
  ZvoCommandBuffer::Frame(packet, kZvoI2CAccess, byDeviceAddress, byCount, 0);
  packet[4] = byB4;
  packet[5] = byB5;
  DWORD sent = 0;
  if (!bRead) {
    std::memcpy(payload, pbyData, byCount);
    return SendZvoCommand(hDevice, packet, ZvoCommandBuffer::kSize, &sent, "I2CAccess - send command");
  }
  std::memset(payload, 0, ZvoCommandBuffer::kPayloadSize);
  DWORD received = 0;
  if (!SendAndReceiveZvoCommandAndData(hDevice, packet, ZvoCommandBuffer::kSize, &sent, g_dwReplyEndpoint, packet,
                                       static_cast<DWORD>(byCount) + 2, &received,
                                       "I2CAccess - could not send command and read data"))
    return false;
  if (!m_CheckReply(received, 0, kRoutine)) return false;
  const DWORD length = packet[1] < byCount ? packet[1] : byCount;
  if (!m_CheckReply(received, length, kRoutine)) return false;
  std::memcpy(pbyData, packet + 2, length);
  *plReturnCount = static_cast<LONG>(length);
  return true;
}

bool CApi_ZvoBusControl::RTCAccess(BYTE byFunction, BYTE* pbyClock) {
  static const char kRoutine[] = "RTCAccess";
  Handle hDevice{};
  if (!m_Prologue(kRoutine, &hDevice, "Could not allocate space for pbyCommandBuffer.")) return false;
  if (byFunction != 0x00 && byFunction != 0x11) return true;

  BYTE* packet = m_pbyCommandBuffer;
  BYTE* payload = ZvoCommandBuffer::Payload(packet);
  ZvoCommandBuffer::Frame(packet, kZvoRTCAccess, byFunction, kClockBytes, 0);
  DWORD sent = 0;
  if (byFunction == 0x11) {
    for (size_t i = 0; i < kClockBytes; ++i) payload[i] = m_ConvertIntToBcd(pbyClock[i]);
    return SendZvoCommand(hDevice, packet, ZvoCommandBuffer::kSize, &sent, "RTCAccess - send command");
  }
  std::memset(payload, 0, kClockBytes);
  DWORD received = 0;
  if (!SendAndReceiveZvoCommandAndData(hDevice, packet, ZvoCommandBuffer::kSize, &sent, g_dwReplyEndpoint, packet,
                                       kClockBytes + 2, &received,
                                       "RTCAccess - could not send command and retrieve data"))
    return false;
  if (!m_CheckReply(received, 0, kRoutine)) return false;
  const size_t length = packet[1] < kClockBytes ? packet[1] : kClockBytes;
  if (!m_CheckReply(received, length, kRoutine)) return false;
  for (size_t i = 0; i < length; ++i) pbyClock[i] = static_cast<BYTE>(m_ConvertBcdToInt(packet[2 + i]));
  return true;
}

bool CApi_ZvoBusControl::ResetControl(BYTE byCode) {
  Handle hDevice{};
  if (!m_Prologue("ResetControl", &hDevice)) return false;
  BYTE* packet = m_pbyCommandBuffer;
  ZvoCommandBuffer::Frame(packet, kZvoResetControl, byCode, 0, 0);
  DWORD sent = 0;
  if (!SendZvoCommand(hDevice, packet, ZvoCommandBuffer::kSize, &sent, "ResetControl - send command")) {
    Sleep(50);
    return false;
  }
  Sleep(byCode == 0xF0 ? 50 : 10);
  return true;
}

bool CApi_ZvoBusControl::THPAccess(BYTE byMode, float* pfTemperature, float* pfHumidity, float* pfPressure,
                                   BYTE* pbyPressureValid) {
  static const char kRoutine[] = "THPAccess";
  Handle hDevice{};
  if (!m_Prologue(kRoutine, &hDevice)) return false;
  BYTE* packet = m_pbyCommandBuffer;
  ZvoCommandBuffer::Frame(packet, kZvoTHPAccess, byMode, 4, 0);
  DWORD sent = 0, received = 0;
  if (!SendAndReceiveZvoCommandAndData(hDevice, packet, ZvoCommandBuffer::kSize, &sent, g_dwReplyEndpoint, packet, 6,
                                       &received, "THPAccess - could not send command and retrieve t/h data"))
    return false;
  if (byMode > 1) return true;
  if (!m_CheckReply(received, 4, kRoutine)) return false;
  if (byMode == 0) {
    if (pfTemperature) *pfTemperature = m_ConvertTempHumToFloat(packet + 2);
    if (pfHumidity) *pfHumidity = m_ConvertTempHumToFloat(packet + 4);
    return true;
  }
  const bool bValid = ZvoDataPacket::Le16(packet + 4) == kPressurePresent;
  if (pbyPressureValid) *pbyPressureValid = bValid ? 1 : 0;
  if (bValid && pfPressure) *pfPressure = static_cast<float>(ZvoDataPacket::Le16(packet + 2) / 10.0);
  return true;
}
