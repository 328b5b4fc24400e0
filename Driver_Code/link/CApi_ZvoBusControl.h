// The bus-command layer: the one object through which every command reaches
// the selected recorder. It frames each command in the shared 64-byte
// command packet, moves it over the USB transport, checks the reply and
// copies the reply data to the caller.
#pragma once

#include <windows.h>

#include "Driver_Code/link/UsbTransport.h"
#include "Driver_Code/link/ZarvoGlobals.h"

#include <cstddef>
#include <string>

// The shared command packet (64 bytes); null when it could not be allocated.
extern BYTE* m_pbyCommandBuffer;

class CApi_ZvoBusControl {
 public:
  using Handle = HANDLE;

  CApi_ZvoBusControl();
  virtual ~CApi_ZvoBusControl();
  CApi_ZvoBusControl(const CApi_ZvoBusControl&) = delete;
  CApi_ZvoBusControl& operator=(const CApi_ZvoBusControl&) = delete;

  bool AbortAndResync();

  // Command methods. The memory accesses take function, byte count
  // (lTransferCount), address (lAddressLoc), data and returned count
  // (plReturnCount), in that order.
  bool SystemControl(BYTE byFunction, LONG lTransferCount, LONG lAddressLoc, BYTE* pbyData, LONG* plReturnCount);
  // For the flash scan (kZvoFlashScan) a negative lTransferCount gives the
  // size of the caller's buffer, which the scan never writes past; 0 leaves
  // the buffer's size to the caller, who must make it hold the whole scan.
  bool FlashMemoryAccess(BYTE byFunction, LONG lTransferCount, LONG lAddressLoc, BYTE* pbyData,
                         LONG* plReturnCount);
  bool SRAMAccess(BYTE byFunction, LONG lTransferCount, LONG lAddressLoc, BYTE* pbyData, LONG* plReturnCount);
  bool BootMemoryAccess(BYTE byFunction, LONG lTransferCount, LONG lAddressLoc, BYTE* pbyData,
                        LONG* plReturnCount);
  bool I2CAccess(BYTE byDeviceAddress, BYTE byCount, BYTE byB4, BYTE byB5, BYTE* pbyData, LONG* plReturnCount);
  bool RTCAccess(BYTE byFunction, BYTE* pbyClock);
  bool ResetControl(BYTE byCode);
  bool THPAccess(BYTE byMode, float* pfTemperature, float* pfHumidity, float* pfPressure, BYTE* pbyPressureValid);

  // Transfer primitives; each reports its own failure.
  bool SendZvoCommand(Handle hDevice, BYTE* pbyBuffer, DWORD dwLength, DWORD* pdwSent, const char* context);
  bool ReceiveZvoData(Handle hDevice, DWORD dwPipe, BYTE* pbyBuffer, DWORD dwLength, DWORD* pdwReceived,
                      const char* context);
  bool SendAndReceiveZvoCommandAndData(Handle hDevice, BYTE* pbyCommand, DWORD dwCommandLength, DWORD* pdwSent,
                                       DWORD dwInPipe, BYTE* pbyReply, DWORD dwReplyLength, DWORD* pdwReceived,
                                       const char* context);

  // The layer's error reporter: a log line when logging is on, a message box
  // when pop-ups are on. Never throws.
  void m_ReportError(const char* message, const char* routine) noexcept;
  void m_ReportError(const std::string& message, const char* routine) noexcept {
    m_ReportError(message.c_str(), routine);
  }

  static BYTE m_ConvertIntToBcd(int value);
  static int m_ConvertBcdToInt(BYTE value);
  static float m_ConvertTempHumToFloat(const BYTE* raw);

  // One SRAM read's worker threads (defined with the SRAM access).
  struct SramTransfer;

 private:
  // The shared prologue: the command buffer and the selected recorder.
  bool m_Prologue(const char* routine, Handle* hDevice, const char* missingBufferText = nullptr);
  // Checks a short reply in the command buffer: it must hold its code and
  // length bytes and the `needed` bytes the caller will read after them.
  bool m_CheckReply(DWORD received, size_t needed, const char* routine);

  bool m_SysControlCountCheck(BYTE byFunction, LONG lCount);
  bool m_SysControlAddressCheck(BYTE byFunction, LONG lAddress);

  struct ZvoCommandParameters;
  bool m_FlashPagesRead(ZvoCommandParameters& p);
  bool m_FlashRedundantRead(ZvoCommandParameters& p);
  bool m_FlashBufferLoad(ZvoCommandParameters& p);
  bool m_FlashBufferWrite(ZvoCommandParameters& p);
  bool m_FlashBufferCopy(ZvoCommandParameters& p);
  bool m_FlashScan(ZvoCommandParameters& p);
  bool m_FlashBufferFill(ZvoCommandParameters& p);
  bool m_FlashBlockChecks(ZvoCommandParameters& p, const char* routine);
  bool m_FlashReadPackets(ZvoCommandParameters& p, DWORD dwDataBytes, const char* routine, const char* context,
                          const char* shortText);
  bool m_FlashParseScanPacket(bool bFirst, size_t received, DWORD* pdwLength, DWORD* pdwTotal, BYTE** ppbyCursor);
  static void m_FlashTransferPacketData(const BYTE* pbyPacketData, BYTE** ppbyCursor, DWORD n);

  bool m_SRAMSendData(Handle hDevice, LONG lCount, LONG lAddress, const BYTE* pbyData);
  bool m_SRAMReceiveData(Handle hDevice, LONG lCount, LONG lAddress, BYTE* pbyData, LONG* plReturnCount);
  bool m_CreateEvents(int n, HANDLE* phEvents);
};
