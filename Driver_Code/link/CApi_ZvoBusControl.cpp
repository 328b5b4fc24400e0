#include "Driver_Code/link/CApi_ZvoBusControl.h"

#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/link/ZvoGuard.h"
#include "Driver_Code/link/ZvoPackets.h"
#include "Driver_Code/link/ZvoTimeouts.h"

#include <cstdio>
#include <cstring>
#include <new>

BYTE* m_pbyCommandBuffer = nullptr;

namespace {

constexpr DWORD kCommandPipe = 2;
constexpr char kClassText[] = "Api_ZvoBusControl";

std::string withCode(const std::string& text, DWORD code) {
  char tail[32];
  std::snprintf(tail, sizeof tail, "Error = 0x%X", static_cast<unsigned>(code));
  return text + tail;
}

// The count and address that each system-control function demands. A count
// of -1 accepts any count; the address rules are in the address check.
struct SysFunction {
  BYTE function;
  LONG count;
  DWORD replyLength;  // bytes asked for; 0 for send-only functions
};
constexpr SysFunction kSysFunctions[] = {
    {0x00, 0, 0},  {0x01, 0, 0},  {0x02, 0, 0},  {0x03, 0, 0},  {0x04, 0, 0},  {0x05, 0, 0},  {0x06, 58, 60},
    {0x07, 26, 28}, {0x08, 18, 20}, {0x09, 4, 6}, {0x0A, -1, 11}, {0x0B, 0, 0}, {0xF0, 0, 0},
};

const SysFunction* findSysFunction(BYTE function) {
  for (const auto& f : kSysFunctions)
    if (f.function == function) return &f;
  return nullptr;
}

}  // namespace

CApi_ZvoBusControl::CApi_ZvoBusControl() {
  m_pbyCommandBuffer = new (std::nothrow) BYTE[ZvoCommandBuffer::kSize]();
  if (!m_pbyCommandBuffer) {
    static const char kText[] = "Could not allocate space for m_pbyCommandBuffer.";
    m_ReportError(kText, "CApi_ZvoBusControl (constructor)");
    MessageBoxA(nullptr, kText, "", MB_OK);
  }
}

CApi_ZvoBusControl::~CApi_ZvoBusControl() {
  delete[] m_pbyCommandBuffer;
  m_pbyCommandBuffer = nullptr;
}

void CApi_ZvoBusControl::m_ReportError(const char* message, const char* routine) noexcept {
  // The reporter runs on failure paths, also inside the exception boundary:
  // a report that cannot be made is dropped, never thrown.
  ZvoRanToEnd([&] {
    if (g_bDebugLogOn == 1) ZvoLog(kClassText, routine, message);
    if (g_bErrorPopupsOn) {
      const std::string caption = std::string(kClassText) + "::" + routine;
      MessageBoxA(nullptr, message, caption.c_str(), MB_OK);
    }
  });
}

bool CApi_ZvoBusControl::m_Prologue(const char* routine, Handle* hDevice, const char* missingBufferText) {
  if (!m_pbyCommandBuffer) {
    m_ReportError(missingBufferText ? missingBufferText : "No command buffer ... m_pbyCommandBuffer = NULL.",
                  routine);
    return false;
  }
  *hDevice = g_pZvoCollection ? g_pZvoCollection->GetSelectedDeviceHandle() : nullptr;
  if (!*hDevice) {
    m_ReportError("Could not acquire valid Zvo handle.", routine);
    return false;
  }
  return true;
}

bool CApi_ZvoBusControl::m_CheckReply(DWORD received, size_t needed, const char* routine) {
  // A reply too short for its own header, or for the bytes announced and
  // about to be read, fails: the command buffer behind it still holds the
  // command just sent.
  if (received < ZvoDataPacket::kHeaderSize || received - ZvoDataPacket::kHeaderSize < needed) {
    m_ReportError("The Zvo did not return the requested number of bytes.", routine);
    return false;
  }
  return true;
}

