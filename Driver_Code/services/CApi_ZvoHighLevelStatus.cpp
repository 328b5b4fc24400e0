// Initiation, status and identity, the clock, starting and ending a
// recording, and the optional hardware.
#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/link/CZvoCollection.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/ZvoServiceFrame.h"
#include "Driver_Code/services/ZvoServicePauses.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// These are the exact reply lengths readSystemRecord insists on, so buffers handed to it need at
// least that many bytes.
constexpr LONG kIdentityCount = 58, kPointerCount = 26, kStatusCount = 4;
// The bits of the first status byte: 0x09, for example, means one recording bit is set and a flush
// is under way.
constexpr BYTE kRecordingBits = 0x03, kFlagBit = 0x04, kFlushingBit = 0x08, kNotReadyBit = 0x10;

// The global pointer is not tested here, so it must be set before any call that goes through
// bus().
CApi_ZvoBusControl& bus() { return *g_pZvoBusControl; }

bool sendSystem(BYTE function) {
  LONG returned = 0;
  return bus().SystemControl(function, 0, 0, nullptr, &returned);
}

// A reading system-control record; a reply shorter than the whole record
// fails with a message of our own (the bus layer copies what arrived).
bool readSystemRecord(BYTE function, LONG count, BYTE* buffer, const char* routine, const char* what) {
  LONG returned = 0;
  // When the bus call itself fails, no message is added here; the one below is for replies of the
  // wrong length.
  if (!bus().SystemControl(function, count, 0, buffer, &returned)) return false;
  if (returned == count) return true;
  CApi_ZvoHighLevel::m_ReportErrorf(routine, "Error: the %s is incomplete (%d bytes).", what,
                                    static_cast<int>(returned > 2 ? returned - 2 : 0));
  return false;
}

bool identityUnit(int unitType) { return unitType == 8 || unitType == 9; }

// The clock's seven bytes (second, minute, hour, day of week, day, month,
// year - 2000) as a DATE; a reading that names no time gives the invalid
// date's value.
DATE clockToDate(const BYTE* clock) {
  // The day of the week in clock[3] is left out, since the date already fixes it.
  return COleDateTime(clock[6] + 2000, clock[5], clock[4], clock[2], clock[1], clock[0]).m_dt;
}

}  // namespace

// ---- Helpers -----------------------------------------------------------------

DATE CalibrationDate(int year, int month, int day) {
  const bool inRange = year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day < 31;
  // Building the date catches days the month does not have, such as 30 February, which the plain
  // range tests let through. A date that fails either check is replaced by 1 January 2000.
  const COleDateTime date(year, month, day, 0, 0, 0);
  return inRange && date.GetStatus() == COleDateTime::valid ? date.m_dt : COleDateTime(2000, 1, 1, 0, 0, 0).m_dt;
}

int CApi_ZvoHighLevel::m_StillConnected() {
  // Connected is -1, not 1, so callers should compare with 0.
  return g_pZvoCollection && g_pZvoCollection->GetSelectedDeviceHandle() ? -1 : 0;
}

bool CApi_ZvoHighLevel::m_RetrieveUnitIdInfo(BYTE* pbyRecord) {
  return readSystemRecord(0x06, kIdentityCount, pbyRecord, "m_RetrieveUnitIdInfo", "unit id record");
}

LONG CApi_ZvoHighLevel::m_BlockCountOfUnitId(const BYTE* pbyRecord) {
  switch (pbyRecord[55]) {
    case 0x27: return 256;
    case 0x73: return 1024;
    case 0x79: return 8192;
    default:
      // The message is reported under the identity routine's name. The 0 returned is not a failure
      // in itself: _StatusAndID passes it on as the block count and carries on.
      m_ReportErrorf("m_RetrieveUnitIdInfo", "Unknown DeviceCode: 0x%2X.", static_cast<unsigned>(pbyRecord[55]));
      return 0;
  }
}

bool CApi_ZvoHighLevel::m_Flash_RetrievePointers(BYTE* pbyPointers) {
  return readSystemRecord(0x07, kPointerCount, pbyPointers, "m_Flash_RetrievePointers", "flash pointer table");
}

