// Event-memory sizing: how many signal- and timer-triggered events the flash
// holds for a proposed setup.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/FlashRecords.h"
#include "Driver_Code/services/ZvoServiceFrame.h"

namespace {

constexpr char kRoutine[] = "_EventMemoryPartition";
// The first limit applies to the signal count and the timer count separately, the second to their
// sum.
constexpr int64_t kEventCap = 45000, kTotalCap = 60000;
constexpr LONG kReservedBlocks = 24;

// A value truncated toward zero; false when it is not a number, infinite or
// outside the 32-bit range.
bool truncated(double v, int64_t& out) {
  if (!std::isfinite(v)) return false;
  const double t = std::trunc(v);
  // The range is tested after truncation, so 2147483647.9 still passes as 2147483647, and -0.5
  // becomes 0.
  if (t < -2147483648.0 || t > 2147483647.0) return false;
  out = static_cast<int64_t>(t);
  return true;
}

bool identityUnit(LONG type) { return type == 8 || type == 9; }

// Channels of a unit type; 0 for a type the sizing refuses.
LONG channelsOf(LONG type) {
  // The 0 for unlisted types doubles as the refusal that refuseType tests, so a new type has to be
  // added here before either export accepts it.
  switch (type) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 9:
    case 10:
      return 3;
    case 3:
      return 9;
    default:
      return 0;
  }
}

int64_t userBlocksOf(LONG userBytes) {
  const int64_t bytes = int64_t{userBytes} + g_lUserUpdateAllocation;
  // Data that fits beside the setup record in the first block needs no further block. The excess
  // is rounded up to whole blocks, so a single byte over costs one.
  if (bytes <= kUserBytesInFirstBlock) return 0;
  return (bytes - kUserBytesInFirstBlock + kFlashBlockPayload - 1) / kFlashBlockPayload;
}

// Steps shared by both exports once the usable blocks are known: the split,
// the two counts and the limit on their sum.
bool partition(int64_t blocks, LONG channels, float percent, const float* values, LONG& signal, LONG& timer) {
  int64_t signalMode = 0, timerMode = 0;
  // The block count must fit 32 bits because count casts it to LONG. It may be negative, which
  // later ends in the error for a sum below 1.
  if (!std::isfinite(percent) || !truncated(values[3], signalMode) || !truncated(values[10], timerMode) ||
      blocks < INT32_MIN || blocks > INT32_MAX) {
    CApi_ZvoHighLevel::m_ReportError("Error: a sizing value is not a number or lies outside the 32-bit range.",
                                     kRoutine);
    return false;
  }
  int64_t signalBlocks = 0;
  signal = 0, timer = 0;
  auto count = [&](int64_t n, bool ofSignal, LONG& events) {
    if (CApi_ZvoHighLevel::m_CalcEvents(static_cast<LONG>(n), channels, ofSignal, values, &events)) return true;
    CApi_ZvoHighLevel::m_ReportError(
        "Error: the setup gives an event of no bytes, or holds a value that is not a number or lies outside the "
        "32-bit range.",
        kRoutine);
    return false;
  };
  // With the signal mode off, signalBlocks stays 0 and the timer gets all the blocks; the
  // percentage then has no effect beyond having to be finite.
  if (signalMode != 0) {
    // The signal share is rounded down to whole blocks: 1000 blocks at 33 percent give 330, which
    // leaves 670 for the timer.
    if (!truncated(static_cast<float>(blocks) * percent / 100.0f, signalBlocks)) {
      CApi_ZvoHighLevel::m_ReportError("Error: a sizing value is not a number or lies outside the 32-bit range.",
                                       kRoutine);
      return false;
    }
    if (!count(signalBlocks, true, signal)) return false;
  }
  if (timerMode != 0) {
    const int64_t rest = blocks - signalBlocks;
    // A percentage far outside 0-100 can push the remainder past 32 bits, so it is tested again
    // before the cast in count.
    if (rest < INT32_MIN || rest > INT32_MAX) {
      CApi_ZvoHighLevel::m_ReportError("Error: a sizing value is not a number or lies outside the 32-bit range.",
                                       kRoutine);
      return false;
    }
    if (!count(rest, false, timer)) return false;
  }
  const int64_t total = int64_t{signal} + timer;
  if (total < 1) {
    CApi_ZvoHighLevel::m_ReportError(
        "Events Allocation Error:\n   Sum of MaxSignal and MaxTimer events is less than 1.", kRoutine);
    return false;
  }
  // Both counts shrink by the same factor, which keeps their ratio: 45000 and 45000 sum to 90000
  // and become 30000 each.
  if (total > kTotalCap) {
    const float factor = static_cast<float>(kTotalCap) / static_cast<float>(total);
    signal = static_cast<LONG>(static_cast<float>(signal) * factor);
    timer = static_cast<LONG>(static_cast<float>(timer) * factor);
  }
  return true;
}

