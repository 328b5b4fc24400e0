// The driver's process-wide state: every object lives from a successful start
// to the stop and is reached through these globals. No lock: the host drives
// the library from one thread at a time.
#pragma once

#include <windows.h>

class CDebugLog;
class CCypressFirmware;
class CZvoCollection;
class CApi_ZvoBusControl;
class CApi_ZvoRoot;
class CApi_ZvoTest;
class CApi_ZvoHighLevel;

inline constexpr size_t kZvoCellPhoneNumberSize = 19;

extern HANDLE g_hUsbTransport;      // INVALID_HANDLE_VALUE while the transport is not running
extern BYTE g_bStarted;             // 1 from a successful start until the stop
extern BYTE g_bDebugLogOn;          // lets the error reporters write log lines
extern BYTE g_bErrorPopupsOn;       // lets the error reporters show message boxes
extern char g_CellPhoneNumber[kZvoCellPhoneNumberSize];  // no terminating NUL; the data-collection setup will read it
extern CDebugLog* g_pDebugLog;      // null while no log is open
extern CCypressFirmware* g_pFirmwareDevice0;
extern CCypressFirmware* g_pFirmwareDevice3;
extern CZvoCollection* g_pZvoCollection;
extern CApi_ZvoBusControl* g_pZvoBusControl;
extern CApi_ZvoRoot* g_pZvoRoot;  // the raw command object; the exports run on temporaries, the services will use it
extern CApi_ZvoTest* g_pZvoTest;  // the test object; the instrument services will use it
extern CApi_ZvoHighLevel* g_pZvoHighLevel;  // the high-level object; the instrument services will use it

// The selection of the collection: the selected recorder's unique id (-1 for
// none) and its IN endpoints of command replies and bulk data.
extern LONG_PTR g_dwSelectedUniqueId;
extern DWORD g_dwReplyEndpoint;
extern DWORD g_dwDataEndpoint;
// The optional-hardware byte a status reply reports; a new selection clears it.
extern DWORD g_byOptionalHardware;

// Writes one line to the debug log when logging is on and the log is open,
// in append mode.
void ZvoLog(const char* className, const char* function, const char* message);
// The same with a printf-style message.
void ZvoLogf(const char* className, const char* function, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
