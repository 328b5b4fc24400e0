// The data-collection setup and the phone number, against builder-made
// recorders.
#include <cstring>
#include <functional>
#include <limits>

#include "Driver_Code/services/CollectionSetup.h"
#include "Driver_Code/services/FlashRecords.h"
#include "tests/Driver_Code/services/RecorderFreeGTest.h"
#include "tests/Driver_Code/services/ServicesFixture.h"
#include "tests/support/recorder/FlashDiff.h"

namespace {

using namespace zvotest;
using O = CollectionSetupOffsets;
using Values = std::array<float, 192>;

// Puts the two process-wide values a setup takes besides its arguments into a known state around
// each test: the user-data allocation and the phone number. With the allocation at 0, the user
// blocks follow from the bytes a test passes, which the block counts below rely on.
class Setup : public ServicesTest {
 protected:
  void SetUp() override {
    // The base starts and selects the recorder first; the globals are set after that, so nothing
    // done at the start can replace them.
    ServicesTest::SetUp();
    g_lUserUpdateAllocation = 0;
    std::memset(g_CellPhoneNumber, ' ', sizeof g_CellPhoneNumber);
  }
  void TearDown() override {
    // Back to the value that tests of other fixtures in the same process expect, not to the 0 used
    // here.
    g_lUserUpdateAllocation = 0x100000;
    std::memset(g_CellPhoneNumber, ' ', sizeof g_CellPhoneNumber);
    ServicesTest::TearDown();
  }
  // The default bad block 24 sits right behind the setup record's block 23, so a record that needs
  // a second block must skip to 25. Device code 0x73 gives 1024 blocks and 0x27 gives 256. The 300
  // old user bytes give each setup something to replace.
  void layout(uint8_t code = 0x73, uint16_t unitType = 2, std::vector<uint32_t> bad = {24}) {
    FlashLayout l;
    l.deviceCode = code;
    l.unitType = unitType;
    l.badBlocks = std::move(bad);
    l.userData = FlashBytes(300, 0x44);
    build(l);
  }
  // The P4 chain's record bytes over `blocks`.
  FlashBytes chainRecord(const std::vector<uint32_t>& blocks) const {
    // Joins the blocks in the order given, so the caller must name the chain as the setup should
    // have laid it. A block yields 32 pages of 496 bytes, 15872 in all; the size and offset checks
    // below count in these units.
    FlashBytes r;
    for (uint32_t b : blocks)
      for (uint32_t p = 0; p < 32; ++p) {
        const FlashBytes page = recorder_->flashPage(b, p);
        // The first 16 bytes of a page and those from 512 on are not part of the record. Record
        // offset 496 is therefore the start of a block's second page.
        r.insert(r.end(), page.begin() + 16, page.begin() + 512);
      }
    return r;
  }
};

// Signal mode 1 at 500 per second, timer mode 2 at 250; channel 0 enabled
// unfiltered, channel 1 enabled with filter 3 (base rate 2000).
Values Good() {
  // Values not set stay 0, so channels from 2 on are off. Channel k has its values from 48 + 16 *
  // k: the enable flag, the range at +1, the filter at +2 and the filter value at +3.
  Values v{};
  v[0] = 1;  // the phone number's digits are counted
  v[3] = 1, v[4] = 500, v[5] = 100, v[6] = 50, v[7] = 50;
  v[10] = 2, v[11] = 250, v[12] = 200, v[13] = 60, v[14] = 100;
  v[28] = 1;
  v[48] = 1, v[49] = 10, v[50] = 0, v[51] = 3, v[52] = 1, v[53] = 0, v[57] = 1, v[58] = 2;
  v[64] = 1, v[65] = 20, v[66] = 3, v[67] = 2, v[68] = 2, v[69] = 1, v[73] = 2, v[74] = 0;
  return v;
}

TEST(SampleRates, CodesAndRows) {
  // Code 0 means that the unit type has no such rate: 10000 gives 0 for type 2 but 12 for type 3,
  // and 300 gives 0 even for type 3.
  EXPECT_EQ(ConvertSampleRateToCode(50, 2), 3);
  EXPECT_EQ(ConvertSampleRateToCode(5000, 2), 11);
  EXPECT_EQ(ConvertSampleRateToCode(10000, 2), 0);
  EXPECT_EQ(ConvertSampleRateToCode(10000, 3), 12);
  EXPECT_EQ(ConvertSampleRateToCode(300, 3), 0);

  struct Case {
    const char* name;
    int unitType;
    std::function<void(LONG*)> change;
    int code;
    // The last three words are the count of enabled channels, the base rate over the signal rate
    // and the base rate over the timer rate. For 500 and 250 on base 2000 with one channel they
    // are 1, 4 and 8; on base 2500 the divisors become 5 and 10. A mode that is off has divisor 1.
    std::array<DWORD, 7> words{};  // offsets 8-35 when the code is 0
    LONG base = 0;
    BYTE signalByte = 0, timerByte = 0;
  } cases[] = {
      {"timer mode 2 at 1000 alone",
       2,
       [](LONG* v) { v[3] = 0, v[10] = 2, v[11] = 1000; },
       0,
       {2, 125, 1, 4, 1, 1, 1},
       1000,
       0,
       6},
      {"500 and 250, filter 3", 2, [](LONG* v) { v[49 + 1] = 3; }, 0, {1, 250, 1, 8, 1, 4, 8}, 2000, 5, 4},
      {"filter 7 asks for 2500", 2, [](LONG* v) { v[50] = 7; }, 0, {2, 50, 1, 10, 1, 5, 10}, 2500, 5, 4},
      {"a later filter 1 keeps 2500",
       2,
       [](LONG* v) { v[50] = 7, v[64] = 1, v[66] = 1; },
       0,
       {2, 50, 1, 10, 2, 5, 10},
       2500,
       5,
       4},
      {"unit type 10 filters ask for 4000", 10, [](LONG* v) { v[50] = 1; }, 0, {1, 125, 1, 16, 1, 8, 16}, 4000, 5, 4},
      {"unit type 3 clock", 3, [](LONG* v) { v[4] = 10000, v[27] = 13; }, 0, {1, 125, 1, 40, 1, 1, 40}, 10000, 10, 4},
      {"2000 with 2500", 2, [](LONG* v) { v[4] = 2000, v[11] = 2500; }, 2},
      {"5000 with 2000", 2, [](LONG* v) { v[4] = 5000, v[11] = 2000; }, 2},
      {"10000 is not for unit type 2", 2, [](LONG* v) { v[4] = 10000, v[10] = 0; }, 1},
      {"no rate", 2, [](LONG* v) { v[4] = 300, v[11] = 7; }, 1},
      {"no mode", 2, [](LONG* v) { v[3] = 4, v[10] = 0; }, 1},
      {"no enabled channel", 2, [](LONG* v) { v[48] = 0; }, 4},
      {"identity unit", 9, [](LONG*) {}, 10},
  };
  // Both rates must divide one base. 2500 is no multiple of 2000, nor is 5000, so these pairs end
  // in code 2, while a missing rate or mode ends in code 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG v[192] = {};
    // The common start of the cases: both modes on, 500 and 250 per second, channel 0 enabled
    // without a filter. Each case changes only what its name says.
    v[3] = 1, v[4] = 500, v[10] = 1, v[11] = 250, v[48] = 1;
    c.change(v);
    BYTE record[3968] = {};
    // No case expects -1, so a base rate that was not handed back shows up.
    LONG base = -1;
    EXPECT_EQ(BuildSampleRateSetup(v, record, c.unitType, &base), c.code);
    if (c.code != 0) continue;
    for (int k = 0; k < 7; ++k) EXPECT_EQ(ReadLe32(record + 8 + 4 * k), c.words[k]) << "word " << 8 + 4 * k;
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(record[232], c.signalByte);
    EXPECT_EQ(record[233], c.timerByte);
    EXPECT_EQ(ReadLe32(record + 228), c.unitType == 3 ? 5u : 0u);
  }
}