bool CApi_ZvoHighLevel::m_RetrieveStatus(BYTE* pbyStatus) {
  // The reply is four bytes but callers get the first two, so a two-byte buffer is enough for
  // them.
  BYTE reply[kStatusCount] = {};
  if (!readSystemRecord(0x09, kStatusCount, reply, "m_RetrieveStatus", "status record")) return false;
  pbyStatus[0] = reply[0];
  pbyStatus[1] = reply[1];
  return true;
}

// The type is a 16-bit value, low byte first: bytes 0x0A 0x00 give 10.
int CApi_ZvoHighLevel::m_ExtractUnitType(const BYTE* pbyRecord) { return pbyRecord[52] | pbyRecord[53] << 8; }

void CApi_ZvoHighLevel::m_ExtractText(const BYTE* pbySource, char** ppszDestination, int n) {
  char* out = *ppszDestination;
  int i = 0;
  for (; i < n && pbySource[i] != 0; ++i) out[i] = static_cast<char>(pbySource[i]);
  // The terminator follows the copied text, so the destination needs n + 1 bytes when the source
  // field is full.
  out[i] = '\0';
}

int CApi_ZvoHighLevel::m_ConvertBcdToInt(BYTE byValue) {
  const int hi = byValue >> 4, lo = byValue & 0x0F;
  // Each half of the byte is one decimal digit: 0x27 gives 27. A half above 9, as in 0x3A, makes
  // the whole result 0, which callers cannot tell from a true 0.
  return hi > 9 || lo > 9 ? 0 : hi * 10 + lo;
}

LONG CApi_ZvoHighLevel::m_ConvertBytesToInt(const BYTE* pbyBytes, int n) {
  // Shorter fields are not sign-extended: two bytes of 0xFF give 65535, while four give -1.
  return static_cast<LONG>(m_ConvertBytesToDword(pbyBytes, n));
}

DWORD CApi_ZvoHighLevel::m_ConvertBytesToDword(const BYTE* pbyBytes, int n) {
  if (n < 1 || n > 4) return 0;
  DWORD v = 0;
  // The bytes are stored lowest first, so the loop runs from the end: 0x34 0x12 with n = 2 gives
  // 0x1234. Lengths outside 1-4 give 0.
  for (int i = n - 1; i >= 0; --i) v = v << 8 | pbyBytes[i];
  return v;
}

// Reads the status every flush-poll interval until bit 3 (flushing) clears.
// The wait is bounded by the library's transfer time-out: a recorder that
// never finishes gets a message of our own instead of hanging the host.
bool CApi_ZvoHighLevel::m_WaitForFlush(const char* function, const char* failText, BYTE* pbyLast) {
  const DWORD limit = ZvoFlushPollLimit();
  for (DWORD poll = 0; poll < limit; ++poll) {
    // The pause comes before the read, so even a recorder that has already finished costs one
    // interval.
    Sleep(ZvoGetServicePauses().flushPollMs);
    BYTE status[2] = {};
    if (!m_RetrieveStatus(status)) {
      // A null failText leaves out this message; the false result still tells the caller.
      if (failText) m_ReportError(failText, function);
      return false;
    }
    // The copy is made before the flushing bit is tested, so the caller holds the latest status on
    // success and also after a time-out.
    if (pbyLast) {
      pbyLast[0] = status[0];
      pbyLast[1] = status[1];
    }
    if ((status[0] & kFlushingBit) == 0) return true;
  }
  m_ReportErrorf(function, "Error: the recorder was still flushing after %u status reads.",
                 static_cast<unsigned>(limit));
  return false;
}

// ---- Exports -----------------------------------------------------------------

