// The instrument library's entry point and exports. On Windows the export
// table (ZarvoII.def) names the member functions themselves, under their
// decorated names and again under the plain names at the same entries; the
// table below makes sure the linker keeps them. Natively the plain names are
// functions that forward to the members.
#include "Driver_Code/link/CApi_ZvoRoot.h"
#include "Driver_Code/link/CZarvoII_MFCApp.h"
#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/CApi_ZvoTest.h"

#include <afxwin.h>

#if defined(_WIN32)

// Ties the library's public calls to the classes that do the work and runs the library's attach
// and detach when it is loaded and unloaded. One of two branches is built: with _WIN32 defined,
// tables of member pointers and DllMain; otherwise C functions and a pair of load and unload
// hooks. The tables are never read; taking each member's address is their whole effect. In the
// other branch start and stop go to the shared theApp, while the remaining calls each build a
// temporary API object, pass their arguments on unchanged and return what the member returns. A
// changed member signature therefore has to be followed in both branches.
[[maybe_unused]] static const struct {
  int (CZarvoII_MFCApp::*start)(char*);
  int (CZarvoII_MFCApp::*stop)();
  void (CZvoCollection::*display)();
  // LONG_PTR is as wide as a pointer, while LONG stays 32 bits on 64-bit Windows, so the two are
  // not interchangeable here. The field's type has to match the member exactly, or the initializer
  // does not compile.
  int (CApi_ZvoHighLevel::*select)(LONG_PTR, LONG_PTR*, LONG_PTR*);
  int (CApi_ZvoHighLevel::*fourier)(LONG, LONG, int, float*, float*);
  int (CApi_ZvoHighLevel::*driverInfo)(char**, double*);
} g_exportedMembers = {&CZarvoII_MFCApp::_StartDLL,         &CZarvoII_MFCApp::_StopDLL,
                       &CZvoCollection::_DisplayCollectionMembers, &CApi_ZvoHighLevel::_SelectInstrument,
                       &CApi_ZvoHighLevel::_FourierTransform, &CApi_ZvoHighLevel::_DriverInfo};

// The service exports.
[[maybe_unused]] static const struct {
  // Initializers are matched to fields by position, not by name. This field and endSession have
  // the same type, so swapping their two entries would still compile. A field added at the end
  // without an initializer would be a null member pointer and keep no function.
  int (CApi_ZvoHighLevel::*popups)(LONG);
  int (CApi_ZvoHighLevel::*initiate)();
  int (CApi_ZvoHighLevel::*status)(int*, char**, char**, char**, char**, double*, double*, LONG*);
  int (CApi_ZvoHighLevel::*clock)(int, double*);
  int (CApi_ZvoHighLevel::*startStop)(int, int);
  int (CApi_ZvoHighLevel::*endSession)(LONG);
  int (CApi_ZvoHighLevel::*optionalHardware)(LONG*);
  int (CApi_ZvoHighLevel::*calibration)(double*, LONG*);
  int (CApi_ZvoHighLevel::*attachment)(int, LONG*, LONG*, unsigned char*);
  int (CApi_ZvoHighLevel::*changeAttachment)(LONG, unsigned char*, LONG*);
  int (CApi_ZvoHighLevel::*userUpdates)(int, LONG, LONG*);
  int (CApi_ZvoHighLevel::*eventMemory)(float, LONG, float*, float*, float*);
  // The first five parameters are those of eventMemory; the two LONGs at the end are what tells
  // the types apart.
  int (CApi_ZvoHighLevel::*estimate)(float, LONG, float*, float*, float*, LONG, LONG);
  int (CApi_ZvoHighLevel::*setup)(float*, double, int, double, LONG, unsigned char*);
  int (CApi_ZvoHighLevel::*phone)(int, char*, char**);
  // The class is part of a member pointer's type, so this entry, taken from CApi_ZvoTest, could
  // not be stored in a field declared for CApi_ZvoHighLevel.
  int (CApi_ZvoTest::*eccUpdate)(LONG);
} g_exportedServiceMembers = {&CApi_ZvoHighLevel::_PopupErrorControl,     &CApi_ZvoHighLevel::_InitiateComm,
                              &CApi_ZvoHighLevel::_StatusAndID,           &CApi_ZvoHighLevel::_UnitClock,
                              &CApi_ZvoHighLevel::_StartStop,             &CApi_ZvoHighLevel::_EndSession,
                              &CApi_ZvoHighLevel::_OptionalHardware,      &CApi_ZvoHighLevel::_CalibrationInformation,
                              &CApi_ZvoHighLevel::_RetrieveUserAttachment, &CApi_ZvoHighLevel::_ChangeUserAttachment,
                              &CApi_ZvoHighLevel::_AllocationForUserUpdates, &CApi_ZvoHighLevel::_EventMemoryPartition, &CApi_ZvoHighLevel::_EstimateEventCounts, &CApi_ZvoHighLevel::_DataCollectionSetup, &CApi_ZvoHighLevel::_AssignCellPhoneNumber, &CApi_ZvoTest::_TestEccUpdateBlock};

