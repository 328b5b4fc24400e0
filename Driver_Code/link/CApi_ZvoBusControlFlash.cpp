// Flash memory access (command code 7): page and spare-area reads, the
// recorder's one-block buffer (load, write, copy, fill) and the flash scan.
#include "Driver_Code/link/CApi_ZvoBusControl.h"

#include "Driver_Code/link/ZvoPackets.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr DWORD kPageBytes = 528;
constexpr DWORD kMaxPages = 0x20;
constexpr DWORD kBlockBytes = 0x4200;
constexpr DWORD kLastPageAddress = 0x03FFFF00;
constexpr DWORD kLastBlockAddress = 0x03FFE000;
constexpr DWORD kLastBufferOffset = 0x000041FE;
constexpr DWORD kSpareBytes = 512;
// One packet per 56 data bytes of a full buffer write: 302 packets.
constexpr DWORD kWritePackets = (kBlockBytes + ZvoCommandBuffer::kPayloadSize - 1) / ZvoCommandBuffer::kPayloadSize;

}  // namespace

struct CApi_ZvoBusControl::ZvoCommandParameters {
  BYTE byFunction;
  LONG lTransferCount;
  LONG lAddressLoc;
  BYTE* pbyData;
  LONG* plReturnCount;
  Handle hDevice;
};

bool CApi_ZvoBusControl::FlashMemoryAccess(BYTE byFunction, LONG lTransferCount, LONG lAddressLoc, BYTE* pbyData,
                                           LONG* plReturnCount) {
  *plReturnCount = 0;
  Handle hDevice{};
  if (!m_Prologue("FlashMemoryAccess", &hDevice)) return false;
  std::unique_ptr<ZvoCommandParameters> p(new (std::nothrow) ZvoCommandParameters{
      byFunction, lTransferCount, lAddressLoc, pbyData, plReturnCount, hDevice});
  if (!p) {
    m_ReportError("Could not create ReceiveZvoData thread.", "FlashMemoryAccess");
    return false;
  }
  bool ok = false;
  switch (byFunction) {
    case kZvoFlashPagesRead: ok = m_FlashPagesRead(*p); break;
    case kZvoFlashRedundantRead: ok = m_FlashRedundantRead(*p); break;
    case kZvoFlashBufferLoad: ok = m_FlashBufferLoad(*p); break;
    case kZvoFlashBufferWrite: ok = m_FlashBufferWrite(*p); break;
    case kZvoFlashBufferCopy: ok = m_FlashBufferCopy(*p); break;
    case kZvoFlashScan: ok = m_FlashScan(*p); break;
    case kZvoFlashBufferFill: ok = m_FlashBufferFill(*p); break;
    default: return false;
  }
  if (!ok) *plReturnCount = 0;
  return ok;
}

void CApi_ZvoBusControl::m_FlashTransferPacketData(const BYTE* pbyPacketData, BYTE** ppbyCursor, DWORD n) {
  std::memcpy(*ppbyCursor, pbyPacketData, n);
  *ppbyCursor += n;
}