// Types 8 and 9 hold fixed counts.
void identityCounts(LONG type, LONG& signal, LONG& timer) {
  // These figures must match IdentityUnitEventMaxima, which the setup writes into the record.
  signal = type == 8 ? 20 : 100;
  timer = type == 8 ? 0 : 5120;
}

bool refuseType(LONG type) {
  if (channelsOf(type) != 0) return false;
  CApi_ZvoHighLevel::m_ReportErrorf(kRoutine,
                                    "Invalid unit type: %d.\n Only unit types for TQ271, TQ24 and TW271 are valid.",
                                    static_cast<int>(type));
  return true;
}

// The counts also go into setup values 5 and 12, where BuildCollectionSetup looks for the maxima,
// so the same array can be passed on to the setup. The callers get here just on success, so a
// failure leaves the outputs untouched.
void answer(LONG signal, LONG timer, float* values, float* maxSignal, float* maxTimer) {
  *maxSignal = values[5] = static_cast<float>(signal);
  *maxTimer = values[12] = static_cast<float>(timer);
}

}  // namespace

bool CApi_ZvoHighLevel::m_CalcEvents(LONG lBlocks, LONG lChannels, bool bSignal, const float* v, LONG* plEvents) {
  int64_t options = 0, samples = 0;
  if (!truncated(v[26], options)) return false;
  // Bit 0 of setup value 26 adds 128 bytes to each event.
  const int64_t extra = (options & 1) != 0 ? 128 : 0;
  // The signal sum is taken in single precision, as the setup holds it.
  if (!truncated(bSignal ? static_cast<float>(v[6] + v[7] + 1.0f) : v[14], samples)) return false;
  int64_t eventWords = 0, sampleWords = 0;
  for (LONG c = 0; c < lChannels; ++c) {
    const float* ch = v + 48 + 16 * c;
    if (ch[0] == 0.0f) continue;
    int64_t perEvent = 0, perSample = 0;
    // Signal events read channel values 5 and 4, timer events 10 and 9: first the words stored
    // once per event, then those stored per sample.
    if (!truncated(ch[bSignal ? 5 : 10], perEvent) || !truncated(ch[bSignal ? 4 : 9], perSample)) return false;
    eventWords += perEvent;
    sampleWords += perSample;
  }
  // Words count two bytes each, and 32 bytes are fixed. With no extra, no per-event words, one
  // word per sample and 32 samples, the event takes 32 + 2 * 1 * 32 = 96 bytes.
  const int64_t eventBytes = extra + 2 * eventWords + 32 + 2 * sampleWords * samples;
  // An event occupies whole pages, so a partly filled last page counts in full.
  const int64_t pages = eventBytes / kFlashPayloadSize + (eventBytes % kFlashPayloadSize > 0 ? 1 : 0);
  // The fixed 32 bytes alone already need a page, so this catches sums that negative setup values
  // have pulled to zero or below.
  if (pages < 1) return false;
  // A count of blocks far below zero stays a negative count of events, not
  // one wrapped into the 32-bit range.
  const int64_t events = int64_t{lBlocks} * kFlashPagesPerBlock / pages;
  *plEvents = static_cast<LONG>(std::clamp(events, int64_t{INT32_MIN}, kEventCap));
  return true;
}