TEST_F(Setup, WritesTheRecordTheAllocationAndTheUserData) {
  layout();
  char out[19];
  char* current = out;
  char number[] = "+1 (555) 010-2030";
  // Must come before the setup, which has no argument for the number and takes the one assigned
  // here.
  ASSERT_EQ(zvo_._AssignCellPhoneNumber(1, number, &current), -1);
  const FlashBytes user = [] {
    // Block 23 has room for 15872 - 3972 = 11900 user bytes behind the record and the length word.
    // The other 8100 of the 20000 need one more block, so the chain is 23, 25.
    FlashBytes b(20000);
    // The pattern repeats every 256 bytes and a page carries 496, so a page that is lost or out of
    // place changes the bytes compared below.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 5 + 1);
    return b;
  }();
  Values v = Good();
  const double start = COleDateTime(2027, 3, 4, 5, 6, 7).m_dt;
  const double clock = COleDateTime(2026, 7, 14, 10, 30, 15).m_dt;
  FlashBytes data = user;
  ASSERT_EQ(zvo_._DataCollectionSetup(v.data(), start, 1, clock, static_cast<LONG>(user.size()), data.data()), -1)
      << ::testing::PrintToString(messages());
  // BCD from the seconds up to the year. The fourth byte is the day of the week counted from
  // Sunday as 1: 14 July 2026 is a Tuesday, hence 3.
  EXPECT_EQ(recorder_->clockBcd(), (std::array<uint8_t, 7>{0x15, 0x30, 0x10, 3, 0x14, 0x07, 0x26}));
  EXPECT_EQ(recorder_->systemFunctionCount(3), 1);

  // The working table: the record kinds, the user block after the bad 24.
  FlashBytes table = builder_->workingTable();
  // Blocks of the old user data must be given back: their 0x9F entries turn into 0xE0 before the
  // new chain's two blocks are marked.
  std::replace(table.begin(), table.end(), uint8_t{0x9F}, uint8_t{0xE0});
  table[23] = table[25] = 0x9F;
  const FlashBytes allocation = chainRecord({5});
  EXPECT_EQ(ReadLe32(allocation.data() + 8), 100u);
  EXPECT_EQ(ReadLe32(allocation.data() + 16), 200u);
  EXPECT_EQ(ReadLe32(allocation.data() + 4), 1024u);
  // The table starts on the record's second page with one byte for each of the 1024 blocks. Behind
  // it come four-byte entries, and index 299 below is the last of the 100 + 200 events.
  EXPECT_TRUE(std::equal(table.begin(), table.end(), allocation.begin() + 496));
  EXPECT_EQ(ReadLe32(allocation.data() + 496 + 1024 + 4 * 299), 0x000FFFFFu);

  const FlashBytes r = chainRecord({23, 25});
  // The first word counts whole blocks of the chain, not the bytes used; the second is the length
  // of the setup record alone, without the user data.
  EXPECT_EQ(ReadLe32(&r[0]), 2u * 15872);
  EXPECT_EQ(ReadLe32(&r[4]), 3968u);
  const DWORD rateWords[] = {1, 250, 1, 8, 2, 4, 8};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(ReadLe32(&r[8 + 4 * k]), rateWords[k]) << 8 + 4 * k;
  EXPECT_EQ(ReadLe32(&r[36]), 0x9u);  // channel 0 unfiltered, value 28 = 1
  EXPECT_EQ(ReadLe32(&r[104]), 100u);
  EXPECT_EQ(ReadLe32(&r[140]), 200u);
  EXPECT_EQ(ReadLe32(&r[116]), 3u);  // words per sample instant, signal
  EXPECT_EQ(ReadLe32(&r[152]), 3u);  // and timer
  EXPECT_EQ(ReadLe32(&r[228]), 0u);
  EXPECT_EQ(r[232], 5);
  EXPECT_EQ(r[233], 4);
  // The digits that remain of "+1 (555) 010-2030" once the signs and blanks are dropped; the field
  // after the count is filled up to 19 characters with blanks.
  EXPECT_EQ(r[256], 11);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[257]), 19), "15550102030        ");
  // The start time in BCD, seconds first, as six bytes: unlike the clock it has no day of the
  // week.
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 288, r.begin() + 294),
            (std::vector<uint8_t>{0x07, 0x06, 0x05, 0x04, 0x03, 0x27}));
  EXPECT_EQ(ReadLe32(&r[512 + 32 + 12]), 2u);  // channel 1: filter value as given (fixed point from channel 3 on)
  EXPECT_EQ(ReadLe32(&r[3968]), user.size());
  EXPECT_TRUE(std::equal(user.begin(), user.end(), r.begin() + 3972));

  // The readers see the new setup.
  std::array<LONG, 10> values{};
  char t1[17], t2[13], t3[13], t4[13];
  char *p1 = t1, *p2 = t2, *p3 = t3, *p4 = t4;
  int connected = 0;
  double unitClock = 0, calibration = 0;
  ASSERT_EQ(zvo_._StatusAndID(&connected, &p1, &p2, &p3, &p4, &unitClock, &calibration, values.data()), -1);
  EXPECT_EQ(values[5], 100);
  EXPECT_EQ(values[7], 200);
  // Goes in as the room in the buffer; the bytes really delivered come back in the other variable,
  // which is what the comparison is cut to.
  LONG length = 1 << 20, returned = 0;
  FlashBytes back(1 << 20);
  ASSERT_EQ(zvo_._RetrieveUserAttachment(0, &length, &returned, back.data()), -1);
  back.resize(static_cast<size_t>(returned));
  EXPECT_EQ(back, user);
}