// Sends the read command, receives into a buffer of whole packets and walks
// them within the bytes received, copying at most `dwDataBytes`. Fewer bytes
// than asked are reported with `shortText` and fail.
bool CApi_ZvoBusControl::m_FlashReadPackets(ZvoCommandParameters& p, DWORD dwDataBytes, const char* routine,
                                            const char* context, const char* shortText) {
  const uint64_t packets = ZvoDataPacket::PacketCount(dwDataBytes);
  const DWORD size = (dwDataBytes / 62) * 64 + (dwDataBytes % 62) + 2;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
  if (!buffer) {
    m_ReportError("Could not create pbyBuffer.", routine);
    return false;
  }
  BYTE* packet = m_pbyCommandBuffer;
  ZvoCommandBuffer::Frame(packet, kZvoFlashMemoryAccess, p.byFunction, static_cast<WORD>(p.lTransferCount),
                          static_cast<DWORD>(p.lAddressLoc));
  DWORD sent = 0, received = 0;
  if (!SendAndReceiveZvoCommandAndData(p.hDevice, packet, ZvoCommandBuffer::kSize, &sent, g_dwDataEndpoint,
                                       buffer.get(), size, &received, context))
    return false;

  ZvoPacketWalker walker(buffer.get(), received, kZvoFlashMemoryAccess);
  BYTE* cursor = p.pbyData;
  DWORD delivered = 0;
  for (uint64_t i = 0; i < packets; ++i) {
    const BYTE* data = nullptr;
    size_t length = 0;
    const auto step = walker.Next(&data, &length);
    if (step == ZvoPacketWalker::Step::BadCode) {
      m_ReportError("Invalid command byte in data packet", routine);
      return false;
    }
    if (step != ZvoPacketWalker::Step::Data) break;
    const DWORD n = static_cast<DWORD>(length) < dwDataBytes - delivered ? static_cast<DWORD>(length)
                                                                         : dwDataBytes - delivered;
    m_FlashTransferPacketData(data, &cursor, n);
    delivered += n;
  }
  *p.plReturnCount = static_cast<LONG>(delivered);
  if (delivered != dwDataBytes) {
    m_ReportError(shortText, routine);
    return false;
  }
  return true;
}

bool CApi_ZvoBusControl::m_FlashPagesRead(ZvoCommandParameters& p) {
  static const char kRoutine[] = "m_FlashPagesRead";
  const DWORD address = static_cast<DWORD>(p.lAddressLoc);
  const DWORD count = static_cast<DWORD>(p.lTransferCount);
  const char* error = nullptr;
  if (address & 0xFF)
    error = "lAddressLoc Error - lower 8 address bits should be all zeroes.";
  else if (address > kLastPageAddress)
    error = "lAddressLoc Error - should not be more than 0x03FFFF00.";
  else if (count < 1)
    error = "lTransferCount Error - should not be less than 1.";
  else if (count > kMaxPages)
    error = "lTransferCount Error - should not be more than 0x20.";
  if (error) {
    m_ReportError(error, kRoutine);
    return false;
  }
  return m_FlashReadPackets(p, count * kPageBytes, kRoutine,
                            "FlashMemoryAccess - could not send 'read pages' command and retrieve the data",
                            "*pParameters->plReturnCount does not equal iNumDataBytes");
}

bool CApi_ZvoBusControl::m_FlashBlockChecks(ZvoCommandParameters& p, const char* routine) {
  const DWORD address = static_cast<DWORD>(p.lAddressLoc);
  const char* error = nullptr;
  if (address & 0x1FFF)
    error = "lAddressLoc Error - lower 13 address bits should be all zeroes.";
  else if (address > kLastBlockAddress)
    error = "lAddressLoc Error - should not be more than 0x03FFE000.";
  else if (p.lTransferCount != 0)
    error = "lTransferCount Error - should be zero.";
  if (error) {
    m_ReportError(error, routine);
    return false;
  }
  return true;
}

bool CApi_ZvoBusControl::m_FlashRedundantRead(ZvoCommandParameters& p) {
  static const char kRoutine[] = "m_FlashRedundantRead";
  if (!m_FlashBlockChecks(p, kRoutine)) return false;
  return m_FlashReadPackets(p, kSpareBytes, kRoutine,
                            "FlashMemoryAccess - could not send 'read redundant' command and retrieve the data",
                            "The Zvo did not return the requested number of bytes.");
}

// Buffer load and buffer copy: a block address, no data either way.
static bool SendBlockCommand(CApi_ZvoBusControl& bus, CApi_ZvoBusControl::Handle hDevice, BYTE byFunction,
                             LONG lAddressLoc, const char* context) {
  ZvoCommandBuffer::Frame(m_pbyCommandBuffer, kZvoFlashMemoryAccess, byFunction, 0, static_cast<DWORD>(lAddressLoc));
  DWORD sent = 0;
  return bus.SendZvoCommand(hDevice, m_pbyCommandBuffer, ZvoCommandBuffer::kSize, &sent, context);
}