int CApi_ZvoHighLevel::_EventMemoryPartition(float fSignalPercent, LONG lUserBytes, float* pfValues, float* pfMaxSignal,
                                             float* pfMaxTimer) {
  return ZvoServiceExport(kRoutine, [&] {
    if (!pfValues || !pfMaxSignal || !pfMaxTimer) return false;
    // One buffer serves the identity record, the pointers and the flash page in turn. Whatever is
    // needed from one must be taken out before the next read overwrites it, which is why the block
    // count and type are extracted first.
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kFlashBlockSize]());
    if (!buffer) {
      m_ReportError("Resource Error - could not allocate space for pbyFlashRawData.", kRoutine);
      return false;
    }
    if (!m_RetrieveUnitIdInfo(buffer.get())) return false;
    const LONG deviceBlocks = m_BlockCountOfUnitId(buffer.get());
    const LONG type = m_ExtractUnitType(buffer.get());
    if (refuseType(type)) return false;
    LONG signal = 0, timer = 0;
    // Types 8 and 9 are answered here, before any flash pointer or page is read.
    if (identityUnit(type)) {
      identityCounts(type, signal, timer);
      answer(signal, timer, pfValues, pfMaxSignal, pfMaxTimer);
      return true;
    }
    if (!m_Flash_RetrievePointers(buffer.get())) return false;
    const DWORD tablePointer = ReadLe32(buffer.get());
    DWORD current = kFlashNoLink, bad = 0;
    BYTE* page = nullptr;
    FlashPageCursor cursor{tablePointer, &current, buffer.get(), &page, kRecordBlockStatus, &bad};
    // A false answer is still accepted when bad was set, and the page is used in that case too.
    if (!m_Flash_RetrievePage(cursor) && bad == 0) return false;
    const DWORD good = ReadLe32(page + kFlashPayloadOffset);
    // An unknown device code gives 0 device blocks, so a nonzero good count then fails here too.
    if (good > static_cast<DWORD>(deviceBlocks)) {
      m_ReportErrorf(kRoutine,
                     "Flash Memory Error:\n     Number of good blocks exceeds the number of actual blocks in the "
                     "flash.\n     lNumAvailableBlocks = %#X\n     lGoodBlocks = %#X\n     lBadBlockPointer = %#X",
                     static_cast<unsigned>(deviceBlocks), static_cast<unsigned>(good),
                     static_cast<unsigned>(tablePointer));
      return false;
    }
    const int64_t blocks = int64_t{good} - kReservedBlocks - userBlocksOf(lUserBytes);
    if (!partition(blocks, channelsOf(type), fSignalPercent, pfValues, signal, timer)) return false;
    answer(signal, timer, pfValues, pfMaxSignal, pfMaxTimer);
    return true;
  });
}

int CApi_ZvoHighLevel::_EstimateEventCounts(float fSignalPercent, LONG lUserBytes, float* pfValues, float* pfMaxSignal,
                                            float* pfMaxTimer, LONG lUnitType, LONG lKilobytes) {
  return ZvoServiceExport(kRoutine, [&] {
    if (!pfValues || !pfMaxSignal || !pfMaxTimer) return false;
    if (refuseType(lUnitType)) return false;
    LONG signal = 0, timer = 0;
    if (identityUnit(lUnitType)) {
      identityCounts(lUnitType, signal, timer);
    } else {
      const int64_t kb = lKilobytes;
      // The estimate works from its arguments without reading the unit. One block is taken off for
      // every full 131072 kilobytes, so 262144 lose two. Doing the sum in 64 bits keeps kb * 1024
      // from overflowing.
      const int64_t blocks = kb * 1024 / kFlashBlockSize - kb / 131072 - userBlocksOf(lUserBytes);
      if (!partition(blocks, channelsOf(lUnitType), fSignalPercent, pfValues, signal, timer)) return false;
    }
    answer(signal, timer, pfValues, pfMaxSignal, pfMaxTimer);
    return true;
  });
}
