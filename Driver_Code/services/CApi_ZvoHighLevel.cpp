#include "Driver_Code/services/CApi_ZvoHighLevel.h"

#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/services/CProgressDialog.h"
#include "Driver_Code/services/ZvoDriverInfo.h"
#include "Driver_Code/services/ZvoServiceFrame.h"
#include "Driver_Code/services/ZvoSpectrum.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr char kClassText[] = "Api_ZvoHighLevel";
}  // namespace

void CApi_ZvoHighLevel::m_ReportError(const char* message, const char* function) noexcept {
  try {
    if (g_bDebugLogOn == 1) ZvoLog(kClassText, function, message);
    if (g_bErrorPopupsOn) {
      const std::string caption = std::string(kClassText) + "::" + function;
      MessageBoxA(nullptr, message, caption.c_str(), MB_OK);
    }
  } catch (...) {
  }
}

void CApi_ZvoHighLevel::m_ReportErrorf(const char* function, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_ReportError(text, function);
}

int CApi_ZvoHighLevel::_SelectInstrument(LONG_PTR lId, LONG_PTR* plCount, LONG_PTR* plIds) {
  return ZvoServiceExport("_SelectInstrument", [&] {
    return g_pZvoCollection && plCount && plIds && g_pZvoCollection->SelectZvo(lId, plCount, plIds);
  });
}

int CApi_ZvoHighLevel::_PopupErrorControl(LONG lMode) {
  return ZvoServiceExport("_PopupErrorControl", [&] {
    if (lMode != 0 && lMode != 1) return false;
    g_bErrorPopupsOn = static_cast<BYTE>(lMode);
    return true;
  });
}

int CApi_ZvoHighLevel::_FourierTransform(LONG lWindow, LONG lCount, int bComplex, float* pfData, float* pfImaginary) {
  return ZvoServiceExport("_FourierTransform",
                          [&] { return ComputeSpectrum(lWindow, lCount, bComplex, pfData, pfImaginary); });
}

int CApi_ZvoHighLevel::_DriverInfo(char** ppszVersion, double* pdDate) {
  return ZvoServiceExport("_DriverInfo", [&] {
    if (!ppszVersion || !*ppszVersion || !pdDate) return false;
    char szVersion[kZvoVersionTextSize];
    double dDate = 0.0;
    if (!ZvoReadVersionText(szVersion) || !ZvoReadLibraryFileDate(&dDate)) return false;
    std::memcpy(*ppszVersion, szVersion, kZvoVersionTextSize);
    *pdDate = dDate;
    return true;
  });
}

bool CApi_ZvoHighLevel::m_Progress_Update(CProgressDialog* pDialog, int nPosition) {
  return ConfirmCancelDownload(pDialog, nPosition);
}
