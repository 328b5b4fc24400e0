// The analog board's gain ratios, read and written in the recorder's SRAM.
//
// _AnalogBoardGainRatios(iSet, plChannel, dRatio, plRange, pdRatio, piRaw):
// *plChannel (0-8) and *plRange (0-3) name the entry; a non-zero iSet stores
// dRatio there first (0 < dRatio < 4294.967296, kept to a millionth);
// *pdRatio receives the entry's ratio as the recorder then holds it and
// *piRaw, when given, the stored word.
#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/ZvoGainTable.h"
#include "Driver_Code/services/ZvoServiceFrame.h"

#include <cmath>

int CApi_ZvoHighLevel::_AnalogBoardGainRatios(int iSet, LONG* plChannel, double dRatio, LONG* plRange,
                                              double* pdRatio, int* piRaw) {
  static const char kRoutine[] = "_AnalogBoardGainRatios";
  return ZvoServiceExport(kRoutine, [&] {
    if (!plChannel || !plRange || !pdRatio) return false;
    if (*plChannel < 0 || *plChannel >= kGainChannels || *plRange < 0 || *plRange >= kGainRanges) {
      m_ReportError("Error: no gain ratio has that channel and range.", kRoutine);
      return false;
    }
    const LONG address = static_cast<LONG>(GainEntryAddress(*plChannel, *plRange));
    CApi_ZvoBusControl& bus = *g_pZvoBusControl;
    BYTE entry[4] = {};
    LONG returned = 0;
    if (iSet != 0) {
      const double units = std::nearbyint(dRatio * kGainUnitsPerRatio);
      if (!(units >= 1 && units <= 4294967295.0)) {
        m_ReportError("Error: the gain ratio must be above 0 and below 4294.967296.", kRoutine);
        return false;
      }
      WriteLe32(entry, static_cast<uint32_t>(units));
      if (!bus.SRAMAccess(0x11, 4, address, entry, &returned)) return false;
    }
    if (!bus.SRAMAccess(0x00, 4, address, entry, &returned) || returned != 4) return false;
    const uint32_t raw = ReadLe32(entry);
    *pdRatio = raw / kGainUnitsPerRatio;
    if (piRaw) *piRaw = static_cast<int>(raw);
    return true;
  });
}
