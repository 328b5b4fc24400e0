// Installing a calibration or battery record into the P2 chain of the
// selected recorder (the layout is in tests/support/recorder/FlashMap.md).
//
// _InstallCalOrBatt's argument roles (ours):
//   iKind         0 installs the calibration record, 1 the battery record;
//                 it is also byte 0 of the date stamp. Any other value fails.
//   plWords       calibration: in, the 232 record words at their record
//                 indices (word i at record byte 4 x i, as _CalibrationInformation
//                 hands them out); out, the 232 words as installed (word 1
//                 then holds the date bytes). Unused for the battery.
//   dDate         the record's date (a DATE, its day taken): BCD day, month,
//                 year - 2000 at record bytes 4-6 and, for the calibration,
//                 at page 0's payload bytes 4-6. 2000-2099 only.
//   iSetClock     non-zero sets the recorder's clock to dClock before the
//                 clock is read for the stamp.
//   pszLabel      at most 16 characters kept with the record (zero-filled);
//                 null for none.
//   dClock        see iSetClock.
//   lValues       battery: how many values pdValues holds (0-1794).
//   pdValues      battery: the values, stored as IEEE doubles.
//   ppszResult    out: *ppszResult receives 17 bytes, the label as stored and
//                 a terminating zero; skipped when null.
//   plWriteCount  out: page 0's write count after the install; may be null.
#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/link/ZvoTimeouts.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/CApi_ZvoTest.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/FlashRecords.h"
#include "Driver_Code/services/ZvoServiceFrame.h"
#include "Driver_Code/services/ZvoServicePauses.h"

#include <afxwin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr char kRoutine[] = "_InstallCalOrBatt";
constexpr BYTE kEndNoFlush = 0x03, kFlush = 0x04;
constexpr size_t kCalibrationRecordBytes = 992;
constexpr LONG kCalibrationWords = 232;
constexpr size_t kLabelBytes = 16;
constexpr size_t kResultBytes = 17;
// Where the pieces lie in the block's 15872 payload bytes.
constexpr size_t kHeadAt = 0;                              // page 0
constexpr size_t kRecordAt = kFlashPayloadSize;            // pages 1-2
constexpr size_t kBatteryAt = 3 * kFlashPayloadSize;       // pages 3-31
constexpr size_t kBatteryBytes = 29 * kFlashPayloadSize;  // 14384
// Inside the page-0 head and the battery record alike.
constexpr size_t kDateAt = 4, kStampAt = 8, kLabelAt = 16, kValuesAt = 32;

CApi_ZvoBusControl& bus() { return *g_pZvoBusControl; }

bool sendSystem(BYTE function) {
  LONG returned = 0;
  return g_pZvoBusControl && g_pZvoBusControl->SystemControl(function, 0, 0, nullptr, &returned);
}

bool fail(const char* text) {
  CApi_ZvoHighLevel::m_ReportError(text, kRoutine);
  return false;
}

bool inCentury(const COleDateTime& date) {
  return date.GetStatus() == COleDateTime::valid && date.GetYear() >= 2000 && date.GetYear() <= 2099;
}

}  // namespace

bool BuildBcdDateStamp(BYTE kind, const COleDateTime& time, BYTE* stamp) {
  if (!inCentury(time)) return false;
  stamp[0] = kind;
  stamp[1] = 0;
  DateStampOf(time, stamp + 2);
  return true;
}

bool EndRecordingAndStampClock(BYTE kind, bool setClock, DATE clockDate, BYTE* stamp) {
  if (!sendSystem(kEndNoFlush)) return fail("Error sending SystemControl 'end' command.");
  // Up to the time-out for bits 0-1 to clear, in polls of the shipped interval.
  const DWORD limit = std::max<DWORD>(1, ZvoGetTimeouts().endRecordingMs / ZvoServicePauses{}.flushPollMs);
  bool ended = false;
  for (DWORD poll = 0; poll < limit && !ended; ++poll) {
    if (poll > 0) Sleep(ZvoGetServicePauses().flushPollMs);
    BYTE status[4] = {};
    if (!CApi_ZvoHighLevel::m_RetrieveStatus(status)) return false;
    ended = (status[0] & 0x03) == 0;
  }
  if (!ended) return fail("Error: the recording did not end in the time allowed.");
  if (!sendSystem(kFlush)) return fail("Error sending SystemControl 'flush' command.");

  if (setClock) {
    const COleDateTime date(clockDate);
    if (!inCentury(date)) return fail("Error: the clock date is not a valid date between 2000 and 2099.");
    if (!CApi_ZvoHighLevel::m_SetUnitClock(date)) return false;
  }
  BYTE clock[7] = {};
  if (!bus().RTCAccess(0x00, clock)) return false;
  const COleDateTime now(clock[6] + 2000, clock[5], clock[4], clock[2], clock[1], clock[0]);
  if (!BuildBcdDateStamp(kind, now, stamp)) return fail("Error: the recorder's clock does not hold a valid date.");
  return true;
}

