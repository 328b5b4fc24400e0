// The answers of the instrument library's exports that need no recorder,
// given fixed inputs, and the checks that hold a build to them. The native
// tests run the checks on the Linux library through its plain names; the
// stand-in host runs them under Wine on the DLL through both names of each
// entry. Both read the answers from here, so the two builds cannot drift
// apart.
//
// Every check needs a started library and no recorder. Each leaves the
// library's switches as a fresh load has them (pop-ups off, the user-update
// allocation at 0x100000, the phone number blank), so the checks may run in
// any order and twice in one process.
#pragma once

#include "Driver_Code/services/ZarvoResource.h"
#include "hosts/zarvohost/SpectrumDigest.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace recorderfree {

// The digest of the event file that _ConvertMemoryImage writes from the
// sample image of tests/support/recorder/SampleImage.h.
inline constexpr uint64_t kEventFileDigest = 0xc8ad3ef670bd137bull;

// A message box the library showed.
struct Box {
  std::string caption;
  std::string text;
};

// The exports as the caller reaches them; every long is 32 bits.
struct Exports {
  std::function<int(int32_t window, int32_t count, int complexOut, float* data, float* imag)> fourierTransform;
  std::function<int(float percent, int32_t userBytes, float* values, float* maxSignal, float* maxTimer,
                    int32_t unitType, int32_t kilobytes)>
      estimateEventCounts;
  std::function<int(int set, int32_t bytes, int32_t* current)> allocationForUserUpdates;
  std::function<int(int set, char* number, char** current)> assignCellPhoneNumber;
  std::function<int(int32_t mode)> popupErrorControl;
  std::function<int(char** version, double* date)> driverInfo;
  std::function<int(char* image, char* events, int32_t* first, int32_t* second, double, double, int,
                    int* cancelled)>
      convertMemoryImage;
  // The message boxes shown since the last call, in order.
  std::function<std::vector<Box>()> takeBoxes;
};

// Collects what the checks find: each check goes to `report`, and every
// answer and output byte into a digest, so that two runs (by the two names
// of the entries) can be shown to have answered alike.
class Results {
 public:
  explicit Results(std::function<void(bool ok, const std::string& what)> report) : report_(std::move(report)) {}

  bool expect(bool ok, const std::string& what) {
    if (!ok) ++failures_;
    report_(ok, what);
    return ok;
  }
  void answer(const void* bytes, size_t count) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
      answers_ ^= b[i];
      answers_ *= 1099511628211ull;
    }
  }
  template <class T>
  void answer(const T& value) {
    answer(&value, sizeof value);
  }
  int failures() const { return failures_; }
  uint64_t answers() const { return answers_; }

 private:
  std::function<void(bool, const std::string&)> report_;
  int failures_ = 0;
  uint64_t answers_ = 14695981039346656037ull;
};

inline std::string hex64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// ---- _FourierTransform -------------------------------------------------------

// The fixed spectra give the pinned digest (output buffers exactly as large
// as the bins, guarded behind); lengths outside 4 to 32768 and complex bins
// without their buffer answer 0 and leave the samples alone; a constant
// block has all of its energy in bin 0, as a magnitude.
inline void checkSpectra(const Exports& x, Results& r) {
  uint64_t digest = 0;
  const bool ok = spectrumdigest::digestOf(x.fourierTransform, &digest);
  r.answer(digest);
  r.expect(ok && digest == spectrumdigest::kPinnedDigest,
           "the fixed spectra give the pinned digest (" + hex64(digest) + ")");

  const struct {
    int32_t window, count;
    int complexOut;
    const char* what;
  } refused[] = {{0, 3, 0, "3 samples"}, {0, 32769, 0, "32769 samples"}, {1, 16, 1, "complex bins, no buffer"}};
  for (const auto& c : refused) {
    std::vector<float> data(static_cast<size_t>(c.count), 2.0f);
    const int result = x.fourierTransform(c.window, c.count, c.complexOut, data.data(), nullptr);
    r.answer(result);
    r.expect(result == 0 && data == std::vector<float>(data.size(), 2.0f),
             std::string("_FourierTransform of ") + c.what + " answers 0 and changes nothing");
  }

  float constant[8 + spectrumdigest::kGuard];
  for (float& v : constant) v = -1.0f;
  const int result = x.fourierTransform(0, 8, 0, constant, nullptr);
  r.answer(result);
  r.answer(constant);
  bool bins = constant[0] == 1.0f;
  for (int k = 1; k <= 4; ++k) bins = bins && std::fabs(constant[k]) < 1e-7f;
  bool untouched = true;
  for (size_t i = 8; i < sizeof constant / sizeof constant[0]; ++i) untouched = untouched && constant[i] == -1.0f;
  r.expect(result == -1 && bins && untouched, "a constant block of 8 has bin 0 only, nothing written past it");
}