TEST_F(Setup, IdentityUnitsTakeFixedMaxima) {
  struct Case {
    uint16_t unitType;
    // These replace the 100 and 200 that the values ask for.
    DWORD maxSignal, maxTimer;
  } cases[] = {{9, 100, 5120}, {8, 20, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unitType);
    layout(0x27, c.unitType, {});
    Values v = Good();
    ASSERT_EQ(zvo_._DataCollectionSetup(v.data(), 0, 0, 0, 0, nullptr), -1) << ::testing::PrintToString(messages());
    const FlashBytes allocation = chainRecord({5});
    EXPECT_EQ(ReadLe32(allocation.data() + 8), c.maxSignal);
    EXPECT_EQ(ReadLe32(allocation.data() + 16), c.maxTimer);
    // 524288 bytes of user blocks: 33 after the setup record's.
    FlashBytes table(allocation.begin() + 496, allocation.begin() + 496 + 256);
    // With no user bytes passed, 524288 are still set aside. Block 23 takes 11900 of them and the
    // other 512388 fill 32 blocks and part of a 33rd, which makes 34 with block 23.
    EXPECT_EQ(std::count(table.begin(), table.end(), uint8_t{0x9F}), 34);
    EXPECT_EQ(ReadLe32(chainRecord({23}).data()), 34u * 15872);
    EXPECT_EQ(ReadLe32(chainRecord({23}).data() + 4), 3968u);
    EXPECT_EQ(recorder_->clockBcd(), (std::array<uint8_t, 7>{}));  // not asked
  }
}