bool InstallCalibrationOrBattery(int kind, LONG* words, DATE recordDate, bool setClock, const char* label,
                                 DATE clockDate, LONG valueCount, const double* values, char** result,
                                 LONG* writeCount) {
  if (kind != 0 && kind != 1) return fail("Error: the kind is neither 0 (calibration) nor 1 (battery).");
  const size_t maxValues = (kBatteryBytes - kValuesAt) / 8;
  if (kind == 0 && !words) return false;
  if (kind == 1 && (valueCount < 0 || static_cast<size_t>(valueCount) > maxValues || (valueCount > 0 && !values)))
    return fail("Error: the battery values are missing or more than 1794.");
  const COleDateTime date(recordDate);
  if (!inCentury(date)) return fail("Error: the record date is not a valid date between 2000 and 2099.");

  BYTE stamp[8];
  if (!EndRecordingAndStampClock(static_cast<BYTE>(kind), setClock, clockDate, stamp)) return false;

  BYTE pointerBytes[32] = {};
  if (!CApi_ZvoHighLevel::m_Flash_RetrievePointers(pointerBytes)) return false;
  const DWORD block = FlashBlockOfAddress(ReadLe32(pointerBytes + 8));
  std::unique_ptr<BYTE[]> raw(new (std::nothrow) BYTE[kFlashBlockSize]);
  std::unique_ptr<BYTE[]> payload(new (std::nothrow) BYTE[kFlashBlockPayload]());
  if (!raw || !payload) return fail("Resource Error - could not allocate space for pbyFlashRawData.");
  DWORD bad = 0;
  if (!CApi_ZvoHighLevel::m_Flash_RetrieveData(block, kFlashPagesPerBlock, raw.get(), &bad))
    return fail("Error: the calibration block could not be read.");
  // The part not installed is kept as read.
  for (DWORD p = 0; p < kFlashPagesPerBlock; ++p)
    std::memcpy(payload.get() + p * kFlashPayloadSize, raw.get() + p * kFlashPageSize + kFlashPayloadOffset,
                kFlashPayloadSize);

  BYTE labelField[kLabelBytes] = {};
  for (size_t i = 0; label && i < kLabelBytes && label[i] != '\0'; ++i) labelField[i] = static_cast<BYTE>(label[i]);
  const BYTE dateBcd[3] = {ConvertIntToBcd(date.GetDay()), ConvertIntToBcd(date.GetMonth()),
                           ConvertIntToBcd(date.GetYear() - 2000)};
  auto fillHead = [&](BYTE* head) {
    std::memcpy(head + kDateAt, dateBcd, 3);
    head[kDateAt + 3] = 0;
    std::memcpy(head + kStampAt, stamp, 8);
    std::memcpy(head + kLabelAt, labelField, kLabelBytes);
  };
  if (kind == 0) {
    BYTE* head = payload.get() + kHeadAt;
    std::memset(head, 0, kFlashPayloadSize);
    fillHead(head);
    BYTE* record = payload.get() + kRecordAt;
    std::memset(record, 0, kCalibrationRecordBytes);
    for (LONG i = 0; i < kCalibrationWords; ++i) ConvertLongTo4Bytes(words[i], record + 4 * i);
    std::memcpy(record + kDateAt, dateBcd, 3);
    record[kDateAt + 3] = 0;
    for (LONG i = 0; i < kCalibrationWords; ++i) words[i] = static_cast<LONG>(ConvertBytesToDword(record + 4 * i));
  } else {
    BYTE* battery = payload.get() + kBatteryAt;
    std::memset(battery, 0, kBatteryBytes);
    ConvertLongTo4Bytes(valueCount, battery);
    fillHead(battery);
    for (LONG i = 0; i < valueCount; ++i) std::memcpy(battery + kValuesAt + 8 * i, &values[i], 8);
  }

  if (WriteRecordBlock(block, kRecordCalibration, kFlashNoLink, kFlashNoLink, payload.get(), kFlashBlockPayload,
                       stamp + 2, kCalibrationCountCap) != 0)
    return fail("Error: the calibration block could not be written.");
  if (writeCount) {
    if (!CApi_ZvoHighLevel::m_Flash_RetrieveData(block, 1, raw.get(), &bad)) return false;
    *writeCount = AccessProtectedField516(0, 0, raw.get());
  }
  if (!bus().ResetControl(0xF0) || !bus().ResetControl(0x0F)) return fail("Error: the recorder could not be reset.");
  if (result && *result) {
    std::memcpy(*result, labelField, kLabelBytes);
    (*result)[kResultBytes - 1] = '\0';
  }
  return true;
}

int CApi_ZvoTest::_InstallCalOrBatt(int iKind, LONG* plWords, double dDate, int iSetClock, char* pszLabel,
                                    double dClock, LONG lValues, double* pdValues, char** ppszResult,
                                    LONG* plWriteCount) {
  return ZvoServiceExport(kRoutine, [&] {
    return InstallCalibrationOrBattery(iKind, plWords, dDate, iSetClock != 0, pszLabel, dClock, lValues, pdValues,
                                       ppszResult, plWriteCount);
  });
}