// ---- _EstimateEventCounts ----------------------------------------------------

using SetupValues = std::vector<float>;  // the 192 setup values

// One enabled channel of 1 word per sample point and none per event, 99
// samples before and 100 after the trigger (32 + 2 x 200 = 432 bytes, one
// page of 496); timer events of 200 samples of 1 word (one page too). Signal
// events on, timer events off: 1000 blocks at 50 percent give 500 signal
// blocks and 16000 signal events.
inline SetupValues workedSetup() {
  SetupValues v(192, 0.0f);
  v[3] = 1, v[6] = 99, v[7] = 100, v[10] = 0, v[14] = 200;
  v[48] = 1, v[52] = 1, v[53] = 0, v[57] = 1, v[58] = 0;
  return v;
}

struct SetupChange {
  int index = -1;  // -1: none
  float value = 0;
};

struct EstimateCase {
  const char* name;
  int32_t unitType, kilobytes;
  float percent;
  int32_t userBytes, allocation;
  SetupChange change[2];
  bool ok;
  int32_t signal, timer;
  const char* message;  // the one report of a refused case
};

// The kilobytes of 1000 blocks: 16500 x 1024 / 16896 = 1000.
inline constexpr int32_t k1000Blocks = 16500;
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr char kSizingCaption[] = "Api_ZvoHighLevel::_EventMemoryPartition";
inline constexpr char kRangeMessage[] = "Error: a sizing value is not a number or lies outside the 32-bit range.";
inline constexpr char kNoBytesMessage[] =
    "Error: the setup gives an event of no bytes, or holds a value that is not a number or lies outside the 32-bit "
    "range.";
inline constexpr char kTotalMessage[] = "Events Allocation Error:\n   Sum of MaxSignal and MaxTimer events is less than 1.";
inline constexpr char kUnitType5Message[] =
    "Invalid unit type: 5.\n Only unit types for TQ271, TQ24 and TW271 are valid.";

