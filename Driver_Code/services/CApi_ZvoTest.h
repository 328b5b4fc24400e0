// The test object of the instrument services: service exports for the
// recorder's maker. Like the high-level object it holds no state.
#pragma once

#include <windows.h>

class CApi_ZvoTest {
 public:
  CApi_ZvoTest() = default;
  virtual ~CApi_ZvoTest() = default;

  // Regenerates the page codes of the block at `lBlockAddress` in place: one
  // read of its 32 pages, one write of the recorder's block buffer, one copy
  // of the buffer into the block. -1 on success, 0 on failure.
  int _TestEccUpdateBlock(LONG lBlockAddress);
  // Installs a boot-code file and a flash-code file by path. Each int is a
  // truth value: iSetSerial / iSetModel put the texts (at most 16 and 12
  // characters, zero-filled) into the identity block, iForceDevice installs
  // for lDeviceCode in place of the recorder's own code, iStampClock sets
  // the recorder's clock to now at the end.
  int _InstallFirmware(char* pszBootFile, char* pszFlashFile, int iSetSerial, char* pszSerial16, int iSetModel,
                       char* pszModel12, int iForceDevice, LONG lDeviceCode, int iStampClock);
  // The maker's entry for trying services: selector 1 runs the event
  // download into the file the first text names; every other selector does
  // nothing.
  static constexpr LONG kAnythingEventDownload = 1;
  void _AnythingButMain(LONG lSelector, char* pszText1, char* pszText2);

  // Installs a calibration (iKind 0) or battery (iKind 1) record into the
  // P2 chain: ends a recording, stamps the clock, rewrites the block and
  // resets the recorder. The argument roles are described at the top of
  // ZvoCalibrationInstall.cpp.
  int _InstallCalOrBatt(int iKind, LONG* plWords, double dDate, int iSetClock, char* pszLabel, double dClock,
                        LONG lValues, double* pdValues, char** ppszResult, LONG* plWriteCount);

  // Formats the selected recorder's flash from scratch (ZvoFlashFormat.h):
  // a non-zero lForceDevice formats for lDeviceCode's low byte in place of
  // the recorder's own device code; pszBootFile names the boot code and
  // pszFlashFile the flash code (identity units read neither). -1 on
  // success, 0 on failure; messages under "_FormatFlash".
  int _FormatFlashMemory(LONG lForceDevice, LONG lDeviceCode, char* pszBootFile, char* pszFlashFile);

  // The same reporter as the high-level object's (class text
  // "Api_ZvoHighLevel").
  static void m_ReportError(const char* message, const char* function) noexcept;
  // Computes and stores the page code of `iCount` consecutive pages.
  static bool m_EccGeneratePages(BYTE* pbyPages, int iCount);
  // Four little-endian bytes.
  static bool m_ConvertDwordTo4Bytes(DWORD dwValue, BYTE* pbyDest);
};
