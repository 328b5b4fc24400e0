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

  // The same reporter as the high-level object's (class text
  // "Api_ZvoHighLevel").
  static void m_ReportError(const char* message, const char* function) noexcept;
  // Computes and stores the page code of `iCount` consecutive pages.
  static bool m_EccGeneratePages(BYTE* pbyPages, int iCount);
  // Four little-endian bytes.
  static bool m_ConvertDwordTo4Bytes(DWORD dwValue, BYTE* pbyDest);
};