// Firmware installation and the gain table.
[[maybe_unused]] static const struct {
  // A decorated name encodes the parameter types. Changing a parameter in one of these long lists
  // changes the member's decorated name as well, so the export table must be updated along with
  // the field here.
  int (CApi_ZvoHighLevel::*updateFirmware)(int, char*, LONG*, double*, char**, char**, char**);
  int (CApi_ZvoHighLevel::*gainRatios)(int, LONG*, double, LONG*, double*, int*);
  int (CApi_ZvoTest::*installFirmware)(char*, char*, int, char*, int, char*, int, LONG, int);
  int (CApi_ZvoTest::*installCalibration)(int, LONG*, double, int, char*, double, LONG, double*, char**, LONG*);
  int (CApi_ZvoTest::*formatFlash)(LONG, LONG, char*, char*);
} g_exportedInstallMembers = {&CApi_ZvoHighLevel::_UpdateFirmware, &CApi_ZvoHighLevel::_AnalogBoardGainRatios,
                              &CApi_ZvoTest::_InstallFirmware, &CApi_ZvoTest::_InstallCalOrBatt,
                              &CApi_ZvoTest::_FormatFlashMemory};

// The downloads and the memory-image conversion.
[[maybe_unused]] static const struct {
  int (CApi_ZvoHighLevel::*memoryImage)(char*, int, int*);
  int (CApi_ZvoHighLevel::*eventData)(char*, int, LONG*, int*);
  int (CApi_ZvoHighLevel::*convert)(char*, char*, LONG*, LONG*, double, double, int, int*);
  // The return type belongs to the member pointer's type too: this member returns nothing, so the
  // caller gets no result code from it.
  void (CApi_ZvoTest::*anything)(LONG, char*, char*);
} g_exportedDownloadMembers = {&CApi_ZvoHighLevel::_MemoryImage, &CApi_ZvoHighLevel::_EventData,
                               &CApi_ZvoHighLevel::_ConvertMemoryImage, &CApi_ZvoTest::_AnythingButMain};

// The raw command exports.
using ZvoRootMemoryAccess = int (CApi_ZvoRoot::*)(unsigned char, LONG, LONG, unsigned char*, LONG*);
[[maybe_unused]] static const struct {
  int (CApi_ZvoRoot::*abortAndResync)();
  int (CApi_ZvoRoot::*i2c)(unsigned char, unsigned char, unsigned char, unsigned char, unsigned char*, LONG*);
  int (CApi_ZvoRoot::*reset)(unsigned char);
  // These four share one type, so the compiler cannot tell them apart: the initializers must stay
  // in the order SRAM, boot, system, flash to match the field names.
  ZvoRootMemoryAccess sram, boot, system, flash;
  int (CApi_ZvoRoot::*rtc)(unsigned char, unsigned char*);
  int (CApi_ZvoRoot::*th)(float*, float*);
  int (CApi_ZvoRoot::*pressure)(LONG*, float*);
} g_exportedRootMembers = {&CApi_ZvoRoot::_AbortAndResync,   &CApi_ZvoRoot::_I2CAccess,
                           &CApi_ZvoRoot::_ResetControl,     &CApi_ZvoRoot::_SRAMAccess,
                           &CApi_ZvoRoot::_BootMemoryAccess, &CApi_ZvoRoot::_SystemControl,
                           &CApi_ZvoRoot::_FlashMemoryAccess, &CApi_ZvoRoot::_RTCAccess,
                           &CApi_ZvoRoot::_THAccess,         &CApi_ZvoRoot::_AtmPressureAccess};