bool CApi_ZvoBusControl::AbortAndResync() {
  Handle hDevice = g_pZvoCollection ? g_pZvoCollection->GetSelectedDeviceHandle() : nullptr;
  if (!hDevice) {
    m_ReportError("Could not acquire valid Zvo handle.", "AbortAndResync");
    return false;
  }
  const DWORD code = Usb_AbortAndResync(hDevice, ZvoGetTimeouts().usbTransferMs);
  if (code != 0) {
    m_ReportError(withCode("Usb_AbortAndResync returned an error.\n", code), "AbortAndResync");
    return false;
  }
  return true;
}

bool CApi_ZvoBusControl::SendZvoCommand(Handle hDevice, BYTE* pbyBuffer, DWORD dwLength, DWORD* pdwSent,
                                        const char* context) {
  const DWORD code = Usb_Transfer(hDevice, 0, FALSE, kCommandPipe, pbyBuffer, dwLength, pdwSent, ZvoGetTimeouts().usbTransferMs);
  if (code != 0) {
    m_ReportError(withCode(std::string("Usb_Transfer returned an error sending Zvo command: '") + context + "'.\n",
                           code),
                  "SendZvoCommand");
    return false;
  }
  return true;
}

bool CApi_ZvoBusControl::ReceiveZvoData(Handle hDevice, DWORD dwPipe, BYTE* pbyBuffer, DWORD dwLength,
                                        DWORD* pdwReceived, const char* context) {
  *pdwReceived = 0;
  const DWORD code = Usb_Transfer(hDevice, 0, TRUE, dwPipe, pbyBuffer, dwLength, pdwReceived, ZvoGetTimeouts().usbTransferMs);
  if (code != 0) {
    m_ReportError(withCode(std::string("Usb_Transfer returned an error retrieving Zvo data: '") + context + "'.\n",
                           code),
                  "ReceiveZvoData");
    return false;
  }
  if (*pdwReceived != dwLength) {
    m_ReportError("The Zvo did not return the requested number of bytes.", "ReceiveZvoData");
    return false;
  }
  return true;
}

bool CApi_ZvoBusControl::SendAndReceiveZvoCommandAndData(Handle hDevice, BYTE* pbyCommand, DWORD dwCommandLength,
                                                         DWORD* pdwSent, DWORD dwInPipe, BYTE* pbyReply,
                                                         DWORD dwReplyLength, DWORD* pdwReceived,
                                                         const char* context) {
  *pdwReceived = 0;
  const DWORD code = Usb_SendCmdAndReceiveResponse(hDevice, 0, kCommandPipe, pbyCommand, dwCommandLength, pdwSent,
                                                   dwInPipe, pbyReply, dwReplyLength, pdwReceived, ZvoGetTimeouts().usbTransferMs);
  if (code != 0) {
    m_ReportError(withCode(std::string("Usb_SendCmdAndReceiveResponse returned an error: '") + context + "'.\n",
                           code),
                  "SendAndReceiveZvoCommandAndData");
    return false;
  }
  // Never trust a count beyond the buffer the transport was given.
  if (*pdwReceived > dwReplyLength) *pdwReceived = dwReplyLength;
  return true;
}

BYTE CApi_ZvoBusControl::m_ConvertIntToBcd(int value) {
  const unsigned v = static_cast<unsigned>(value) & 0xFF;
  return static_cast<BYTE>(((v / 10) * 16 + v % 10) & 0xFF);
}

int CApi_ZvoBusControl::m_ConvertBcdToInt(BYTE value) { return (value >> 4) * 10 + (value & 0x0F); }

float CApi_ZvoBusControl::m_ConvertTempHumToFloat(const BYTE* raw) {
  const auto value = static_cast<int16_t>(ZvoDataPacket::Le16(raw));
  // Rounds to tenths: raw / 25.6 is the value in tenths, and adding one half
  // before the cast (which truncates toward zero) is the recorder's rounding.
  const int tenths = static_cast<int>(value / 25.6 + 0.5);
  return static_cast<float>(tenths / 10.0);
}

