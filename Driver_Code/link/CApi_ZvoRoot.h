// The raw command object: direct access to the recorder's commands. Each
// export hands its arguments unchanged to one command method of the
// bus-command object and answers -1 when that method succeeded and 0 when it
// failed (or while the driver is not started).
#pragma once

#include <windows.h>

class CApi_ZvoRoot {
 public:
  CApi_ZvoRoot() = default;
  virtual ~CApi_ZvoRoot() = default;

  // The exports use no object state: a host may call them through their
  // plain names as functions whose arguments the callee removes.
  int _AbortAndResync();
  int _I2CAccess(unsigned char byDeviceAddress, unsigned char byCount, unsigned char byB4, unsigned char byB5,
                 unsigned char* pbyData, LONG* plCount);
  int _ResetControl(unsigned char byCode);
  int _SRAMAccess(unsigned char byFunction, LONG lTransferCount, LONG lAddressLoc, unsigned char* pbyData,
                  LONG* plReturnCount);
  int _BootMemoryAccess(unsigned char byFunction, LONG lTransferCount, LONG lAddressLoc, unsigned char* pbyData,
                        LONG* plReturnCount);
  int _SystemControl(unsigned char byFunction, LONG lTransferCount, LONG lAddressLoc, unsigned char* pbyData,
                     LONG* plReturnCount);
  int _RTCAccess(unsigned char byFunction, unsigned char* pbyClock);
  // For the flash scan (kZvoFlashScan) a negative lTransferCount gives the
  // size of the buffer, which the scan never writes past.
  int _FlashMemoryAccess(unsigned char byFunction, LONG lTransferCount, LONG lAddressLoc, unsigned char* pbyData,
                         LONG* plReturnCount);
  int _THAccess(float* pfTemperature, float* pfHumidity);
  // *plValid becomes -1 when the recorder marked the reading as present and
  // 0 otherwise, whether or not the command succeeded.
  int _AtmPressureAccess(LONG* plValid, float* pfPressure);
};