TEST_F(Setup, FailureCodes) {
  // The number picks which request of the kind fails, 0 being the first. The cases depend on the
  // order of the requests: status, identity, then pointers among the controls, and ending the
  // recording before setting the clock among the writes. A request added in front shifts them.
  auto failRequest = [this](TraceEntry::Kind kind, int after) {
    FaultRule rule;
    rule.kind = kind;
    rule.after = after;
    sim_.addFault(rule);
  };
  using K = TraceEntry::Kind;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(Values&)> change;
    std::function<void()> fault;
    int setClock;
    double clock;
    LONG userBytes;
    int code;
  } cases[] = {
      {"no mode on", [](Values& v) { v[3] = 0, v[10] = 4; }, nullptr, 0, 0, 0, 1},
      {"no maximum", [](Values& v) { v[5] = 0, v[12] = 0.5f; }, nullptr, 0, 0, 0, 1},
      {"identity not read", nullptr, [&] { failRequest(K::IoControl, 1); }, 0, 0, 0, 2},
      {"pointers not read", nullptr, [&] { failRequest(K::IoControl, 2); }, 0, 0, 0, 3},
      {"no good block for the user data", nullptr, [&] { g_lUserUpdateAllocation = 0xA00000; }, 0, 0, 0, 4},
      {"clock not a date", nullptr, nullptr, 1, nan, 0, 5},
      {"clock not set", nullptr, [&] { failRequest(K::Write, 1); }, 1, 46000.5, 0, 5},
      {"recording not ended", nullptr, [&] { failRequest(K::Write, 0); }, 0, 0, 0, 6},
      {"status not read", nullptr, [&] { failRequest(K::IoControl, 0); }, 0, 0, 0, 10},
      {"channel section refused", [](Values& v) { v[50] = 8; }, nullptr, 0, 0, 0, 10},
      {"2000 with 2500", [](Values& v) { v[4] = 2000, v[11] = 2500; }, nullptr, 0, 0, 0, 2},
      {"no sample rate", [](Values& v) { v[4] = 10000, v[10] = 0; }, nullptr, 0, 0, 0, 1},
      {"status table spoiled", nullptr, [&] { FlashBuilder::Spoil(*recorder_, 0, 0); }, 0, 0, 0, 2},
      {"setup page spoiled", nullptr, [&] { FlashBuilder::Spoil(*recorder_, 3, 0); }, 0, 0, 0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layout(0x27);
    // One case raises this to 0xA00000 bytes, some 660 blocks where the flash has 256, so it has
    // to be reset for the cases after it.
    g_lUserUpdateAllocation = 0;
    Values v = Good();
    if (c.change) c.change(v);
    if (c.fault) c.fault();
    // Taken after the case's fault is in place, because spoiling a page changes the flash by
    // itself.
    const FlashSnapshot before = TakeFlashSnapshot(*recorder_);
    EXPECT_EQ(BuildCollectionSetup(v.data(), 0, c.setClock != 0, c.clock, c.userBytes, nullptr), c.code);
    sim_.clearFaults();
    // Leaves out one case, the refused channel section: it ends in code 10 with no fault set, and
    // its flash is not compared.
    if (c.code != 10 || c.fault) {
      EXPECT_EQ(TakeFlashSnapshot(*recorder_), before);  // nothing written
    }
  }

  // Unit type 3: a filter value of 0.25 on range 50 is out of range.
  layout(0x73, 3);
  Values v = Good();
  // Channel 4 on range 50, which takes filter values from 1 to 12.
  v[48 + 16 * 4] = 1, v[48 + 16 * 4 + 1] = 50, v[48 + 16 * 4 + 3] = 0.25f;
  EXPECT_EQ(BuildCollectionSetup(v.data(), 0, false, 0, 0, nullptr), 7);
  v[48 + 16 * 4 + 3] = 2.3f;
  EXPECT_EQ(BuildCollectionSetup(v.data(), 0, false, 0, 0, nullptr), 0);
  // Stored in ten-thousandths, so 2.3 becomes 23000. Channel entries are 32 bytes each from offset
  // 512, with the filter value at +12.
  EXPECT_EQ(ReadLe32(chainRecord({23}).data() + 512 + 32 * 4 + 12), 23000u);
  // The export answers 0 for any code, -1 for none, and refuses null data.
  v[3] = 0, v[10] = 0;
  EXPECT_EQ(zvo_._DataCollectionSetup(v.data(), 0, 0, 0, 0, nullptr), 0);
  // Drops the commands and reports of the calls so far, so that the empty lists below speak for
  // the two refused calls alone.
  forget();
  EXPECT_EQ(zvo_._DataCollectionSetup(nullptr, 0, 0, 0, 0, nullptr), 0);
  // Null user data is refused only together with a length; the identity units above pass null with
  // 0 bytes and succeed.
  EXPECT_EQ(zvo_._DataCollectionSetup(Good().data(), 0, 0, 0, 5, nullptr), 0);
  EXPECT_TRUE(recorder_->commands().empty());
  EXPECT_TRUE(messages().empty());
}

