// Intel HEX parsing and the EZ-USB download sequence: hold the 8051 in reset
// through its CPUCS register, write the RAM with vendor request 0xA0 in
// 64-byte blocks, release the reset.
#include "Driver_Code/link/CCypressFirmware.h"

#include "Driver_Code/link/UsbTransport.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/link/ZvoTimeouts.h"

#include <cinttypes>
#include <cstring>

namespace {

constexpr const char* kClassText = "CypressFirmware";
constexpr BYTE kVendorRequestType = 0x40;  // vendor request, host to device
constexpr BYTE kFirmwareLoadRequest = 0xA0;
constexpr WORD kCpucsAddress = 0x7F92;
// Characters of a line read at once; a longer record is split and its
// remainder is refused as a line without a record mark.
constexpr int kMaxLineCharacters = 47;
// Record mark, byte count, address and type: ":CCAAAATT".
constexpr size_t kRecordHeaderLength = 9;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of `digits` hexadecimal characters at `p`, or -1.
long HexField(const char* p, int digits) {
  long value = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexDigit(p[i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

uintptr_t Hex(HANDLE h) { return reinterpret_cast<uintptr_t>(h); }

}  // namespace

CCypressFirmware::CCypressFirmware(const CString& strFilePath) : m_strFilePath(strFilePath) {
  m_bFwBufferReady = false;
  m_PrepareFwBuffer();
}

bool CCypressFirmware::m_PrepareFwBuffer() {
  if (m_bFwBufferReady) return true;
  CStdioFile file;
  if (!file.Open(m_strFilePath, CFile::modeRead | CFile::typeText | CFile::shareExclusive)) {
    if (g_bErrorPopupsOn) {
      CString strText = CString("Cannot open firmware data file:\n") + m_strFilePath;
      MessageBoxA(nullptr, strText, "ZARVOII.dll->CypressFirmware->m_PrepareFwBuffer.", MB_OK);
    }
    return false;
  }
  // Room for the characters, the line feed and the terminator.
  char szLine[kMaxLineCharacters + 2];
  while (file.ReadString(szLine, sizeof szLine)) {
    if (!m_ParseLine(szLine)) {
      file.Close();
      return false;
    }
  }
  file.Close();
  m_bFwBufferReady = true;
  return true;
}

bool CCypressFirmware::m_ParseLine(const char* pszLine) {
  if (pszLine[0] != ':') {
    ZvoLog(kClassText, "m_PrepareFwBuffer()", "Error: Unexpected character - expected start of record mark (:).");
    return false;
  }
  size_t length = std::strlen(pszLine);
  while (length > 0 && (pszLine[length - 1] == '\n' || pszLine[length - 1] == '\r')) --length;
  if (length < kRecordHeaderLength) {
    ZvoLog(kClassText, "m_PrepareFwBuffer()",
           "InvalidFileFormat Error - A record of the firmware file is too short for its header.");
    return false;
  }
  const long lCount = HexField(pszLine + 1, 2);
  const long lAddress = HexField(pszLine + 3, 4);
  const long lType = HexField(pszLine + 7, 2);
  if (lCount < 0 || lAddress < 0 || lType < 0) {
    ZvoLog(kClassText, "m_PrepareFwBuffer()",
           "InvalidFileFormat Error - A record header of the firmware file is not hexadecimal.");
    return false;
  }
  if (length < kRecordHeaderLength + 2 * static_cast<size_t>(lCount)) {
    ZvoLog(kClassText, "m_PrepareFwBuffer()",
           "InvalidFileFormat Error - A record of the firmware file is shorter than its byte count.");
    return false;
  }
  uint8_t abyData[255];
  for (long i = 0; i < lCount; ++i) {
    long lByte = HexField(pszLine + kRecordHeaderLength + 2 * i, 2);
    if (lByte < 0) {
      ZvoLog(kClassText, "m_PrepareFwBuffer()",
             "InvalidFileFormat Error - A data byte of the firmware file is not hexadecimal.");
      return false;
    }
    abyData[i] = static_cast<uint8_t>(lByte);
  }
  // End-of-file and address records carry nothing for the image.
  if (lType != 0) return true;
  if (static_cast<size_t>(lAddress) + static_cast<size_t>(lCount) > kFirmwareImageSize) {
    ZvoLog(kClassText, "m_PrepareFwBuffer()",
           "InvalidFileFormat Error - A record of the firmware file reaches past the 4096-byte image.");
    return false;
  }
  // The checksum is not examined.
  std::memcpy(m_abyImage + lAddress, abyData, static_cast<size_t>(lCount));
  return true;
}

bool CCypressFirmware::Download(HANDLE hDevice) {
  ZvoLogf(kClassText, "Download()", "Downloading firmware.  hDevice = %#" PRIxPTR, Hex(hDevice));
  if (!m_bFwBufferReady) {
    ZvoLog(kClassText, "Download()", "Error: m_bFwBufferReady = false.");
    return false;
  }
  if (!m_SendFwBuffer(hDevice)) return false;
  ZvoLogf(kClassText, "Download()", "Finished downloading firmware.  hDevice = %#" PRIxPTR, Hex(hDevice));
  return true;
}

bool CCypressFirmware::m_SendFwBuffer(HANDLE hDevice) {
  if (!m_8051Control(hDevice, 1)) {
    ZvoLog(kClassText, "m_SendFwBuffer()", "Error: m_8051Control (apply reset) returned an error.");
    return false;
  }
  for (size_t offset = 0; offset < kFirmwareImageSize; offset += kFirmwareBlockSize) {
    UsbSetupPacket setup = {kVendorRequestType, kFirmwareLoadRequest, static_cast<WORD>(offset), 0,
                            static_cast<WORD>(kFirmwareBlockSize)};
    DWORD dwCount = 0;
    DWORD dwResult = Usb_TransferDefaultPipe(hDevice, 0, FALSE, &setup, m_abyImage + offset,
                                             static_cast<DWORD>(kFirmwareBlockSize), &dwCount, ZvoGetTimeouts().firmwareControlMs);
    if (dwResult != USB_SUCCESS) {
      ZvoLogf(kClassText, "m_SendFwBuffer()", "Error: Usb_TransferDefaultPipe returned error code 0x%#x; hDevice = %#" PRIxPTR,
              static_cast<unsigned>(dwResult), Hex(hDevice));
      return false;
    }
    if (dwCount != kFirmwareBlockSize) {
      ZvoLogf(kClassText, "m_SendFwBuffer()",
              "Error: Usb_TransferDefaultPipe did not transfer the correct number of bytes.  hDevice = %#" PRIxPTR,
              Hex(hDevice));
      return false;
    }
  }
  if (!m_8051Control(hDevice, 0)) {
    ZvoLog(kClassText, "m_SendFwBuffer()", "Error: m_8051Control (release reset) returned an error.");
    return false;
  }
  return true;
}

bool CCypressFirmware::m_8051Control(HANDLE hDevice, BYTE byReset) {
  UsbSetupPacket setup = {kVendorRequestType, kFirmwareLoadRequest, kCpucsAddress, 0, 1};
  DWORD dwCount = 0;
  DWORD dwResult = Usb_TransferDefaultPipe(hDevice, 0, FALSE, &setup, &byReset, 1, &dwCount, ZvoGetTimeouts().firmwareControlMs);
  if (dwResult != USB_SUCCESS) {
    ZvoLogf(kClassText, "m_8051Control()", "Error: Usb_TransferDefaultPipe returned error code 0x%#x; bReset = 0x%#x",
            static_cast<unsigned>(dwResult), static_cast<unsigned>(byReset));
    return false;
  }
  return true;
}