// The attach's result becomes the answer to the loader: FALSE makes LoadLibrary fail, and the
// loader then calls again with DLL_PROCESS_DETACH. The loader lock is held throughout, so nothing
// reached from here may wait for another thread to start or end. A new thread needs the same lock
// before it runs, and both would hang.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) return AfxRegularLibraryAttach(instance);
  // This reason arrives both on FreeLibrary and at process exit. The unnamed third parameter,
  // which tells the two apart, is not looked at, so both take the same path.
  if (reason == DLL_PROCESS_DETACH) AfxRegularLibraryDetach();
  // Thread attach and detach notices also end here; the loader ignores the return value for every
  // reason except process attach.
  return TRUE;
}

#else

// C linkage keeps the name undecorated, so it can be looked up as written, and the visibility
// attribute exports it even when the build hides symbols by default. The price is that the name
// carries no parameter types: a caller built against an older parameter list still finds the
// function and passes its arguments wrongly.
#define ZARVO_EXPORT extern "C" __attribute__((visibility("default")))

// Start and stop are the two calls that use a lasting object, so both reach the same theApp. Their
// plain names also differ from the member names, unlike those of the other forwarders.
ZARVO_EXPORT int _StartZarvoDLL(char* appPath) { return theApp._StartDLL(appPath); }
ZARVO_EXPORT int _StopZarvoDLL() { return theApp._StopDLL(); }
// The temporary lives only until the return expression is done, so nothing stored in its own
// fields reaches the next call; state that must last has to be kept elsewhere. The object before
// the dot also matters for the name: without it, the call would mean this function itself and
// recurse without end.
ZARVO_EXPORT int _SelectInstrument(LONG_PTR lId, LONG_PTR* plCount, LONG_PTR* plIds) {
  return CApi_ZvoHighLevel{}._SelectInstrument(lId, plCount, plIds);
}
ZARVO_EXPORT int _FourierTransform(LONG lWindow, LONG lCount, int bComplex, float* pfData, float* pfImaginary) {
  return CApi_ZvoHighLevel{}._FourierTransform(lWindow, lCount, bComplex, pfData, pfImaginary);
}
// The caller reads the text pointer after the temporary is gone, so a string handed back through
// ppszVersion must not be stored inside the object. The same holds for the other forwarders with
// char** parameters.
ZARVO_EXPORT int _DriverInfo(char** ppszVersion, double* pdDate) {
  return CApi_ZvoHighLevel{}._DriverInfo(ppszVersion, pdDate);
}