int CApi_ZvoHighLevel::_InitiateComm() {
  static const char kRoutine[] = "_InitiateComm";
  return ZvoServiceExport(kRoutine, [] {
    // A step succeeds when its status read succeeds and says ready.
    auto ready = [](const char* failText) {
      BYTE status[2] = {};
      if (!m_RetrieveStatus(status)) {
        m_ReportError(failText, kRoutine);
        return false;
      }
      // A status that arrives but says not ready fails without a message, and the next, stronger
      // step is tried.
      return (status[0] & kNotReadyBit) == 0;
    };
    const ZvoServicePauses pauses = ZvoGetServicePauses();
    if (ready("Error: Failed to acquire system status (step one).")) return true;

    // A failed resync is reported but does not end the attempt, since the status read that follows
    // decides. The reset calls below work the same way.
    if (!bus().AbortAndResync()) m_ReportError("Error: Failed to perform abort and resync (step two).", kRoutine);
    Sleep(pauses.afterResyncMs);
    if (ready("Error: Failed to acquire system status (step two).")) return true;

    if (!bus().ResetControl(0xF0)) m_ReportError("Error: Failed to apply reset (step three).", kRoutine);
    // Polls the boot memory until it reads something other than erased; a
    // poll whose read fails counts as one that found nothing.
    for (int poll = 0; poll < 80; ++poll) {
      Sleep(pauses.bootPollMs);
      BYTE boot[32];
      // The buffer is filled with 0xFF before each poll, so a read that delivers nothing looks
      // like erased memory and the loop goes on.
      std::fill(std::begin(boot), std::end(boot), BYTE{0xFF});
      LONG returned = 0;
      if (bus().BootMemoryAccess(0x00, 32, 0, boot, &returned) && boot[0] != 0xFF) break;
    }
    // The reset applied with 0xF0 is held during the polling and released here whether or not the
    // boot memory answered within 80 polls.
    if (!bus().ResetControl(0x0F)) m_ReportError("Error: Failed to release reset (step three).", kRoutine);
    Sleep(pauses.afterReleaseMs);
    if (ready("Error: Failed to acquire system status (step three).")) return true;

    // The last step is one more status read, straight after the previous one and with no new
    // reset.
    if (ready("Error: Failed to acquire system status (step four).")) return true;
    m_ReportError("Error: Failed to iniate communications.", kRoutine);
    return false;
  });
}

