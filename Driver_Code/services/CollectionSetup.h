// The data-collection setup: the host's 192 setup values turned into the
// recorder's 3968-byte setup record, written with the block allocation that
// tells the recorder where event memory lies.
//
// Free functions answering 0 or a small error code, like the flash writers.
#pragma once

#include <windows.h>

#include <cstdint>

inline constexpr int kSetupValueCount = 192;

// Record offsets the setup writes (the flash map lists them all).
struct CollectionSetupOffsets {
  static constexpr uint32_t kAllotted = 0, kHeaderSize = 4, kRateSetup = 8, kMask = 36, kOptionWord = 40,
                            kOptionBits = 44, kValue28 = 48;
  static constexpr uint32_t kMaxSignal = 104, kMaxTimer = 140, kUnitType3Setting = 228, kSignalCode = 232,
                            kTimerCode = 233, kPhoneDigits = 256, kPhoneNumber = 257;
  static constexpr uint32_t kStartDateBcd = 288, kStartDate = 296, kClockDateBcd = 304, kOptionSection = 320;
  static constexpr uint32_t kChannels = 512, kChannelSize = 32;
  static constexpr uint32_t kFilterValues = 800;
};

// The sample-rate code of `rate` for `unitType`: 50 -> 3 ... 5000 -> 11,
// 10000 -> 12 (unit type 3 only); 0 for a rate not available.
int ConvertSampleRateToCode(LONG rate, int unitType);

// Offsets 8-35 of the record and bytes 228-233 from the integer values.
// Codes: 1 no valid rate, 2 incompatible rates, 3 no base rate serves both,
// 4 no enabled channel, 10 an identity unit.
int BuildSampleRateSetup(const LONG* values, BYTE* record, int unitType, LONG* baseRate);

// The record's fields from the integer values of a unit other than an
// identity unit: the sample-rate setup (its code is answered), the
// unfiltered-channel mask, the channel section (*channelsOk false when an
// enabled channel names a filter selection above 7), the start and clock
// dates and the option section with the phone number. Offsets 0, 4, 104 and
// 140 are left to the caller.
int BuildSetupRecordFields(const LONG* values, int unitType, double startDate, bool setClock, double clockDate,
                           BYTE* record, bool* channelsOk);

// The event maxima of identity units: 100 signal and 5120 timer events for
// unit type 9, 20 and 0 for unit type 8.
void IdentityUnitEventMaxima(int unitType, LONG* signalEvents, LONG* timerEvents);

// The identity units' fixed-point filter values (scaled by 2^28) at record
// offset 800. Their table is the recorder firmware's; this driver writes
// zeros there (the flash map says so).
void ComputeFilterValues(const LONG* values, const BYTE* setupPage, const DWORD* pointers, double startDate,
                         BYTE* record);

// Reads and checks the page at `address` (the current setup page). Codes:
// 11 the read failed, 12 the page is uncorrectable.
int ReadCurrentSetupPage(DWORD address, BYTE* page);

// The whole setup. Codes: 1 no recording mode on, 2 unit identity not read,
// 3 pointer table not read, 4 no good block left for the user data, 5 clock
// not set, 6 recording not ended, 7 filter value out of range, 10 status
// not read or channel section refused; the codes of the status table, the
// setup page, the sample rates, the allocation and the writer pass through.
int BuildCollectionSetup(const float* values, double startDate, bool setClock, double clockDate, LONG userBytes,
                         const BYTE* userData);