ZARVO_EXPORT int _PopupErrorControl(LONG lMode) { return CApi_ZvoHighLevel{}._PopupErrorControl(lMode); }
ZARVO_EXPORT int _InitiateComm() { return CApi_ZvoHighLevel{}._InitiateComm(); }
// Four char** parameters stand in a row, so exchanging two of them would compile and hand the
// caller the texts in the wrong places.
ZARVO_EXPORT int _StatusAndID(int* piConnected, char** ppszText1, char** ppszText2, char** ppszText3,
                              char** ppszText4, double* pdUnitClock, double* pdCalibrationDate, LONG* plValues) {
  return CApi_ZvoHighLevel{}._StatusAndID(piConnected, ppszText1, ppszText2, ppszText3, ppszText4, pdUnitClock,
                                          pdCalibrationDate, plValues);
}
ZARVO_EXPORT int _UnitClock(int iSet, double* pdDate) { return CApi_ZvoHighLevel{}._UnitClock(iSet, pdDate); }
ZARVO_EXPORT int _StartStop(int iStart, int iMode) { return CApi_ZvoHighLevel{}._StartStop(iStart, iMode); }
ZARVO_EXPORT int _EndSession(LONG lCode) { return CApi_ZvoHighLevel{}._EndSession(lCode); }
ZARVO_EXPORT int _OptionalHardware(LONG* plFlags) { return CApi_ZvoHighLevel{}._OptionalHardware(plFlags); }
ZARVO_EXPORT int _CalibrationInformation(double* pdDate, LONG* plWords) {
  return CApi_ZvoHighLevel{}._CalibrationInformation(pdDate, plWords);
}
ZARVO_EXPORT int _RetrieveUserAttachment(int iLengthOnly, LONG* plLength, LONG* plReturned, unsigned char* pbyData) {
  return CApi_ZvoHighLevel{}._RetrieveUserAttachment(iLengthOnly, plLength, plReturned, pbyData);
}
// The byte count comes before the data here, while _RetrieveUserAttachment takes its data pointer
// last.
ZARVO_EXPORT int _ChangeUserAttachment(LONG lBytes, unsigned char* pbyData, LONG* plResult) {
  return CApi_ZvoHighLevel{}._ChangeUserAttachment(lBytes, pbyData, plResult);
}
ZARVO_EXPORT int _AllocationForUserUpdates(int iSet, LONG lBytes, LONG* plCurrent) {
  return CApi_ZvoHighLevel{}._AllocationForUserUpdates(iSet, lBytes, plCurrent);
}
ZARVO_EXPORT int _EventMemoryPartition(float fSignalPercent, LONG lUserBytes, float* pfValues, float* pfMaxSignal, float* pfMaxTimer) {
  return CApi_ZvoHighLevel{}._EventMemoryPartition(fSignalPercent, lUserBytes, pfValues, pfMaxSignal, pfMaxTimer);
}
ZARVO_EXPORT int _EstimateEventCounts(float fSignalPercent, LONG lUserBytes, float* pfValues, float* pfMaxSignal, float* pfMaxTimer, LONG lUnitType, LONG lKilobytes) {
  return CApi_ZvoHighLevel{}._EstimateEventCounts(fSignalPercent, lUserBytes, pfValues, pfMaxSignal, pfMaxTimer, lUnitType, lKilobytes);
}
ZARVO_EXPORT int _DataCollectionSetup(float* pfValues, double dStartDate, int iSetClock, double dClockDate, LONG lUserBytes, unsigned char* pbyUserData) {
  return CApi_ZvoHighLevel{}._DataCollectionSetup(pfValues, dStartDate, iSetClock, dClockDate, lUserBytes, pbyUserData);
}
ZARVO_EXPORT int _AssignCellPhoneNumber(int iSet, char* pszNumber, char** ppszCurrent) {
  return CApi_ZvoHighLevel{}._AssignCellPhoneNumber(iSet, pszNumber, ppszCurrent);
}
ZARVO_EXPORT int _TestEccUpdateBlock(LONG lBlockAddress) { return CApi_ZvoTest{}._TestEccUpdateBlock(lBlockAddress); }

ZARVO_EXPORT int _UpdateFirmware(int iForceDevice, char* pszFile, LONG* plErrorCode, double* pdRevision,
                                 char** ppszRevisionText, char** ppszReferenceText, char** ppszReservedText) {
  return CApi_ZvoHighLevel{}._UpdateFirmware(iForceDevice, pszFile, plErrorCode, pdRevision, ppszRevisionText,
                                             ppszReferenceText, ppszReservedText);
}
ZARVO_EXPORT int _AnalogBoardGainRatios(int iSet, LONG* plChannel, double dRatio, LONG* plRange, double* pdRatio,
                                        int* piRaw) {
  return CApi_ZvoHighLevel{}._AnalogBoardGainRatios(iSet, plChannel, dRatio, plRange, pdRatio, piRaw);
}
ZARVO_EXPORT int _InstallFirmware(char* pszBootFile, char* pszFlashFile, int iSetSerial, char* pszSerial16,
                                  int iSetModel, char* pszModel12, int iForceDevice, LONG lDeviceCode,
                                  int iStampClock) {
  return CApi_ZvoTest{}._InstallFirmware(pszBootFile, pszFlashFile, iSetSerial, pszSerial16, iSetModel, pszModel12,
                                         iForceDevice, lDeviceCode, iStampClock);
}
// The two unused arguments are still passed because the member declares them. Dropping them here
// would alter the C signature without any error in callers already built.
ZARVO_EXPORT int _MemoryImage(char* pszFile, int iUnused, int* piUnused) {
  return CApi_ZvoHighLevel{}._MemoryImage(pszFile, iUnused, piUnused);
}
ZARVO_EXPORT int _EventData(char* pszFile, int iFlag, LONG* plCount, int* piCancelled) {
  return CApi_ZvoHighLevel{}._EventData(pszFile, iFlag, plCount, piCancelled);
}
ZARVO_EXPORT int _ConvertMemoryImage(char* pszImageFile, char* pszEventFile, LONG* plFirst, LONG* plSecond,
                                     double dFirst, double dSecond, int iFlag, int* piCancelled) {
  return CApi_ZvoHighLevel{}._ConvertMemoryImage(pszImageFile, pszEventFile, plFirst, plSecond, dFirst, dSecond,
                                                 iFlag, piCancelled);
}
ZARVO_EXPORT void _AnythingButMain(LONG lSelector, char* pszText1, char* pszText2) {
  CApi_ZvoTest{}._AnythingButMain(lSelector, pszText1, pszText2);
}