int CApi_ZvoHighLevel::_StatusAndID(int* piConnected, char** ppszText1, char** ppszText2, char** ppszText3,
                                    char** ppszText4, double* pdUnitClock, double* pdCalibrationDate,
                                    LONG* plValues) {
  static const char kRoutine[] = "_StatusAndID";
  return ZvoServiceExport(kRoutine, [&] {
    char** texts[4] = {ppszText1, ppszText2, ppszText3, ppszText4};
    if (!piConnected || !pdUnitClock || !pdCalibrationDate || !plValues) return false;
    for (char** t : texts)
      if (!t || !*t) return false;

    *piConnected = m_StillConnected();
    // An absent recorder counts as success: the caller sees 0 in piConnected, and the other
    // outputs are left as they were.
    if (*piConnected == 0) return true;

    BYTE identity[64] = {};
    if (!m_RetrieveUnitIdInfo(identity)) return false;
    static constexpr int kTextAt[4] = {0, 16, 28, 40}, kTextWidth[4] = {16, 12, 12, 12};
    // Each text is ended with a zero after its field, so the four buffers need 17, 13, 13 and 13
    // bytes.
    for (int i = 0; i < 4; ++i) m_ExtractText(identity + kTextAt[i], texts[i], kTextWidth[i]);
    const int unitType = m_ExtractUnitType(identity);
    plValues[0] = unitType;
    plValues[9] = m_BlockCountOfUnitId(identity);

    BYTE status[2] = {};
    if (!m_RetrieveStatus(status)) return false;
    const BYTE recording = status[0] & kRecordingBits;
    // A running recording is flushed before the flash is read. Types 8 and 9 with both recording
    // bits set are exempt and are read as they are.
    if (recording != 0 && !(identityUnit(unitType) && recording == kRecordingBits)) {
      if (!sendSystem(0x04)) {
        m_ReportError("Error sending SystemControl 'flush' command.", kRoutine);
        return false;
      }
      // Passing status here replaces the earlier reading, so the values below describe the
      // recorder after the flush.
      if (!m_WaitForFlush(kRoutine, nullptr, status)) return false;
    }
    // The values report the status as the last read left it.
    const BYTE bits = status[0] & kRecordingBits;
    // The two recording bits change places: 1 becomes 2, 2 becomes 1, and 3 stays 3.
    plValues[1] = (bits & 1) << 1 | (bits & 2) >> 1;
    // This reports the bit in place, so the value is 0 or 8, not 0 or 1.
    plValues[2] = status[0] & kFlushingBit;
    plValues[3] = (status[0] & kFlagBit) ? 1 : 0;
    // Readings up to 100 count in steps of one, higher ones in steps of two: 100 stays 100 and 120
    // becomes 140.
    plValues[4] = status[1] > 100 ? 2 * status[1] - 100 : status[1];

    BYTE pointers[32] = {};
    if (!m_Flash_RetrievePointers(pointers)) return false;
    const DWORD p2 = ReadLe32(pointers + 8), p3 = ReadLe32(pointers + 12);
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kFlashBlockSize]);
    if (!block) {
      m_ReportError("Resource Error - could not allocate space for pbyFlashRawData.", kRoutine);
      return false;
    }

    // The flash and clock reads run inside a lambda so that a failure in any of them still reaches
    // the connection check after it.
    bool ok = [&] {
      DWORD current = kFlashNoLink, bad = 0;
      BYTE* page = nullptr;
      FlashPageCursor cursor{p2, &current, block.get(), &page, kRecordCalibration, &bad};
      // A page counts as fetched when the call succeeds or when it has set bad.
      auto fetched = [&](bool answer) { return answer || bad != 0; };
      if (!fetched(m_Flash_RetrievePage(cursor))) return false;
      const BYTE* payload = page + kFlashPayloadOffset;
      // The calibration date is stored in BCD with two year digits, counted from 2000.
      const int year = m_ConvertBcdToInt(payload[6]) + 2000, month = m_ConvertBcdToInt(payload[5]),
                day = m_ConvertBcdToInt(payload[4]);
      *pdCalibrationDate = CalibrationDate(year, month, day);

      // The allocation record's first page: one block after P3 on identity
      // units, 32 pages along P3's chain on the others; its pages are type 3.
      current = kFlashNoLink, bad = 0;
      cursor.targetType = kRecordSetupPointers;
      if (identityUnit(unitType)) {
        cursor.targetAddress = p3 + 8192;
        if (!fetched(m_Flash_RetrievePage(cursor))) return false;
      } else {
        cursor.targetAddress = p3;
        if (!fetched(m_Flash_RetrievePage(cursor))) return false;
        // A missing next link leaves the cursor in place: the walk ends there.
        for (int i = 0; i < 32; ++i) {
          const DWORD before = current;
          if (!fetched(m_Flash_RetrieveNextPage(cursor)) || current == before) return false;
        }
      }
      // Four consecutive words, 8 bytes into the payload, become plValues 5-8. With the block
      // count at index 9, the caller's array needs ten entries.
      for (int i = 0; i < 4; ++i)
        plValues[5 + i] = static_cast<LONG>(ReadLe32(page + kFlashPayloadOffset + 8 + 4 * i));

      BYTE clock[7] = {};
      if (!bus().RTCAccess(0x00, clock)) return false;
      *pdUnitClock = clockToDate(clock);
      return true;
    }();
    *piConnected = m_StillConnected();
    return ok;
  });
}

int CApi_ZvoHighLevel::_UnitClock(int iSet, double* pdDate) {
  static const char kRoutine[] = "_UnitClock";
  return ZvoServiceExport(kRoutine, [&] {
    if (!pdDate) return false;
    BYTE clock[7] = {};
    if (iSet == 0) {
      // RTCAccess function 0x00 reads the clock; m_SetUnitClock uses 0x11 to set it.
      if (!bus().RTCAccess(0x00, clock)) return false;
      *pdDate = clockToDate(clock);
      return true;
    }
    // The clock keeps two BCD year digits: only 2000-2099 can be set.
    const COleDateTime date(*pdDate);
    // The year is limited here because m_SetUnitClock keeps just its last two digits: 2124 would
    // be stored as 24 and read back as 2024.
    const int year = date.GetYear();
    if (date.GetStatus() != COleDateTime::valid || year < 2000 || year > 2099) {
      m_ReportError("Error: the date is not a valid date between 2000 and 2099.", kRoutine);
      return false;
    }
    return m_SetUnitClock(date);
  });
}