// ---------------------------------------------------------------------------
// System control (command code 1).

bool CApi_ZvoBusControl::m_SysControlCountCheck(BYTE byFunction, LONG lCount) {
  const SysFunction* f = findSysFunction(byFunction);
  if (!f) {
    m_ReportError("Invalid function code.", "m_SysControlCountCheck");
    return false;
  }
  if (f->count >= 0 && static_cast<DWORD>(lCount) != static_cast<DWORD>(f->count)) {
    m_ReportError("Invalid lCount.", "m_SysControlCountCheck");
    return false;
  }
  return true;
}

bool CApi_ZvoBusControl::m_SysControlAddressCheck(BYTE byFunction, LONG lAddress) {
  const DWORD address = static_cast<DWORD>(lAddress);
  if (byFunction == 0x0A) {
    if ((address & 0xFF) != 0) {
      m_ReportError("lAddressLoc Error - address LSByte should be 0x00.", "m_SysControlAddressCheck");
      return false;
    }
    return true;
  }
  if (!findSysFunction(byFunction)) {
    m_ReportError("Invalid function code.", "m_SysControlAddressCheck");
    return false;
  }
  if (byFunction != 0xF0 && address != 0) {
    m_ReportError("Invalid lAddressLoc.", "m_SysControlAddressCheck");
    return false;
  }
  return true;
}

bool CApi_ZvoBusControl::SystemControl(BYTE byFunction, LONG lTransferCount, LONG lAddressLoc, BYTE* pbyData,
                                       LONG* plReturnCount) {
  static const char kRoutine[] = "SystemControl";
  *plReturnCount = 0;
  Handle hDevice{};
  if (!m_Prologue(kRoutine, &hDevice)) return false;
  if (!m_SysControlCountCheck(byFunction, lTransferCount)) return false;
  if (!m_SysControlAddressCheck(byFunction, lAddressLoc)) return false;

  BYTE* packet = m_pbyCommandBuffer;
  ZvoCommandBuffer::Frame(packet, kZvoSystemControl, byFunction, static_cast<WORD>(lTransferCount),
                          static_cast<DWORD>(lAddressLoc));
  const SysFunction* f = findSysFunction(byFunction);
  DWORD sent = 0;
  if (f->replyLength == 0) {
    if (!SendZvoCommand(hDevice, packet, ZvoCommandBuffer::kSize, &sent, "SystemControl - send command"))
      return false;
    if (byFunction == 0x05) Sleep(10);
    return true;
  }

  DWORD received = 0;
  if (!SendAndReceiveZvoCommandAndData(hDevice, packet, ZvoCommandBuffer::kSize, &sent, g_dwReplyEndpoint, packet,
                                       f->replyLength, &received,
                                       "SystemControl - could not send command and retrieve data"))
    return false;
  if (received < 1 || packet[0] != kZvoSystemControl) {
    m_ReportError(received < 1 ? "The Zvo did not return the requested number of bytes."
                               : "ZVO returned the wrong command code.",
                  kRoutine);
    return false;
  }
  // Reply: code, length L, one byte not passed on, the optional-hardware
  // byte (status only), then L - 2 data bytes, never more than the caller
  // asked for and never more than arrived.
  const DWORD length = received >= 2 ? packet[1] : 0;
  const DWORD wanted = f->count >= 0 ? static_cast<DWORD>(f->count) : 9;
  const DWORD copy = length >= 2 ? (length - 2 < wanted ? length - 2 : wanted) : 0;
  if (!m_CheckReply(received, 2 + copy, kRoutine)) return false;
  std::memcpy(pbyData, packet + 4, copy);
  *plReturnCount = static_cast<LONG>(length);
  if (byFunction == 0x09) g_byOptionalHardware = packet[3];
  return true;
}