// The mask at 36 and the maxima at 104 and 140 (and so the allocation's)
// from the modes, the option word, value 28 and the unit type.
TEST_F(Setup, MaskAndMaxima) {
  struct Case {
    const char* name;
    uint16_t unitType;
    std::function<void(Values&)> change;
    // Bit 0 stands for the unfiltered channel 0; channel 1 has a filter and adds no bit. Bit 3 is
    // set for value 28 = 1 or 3 and clear for 0 or 2. A mode that is off brings its maximum to 0
    // even though the values still ask for 100 or 200, and leaves the mask alone.
    DWORD mask, maxSignal, maxTimer;
  } cases[] = {
      {"as given", 2, [](Values&) {}, 0x9, 100, 200},
      {"unit type 6 with an option word: no channel bits", 6, [](Values& v) { v[28] = 2; }, 0x0, 100, 200},
      {"unit type 6 without one", 6, [](Values& v) { v[0] = 0, v[28] = 0; }, 0x1, 100, 200},
      {"value 28 = 3", 2, [](Values& v) { v[0] = 0, v[28] = 3; }, 0x9, 100, 200},
      {"signal off: no signal events", 2, [](Values& v) { v[3] = 0; }, 0x9, 0, 200},
      {"timer off: no timer events", 2, [](Values& v) { v[10] = 0; }, 0x9, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layout(0x27, c.unitType);
    Values v = Good();
    c.change(v);
    ASSERT_EQ(BuildCollectionSetup(v.data(), 0, false, 0, 0, nullptr), 0);
    const FlashBytes r = chainRecord({23});
    EXPECT_EQ(ReadLe32(&r[O::kMask]), c.mask);
    EXPECT_EQ(ReadLe32(&r[O::kMaxSignal]), c.maxSignal);
    EXPECT_EQ(ReadLe32(&r[O::kMaxTimer]), c.maxTimer);
    // The allocation record repeats both maxima and must agree with the setup record.
    const FlashBytes allocation = chainRecord({5});
    EXPECT_EQ(ReadLe32(allocation.data() + 8), c.maxSignal);
    EXPECT_EQ(ReadLe32(allocation.data() + 16), c.maxTimer);
  }
}

// The filter value of an enabled channel 3-8 against its range, at the edges
// of each range's interval.
TEST_F(Setup, FilterValueRanges) {
  // The intervals include their ends: 2 to 30 for ranges 5, 10 and 20, 1 to 12 for 50, 0.5 to 6
  // for 100, and 0.3 to 3.4 for another range such as 7 or 0.
  struct Case {
    float range, value;
    bool ok;
  } cases[] = {
      {5, 2.0f, true},    {5, 1.99f, false},  {10, 30.0f, true},  {20, 3.5f, true},    {20, 30.01f, false},
      {50, 1.0f, true},   {50, 0.99f, false}, {50, 12.0f, true},  {50, 12.01f, false},
      {100, 0.5f, true},  {100, 0.49f, false}, {100, 6.0f, true}, {100, 6.01f, false},
      {7, 0.3f, true},    {7, 0.29f, false},  {0, 3.4f, true},    {0, 3.41f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range " << c.range << ", value " << c.value);
    layout(0x27, 3);
    Values v = Good();
    v[48 + 16 * 5] = 1, v[48 + 16 * 5 + 1] = c.range, v[48 + 16 * 5 + 3] = c.value;
    EXPECT_EQ(BuildCollectionSetup(v.data(), 0, false, 0, 0, nullptr), c.ok ? 0 : 7);
    // A channel that is not enabled is not tested.
    layout(0x27, 3);
    // The same value stays in place, so only the enable flag can turn a 7 into 0.
    v[48 + 16 * 5] = 0;
    EXPECT_EQ(BuildCollectionSetup(v.data(), 0, false, 0, 0, nullptr), 0);
  }
}

// Little free space: on 256 blocks all but four after the records are bad.
TEST_F(Setup, LittleFreeSpace) {
  std::vector<uint32_t> bad;
  for (uint32_t b = 24; b < 256; ++b)
    if (b != 100 && b != 101 && b != 200 && b != 255) bad.push_back(b);
  Values v = Good();
  // Fills block 23's 11900 bytes and two further blocks to the last byte, so one byte more would
  // need a third.
  FlashBytes user(11900 + 15872 * 2, 0x5A);
  // Two extra user blocks take 100 and 101; events start at 200 or 255.
  layout(0x27, 2, bad);
  ASSERT_EQ(BuildCollectionSetup(v.data(), 0, false, 0, static_cast<LONG>(user.size()), user.data()), 0);
  const FlashBytes allocation = chainRecord({5});
  EXPECT_EQ(allocation[496 + 100], 0x9F);
  EXPECT_EQ(allocation[496 + 101], 0x9F);
  EXPECT_EQ(ReadLe32(allocation.data() + 24), FlashPageAddress(200, 0));
  EXPECT_EQ(ReadLe32(allocation.data() + 28), FlashPageAddress(255, 0));
  EXPECT_EQ(ReadLe32(allocation.data() + 32), FlashPageAddress(200, 0));  // the first free one on 256 blocks
  EXPECT_EQ(ReadLe32(chainRecord({23, 100, 101}).data() + 3968), user.size());
  // Five extra blocks do not fit the four good ones: code 4, nothing written.
  layout(0x27, 2, bad);
  // The one byte past four full blocks is what asks for a fifth.
  user.resize(11900 + 15872 * 4 + 1);
  const FlashSnapshot before = TakeFlashSnapshot(*recorder_);
  EXPECT_EQ(BuildCollectionSetup(v.data(), 0, false, 0, static_cast<LONG>(user.size()), user.data()), 4);
  EXPECT_EQ(TakeFlashSnapshot(*recorder_), before);
  // Four take them all: no free block is left for events, and the
  // allocation's code 1 passes through.
  user.resize(11900 + 15872 * 3 + 1);
  layout(0x27, 2, bad);
  EXPECT_EQ(BuildCollectionSetup(v.data(), 0, false, 0, static_cast<LONG>(user.size()), user.data()), 1);
}

// The steps the Windows build is held to as well.
TEST_F(Setup, PhoneNumber) {
  recorderfree::Results r = GTestResults();
  recorderfree::checkCellPhoneNumber(MemberExports(zvo_), r);
  // The shared steps must leave the number blank again, as the fixture set it.
  EXPECT_EQ(std::string(g_CellPhoneNumber, 19), std::string(19, ' '));
  EXPECT_TRUE(recorder_->commands().empty());
}

}  // namespace
