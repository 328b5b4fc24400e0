// The loader of a recorder's USB-controller firmware: reads an Intel HEX file
// into a 4096-byte image of the controller's RAM when it is made, and
// downloads the image into a controller on request while its CPU is held in
// reset.
#pragma once

#include <afxwin.h>

#include <cstddef>
#include <cstdint>

inline constexpr size_t kFirmwareImageSize = 4096;
inline constexpr size_t kFirmwareBlockSize = 64;

class CCypressFirmware {
 public:
  explicit CCypressFirmware(const CString& strFilePath);
  virtual ~CCypressFirmware() = default;

  bool Download(HANDLE hDevice);

  bool IsReady() const { return m_bFwBufferReady; }
  const uint8_t* Image() const { return m_abyImage; }

 private:
  bool m_PrepareFwBuffer();
  // Parses one line into the image; false (with a log line) when it is not a
  // well-formed record that fits the image.
  bool m_ParseLine(const char* pszLine);
  bool m_SendFwBuffer(HANDLE hDevice);
  bool m_8051Control(HANDLE hDevice, BYTE byReset);

  uint8_t m_abyImage[kFirmwareImageSize] = {};
  CString m_strFilePath;
  bool m_bFwBufferReady = false;
};
