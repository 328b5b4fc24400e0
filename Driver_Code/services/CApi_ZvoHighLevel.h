// The high-level object of the instrument services. It holds no state: every
// export is a member that never uses its object (the host also calls them
// through their plain names), and the helpers the services share are static.
#pragma once

#include <windows.h>

// A walk along a chain of linked flash pages. The reader owns the cursor and
// everything it points to.
struct FlashPageCursor {
  DWORD targetAddress;   // page address to fetch next
  DWORD* currentAddress; // page address last fetched; 0xFFFFFFFF before the first fetch
  BYTE* blockBuffer;     // one 16896-byte block: the block of the current page
  BYTE** currentPage;    // out: the current page inside blockBuffer
  BYTE targetType;       // the record type the pages must carry
  DWORD* badPages;       // uncorrectable pages of the block in blockBuffer; 0 at the start
};

class CProgressDialog;
class COleDateTime;

class CApi_ZvoHighLevel {
 public:
  CApi_ZvoHighLevel() = default;
  virtual ~CApi_ZvoHighLevel() = default;

  // Exports: -1 on success, 0 on failure, 0 at once while the driver is not
  // started.

  // Lists the attached recorders (count and 16 unique ids) and, for an id
  // other than 0, selects that one.
  int _SelectInstrument(LONG_PTR lId, LONG_PTR* plCount, LONG_PTR* plIds);
  // 0 turns the error message boxes off, 1 on; any other mode is refused.
  int _PopupErrorControl(LONG lMode);
  int _InitiateComm();
  int _StatusAndID(int* piConnected, char** ppszText1, char** ppszText2, char** ppszText3, char** ppszText4,
                   double* pdUnitClock, double* pdCalibrationDate, LONG* plValues);
  int _UnitClock(int iSet, double* pdDate);
  int _StartStop(int iStart, int iMode);
  int _EndSession(LONG lCode);
  int _OptionalHardware(LONG* plFlags);
  int _CalibrationInformation(double* pdDate, LONG* plWords);
  int _RetrieveUserAttachment(int iLengthOnly, LONG* plLength, LONG* plReturned, unsigned char* pbyData);
  // The whole flash, block by block and unchanged, into the file; the two
  // int arguments play no part.
  int _MemoryImage(char* pszFile, int iUnused, int* piUnused);
  // The recorder's events, sorted by date, into an event file (ZvoEventFile.h);
  // *plCount receives the records written (both kinds), *piCancelled -1 when
  // the user stopped the download. The flag plays no part.
  int _EventData(char* pszFile, int iFlag, LONG* plCount, int* piCancelled);
  // A memory image into an event file; the two longs, two doubles and the
  // int play no part.
  int _ConvertMemoryImage(char* pszImageFile, char* pszEventFile, LONG* plFirst, LONG* plSecond, double dFirst,
                          double dSecond, int iFlag, int* piCancelled);
  // The windowed spectrum of `lCount` samples in place (ComputeSpectrum).
  int _FourierTransform(LONG lWindow, LONG lCount, int bComplex, float* pfData, float* pfImaginary);
  // The library's version "vv,vv,vv,vv" into the caller's 12-character buffer
  // *ppszVersion, and its file's modification time (local) as a DATE.
  // A null output fails.
  int _DriverInfo(char** ppszVersion, double* pdDate);
  // Writes `lBytes` bytes (a negative count counts as 0) as the new user
  // attachment; *plResult receives ChangeUserAttachmentRecord's code.
  int _ChangeUserAttachment(LONG lBytes, unsigned char* pbyData, LONG* plResult);
  // With `iSet`, stores 0 .. 0xA00000 as the user-update allocation; *plCurrent
  // receives the allocation in force afterwards.
  int _AllocationForUserUpdates(int iSet, LONG lBytes, LONG* plCurrent);
  // The most signal and timer events the selected recorder's flash holds for
  // the setup `pfValues` (192 values) with `fSignalPercent` percent of the
  // usable blocks for signal events; they also go to setup values 5 and 12.
  int _EventMemoryPartition(float fSignalPercent, LONG lUserBytes, float* pfValues, float* pfMaxSignal,
                            float* pfMaxTimer);
  // The same for a unit type and a memory size in kilobytes, without a
  // recorder. Reports under "_EventMemoryPartition".
  int _EstimateEventCounts(float fSignalPercent, LONG lUserBytes, float* pfValues, float* pfMaxSignal,
                           float* pfMaxTimer, LONG lUnitType, LONG lKilobytes);
  // Builds the setup record from the 192 setup values and writes it, the user
  // data and the event allocation into flash (BuildCollectionSetup).
  int _DataCollectionSetup(float* pfValues, double dStartDate, int iSetClock, double dClockDate, LONG lUserBytes,
                           unsigned char* pbyUserData);
  // With `iSet`, keeps the digits among the first 40 characters of
  // `pszNumber` (at most 19) as the phone number; always copies its 19 bytes
  // (space-padded, no terminating zero) to the caller's buffer
  // `*ppszCurrent`. A null `ppszCurrent` or `*ppszCurrent`, or a null
  // `pszNumber` with `iSet`, answers 0 and changes nothing.
  int _AssignCellPhoneNumber(int iSet, char* pszNumber, char** ppszCurrent);
  // Installs the boot code and flash code of one firmware file (the
  // ZvoFirmwareError table gives *plErrorCode). A non-zero iForceDevice is
  // the device code the file must admit and the install uses, in place of
  // the recorder's own. *pdRevision: the revision text's leading number.
  // The texts go into caller buffers sized from the file: the revision,
  // the file's id text and the reserved text.
  int _UpdateFirmware(int iForceDevice, char* pszFile, LONG* plErrorCode, double* pdRevision, char** ppszRevisionText,
                      char** ppszReferenceText, char** ppszReservedText);
  // Reads (iSet 0) or writes one entry of the analog board's gain table
  // (ZvoGainTable.h gives the roles and the table's place).
  int _AnalogBoardGainRatios(int iSet, LONG* plChannel, double dRatio, LONG* plRange, double* pdRatio, int* piRaw);