bool CApi_ZvoBusControl::m_FlashBufferLoad(ZvoCommandParameters& p) {
  return m_FlashBlockChecks(p, "m_FlashBufferLoad") &&
         SendBlockCommand(*this, p.hDevice, kZvoFlashBufferLoad, p.lAddressLoc,
                          "FlashMemoryAccess - send 'buffer load' command");
}

bool CApi_ZvoBusControl::m_FlashBufferCopy(ZvoCommandParameters& p) {
  return m_FlashBlockChecks(p, "m_FlashBufferCopy") &&
         SendBlockCommand(*this, p.hDevice, kZvoFlashBufferCopy, p.lAddressLoc,
                          "FlashMemoryAccess - send 'buffer copy' command");
}

bool CApi_ZvoBusControl::m_FlashBufferWrite(ZvoCommandParameters& p) {
  static const char kRoutine[] = "m_FlashBufferWrite";
  const DWORD address = static_cast<DWORD>(p.lAddressLoc);
  const DWORD count = static_cast<DWORD>(p.lTransferCount);
  const char* error = nullptr;
  if (address & 1)
    error = "lAddressLoc Error - LSB should be zero.";
  else if (address > kLastBufferOffset)
    error = "lAddressLoc Error - should not be more than 0x000041FE.";
  else if (count > kBlockBytes)
    error = "lTransferCount Error - should not be more than 0x4200.";
  if (error) {
    m_ReportError(error, kRoutine);
    return false;
  }

  std::vector<BYTE> area(kWritePackets * ZvoCommandBuffer::kSize, 0);
  DWORD packets = 0, packed = 0, offset = address;
  while (packed < count) {
    const DWORD n = count - packed < ZvoCommandBuffer::kPayloadSize ? count - packed
                                                                     : static_cast<DWORD>(ZvoCommandBuffer::kPayloadSize);
    BYTE* packet = area.data() + packets * ZvoCommandBuffer::kSize;
    ZvoCommandBuffer::Frame(packet, kZvoFlashMemoryAccess, kZvoFlashBufferWrite, static_cast<WORD>(n), offset);
    std::memcpy(ZvoCommandBuffer::Payload(packet), p.pbyData + packed, n);
    packed += n;
    offset += n;
    ++packets;
  }
  *p.plReturnCount = static_cast<LONG>(packed);
  DWORD sent = 0;
  if (!SendZvoCommand(p.hDevice, area.data(), packets * static_cast<DWORD>(ZvoCommandBuffer::kSize), &sent,
                      "FlashMemoryAccess - sending the data buffer"))
    return false;
  if (static_cast<DWORD>(*p.plReturnCount) != count) {
    m_ReportError("*plTransferCount does not equal pParameters->lTransferCount.", kRoutine);
    return false;
  }
  return true;
}

bool CApi_ZvoBusControl::m_FlashBufferFill(ZvoCommandParameters& p) {
  static const char kRoutine[] = "m_FlashBufferFill";
  if (static_cast<DWORD>(p.lTransferCount) > 2) {
    m_ReportError("lTransferCount Error - should be 0, 1 or 2.", kRoutine);
    return false;
  }
  ZvoCommandBuffer::Frame(m_pbyCommandBuffer, kZvoFlashMemoryAccess, kZvoFlashBufferFill,
                          static_cast<WORD>(p.lTransferCount), static_cast<DWORD>(p.lAddressLoc));
  DWORD sent = 0;
  return SendZvoCommand(p.hDevice, m_pbyCommandBuffer, ZvoCommandBuffer::kSize, &sent,
                        "FlashMemoryAccess - send 'buffer fill' command");
}

