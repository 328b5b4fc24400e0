// The data-collection setup and the phone number it carries.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "Driver_Code/link/CApi_ZvoBusControl.h"
#include "Driver_Code/link/ZarvoGlobals.h"
#include "Driver_Code/services/CApi_ZvoHighLevel.h"
#include "Driver_Code/services/CollectionSetup.h"
#include "Driver_Code/services/FlashPage.h"
#include "Driver_Code/services/FlashRecords.h"
#include "Driver_Code/services/ZvoServiceFrame.h"

namespace {

using O = CollectionSetupOffsets;

// A rate's code is its position here plus 3, so 250, at position 3, has code 6. The same position
// picks the divider in every RateRow, so adding or moving a rate means changing each row's
// dividers with it.
constexpr LONG kRates[] = {50, 100, 200, 250, 500, 1000, 2000, 2500, 5000, 10000};  // codes 3 .. 12

// One base rate: prescaler code A and reload B for unit type 3 and for the
// others, and the divider down to each rate of codes 3-12 (0: unreachable).
struct RateRow {
  LONG base;
  // Base times reload is fixed for a given prescaler code: with b3 it is 5000000, 1250000 and
  // 312500 for codes 0, 1 and 2; with b it is 500000, 125000 and 31250 for codes 1, 2 and 3. Each
  // higher code divides the product by four, which a new row can be checked against.
  LONG a3, b3, a, b;
  // A divider is base / rate where that is whole, otherwise 0: base 2500 gives 50 for rate 50, but
  // 2500 / 200 is 12.5, so that entry is 0.
  std::array<LONG, 10> dividers;
};

// Rows must stay in ascending order of base, because BuildSampleRateSetup takes the first one that
// fits and so gets the slowest.
constexpr RateRow kRateTable[] = {
    {250, 2, 1250, 3, 125, {5, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    {500, 2, 625, 2, 250, {10, 5, 0, 2, 1, 0, 0, 0, 0, 0}},
    {1000, 1, 1250, 2, 125, {20, 10, 5, 4, 2, 1, 0, 0, 0, 0}},
    {2000, 1, 625, 1, 250, {40, 20, 10, 8, 4, 2, 1, 0, 0, 0}},
    {2500, 2, 125, 2, 50, {50, 25, 0, 10, 5, 0, 0, 1, 0, 0}},
    {4000, 0, 1250, 1, 125, {80, 40, 20, 16, 8, 4, 2, 0, 0, 0}},
    {5000, 1, 250, 2, 25, {100, 50, 25, 20, 10, 5, 0, 2, 1, 0}},
    {10000, 1, 125, 1, 50, {200, 100, 50, 40, 20, 10, 5, 4, 2, 1}},
};

constexpr int kCode250 = 6;
constexpr int kChannelFields = 16;
// Channel values start at setup value 48 and take 16 places each, so channel 2 begins at 80.
constexpr int kFirstChannel = 48;

bool identityUnit(int type) { return type == 8 || type == 9; }
int channelsOf(int type) { return type == 3 ? 9 : 3; }
const LONG* channel(const LONG* v, int c) { return v + kFirstChannel + kChannelFields * c; }

bool sendSystem(BYTE function) {
  LONG returned = 0;
  return g_pZvoBusControl && g_pZvoBusControl->SystemControl(function, 0, 0, nullptr, &returned);
}

// Whole values; NaN, values below 0 and above 2147483647 become 0.
LONG toInteger(double v) {
  // The negated comparison is what catches NaN, for which v >= 0.0 is false. Rejecting large
  // values first keeps the cast within the 32-bit range.
  if (!(v >= 0.0) || v > 2147483647.0) return 0;
  return static_cast<LONG>(v);
}

// The filter value's range for a channel range (channels 3-8).
bool filterValueInRange(float range, float value) {
  // These limits hold for ranges other than 5, 10, 20, 50 and 100. Both ends are inclusive, and a
  // NaN value fails the final comparison.
  float low = 0.3f, high = 3.4f;
  if (range == 5 || range == 10 || range == 20)
    low = 2.0f, high = 30.0f;
  else if (range == 50)
    low = 1.0f, high = 12.0f;
  else if (range == 100)
    low = 0.5f, high = 6.0f;
  return value >= low && value <= high;
}

// The values as integers, channels 3-8's filter values in fixed point with
// four decimals; false for a filter value out of its range.
bool convertValues(const float* f, LONG* v) {
  for (int i = 0; i < kSetupValueCount; ++i) v[i] = toInteger(f[i]);
  // The loop above has already cut the fractions off in v, so the filter values are converted a
  // second time from the float array. The range is tested just for channels whose enable value is
  // exactly 1.
  for (int c = 3; c < 9; ++c) {
    const int at = kFirstChannel + kChannelFields * c;
    if (f[at] == 1.0f && !filterValueInRange(f[at + 1], f[at + 3])) return false;
    // In single precision, as the values are held: 2.3 gives 23000.
    v[at + 3] = toInteger(f[at + 3] * 10000.0f);
  }
  return true;
}

void putBcdDate(BYTE* at, double date) {
  const COleDateTime d(date);
  if (d.GetStatus() != COleDateTime::valid || d.GetYear() < 2000 || d.GetYear() > 2099) return;  // zeros
  const int fields[] = {d.GetSecond(), d.GetMinute(), d.GetHour(), d.GetDay(), d.GetMonth(), d.GetYear() - 2000};
  // The bytes run from seconds to year, the year counted from 2000, so 2024 is stored as the BCD
  // of 24.
  for (int k = 0; k < 6; ++k) at[k] = ConvertIntToBcd(fields[k]);
}

// The fields the event parser reads, and the channel section. False when an
// enabled channel names a filter selection above 7.
bool buildChannelSection(const LONG* v, int channels, BYTE* r) {
  WriteLe32(r + O::kOptionWord, static_cast<DWORD>(v[0]));
  WriteLe32(r + O::kOptionBits, static_cast<DWORD>(v[26]));
  WriteLe32(r + O::kValue28, static_cast<DWORD>(v[28]));
  // Record offset, setup value.
  constexpr int kCopied[][2] = {{108, 6}, {112, 7}, {124, 3}, {128, 4}, {144, 14}, {148, 13}, {160, 10}, {164, 11}};
  for (const auto& [offset, index] : kCopied) WriteLe32(r + offset, static_cast<DWORD>(v[index]));
  DWORD sums[4] = {};
  bool ok = true;
  for (int c = 0; c < channels; ++c) {
    const LONG* ch = channel(v, c);
    BYTE* out = r + O::kChannels + O::kChannelSize * c;
    // Every channel's eight words are written, with the enable value reduced to 0 or 1. Disabled
    // channels leave the loop after that and so add nothing to the four totals.
    const LONG fields[] = {ch[0] != 0 ? 1 : 0, ch[1], ch[2], ch[3], ch[4], ch[5], ch[9], ch[10]};
    for (int k = 0; k < 8; ++k) WriteLe32(out + 4 * k, static_cast<DWORD>(fields[k]));
    if (ch[0] == 0) continue;
    // This just notes the failure: the rest of the section is still filled in, and
    // BuildCollectionSetup returns 10 after the record has been written.
    if (ch[2] > 7) ok = false;
    sums[0] += static_cast<DWORD>(ch[4]), sums[1] += static_cast<DWORD>(ch[5]);
    sums[2] += static_cast<DWORD>(ch[9]), sums[3] += static_cast<DWORD>(ch[10]);
  }
  WriteLe32(r + 116, sums[0]);
  WriteLe32(r + 120, sums[1]);
  WriteLe32(r + 152, sums[2]);
  WriteLe32(r + 156, sums[3]);
  return ok;
}

// The option section and the phone number: the number's leading digits are
// counted when bit 0 of the general option word is set.
void buildOptionSection(const LONG* v, BYTE* r) {
  WriteLe32(r + O::kOptionSection, static_cast<DWORD>(v[15]));
  WriteLe32(r + O::kOptionSection + 4, static_cast<DWORD>(v[27]));
  std::memcpy(r + O::kPhoneNumber, g_CellPhoneNumber, kZvoCellPhoneNumberSize);
  BYTE digits = 0;
  // Counting stops at the first space, which is how _AssignCellPhoneNumber pads a number shorter
  // than the field.
  while (digits < kZvoCellPhoneNumberSize && g_CellPhoneNumber[digits] >= '0' && g_CellPhoneNumber[digits] <= '9')
    ++digits;
  r[O::kPhoneDigits] = (v[0] & 1) != 0 ? digits : 0;
}

}  // namespace

int ConvertSampleRateToCode(LONG rate, int unitType) {
  for (int k = 0; k < 10; ++k)
    if (kRates[k] == rate) return k == 9 && unitType != 3 ? 0 : k + 3;
  return 0;
}

int BuildSampleRateSetup(const LONG* v, BYTE* r, int unitType, LONG* baseRate) {
  if (identityUnit(unitType)) return 10;
  // A mode outside 1-3 and an unlisted rate both end as code 0, and the rest of the method treats
  // that half as switched off.
  int signalCode = v[3] >= 1 && v[3] <= 3 ? ConvertSampleRateToCode(v[4], unitType) : 0;
  int timerCode = v[10] >= 1 && v[10] <= 3 ? ConvertSampleRateToCode(v[11], unitType) : 0;
  // The record numbers the rates from 1, so rate 50 (code 3) is stored as 1 and rate 10000 as 10;
  // 0 means no rate.
  r[O::kSignalCode] = static_cast<BYTE>(signalCode ? signalCode - 2 : 0);
  r[O::kTimerCode] = static_cast<BYTE>(timerCode ? timerCode - 2 : 0);
  if (unitType == 3) WriteLe32(r + O::kUnitType3Setting, static_cast<DWORD>(v[27] & 7));
  if (signalCode == 0 && timerCode == 0) return 1;
  // A half that is off borrows the other's code. Without this the lookups below would index with 0
  // - 3.
  if (signalCode == 0) signalCode = timerCode;
  if (timerCode == 0) timerCode = signalCode;
  const LONG signalRate = kRates[signalCode - 3], timerRate = kRates[timerCode - 3];
  // The 10000 row has dividers for 2000, 2500 and 5000 alike, so the table search would accept
  // these pairs; this test is what refuses them.
  auto clashes = [](LONG a, LONG b) { return a == 2000 && (b == 2500 || b == 5000); };
  if (clashes(signalRate, timerRate) || clashes(timerRate, signalRate)) return 2;

  const int channels = channelsOf(unitType);
  LONG minimum = 0;
  int used = 0;
  for (int c = 0; c < channels; ++c) {
    const LONG* ch = channel(v, c);
    if (ch[0] == 0) continue;
    // This ends as the highest enabled channel's number plus one, not as a count: with channels 0
    // and 2 enabled it is 3.
    used = c + 1;
    // Filter selections 1-7 set a lower limit on the base rate: 4000 on unit type 10, elsewhere
    // 2500 for selection 7 and 2000 for the rest. The strictest enabled channel decides.
    if (ch[2] >= 1 && ch[2] <= 7) minimum = std::max<LONG>(minimum, unitType == 10 ? 4000 : ch[2] == 7 ? 2500 : 2000);
  }
  const RateRow* row = nullptr;
  for (const RateRow& candidate : kRateTable) {
    // For signal rate 500, timer rate 100 and minimum 2000, the 2000 row fits with dividers 4 and
    // 20. With signal rate 200 and minimum 2500, the 2500 row is passed over because its divider
    // for 200 is 0, and 4000 is taken.
    if (candidate.base < minimum || candidate.base < signalRate || candidate.base < timerRate) continue;
    if (candidate.dividers[signalCode - 3] == 0 || candidate.dividers[timerCode - 3] == 0 ||
        candidate.dividers[kCode250 - 3] == 0)
      continue;
    row = &candidate;
    break;
  }
  if (!row) return 3;
  if (used == 0) return 4;
  const bool type3 = unitType == 3;
  const LONG words[] = {
      type3 ? row->a3 : row->a,      type3 ? row->b3 : row->b,    1, row->dividers[kCode250 - 3], used,
      row->dividers[signalCode - 3], row->dividers[timerCode - 3]};
  // Seven consecutive words: prescaler code, reload, 1, the divider to 250, the channel extent,
  // then the signal and timer dividers.
  for (int k = 0; k < 7; ++k) WriteLe32(r + O::kRateSetup + 4 * k, static_cast<DWORD>(words[k]));
  *baseRate = row->base;
  return 0;
}

int BuildSetupRecordFields(const LONG* v, int unitType, double startDate, bool setClock, double clockDate, BYTE* record,
                           bool* channelsOk) {
  LONG baseRate = 0;
  // The rate setup comes first because it can refuse the setup; its codes 1-4 go straight back to
  // the caller.
  if (const int code = BuildSampleRateSetup(v, record, unitType, &baseRate)) return code;
  DWORD mask = 0;
  // Bits 0-2 mark enabled channels whose filter selection is 0. On unit type 6 they stay clear
  // whenever setup value 0 is nonzero.
  if (!(v[0] != 0 && unitType == 6))
    for (int c = 0; c < 3; ++c)
      if (channel(v, c)[0] != 0 && channel(v, c)[2] == 0) mask |= 1u << c;
  if (v[28] != 0 && v[28] != 2) mask |= 1u << 3;
  WriteLe32(record + O::kMask, mask);
  *channelsOk = buildChannelSection(v, channelsOf(unitType), record);
  putBcdDate(record + O::kStartDateBcd, startDate);
  // The start date is kept twice, as BCD fields and as the raw eight-byte double. One that is not
  // finite leaves the raw copy untouched.
  if (std::isfinite(startDate)) std::memcpy(record + O::kStartDate, &startDate, 8);
  if (setClock) putBcdDate(record + O::kClockDateBcd, clockDate);
  buildOptionSection(v, record);
  return 0;
}

// These counts must agree with identityCounts in the sizing code, which reports the same figures
// to the caller.
void IdentityUnitEventMaxima(int unitType, LONG* signalEvents, LONG* timerEvents) {
  *signalEvents = unitType == 9 ? 100 : 20;
  *timerEvents = unitType == 9 ? 5120 : 0;
}

void ComputeFilterValues(const LONG*, const BYTE*, const DWORD*, double, BYTE* record) {
  std::memset(record + O::kFilterValues, 0, 3 * 4);
}

int ReadCurrentSetupPage(DWORD address, BYTE* page) {
  LONG returned = 0;
  if (!g_pZvoBusControl || !g_pZvoBusControl->FlashMemoryAccess(0x00, 1, static_cast<LONG>(address), page, &returned))
    return 11;
  return CheckPageEcc(page) > 2 ? 12 : 0;
}

int BuildCollectionSetup(const float* pfValues, double startDate, bool setClock, double clockDate, LONG userBytes,
                         const BYTE* userData) {
  // The defaults below are written into this copy, so the caller's array keeps its values.
  std::array<float, kSetupValueCount> f;
  std::copy(pfValues, pfValues + kSetupValueCount, f.begin());
  // Function 0x03 ends a recording without flushing; it is sent before the record or any block is
  // prepared.
  if (!sendSystem(0x03)) return 6;
  BYTE status[4] = {};
  if (!CApi_ZvoHighLevel::m_RetrieveStatus(status)) return 10;

  if (setClock) {
    const COleDateTime d(clockDate);
    if (d.GetStatus() != COleDateTime::valid || d.GetYear() < 2000 || d.GetYear() > 2099) return 5;
    BYTE clock[7] = {static_cast<BYTE>(d.GetSecond()),     static_cast<BYTE>(d.GetMinute()),
                     static_cast<BYTE>(d.GetHour()),       static_cast<BYTE>(d.GetDayOfWeek()),
                     static_cast<BYTE>(d.GetDay()),        static_cast<BYTE>(d.GetMonth()),
                     static_cast<BYTE>(d.GetYear() - 2000)};
    if (!g_pZvoBusControl || !g_pZvoBusControl->RTCAccess(0x11, clock)) return 5;
  }

  BYTE record[kSetupRecordBytes] = {};
  const bool signalOn = f[3] >= 1 && f[3] <= 3 && f[5] >= 1;
  const bool timerOn = f[10] >= 1 && f[10] <= 3 && f[12] >= 1;
  if (!signalOn && !timerOn) return 1;
  // A half that is off still gets a listed rate and a maximum of 0 events, so the later steps can
  // handle both halves alike.
  if (!signalOn) f[4] = 50, f[5] = 0, f[6] = 1, f[7] = 1, f[15] = 1;
  if (!timerOn) f[11] = 50, f[12] = 0, f[13] = 2147483647.0f, f[14] = 1;

  BYTE identity[64] = {};
  if (!CApi_ZvoHighLevel::m_RetrieveUnitIdInfo(identity)) return 2;
  const int unitType = CApi_ZvoHighLevel::m_ExtractUnitType(identity);
  const BYTE deviceCode = identity[55];
  if (unitType != 3)
    for (int c = 3; c < 9; ++c) {
      // Channels 3-8 are switched off before convertValues runs; otherwise a leftover filter value
      // on a unit without them could fail the setup with 7.
      f[kFirstChannel + kChannelFields * c] = 0;
      f[kFirstChannel + kChannelFields * c + 1] = identityUnit(unitType) ? 100.0f : 50.0f;
    }
  LONG v[kSetupValueCount];
  if (!convertValues(f.data(), v)) return 7;

  const LONG blocks = BlockCountOfDeviceCode(deviceCode);
  BYTE pointerBytes[32] = {};
  if (!CApi_ZvoHighLevel::m_Flash_RetrievePointers(pointerBytes)) return 3;
  DWORD pointers[6];
  // The low 13 bits are cleared so that each pointer names the start of its 8192-byte block:
  // 0x5A10 becomes 0x4000, which is block 2 after the shift by 13 further down.
  for (int k = 0; k < 6; ++k) pointers[k] = ReadLe32(pointerBytes + 4 * k) & ~DWORD{0x1FFF};

  std::unique_ptr<BYTE[]> readTable(new (std::nothrow) BYTE[kMaxFlashBlocks]());
  std::unique_ptr<BYTE[]> table(new (std::nothrow) BYTE[kMaxFlashBlocks]());
  if (!readTable || !table) return 4;
  DWORD good = 0;
  if (const int code = ReadBlockStatusTable(pointers[0], deviceCode, readTable.get(), &good)) return code;
  BuildWorkingTable(readTable.get(), blocks, pointers, table.get());

  // The user-data blocks: the next good blocks after the setup record's.
  const int64_t planned = identityUnit(unitType) ? 524288 : int64_t{userBytes} + g_lUserUpdateAllocation;
  // The sum is formed in 64 bits and capped at INT32_MAX before the cast, so a large request
  // cannot wrap to a negative size.
  const LONG userBlocks = CalcExtraUserBlocks(static_cast<LONG>(std::min<int64_t>(planned, INT32_MAX)));
  LONG at = static_cast<LONG>(pointers[4] >> 13);
  for (LONG k = 0; k < userBlocks; ++k) {
    // The search reads the table as it came from the flash, while the marks go into the working
    // copy. Reaching the end of the device returns 4.
    at = FieldTextLength(blocks, readTable.get(), at + 1);
    if (at >= blocks) return 4;
    table[at] = kBlockUserRecord;
  }

  BYTE setupPage[kFlashPageSize];
  if (const int code = ReadCurrentSetupPage(pointers[2], setupPage)) return code;

  // The setup record's own block is counted too, hence the + 1.
  WriteLe32(record + O::kAllotted, static_cast<DWORD>((userBlocks + 1) * int64_t{kFlashBlockPayload}));
  WriteLe32(record + O::kHeaderSize, kSetupRecordBytes);
  LONG maxSignal = 0, maxTimer = 0;
  bool channelsOk = true;
  if (identityUnit(unitType)) {
    ComputeFilterValues(v, setupPage, pointers, startDate, record);
    IdentityUnitEventMaxima(unitType, &maxSignal, &maxTimer);
  } else {
    if (const int code = BuildSetupRecordFields(v, unitType, startDate, setClock, clockDate, record, &channelsOk))
      return code;
    maxSignal = v[5], maxTimer = v[12];
  }
  WriteLe32(record + O::kMaxSignal, static_cast<DWORD>(maxSignal));
  WriteLe32(record + O::kMaxTimer, static_cast<DWORD>(maxTimer));
  // The user-data blocks must already be marked in the table here, since the event blocks are
  // allocated from that same table.
  if (const int code = AllocateFlashBlocks(blocks, table.get(), pointers[3], maxSignal, maxTimer)) return code;
  if (const int code = WriteRecordAcrossBlocks(blocks, table.get(), userBytes, userData, pointers[4], record))
    return code;
  return channelsOk ? 0 : 10;
}

int CApi_ZvoHighLevel::_DataCollectionSetup(float* pfValues, double dStartDate, int iSetClock, double dClockDate,
                                            LONG lUserBytes, unsigned char* pbyUserData) {
  return ZvoServiceExport("_DataCollectionSetup", [&] {
    // Null user data is accepted when the byte count is zero or negative; a negative count is then
    // passed on as 0.
    if (!pfValues || (lUserBytes > 0 && !pbyUserData)) return false;
    // The caller learns just success or failure; the numbered codes of BuildCollectionSetup end
    // here.
    return BuildCollectionSetup(pfValues, dStartDate, iSetClock != 0, dClockDate, std::max<LONG>(lUserBytes, 0),
                                pbyUserData) == 0;
  });
}

// With iSet 0 this just reads the number back. The stored number enters a setup record when
// _DataCollectionSetup next builds one, so it has to be assigned before that call.
int CApi_ZvoHighLevel::_AssignCellPhoneNumber(int iSet, char* pszNumber, char** ppszCurrent) {
  return ZvoServiceExport("_AssignCellPhoneNumber", [&] {
    if (!ppszCurrent || !*ppszCurrent || (iSet != 0 && !pszNumber)) return false;
    if (iSet != 0) {
      std::memset(g_CellPhoneNumber, ' ', kZvoCellPhoneNumberSize);
      size_t kept = 0;
      // Characters other than digits are dropped, so "+12-34" is kept as 1234 followed by spaces.
      // At most 40 characters are looked at.
      for (size_t i = 0; i < 40 && pszNumber[i] != '\0' && kept < kZvoCellPhoneNumberSize; ++i)
        if (pszNumber[i] >= '0' && pszNumber[i] <= '9') g_CellPhoneNumber[kept++] = pszNumber[i];
    }
    // The full field is copied with its padding and no terminating zero, so the caller's buffer
    // must hold kZvoCellPhoneNumberSize bytes.
    std::memcpy(*ppszCurrent, g_CellPhoneNumber, kZvoCellPhoneNumberSize);
    return true;
  });
}
