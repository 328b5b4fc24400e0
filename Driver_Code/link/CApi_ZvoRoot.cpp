#include "Driver_Code/link/CApi_ZvoRoot.h"

#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/link/ZvoGuard.h"

#include <afxwin.h>

namespace {

// Every export: the module-state guard, nothing at all while the driver is
// not started, then the one bus method, whose truth value becomes -1 or 0.
// A throw fails the export, with a line from the bus layer's error reporter.
template <class Call>
int Forward(const char* routine, Call call) noexcept {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (g_bStarted != 1 || !g_pZvoBusControl) return 0;
  CApi_ZvoBusControl& bus = *g_pZvoBusControl;
  return ZvoNoThrowReported(
      0, [&](const char* line) { bus.m_ReportError(line, routine); },
      [&] {
        ZvoFaultPoint(routine);
        return call(bus) ? -1 : 0;
      });
}

}  // namespace

int CApi_ZvoRoot::_AbortAndResync() {
  return Forward("_AbortAndResync()", [](CApi_ZvoBusControl& bus) { return bus.AbortAndResync(); });
}

int CApi_ZvoRoot::_I2CAccess(unsigned char byDeviceAddress, unsigned char byCount, unsigned char byB4,
                             unsigned char byB5, unsigned char* pbyData, LONG* plCount) {
  return Forward("_I2CAccess()", [&](CApi_ZvoBusControl& bus) {
    return bus.I2CAccess(byDeviceAddress, byCount, byB4, byB5, pbyData, plCount);
  });
}

int CApi_ZvoRoot::_ResetControl(unsigned char byCode) {
  return Forward("_ResetControl()", [&](CApi_ZvoBusControl& bus) { return bus.ResetControl(byCode); });
}

int CApi_ZvoRoot::_SRAMAccess(unsigned char byFunction, LONG lTransferCount, LONG lAddressLoc,
                              unsigned char* pbyData, LONG* plReturnCount) {
  return Forward("_SRAMAccess()", [&](CApi_ZvoBusControl& bus) {
    return bus.SRAMAccess(byFunction, lTransferCount, lAddressLoc, pbyData, plReturnCount);
  });
}

int CApi_ZvoRoot::_BootMemoryAccess(unsigned char byFunction, LONG lTransferCount, LONG lAddressLoc,
                                    unsigned char* pbyData, LONG* plReturnCount) {
  return Forward("_BootMemoryAccess()", [&](CApi_ZvoBusControl& bus) {
    return bus.BootMemoryAccess(byFunction, lTransferCount, lAddressLoc, pbyData, plReturnCount);
  });
}

int CApi_ZvoRoot::_SystemControl(unsigned char byFunction, LONG lTransferCount, LONG lAddressLoc,
                                 unsigned char* pbyData, LONG* plReturnCount) {
  return Forward("_SystemControl()", [&](CApi_ZvoBusControl& bus) {
    return bus.SystemControl(byFunction, lTransferCount, lAddressLoc, pbyData, plReturnCount);
  });
}

int CApi_ZvoRoot::_RTCAccess(unsigned char byFunction, unsigned char* pbyClock) {
  return Forward("_RTCAccess()", [&](CApi_ZvoBusControl& bus) { return bus.RTCAccess(byFunction, pbyClock); });
}

int CApi_ZvoRoot::_FlashMemoryAccess(unsigned char byFunction, LONG lTransferCount, LONG lAddressLoc,
                                     unsigned char* pbyData, LONG* plReturnCount) {
  return Forward("_FlashMemoryAccess()", [&](CApi_ZvoBusControl& bus) {
    return bus.FlashMemoryAccess(byFunction, lTransferCount, lAddressLoc, pbyData, plReturnCount);
  });
}

int CApi_ZvoRoot::_THAccess(float* pfTemperature, float* pfHumidity) {
  return Forward("_THAccess()", [&](CApi_ZvoBusControl& bus) {
    return bus.THPAccess(0, pfTemperature, pfHumidity, nullptr, nullptr);
  });
}

int CApi_ZvoRoot::_AtmPressureAccess(LONG* plValid, float* pfPressure) {
  BYTE byValid = 0;
  const int result = Forward("_AtmPressureAccess()", [&](CApi_ZvoBusControl& bus) {
    return bus.THPAccess(1, nullptr, nullptr, pfPressure, &byValid);
  });
  if (plValid) *plValid = byValid > 0 ? -1 : 0;
  return result;
}

