// The instrument library's entry point and exports. On Windows the export
// table (ZarvoII.def) names the member functions themselves, under their
// decorated names and again under the plain names at the same entries; the
// table below makes sure the linker keeps them. Natively the plain names are
// functions that forward to the members.
#include "Driver_Code/link/CZarvoII_MFCApp.h"
#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"

#include <afxwin.h>

#if defined(_WIN32)

[[maybe_unused]] static const struct {
  int (CZarvoII_MFCApp::*start)(char*);
  int (CZarvoII_MFCApp::*stop)();
  void (CZvoCollection::*display)();
  int (CApi_ZvoHighLevel::*select)(LONG_PTR, LONG_PTR*, LONG_PTR*);
} g_exportedMembers = {&CZarvoII_MFCApp::_StartDLL, &CZarvoII_MFCApp::_StopDLL,
                       &CZvoCollection::_DisplayCollectionMembers, &CApi_ZvoHighLevel::_SelectInstrument};

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) return AfxRegularLibraryAttach(instance);
  if (reason == DLL_PROCESS_DETACH) AfxRegularLibraryDetach();
  return TRUE;
}

#else

#define ZARVO_EXPORT extern "C" __attribute__((visibility("default")))

ZARVO_EXPORT int _StartZarvoDLL(char* appPath) { return theApp._StartDLL(appPath); }
ZARVO_EXPORT int _StopZarvoDLL() { return theApp._StopDLL(); }

__attribute__((constructor)) static void ZarvoLibraryAttach() { AfxRegularLibraryAttach(nullptr); }
__attribute__((destructor)) static void ZarvoLibraryDetach() { AfxRegularLibraryDetach(); }

#endif