// Each case starts from workedSetup() with its changes; the allocation is
// set through _AllocationForUserUpdates first.
inline const EstimateCase kEstimateCases[] = {
    {"the worked values", 2, k1000Blocks, 50, 0, 0, {}, true, 16000, 0, nullptr},
    {"both kinds at 50%", 2, k1000Blocks, 50, 0, 0, {{10, 2}}, true, 16000, 16000, nullptr},
    {"100% to signal events", 2, k1000Blocks, 100, 0, 0, {{10, 2}}, true, 32000, 0, nullptr},
    {"signal events off take no blocks", 2, k1000Blocks, 50, 0, 0, {{3, 0}, {10, 1}}, true, 0, 32000, nullptr},
    {"signal events off at 100%", 2, k1000Blocks, 100, 0, 0, {{3, 0}, {10, 1}}, true, 0, 32000, nullptr},
    {"both kinds off", 2, k1000Blocks, 50, 0, 0, {{3, 0}}, false, 0, 0, kTotalMessage},
    // 1000 x 33.3 is 33300 in single precision (33299.99... in double).
    {"a third of the blocks in single precision", 2, k1000Blocks, 33.3f, 0, 0, {{10, 1}}, true, 333 * 32, 667 * 32,
     nullptr},
    {"11900 user bytes take no block", 2, k1000Blocks, 100, 11900, 0, {}, true, 1000 * 32, 0, nullptr},
    {"11901 user bytes take one", 2, k1000Blocks, 100, 11901, 0, {}, true, 999 * 32, 0, nullptr},
    {"11900 + 15872 user bytes take one", 2, k1000Blocks, 100, 27772, 0, {}, true, 999 * 32, 0, nullptr},
    {"11900 + 15873 user bytes take two", 2, k1000Blocks, 100, 27773, 0, {}, true, 998 * 32, 0, nullptr},
    {"the allocation counts as user bytes", 2, k1000Blocks, 100, 0, 11901, {}, true, 999 * 32, 0, nullptr},
    {"user bytes and allocation of 11900", 2, k1000Blocks, 100, 5950, 5950, {}, true, 1000 * 32, 0, nullptr},
    {"user bytes and allocation of 11901", 2, k1000Blocks, 100, 5950, 5951, {}, true, 999 * 32, 0, nullptr},
    {"496 bytes fill one page", 2, k1000Blocks, 100, 0, 0, {{7, 132}}, true, 32000, 0, nullptr},
    {"498 bytes take two pages", 2, k1000Blocks, 100, 0, 0, {{7, 133}}, true, 16000, 0, nullptr},
    {"samples truncated after the sum", 2, k1000Blocks, 100, 0, 0, {{6, 99.5f}, {7, 132.5f}}, true, 16000, 0, nullptr},
    {"words once per event count", 2, k1000Blocks, 100, 0, 0, {{53, 33}}, true, 16000, 0, nullptr},
    {"option bit 0: 128 more bytes", 2, k1000Blocks, 100, 0, 0, {{26, 1}, {7, 130}}, true, 16000, 0, nullptr},
    {"128 more bytes fill one page", 2, k1000Blocks, 100, 0, 0, {{26, 1}, {7, 68}}, true, 32000, 0, nullptr},
    {"timer words once per event count", 2, k1000Blocks, 0, 0, 0, {{10, 1}, {58, 33}}, true, 0, 16000, nullptr},
    {"disabled channels count nothing", 2, k1000Blocks, 100, 0, 0, {{64 + 4, 50}}, true, 32000, 0, nullptr},
    {"three channels on unit type 2", 2, k1000Blocks, 100, 0, 0, {{96, 1}, {100, 50}}, true, 32000, 0, nullptr},
    {"nine channels on unit type 3", 3, k1000Blocks, 100, 0, 0, {{96, 1}, {100, 1}}, true, 16000, 0, nullptr},
    {"three channels on unit type 10", 10, k1000Blocks, 100, 0, 0, {{96, 1}, {100, 50}}, true, 32000, 0, nullptr},
    {"45000 capped + 30000, scaled to 60000", 2, 123750, 50, 0, 0, {{10, 1}, {14, 800}}, true, 36000, 24000, nullptr},
    {"45000 capped + 20000, scaled in single precision", 2, 123750, 50, 0, 0, {{10, 1}, {14, 1300}}, true, 41538,
     18461, nullptr},
    {"unit type 8", 8, 0, 50, 0, 0, {}, true, 20, 0, nullptr},
    {"unit type 9, whatever the setup", 9, 0, 50, 0, 0, {{3, 0}}, true, 100, 5120, nullptr},
    {"unit type 5 is refused", 5, k1000Blocks, 50, 0, 0, {}, false, 0, 0, kUnitType5Message},
    {"unit type 11 is refused", 11, k1000Blocks, 50, 0, 0, {}, false, 0, 0,
     "Invalid unit type: 11.\n Only unit types for TQ271, TQ24 and TW271 are valid."},
    {"131072 KB: 7942 blocks", 2, 131072, 100, 0, 0, {{52, 9}}, true, 7942 * 32 / 8, 0, nullptr},
    {"2^21 KB", 2, 1 << 21, 100, 0, 0, {{52, 112}}, true, 127084 * 32 / 91, 0, nullptr},
    {"the largest size", 2, 0x7FFFFFFF, 50, 0, 0, {{10, 2}}, true, 30000, 30000, nullptr},
    // Counts far below the 32-bit range stay negative: no events.
    {"the most negative size", 2, INT32_MIN, 100, 0, 0, {}, false, 0, 0, kTotalMessage},
    {"a large negative percentage", 2, 0x7FFFFFFF, -1000, 0, 0, {}, false, 0, 0, kTotalMessage},
    {"a percentage that is not a number", 2, k1000Blocks, kNaN, 0, 0, {}, false, 0, 0, kRangeMessage},
    {"an infinite percentage", 2, k1000Blocks, std::numeric_limits<float>::infinity(), 0, 0, {}, false, 0, 0, kRangeMessage},
    {"a percentage beyond 32 bits", 2, k1000Blocks, 1e12f, 0, 0, {}, false, 0, 0, kRangeMessage},
    {"a mode that is not a number", 2, k1000Blocks, 50, 0, 0, {{10, kNaN}}, false, 0, 0, kRangeMessage},
    {"samples that are not a number", 2, k1000Blocks, 50, 0, 0, {{6, kNaN}}, false, 0, 0, kNoBytesMessage},
    {"samples beyond 32 bits", 2, k1000Blocks, 50, 0, 0, {{10, 1}, {14, 3e10f}}, false, 0, 0, kNoBytesMessage},
    {"an event of no bytes", 2, k1000Blocks, 50, 0, 0, {{52, -1}}, false, 0, 0, kNoBytesMessage},
};