// The byte order must mirror clockToDate, which reads the same seven bytes back. The method does
// not check the date itself, so callers must do that first.
bool CApi_ZvoHighLevel::m_SetUnitClock(const COleDateTime& date) {
  BYTE clock[7];
  clock[0] = static_cast<BYTE>(date.GetSecond());
  clock[1] = static_cast<BYTE>(date.GetMinute());
  clock[2] = static_cast<BYTE>(date.GetHour());
  clock[3] = static_cast<BYTE>(date.GetDayOfWeek());
  clock[4] = static_cast<BYTE>(date.GetDay());
  clock[5] = static_cast<BYTE>(date.GetMonth());
  clock[6] = static_cast<BYTE>(date.GetYear() % 100);
  return bus().RTCAccess(0x11, clock);
}

int CApi_ZvoHighLevel::_StartStop(int iStart, int iMode) {
  static const char kRoutine[] = "_StartStop";
  return ZvoServiceExport(kRoutine, [&] {
    if (iStart != 0) {
      // A nonzero iMode starts a new recording (0x00), zero restarts the previous one (0x01). The
      // call returns once the command is sent, without waiting for the recorder to report that it
      // is recording.
      if (sendSystem(iMode != 0 ? 0x00 : 0x01)) return true;
      m_ReportError("Error sending SystemControl 'start' or 'restart' command.", kRoutine);
      return false;
    }
    BYTE status[2] = {};
    if (!m_RetrieveStatus(status)) {
      m_ReportError("Error sending SystemControl 'get status' command.", kRoutine);
      return false;
    }
    // With neither recording bit set there is nothing to flush, so the session is ended with 0x03
    // and no wait.
    if ((status[0] & kRecordingBits) == 0) {
      if (sendSystem(0x03)) return true;
      m_ReportError("Error sending SystemControl 'end-no flush' command.", kRoutine);
      return false;
    }
    if (!sendSystem(0x02)) {
      m_ReportError("Error sending SystemControl 'end-flush' command.", kRoutine);
      return false;
    }
    // After ending with a flush the call stays until the flushing bit clears, so success means the
    // flush has finished.
    return m_WaitForFlush(kRoutine, "Error sending SystemControl 'status' command.");
  });
}

int CApi_ZvoHighLevel::_EndSession(LONG lCode) {
  static const char kRoutine[] = "_EndSession";
  return ZvoServiceExport(kRoutine, [&] {
    struct Code {
      BYTE function;
      const char* failText;
    };
    static constexpr Code kCodes[] = {
        {0x0B, "Error sending SystemControl 'sleep' command."},
        {0x00, "Error sending SystemControl 'start new' command."},
        {0x01, "Error sending SystemControl 'restart previous' command."},
    };
    // Code 3 succeeds without sending anything to the recorder. Codes 0, 1 and 2 are sleep, start
    // new and restart previous.
    if (lCode == 3) return true;
    // This range test must come before the table lookup, which uses the code as its index.
    if (lCode < 0 || lCode > 2) {
      m_ReportError("Error: Invalid 'EndSession' function code.", kRoutine);
      return false;
    }
    if (sendSystem(kCodes[lCode].function)) return true;
    m_ReportError(kCodes[lCode].failText, kRoutine);
    return false;
  });
}

int CApi_ZvoHighLevel::_OptionalHardware(LONG* plFlags) {
  return ZvoServiceExport("_OptionalHardware", [&] {
    if (!plFlags) return false;
    BYTE status[2] = {};
    // The status read has to succeed, though its bytes are not used: the flags come from
    // g_byOptionalHardware.
    if (!m_RetrieveStatus(status)) return false;
    // Each bit becomes its own 0 or 1, lowest first, so 0x05 sets entries 0 and 2. The caller's
    // array needs eight entries.
    for (int i = 0; i < 8; ++i) plFlags[i] = (g_byOptionalHardware >> i) & 1;
    return true;
  });
}