ZARVO_EXPORT int _InstallCalOrBatt(int iKind, LONG* plWords, double dDate, int iSetClock, char* pszLabel,
                                   double dClock, LONG lValues, double* pdValues, char** ppszResult,
                                   LONG* plWriteCount) {
  return CApi_ZvoTest{}._InstallCalOrBatt(iKind, plWords, dDate, iSetClock, pszLabel, dClock, lValues, pdValues,
                                          ppszResult, plWriteCount);
}

ZARVO_EXPORT int _FormatFlashMemory(LONG lForceDevice, LONG lDeviceCode, char* pszBootFile, char* pszFlashFile) {
  return CApi_ZvoTest{}._FormatFlashMemory(lForceDevice, lDeviceCode, pszBootFile, pszFlashFile);
}

ZARVO_EXPORT int _AbortAndResync() { return CApi_ZvoRoot{}._AbortAndResync(); }
// The first four arguments are single bytes, so a larger number is cut to its low eight bits
// before the member sees it: 300 arrives as 44, which is 300 - 256.
ZARVO_EXPORT int _I2CAccess(unsigned char byDeviceAddress, unsigned char byCount, unsigned char byB4,
                            unsigned char byB5, unsigned char* pbyData, LONG* plCount) {
  return CApi_ZvoRoot{}._I2CAccess(byDeviceAddress, byCount, byB4, byB5, pbyData, plCount);
}
ZARVO_EXPORT int _ResetControl(unsigned char byCode) { return CApi_ZvoRoot{}._ResetControl(byCode); }
// The count comes before the address. Both are LONG, so the compiler accepts them the wrong way
// round; the boot, system and flash forwarders below use the same order.
ZARVO_EXPORT int _SRAMAccess(unsigned char byFunction, LONG lCount, LONG lAddress, unsigned char* pbyData,
                             LONG* plReturnCount) {
  return CApi_ZvoRoot{}._SRAMAccess(byFunction, lCount, lAddress, pbyData, plReturnCount);
}
ZARVO_EXPORT int _BootMemoryAccess(unsigned char byFunction, LONG lCount, LONG lAddress, unsigned char* pbyData,
                                   LONG* plReturnCount) {
  return CApi_ZvoRoot{}._BootMemoryAccess(byFunction, lCount, lAddress, pbyData, plReturnCount);
}
ZARVO_EXPORT int _SystemControl(unsigned char byFunction, LONG lCount, LONG lAddress, unsigned char* pbyData,
                                LONG* plReturnCount) {
  return CApi_ZvoRoot{}._SystemControl(byFunction, lCount, lAddress, pbyData, plReturnCount);
}
ZARVO_EXPORT int _FlashMemoryAccess(unsigned char byFunction, LONG lCount, LONG lAddress, unsigned char* pbyData,
                                    LONG* plReturnCount) {
  return CApi_ZvoRoot{}._FlashMemoryAccess(byFunction, lCount, lAddress, pbyData, plReturnCount);
}
// No length goes with pbyClock, so the caller has to provide a buffer of the size the member works
// with.
ZARVO_EXPORT int _RTCAccess(unsigned char byFunction, unsigned char* pbyClock) {
  return CApi_ZvoRoot{}._RTCAccess(byFunction, pbyClock);
}
ZARVO_EXPORT int _THAccess(float* pfTemperature, float* pfHumidity) {
  return CApi_ZvoRoot{}._THAccess(pfTemperature, pfHumidity);
}
ZARVO_EXPORT int _AtmPressureAccess(LONG* plValid, float* pfPressure) {
  return CApi_ZvoRoot{}._AtmPressureAccess(plValid, pfPressure);
}

// Runs while the shared library is being loaded, before dlopen returns. There is no module handle
// to pass, hence the null, and since the hook returns nothing, the attach's result cannot stop the
// load as it can in DllMain.
__attribute__((constructor)) static void ZarvoLibraryAttach() { AfxRegularLibraryAttach(nullptr); }
// Runs on dlclose or at normal process exit, but not when the process ends through _exit or a
// fatal signal.
__attribute__((destructor)) static void ZarvoLibraryDetach() { AfxRegularLibraryDetach(); }

#endif