inline constexpr int32_t kDefaultUserUpdateAllocation = 0x100000;

// Runs every estimate case with pop-ups on: a refused case answers 0, shows
// its one message and leaves the outputs and setup values 5 and 12 alone.
inline void checkEstimates(const Exports& x, Results& r) {
  x.popupErrorControl(1);
  x.takeBoxes();
  for (const EstimateCase& c : kEstimateCases) {
    const std::string what = std::string("_EstimateEventCounts: ") + c.name;
    int32_t current = 0;
    if (!r.expect(x.allocationForUserUpdates(1, c.allocation, &current) == -1, what + ": the allocation is set"))
      continue;
    SetupValues v = workedSetup();
    for (const SetupChange& s : c.change)
      if (s.index >= 0) v[static_cast<size_t>(s.index)] = s.value;
    v[5] = v[12] = -7;
    float signal = -7, timer = -7;
    const int result = x.estimateEventCounts(c.percent, c.userBytes, v.data(), &signal, &timer, c.unitType, c.kilobytes);
    const std::vector<Box> boxes = x.takeBoxes();
    r.answer(result);
    r.answer(signal);
    r.answer(timer);
    const float wantSignal = c.ok ? static_cast<float>(c.signal) : -7.0f;
    const float wantTimer = c.ok ? static_cast<float>(c.timer) : -7.0f;
    r.expect(result == (c.ok ? -1 : 0) && signal == wantSignal && timer == wantTimer && v[5] == wantSignal &&
                 v[12] == wantTimer,
             what + " answers " + std::to_string(result) + ", " + std::to_string(static_cast<long long>(signal)) +
                 " signal and " + std::to_string(static_cast<long long>(timer)) + " timer events");
    if (c.message) {
      r.expect(boxes.size() == 1 && boxes[0].caption == kSizingCaption && boxes[0].text == c.message,
               what + ": its message");
    } else {
      r.expect(boxes.empty(), what + ": no message");
    }
  }
  int32_t current = 0;
  x.allocationForUserUpdates(1, kDefaultUserUpdateAllocation, &current);
  x.popupErrorControl(0);
}

// ---- _AllocationForUserUpdates -----------------------------------------------

struct AllocationStep {
  int set;
  int32_t bytes;
  bool withCurrent;
  int answer;
  int32_t current;  // the allocation in force afterwards
};

// From a fresh load, and back to it.
inline constexpr AllocationStep kAllocationSteps[] = {
    {0, 5, true, -1, kDefaultUserUpdateAllocation},  // only read
    {1, 0xA00000, true, -1, 0xA00000},                // the largest
    {1, 0xA00001, true, 0, 0xA00000},                 // one more: kept
    {1, -1, true, 0, 0xA00000},                       // negative: kept
    {1, 0, true, -1, 0},
    {0, 77, true, -1, 0},
    {1, 7, false, 0, 0},  // no output: nothing stored
    {1, kDefaultUserUpdateAllocation, true, -1, kDefaultUserUpdateAllocation},
};

inline void checkUserUpdateAllocation(const Exports& x, Results& r) {
  for (const AllocationStep& s : kAllocationSteps) {
    int32_t current = -5;
    const int result = x.allocationForUserUpdates(s.set, s.bytes, s.withCurrent ? &current : nullptr);
    int32_t after = -5;
    const int read = x.allocationForUserUpdates(0, 0, &after);
    r.answer(result);
    r.answer(current);
    r.answer(after);
    r.expect(result == s.answer && (!s.withCurrent || current == s.current) && read == -1 && after == s.current,
             "_AllocationForUserUpdates(" + std::to_string(s.set) + ", " + std::to_string(s.bytes) +
                 (s.withCurrent ? "" : ", no output") + ") answers " + std::to_string(result) + " and leaves " +
                 std::to_string(after));
  }
}

// ---- _AssignCellPhoneNumber --------------------------------------------------

enum class PhoneOutput { Field, NullPointer, NullText };

