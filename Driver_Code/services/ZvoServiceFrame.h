// The calling frame every service export shares: the module-state guard,
// nothing at all while the driver is not started, then the export's worker,
// whose truth value becomes -1 or 0. No exception leaves the frame: a throw
// fails the export with a line through the services' error reporter.
#pragma once

#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/link/ZvoGuard.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"

#include <afxwin.h>

template <class Worker>
int ZvoServiceExport(const char* routine, Worker&& worker) noexcept {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (g_bStarted != 1) return 0;
  return ZvoNoThrowReported(
      0, [routine](const char* line) { CApi_ZvoHighLevel::m_ReportError(line, routine); },
      [&] {
        ZvoFaultPoint(routine);
        return worker() ? -1 : 0;
      });
}
