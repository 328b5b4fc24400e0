#include "Driver_Code/services/CApi_ZvoTest.h"

#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/ZvoServiceFrame.h"

#include <memory>
#include <new>

void CApi_ZvoTest::m_ReportError(const char* message, const char* function) noexcept {
  CApi_ZvoHighLevel::m_ReportError(message, function);
}

bool CApi_ZvoTest::m_ConvertDwordTo4Bytes(DWORD dwValue, BYTE* pbyDest) {
  WriteLe32(pbyDest, dwValue);
  return true;
}

bool CApi_ZvoTest::m_EccGeneratePages(BYTE* pbyPages, int iCount) {
  for (int i = 0; i < iCount; ++i) {
    BYTE* page = pbyPages + static_cast<size_t>(i) * kFlashPageSize;
    m_ConvertDwordTo4Bytes(ComputePageEcc(page), page + kPageEcc);
  }
  return true;
}

int CApi_ZvoTest::_TestEccUpdateBlock(LONG lBlockAddress) {
  static const char kRoutine[] = "_TestEccUpdateBlock";
  return ZvoServiceExport(kRoutine, [&] {
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kFlashBlockSize]);
    if (!block) {
      m_ReportError("Resource Error - could not allocate space for pbyFlashBlock.", kRoutine);
      return false;
    }
    CApi_ZvoBusControl& bus = *g_pZvoBusControl;
    LONG returned = 0;
    if (!bus.FlashMemoryAccess(0x00, kFlashPagesPerBlock, lBlockAddress, block.get(), &returned)) return false;
    m_EccGeneratePages(block.get(), kFlashPagesPerBlock);
    return bus.FlashMemoryAccess(0x33, kFlashBlockSize, 0, block.get(), &returned) &&
           bus.FlashMemoryAccess(0x44, 0, lBlockAddress, nullptr, &returned);
  });
}