struct PhoneStep {
  const char* what;
  int set;
  const char* number;  // may be null
  PhoneOutput output;
  int answer;
  const char* field;  // the 19 bytes in force afterwards
};

inline constexpr char kBlankPhone[] = "                   ";
// 39 characters that are not digits, then two digits: only the first lies
// within the 40 characters read.
inline constexpr char kLateDigits[] = "+(----------------------------------- )12";

// From a start (the field blank), and back to it.
inline constexpr PhoneStep kPhoneSteps[] = {
    {"read after a start", 0, nullptr, PhoneOutput::Field, -1, kBlankPhone},
    {"punctuation dropped", 1, "+1 (555) 010-9999", PhoneOutput::Field, -1, "15550109999        "},
    {"19 digits fill the field", 1, "1234567890123456789", PhoneOutput::Field, -1, "1234567890123456789"},
    {"digits beyond the 19th dropped", 1, "98765-43210-98765-43210-123", PhoneOutput::Field, -1,
     "9876543210987654321"},
    {"digits after the 40th character ignored", 1, kLateDigits, PhoneOutput::Field, -1, "1                  "},
    {"read only: the number is ignored", 0, "5550199", PhoneOutput::Field, -1, "1                  "},
    {"no number to set", 1, nullptr, PhoneOutput::Field, 0, "1                  "},
    {"no output pointer", 1, "42", PhoneOutput::NullPointer, 0, "1                  "},
    {"no output text", 1, "42", PhoneOutput::NullText, 0, "1                  "},
    {"an empty number blanks the field", 1, "", PhoneOutput::Field, -1, kBlankPhone},
};

inline void checkCellPhoneNumber(const Exports& x, Results& r) {
  constexpr size_t kField = 19, kGuard = 8;
  for (const PhoneStep& s : kPhoneSteps) {
    const std::string what = std::string("_AssignCellPhoneNumber: ") + s.what;
    char out[kField + kGuard];
    std::memset(out, '#', sizeof out);
    char* text = s.output == PhoneOutput::NullText ? nullptr : out;
    std::vector<char> number;
    if (s.number) number.assign(s.number, s.number + std::strlen(s.number) + 1);
    const int result = x.assignCellPhoneNumber(s.set, s.number ? number.data() : nullptr,
                                               s.output == PhoneOutput::NullPointer ? nullptr : &text);
    r.answer(result);
    r.answer(out);
    const bool written = result == -1;
    bool outputOk = std::memcmp(out + kField, std::string(kGuard, '#').data(), kGuard) == 0;
    outputOk = outputOk && (written ? std::memcmp(out, s.field, kField) == 0
                                    : std::memcmp(out, std::string(kField, '#').data(), kField) == 0);
    r.expect(result == s.answer && outputOk && (s.output == PhoneOutput::NullText ? text == nullptr : text == out),
             what + ": answers " + std::to_string(result) + " and \"" + std::string(out, kField) + "\"");
    char field[kField + kGuard];
    std::memset(field, '#', sizeof field);
    char* fieldText = field;
    const int read = x.assignCellPhoneNumber(0, nullptr, &fieldText);
    r.answer(field);
    r.expect(read == -1 && std::memcmp(field, s.field, kField) == 0 && field[kField] == '#',
             what + ": the field holds \"" + std::string(field, kField) + "\"");
  }
}

// ---- _PopupErrorControl ------------------------------------------------------

struct PopupStep {
  int32_t mode;
  int answer;
  bool on;  // whether a failure shows its message afterwards
};

// From a fresh load (off), and back to it.
inline constexpr PopupStep kPopupSteps[] = {
    {0, -1, false}, {1, -1, true}, {2, 0, true},  {-1, 0, true}, {0, -1, false},
    {2, 0, false},  {-1, 0, false}, {1, -1, true}, {0, -1, false},
};

// The switch is seen at work through a failure that reports: the refused
// unit type of the estimate, shown as a message box only while it is on.
inline void checkPopups(const Exports& x, Results& r) {
  x.takeBoxes();
  for (const PopupStep& s : kPopupSteps) {
    const int result = x.popupErrorControl(s.mode);
    SetupValues v = workedSetup();
    float signal = 0, timer = 0;
    const int refused = x.estimateEventCounts(50, 0, v.data(), &signal, &timer, 5, k1000Blocks);
    const std::vector<Box> boxes = x.takeBoxes();
    r.answer(result);
    r.answer(boxes.size());
    const bool shown = boxes.size() == 1 && boxes[0].caption == kSizingCaption && boxes[0].text == kUnitType5Message;
    r.expect(result == s.answer && refused == 0 && (s.on ? shown : boxes.empty()),
             "_PopupErrorControl(" + std::to_string(s.mode) + ") answers " + std::to_string(result) + "; " +
                 std::to_string(boxes.size()) + " message box(es) after a failure");
  }
}