  // The services' error reporter (message first, routine second): a log line
  // "Api_ZvoHighLevel,routine,message" when logging is on, a message box
  // captioned "Api_ZvoHighLevel::routine" when pop-ups are on.
  static void m_ReportError(const char* message, const char* function) noexcept;
  static void m_ReportErrorf(const char* function, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

  // Helpers the services share.
  static int m_StillConnected();
  // The identity record (function 6) into at least 58 bytes; fails unless the
  // whole 56-byte record arrived.
  static bool m_RetrieveUnitIdInfo(BYTE* pbyRecord);
  // The block count of the record's device code: 256, 1024 or 8192; any
  // other code is reported and gives 0.
  static LONG m_BlockCountOfUnitId(const BYTE* pbyRecord);
  // The pointer table (function 7) into at least 26 bytes; fails unless the
  // whole 24-byte table arrived.
  static bool m_Flash_RetrievePointers(BYTE* pbyPointers);
  // The status (function 9): status byte and level into two bytes.
  static bool m_RetrieveStatus(BYTE* pbyStatus);
  static int m_ExtractUnitType(const BYTE* pbyRecord);
  static void m_ExtractText(const BYTE* pbySource, char** ppszDestination, int n);
  // 10 x high nibble + low nibble; 0 when either nibble is above 9.
  static int m_ConvertBcdToInt(BYTE byValue);
  static LONG m_ConvertBytesToInt(const BYTE* pbyBytes, int n);
  static DWORD m_ConvertBytesToDword(const BYTE* pbyBytes, int n);
  // Events of one kind that `lBlocks` blocks hold for the setup: false (and
  // no count) when a value is not a whole number in the 32-bit range or an
  // event would take less than one page.
  static bool m_CalcEvents(LONG lBlocks, LONG lChannels, bool bSignal, const float* pfValues, LONG* plEvents);
  // Sets the recorder's clock to `date` (second, minute, hour, day of week,
  // day, month, year modulo 100).
  static bool m_SetUnitClock(const COleDateTime& date);

  // Linked page reading.
  static int m_EccCheckPages(BYTE* pbyPages, int iCount);
  static bool m_Flash_RetrieveData(DWORD dwAddress, int iPageCount, BYTE* pbyRawData, DWORD* pdwBadPages);
  static bool m_Flash_RetrievePage(FlashPageCursor& cursor);
  static bool m_Flash_RetrieveNextPage(FlashPageCursor& cursor);

  // Shows the position on the download's dialog and asks, when Cancel was
  // pressed, whether to stop: false to stop, true to go on.
  static bool m_Progress_Update(CProgressDialog* pDialog, int nPosition);

 private:
  // Status reads until the flushing bit clears; the last status read goes to
  // pbyLast (two bytes) when given.
  static bool m_WaitForFlush(const char* function, const char* failText, BYTE* pbyLast = nullptr);

 public:
  // The memory-image download's parts (the record they share is private to
  // the download).
  struct MemoryImageTransfer;
  static bool m_MemoryImage_Init(MemoryImageTransfer& t);
  static bool m_MemoryImage_Retrieve(MemoryImageTransfer& t, DWORD dwBlocks);
  static void m_MemoryImage_Cleanup(MemoryImageTransfer& t);
};

// A record's calibration date at midnight: 2000-01-01 in place of a year
// above 2099, a month outside 1-12, a day outside 1-30, or a day the month
// does not have.
double CalibrationDate(int year, int month, int day);

// Free readers of the user attachment's records (error codes, 0 success).
//
// The header record at `dwPointer`'s block (32 type-4 pages read into
// `pbyBlock`): `pbyHeader` (3968 bytes) receives its length - 8 as a u32 and
// then its header bytes; `pdwTrailing` the u32 behind them and
// `pdwTrailingOffset` that u32's byte offset in the block. Codes: 1 read
// failed, 2 first page uncorrectable, 3 first page has a previous link,
// 4 a page is not of type 4, 5 header length outside 12-3968, 6 a next link
// leaves the block, 7 a page uncorrectable, 8 a previous link does not name
// the page before.
int ReadUserAttachmentRecord(DWORD dwPointer, BYTE* pbyHeader, BYTE* pbyBlock, DWORD* pdwTrailing,
                             DWORD* pdwTrailingOffset);
// The per-block bytes of the record that page 31 of `dwPointer`'s block
// links to (the allocation record): `pbyTable` (8192 bytes) receives them and
// `pdwCount` their count, which must be 1024 or 8192. Codes: 1 a read
// failed, 2 page 31 unusable (uncorrectable, no next link, not type 3),
// 3 the linked block's first page unusable (uncorrectable, previous link not
// page 31, not type 3), 4 a count other than 1024 or 8192, 5 a later page
// unusable (uncorrectable, not type 3).
int ReadLinkedRecordBlock(DWORD dwPointer, BYTE* pbyTable, DWORD* pdwCount);

// Bytes the host reserves for later user-attachment updates (0 .. 0xA00000,
// 0x100000 at start), added to the user data by the event-memory sizing and
// the setup.
extern LONG g_lUserUpdateAllocation;
inline constexpr LONG kMaxUserUpdateAllocation = 0xA00000;
// False (nothing stored) for a value outside 0 .. 0xA00000.
bool SetUserUpdateAllocation(LONG lBytes);

// Rewrites the user attachment behind the setup record. Codes: 0 written
// (and a recording this stopped restarted), 1 too few free blocks, 2 a read
// failed or the allocation record's block count is not the unit's, 3 the
// write failed, 4 the recording could not be restarted. A recording it
// stopped is restarted on every path (the code stays the first failure's).
int ChangeUserAttachmentRecord(LONG lBytes, const BYTE* pbyData);
