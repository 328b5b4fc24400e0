#include "Driver_Code/services/CApi_ZvoHighLevel.h"

#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/link/ZvoGuard.h"

#include <afxwin.h>

int CApi_ZvoHighLevel::_SelectInstrument(LONG_PTR lId, LONG_PTR* plCount, LONG_PTR* plIds) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (!g_bStarted || !g_pZvoCollection || !plCount || !plIds) return 0;
  return ZvoNoThrow(0, [&] {
    ZvoFaultPoint("_SelectInstrument()");
    return g_pZvoCollection->SelectZvo(lId, plCount, plIds) ? -1 : 0;
  });
}