// ---- _DriverInfo -------------------------------------------------------------

inline std::string versionText() {
  char text[16];
  std::snprintf(text, sizeof text, "%02u,%02u,%02u,%02u", ZVO_VERSION_1, ZVO_VERSION_2, ZVO_VERSION_3, ZVO_VERSION_4);
  return text;
}

// The version of the resource definitions in 11 characters and a zero,
// nothing behind them, and `libraryDate` (the library file's modification
// time as a local DATE, found by the caller) within a second and a half; a
// null output answers 0 and writes nothing.
inline void checkDriverInfo(const Exports& x, Results& r, double libraryDate) {
  constexpr size_t kText = 12, kGuard = 8;
  char buffer[kText + kGuard];
  std::memset(buffer, 'x', sizeof buffer);
  char* version = buffer;
  double date = 0;
  const int result = x.driverInfo(&version, &date);
  r.answer(result);
  r.answer(buffer);
  r.answer(date);
  r.expect(result == -1 && buffer[kText - 1] == '\0' && versionText() == buffer &&
               std::string(buffer + kText, kGuard) == std::string(kGuard, 'x'),
           "_DriverInfo answers " + std::to_string(result) + " and the version " + std::string(buffer, kText - 1));
  r.expect(date > libraryDate - 1.5 / 86400 && date < libraryDate + 1.5 / 86400,
           "_DriverInfo's date is the library file's time");

  std::memset(buffer, 'x', sizeof buffer);
  char* none = nullptr;
  double untouched = -1;
  const int nullText = x.driverInfo(&none, &untouched);
  const int nullDate = x.driverInfo(&version, nullptr);
  const int nullPointer = x.driverInfo(nullptr, &untouched);
  r.answer(nullText);
  r.answer(nullDate);
  r.answer(nullPointer);
  r.expect(nullText == 0 && nullDate == 0 && nullPointer == 0 && untouched == -1 &&
               std::string(buffer, sizeof buffer) == std::string(sizeof buffer, 'x') && none == nullptr,
           "_DriverInfo with a null output answers 0 and writes nothing");
}

// ---- _ConvertMemoryImage -----------------------------------------------------

// Converts the sample image into `events` (both named as the library takes
// them) and reads the event file back at `eventsHere` (as this program
// opens it): the pinned digest. An image that does not exist answers 0.
inline void checkConversion(const Exports& x, Results& r, const std::string& image, const std::string& events,
                            const std::string& eventsHere) {
  std::vector<char> imageName(image.begin(), image.end()), eventsName(events.begin(), events.end());
  imageName.push_back('\0');
  eventsName.push_back('\0');
  int32_t first = 0, second = 0;
  int cancelled = 5;
  const int result = x.convertMemoryImage(imageName.data(), eventsName.data(), &first, &second, 0.0, 0.0, 0,
                                          &cancelled);
  r.answer(result);
  r.answer(cancelled);
  r.expect(result == -1 && cancelled == 0, "_ConvertMemoryImage answers -1, not cancelled");
  uint64_t digest = 14695981039346656037ull;
  FILE* file = std::fopen(eventsHere.c_str(), "rb");
  for (int c = 0; file && (c = std::fgetc(file)) != EOF;) {
    digest ^= static_cast<unsigned char>(c);
    digest *= 1099511628211ull;
  }
  if (file) std::fclose(file);
  r.answer(digest);
  r.expect(file && digest == kEventFileDigest, "the event file has the pinned digest (" + hex64(digest) + ")");

  std::vector<char> missing(imageName.begin(), imageName.end() - 1);
  for (char c : std::string(".missing")) missing.push_back(c);
  missing.push_back('\0');
  const int none = x.convertMemoryImage(missing.data(), eventsName.data(), &first, &second, 0.0, 0.0, 0, &cancelled);
  r.answer(none);
  r.expect(none == 0, "_ConvertMemoryImage of an image that does not exist answers 0");
}

}  // namespace recorderfree