bool CApi_ZvoBusControl::m_FlashParseScanPacket(bool bFirst, size_t received, DWORD* pdwLength, DWORD* pdwTotal,
                                                BYTE** ppbyCursor) {
  BYTE* packet = *ppbyCursor;
  if (received < 1 || packet[0] != kZvoFlashMemoryAccess) {
    m_ReportError("Invalid command byte in first data packet", "m_FlashParseScanPacket");
    return false;
  }
  // The announced length must lie within the bytes received (and a first
  // packet must hold its 4-byte total).
  const size_t header = bFirst ? 6 : 2;
  const DWORD length = received >= 2 ? packet[1] : 0;
  if (received < header || (bFirst && length < 4) || length + 2 > received) {
    m_ReportError("The Zvo did not return the requested number of bytes.", "m_FlashParseScanPacket");
    return false;
  }
  if (bFirst) {
    *pdwTotal = ZvoDataPacket::Le32(packet + 2);
    *pdwLength = length - 4;
  } else {
    *pdwLength = length;
  }
  *ppbyCursor = packet + header;
  return true;
}

bool CApi_ZvoBusControl::m_FlashScan(ZvoCommandParameters& p) {
  static const char kRoutine[] = "m_FlashScan";
  if (p.lAddressLoc > 0) {
    m_ReportError("lAddressLoc Error - should be zero.", kRoutine);
    return false;
  }
  if (p.lTransferCount > 0) {
    m_ReportError("lTransferCount Error - should be zero.", kRoutine);
    return false;
  }
  // A negative count names the caller's buffer size; 0 leaves it unbounded
  // but for the announced total.
  const uint64_t capacity = p.lTransferCount < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(p.lTransferCount))
                                                 : UINT64_MAX;
  BYTE* packet = m_pbyCommandBuffer;
  ZvoCommandBuffer::Frame(packet, kZvoFlashMemoryAccess, kZvoFlashScan, 0, 0);
  DWORD sent = 0, received = 0;
  if (!SendZvoCommand(p.hDevice, packet, ZvoCommandBuffer::kSize, &sent, "FlashMemoryAccess - send 'scan' command"))
    return false;

  BYTE* out = p.pbyData;
  uint64_t delivered = 0;
  DWORD total = 0;
  // Copies one packet's data, never beyond the announced total (which the
  // caller's buffer was found to hold).
  auto deliver = [&](BYTE* data, DWORD length) {
    uint64_t n = length;
    if (n > total - delivered) n = total - delivered;
    m_FlashTransferPacketData(data, &out, static_cast<DWORD>(n));
    delivered += n;
  };

  if (!ReceiveZvoData(p.hDevice, g_dwDataEndpoint, packet, ZvoCommandBuffer::kSize, &received,
                      "FlashMemoryAccess - retrieve first packet"))
    return false;
  DWORD length = 0;
  BYTE* cursor = packet;
  if (!m_FlashParseScanPacket(true, received, &length, &total, &cursor)) {
    m_ReportError("Error parsing first scan packet", kRoutine);
    return false;
  }
  if (total > capacity) {
    m_ReportError("The flash scan announced more bytes than the buffer holds.", kRoutine);
    return false;
  }
  deliver(cursor, length);

  uint64_t remaining = total - delivered;
  const uint64_t whole = remaining / ZvoDataPacket::kMaxData;
  for (uint64_t i = 0; i < whole; ++i) {
    if (!ReceiveZvoData(p.hDevice, g_dwDataEndpoint, packet, ZvoCommandBuffer::kSize, &received,
                        "FlashMemoryAccess - retrieve whole packets"))
      return false;
    cursor = packet;
    if (!m_FlashParseScanPacket(false, received, &length, &total, &cursor)) {
      m_ReportError("Error parsing scan packet", kRoutine);
      return false;
    }
    deliver(cursor, length);
  }
  remaining = total - delivered;
  if (remaining >= 1) {
    const DWORD last = static_cast<DWORD>(remaining < ZvoDataPacket::kMaxData ? remaining : ZvoDataPacket::kMaxData);
    if (!ReceiveZvoData(p.hDevice, g_dwDataEndpoint, packet, last + 2, &received,
                        "FlashMemoryAccess - retrieve last packet"))
      return false;
    cursor = packet;
    if (!m_FlashParseScanPacket(false, received, &length, &total, &cursor)) {
      m_ReportError("Error parsing last scan packet", kRoutine);
      return false;
    }
    deliver(cursor, length);
  }
  *p.plReturnCount = static_cast<LONG>(delivered);
  return true;
}
