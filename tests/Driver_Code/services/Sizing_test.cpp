// Event-memory sizing, from one table of setups, by estimate and against
// builder-made recorders.
#include <cmath>
#include <functional>
#include <limits>

#include "tests/Driver_Code/services/ServicesFixture.h"

namespace {

using namespace zvotest;

class Sizing : public ServicesTest {
 protected:
  void TearDown() override {
    g_lUserUpdateAllocation = 0x100000;
    ServicesTest::TearDown();
  }
};

using Values = std::array<float, 192>;

// One enabled channel, 1 word per sample point and none per event, 99
// samples before and 100 after the trigger (432 bytes, one page); timer
// events of 200 samples of 1 word (one page too). Signal on, timer off.
Values Worked() {
  Values v{};
  v[3] = 1, v[6] = 99, v[7] = 100, v[10] = 0, v[14] = 200;
  v[48] = 1, v[52] = 1, v[53] = 0, v[57] = 1, v[58] = 0;
  return v;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
  const char* name;
  LONG unitType, kilobytes;
  float percent;
  LONG userBytes, allocation;
  std::function<void(Values&)> change;
  bool ok;
  LONG signal, timer;
  const char* message = nullptr;  // the first report, when one is expected
};

const char kRange[] = "Error: a sizing value is not a number or lies outside the 32-bit range.";
const char kNoBytes[] =
    "Error: the setup gives an event of no bytes, or holds a value that is not a number or lies outside the 32-bit "
    "range.";
const char kTotal[] = "Events Allocation Error:\n   Sum of MaxSignal and MaxTimer events is less than 1.";

TEST_F(Sizing, EstimatesFromOneTable) {
  auto none = [](Values&) {};
  auto timerOn = [](Values& v) { v[10] = 2; };
  const LONG k1000 = 16500;  // 1000 blocks exactly
  const Case cases[] = {
      {"worked values", 2, k1000, 50, 0, 0, none, true, 16000, 0},
      {"both kinds at 50%", 2, k1000, 50, 0, 0, timerOn, true, 16000, 16000},
      {"100% to signal", 2, k1000, 100, 0, 0, timerOn, true, 32000, 0},
      {"signal off takes nothing", 2, k1000, 50, 0, 0, [](Values& v) { v[3] = 0, v[10] = 1; }, true, 0, 32000},
      {"100% with signal off", 2, k1000, 100, 0, 0, [](Values& v) { v[3] = 0, v[10] = 1; }, true, 0, 32000},
      {"both off", 2, k1000, 50, 0, 0, [](Values& v) { v[3] = 0; }, false, 0, 0, kTotal},
      {"11900 user bytes", 2, k1000, 100, 11900, 0, none, true, 32000, 0},
      {"11901 user bytes", 2, k1000, 100, 11901, 0, none, true, 999 * 32, 0},
      {"27772 user bytes", 2, k1000, 100, 27772, 0, none, true, 999 * 32, 0},
      {"27773 user bytes", 2, k1000, 100, 27773, 0, none, true, 998 * 32, 0},
      {"the allocation counts", 2, k1000, 100, 0, 11901, none, true, 999 * 32, 0},
      {"option bit 0: 128 more bytes", 2, k1000, 100, 0, 0, [](Values& v) { v[26] = 1, v[7] = 130; }, true, 16000, 0},
      {"disabled channels count nothing", 2, k1000, 100, 0, 0, [](Values& v) { v[64 + 4] = 50; }, true, 32000, 0},
      {"three channels only", 2, k1000, 100, 0, 0, [](Values& v) { v[48 + 16 * 3] = 1, v[48 + 16 * 3 + 4] = 50; }, true,
       32000, 0},
      {"nine on unit type 3", 3, k1000, 100, 0, 0, [](Values& v) { v[48 + 16 * 3] = 1, v[48 + 16 * 3 + 4] = 1; }, true,
       16000, 0},
      {"caps: 45000 + 30000 scaled", 2, 123750, 50, 0, 0, [](Values& v) { v[10] = 1, v[14] = 800; }, true, 36000,
       24000},
      {"unit type 8", 8, 0, 50, 0, 0, none, true, 20, 0},
      {"unit type 9", 9, 0, 50, 0, 0, none, true, 100, 5120},
      {"unit type 5", 5, k1000, 50, 0, 0, none, false, 0, 0,
       "Invalid unit type: 5.\n Only unit types for TQ271, TQ24 and TW271 are valid."},
      {"131072 KB: 7942 blocks", 2, 131072, 100, 0, 0, [](Values& v) { v[52] = 9; }, true, 7942 * 32 / 8, 0},
      {"2^21 KB", 2, 1 << 21, 100, 0, 0, [](Values& v) { v[52] = 112; }, true, 127084 * 32 / 91, 0},
      {"the largest size", 2, 0x7FFFFFFF, 50, 0, 0, timerOn, true, 30000, 30000},
      {"NaN percent", 2, k1000, kNaN, 0, 0, none, false, 0, 0, kRange},
      {"infinite percent", 2, k1000, std::numeric_limits<float>::infinity(), 0, 0, none, false, 0, 0, kRange},
      {"percent beyond 32 bits", 2, k1000, 1e12f, 0, 0, none, false, 0, 0, kRange},
      {"NaN mode", 2, k1000, 50, 0, 0, [](Values& v) { v[10] = kNaN; }, false, 0, 0, kRange},
      {"NaN samples", 2, k1000, 50, 0, 0, [](Values& v) { v[6] = kNaN; }, false, 0, 0, kNoBytes},
      {"samples beyond 32 bits", 2, k1000, 50, 0, 0, [](Values& v) { v[10] = 1, v[14] = 3e10f; }, false, 0, 0,
       kNoBytes},
      {"no bytes per event", 2, k1000, 50, 0, 0, [](Values& v) { v[52] = -1; }, false, 0, 0, kNoBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forget();
    g_lUserUpdateAllocation = c.allocation;
    Values v = Worked();
    c.change(v);
    v[5] = v[12] = -7;
    float signal = -7, timer = -7;
    const int r = zvo_._EstimateEventCounts(c.percent, c.userBytes, v.data(), &signal, &timer, c.unitType, c.kilobytes);
    EXPECT_EQ(r, c.ok ? -1 : 0);
    EXPECT_EQ(signal, c.ok ? static_cast<float>(c.signal) : -7.0f);
    EXPECT_EQ(timer, c.ok ? static_cast<float>(c.timer) : -7.0f);
    EXPECT_EQ(v[5], signal);
    EXPECT_EQ(v[12], timer);
    if (c.message) {
      ASSERT_FALSE(messages().empty());
      EXPECT_EQ(messages()[0], c.message);
      EXPECT_EQ(standin::winman::messageBoxes()[0].caption, "Api_ZvoHighLevel::_EventMemoryPartition");
    } else {
      EXPECT_TRUE(messages().empty()) << ::testing::PrintToString(messages());
    }
    EXPECT_TRUE(recorder_->commands().empty());
  }
}

TEST_F(Sizing, PartitionsTheRecordersFlash) {
  g_lUserUpdateAllocation = 0;
  struct Flash {
    const char* name;
    uint8_t code;
    uint16_t unitType;
    std::vector<uint32_t> bad;
    LONG userBytes;
    bool ok;
    LONG signal, timer;
    std::vector<std::string> messages;
  } cases[] = {
      {"1024 blocks, one bad", 0x73, 2, {100}, 0, true, 999 * 32, 0, {}},
      {"256 blocks, user data", 0x27, 4, {}, 11901 + 15872, true, 230 * 32, 0, {}},
      {"unit type 9 reads no pointers", 0x73, 9, {}, 0, true, 100, 5120, {}},
      {"unknown device code",
       0x11,
       2,
       {},
       0,
       false,
       0,
       0,
       {"Unknown DeviceCode: 0x11.",
        "Flash Memory Error:\n     Number of good blocks exceeds the number of actual blocks in the flash.\n     "
        "lNumAvailableBlocks = 0\n     lGoodBlocks = 0X400\n     lBadBlockPointer = 0"}},
      {"unit type 7",
       0x73,
       7,
       {},
       0,
       false,
       0,
       0,
       {"Invalid unit type: 7.\n Only unit types for TQ271, TQ24 and TW271 are valid."}},
  };
  for (const Flash& c : cases) {
    SCOPED_TRACE(c.name);
    FlashLayout l;
    l.deviceCode = c.code;
    l.unitType = c.unitType;
    l.badBlocks = c.bad;
    build(l);
    Values v = Worked();
    v[5] = v[12] = -7;
    float signal = -7, timer = -7;
    EXPECT_EQ(zvo_._EventMemoryPartition(100, c.userBytes, v.data(), &signal, &timer), c.ok ? -1 : 0);
    EXPECT_EQ(signal, c.ok ? static_cast<float>(c.signal) : -7.0f);
    EXPECT_EQ(timer, c.ok ? static_cast<float>(c.timer) : -7.0f);
    EXPECT_EQ(v[5], signal);
    EXPECT_EQ(v[12], timer);
    EXPECT_EQ(messages(), c.messages);
    EXPECT_EQ(countCommands(0x0107), c.unitType == 9 || c.unitType == 7 ? 0 : 1);
  }
  // A damaged status-table page is used as read.
  build(FlashLayout{});
  FlashBuilder::Spoil(*recorder_, 0, 5);
  Values v = Worked();
  float signal = 0, timer = 0;
  EXPECT_EQ(zvo_._EventMemoryPartition(100, 0, v.data(), &signal, &timer), -1);
  EXPECT_EQ(signal, 232 * 32);
  EXPECT_EQ(zvo_._EventMemoryPartition(100, 0, v.data(), nullptr, &timer), 0);
}

}  // namespace
