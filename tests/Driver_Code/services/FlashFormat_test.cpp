// Formatting blank simulated recorders of each flash size: the flash compared
// page by page with the flash builder's layout of the same records, the other
// services working on the result, identity units, and the failures.
#include "Driver_Code/services/CollectionSetup.h"
#include "Driver_Code/services/FlashRecords.h"
#include "Driver_Code/services/ZvoFlashFormat.h"
#include "tests/Driver_Code/services/ServicesFixture.h"
#include "tests/support/recorder/FlashDiff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace {

using namespace zvotest;
using B = FlashMapBlocks;

FlashBytes Pattern(size_t n, uint8_t seed) {
  FlashBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 11 + seed + (i >> 7));
  return b;
}

// The flash map's record in P1's block: the head and the code.
FlashBytes FlashCodeRecord(const FlashBytes& code) {
  FlashBytes r(12, 0);
  PutLe32(r, 0, 8192);
  PutLe32(r, 4, 0xFFFFFFFF);
  PutLe32(r, 8, static_cast<uint32_t>(code.size()));
  r.insert(r.end(), code.begin(), code.end());
  return r;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> r;
  for (uint32_t b = first; b <= last; ++b) r.push_back(b);
  return r;
}

class FlashFormat : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    g_lUserUpdateAllocation = 0;
    std::memset(g_CellPhoneNumber, ' ', sizeof g_CellPhoneNumber);
    ZvoSetAllocationSeed(12345);
    bootCode_ = Pattern(8192, 3);
    flashCode_ = Pattern(20000, 5);  // both flash-code blocks
    bootFile_ = write("boot.hex", bootCode_);
    flashFile_ = write("flash.hex", flashCode_);
  }
  void TearDown() override {
    ZvoSetAllocationSeed(-1);
    g_lUserUpdateAllocation = 0x100000;
    ServicesTest::TearDown();
  }

  std::string write(const std::string& name, const FlashBytes& bytes) {
    const std::string path = folder_.path() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // A blank recorder of `layout`'s identity, pointers and bad blocks.
  void blank(const FlashLayout& layout) {
    blank_ = layout;
    FlashBuilder(layout).buildBlank(*recorder_);
    forget();
  }
  static FlashLayout Blank(uint8_t deviceCode, uint16_t unitType, std::vector<uint32_t> bad) {
    FlashLayout l;
    l.deviceCode = deviceCode;
    l.unitType = unitType;
    l.badBlocks = std::move(bad);
    return l;
  }

  int format(LONG force = 0, LONG code = 0) {
    return test_._FormatFlashMemory(force, code, bootFile_.data(), flashFile_.data());
  }

  // The record bytes of `pages` pages from `block` page 0 on.
  FlashBytes payload(uint32_t block, uint32_t pages) const {
    FlashBytes r;
    for (uint32_t p = 0; p < pages; ++p) {
      const FlashBytes page = recorder_->flashPage(block + p / 32, p % 32);
      r.insert(r.end(), page.begin() + 16, page.begin() + 512);
    }
    return r;
  }

  // The builder's flash for what a format of the blank recorder writes:
  // `expected` completes the layout with the records' contents. Bad blocks
  // keep their mark. The drawn start block of event recording is taken
  // from the formatted flash (the allocation's tests cover the draw).
  std::vector<std::string> compareWithBuilder(FlashLayout expected) const {
    const FlashBytes allocation = payload(B::kAllocationFirst, 1);
    expected.allocation.startBlock = GetLe32(allocation, 32) >> 13;
    FlashBytes setup = payload(B::kSetup, 8);
    setup.resize(SetupRecordOffsets::kSize);
    if (expected.setupRecord.empty()) expected.setupRecord = setup;
    RecorderCommandSet built(2);
    FlashBuilder(expected).build(built);
    for (uint32_t b : expected.badBlocks) FlashBuilder::MarkBad(built, b);
    return CompareFlashes(TakeFlashSnapshot(built), TakeFlashSnapshot(*recorder_));
  }

  struct Status {
    std::array<LONG, 10> values{};
    char t1[17] = {}, t2[13] = {}, t3[13] = {}, t4[13] = {};
    double clock = 0, calibration = 0;
    int connected = 0;
  };
  int statusAndId(Status& s) {
    char *p1 = s.t1, *p2 = s.t2, *p3 = s.t3, *p4 = s.t4;
    return zvo_._StatusAndID(&s.connected, &p1, &p2, &p3, &p4, &s.clock, &s.calibration, s.values.data());
  }

  // The services a host runs on a freshly formatted recorder.
  void useFormattedRecorder(uint32_t blocks) {
    EXPECT_EQ(zvo_._InitiateComm(), -1) << ::testing::PrintToString(messages());
    Status s;
    ASSERT_EQ(statusAndId(s), -1) << ::testing::PrintToString(messages());
    EXPECT_EQ(s.values[9], static_cast<LONG>(blocks));
    EXPECT_EQ(s.calibration, COleDateTime(2000, 1, 1, 0, 0, 0).m_dt);  // not calibrated

    std::array<float, 192> v{};
    v[3] = 1, v[4] = 500, v[6] = 50, v[7] = 50;
    v[10] = 1, v[11] = 250, v[13] = 60, v[14] = 100;
    v[48] = 1, v[49] = 10, v[52] = 1, v[57] = 1;
    float signal = -1, timer = -1;
    ASSERT_EQ(zvo_._EventMemoryPartition(50.0f, 0, v.data(), &signal, &timer), -1)
        << ::testing::PrintToString(messages());
    EXPECT_GT(signal, 0);
    ASSERT_EQ(zvo_._DataCollectionSetup(v.data(), COleDateTime(2027, 3, 4, 5, 6, 7).m_dt, 0, 0, 0, nullptr), -1)
        << ::testing::PrintToString(messages());

    // The attachment change reads the allocation record's block count and
    // takes only 1024 and 8192: on 256 blocks it answers code 2 and the
    // attachment the setup wrote stays.
    FlashBytes data = Pattern(5000, 9);
    LONG result = -1;
    EXPECT_EQ(zvo_._ChangeUserAttachment(static_cast<LONG>(data.size()), data.data(), &result),
              blocks == 256 ? 0 : -1)
        << ::testing::PrintToString(messages());
    EXPECT_EQ(result, blocks == 256 ? 2 : 0);
    if (blocks == 256) data.clear();
    std::vector<unsigned char> out(1 << 16);
    LONG length = static_cast<LONG>(out.size()), returned = 0;
    ASSERT_EQ(zvo_._RetrieveUserAttachment(0, &length, &returned, out.data()), -1);
    EXPECT_EQ(length, static_cast<LONG>(data.size()));
    out.resize(static_cast<size_t>(returned));
    EXPECT_EQ(out, data);

    std::string file = folder_.path() + "/events.dat";
    LONG count = -1;
    int cancelled = 5;
    ASSERT_EQ(zvo_._EventData(file.data(), 0, &count, &cancelled), -1) << ::testing::PrintToString(messages());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cancelled, 0);
  }

  FlashLayout blank_;
  FlashBytes bootCode_, flashCode_;
  std::string bootFile_, flashFile_;
};

struct SizeCase {
  uint8_t deviceCode;
  uint32_t blocks;
  std::vector<uint32_t> bad;
};

const SizeCase kSizes[] = {
    {0x27, 256, {24, 100, 255}},
    {0x73, 1024, {31, 512, 1000}},
    {0x79, 8192, {24, 25, 4096, 8191}},
};

TEST_F(FlashFormat, EachFlashSizeGetsTheMapsRecordsAndServesTheOtherExports) {
  for (const SizeCase& size : kSizes) {
    SCOPED_TRACE(size.blocks);
    blank(Blank(size.deviceCode, 2, size.bad));
    ASSERT_EQ(format(), -1) << ::testing::PrintToString(messages());
    EXPECT_TRUE(messages().empty()) << ::testing::PrintToString(messages());

    // Record by record what the builder lays out for these records: the
    // status table with the bad blocks, the flash code in blocks 1-2, an
    // uncalibrated P2, the head block and a one-block allocation record of
    // 100 signal events, the default setup record and, from block 6 to 22,
    // the record area's blocks no record took as type-7 pages.
    FlashLayout expected = blank_;
    expected.flashCodeRecord = FlashCodeRecord(flashCode_);
    expected.calibrationPageDate = {0, 0, 0};
    expected.allocation.maxSignal = 100;
    expected.allocation.maxTimer = 0;
    expected.formattedBlocks = Range(6, 22);
    EXPECT_EQ(compareWithBuilder(expected), std::vector<std::string>{});
    // Events start at a good free block.
    const uint32_t start = GetLe32(payload(B::kAllocationFirst, 1), 32) >> 13;
    EXPECT_GE(start, B::kFirstUserBlock);
    EXPECT_LT(start, size.blocks);
    EXPECT_EQ(std::count(size.bad.begin(), size.bad.end(), start), 0);

    useFormattedRecorder(size.blocks);
  }
}

TEST_F(FlashFormat, TheDefaultSetupRecord) {
  blank(Blank(0x27, 2, {}));
  ASSERT_EQ(format(), -1) << ::testing::PrintToString(messages());
  FlashBytes r = payload(B::kSetup, 9);
  // Record offset, value: sizes, the sample-rate setup of 1000 per second on
  // the 1000 base rate (unit type 2: prescaler 2, reload 125), the three
  // unfiltered channels, signal events of 200 + 800 samples, timer off.
  const std::pair<uint32_t, uint32_t> fields[] = {
      {0, 15872}, {4, 3968},  {8, 2},      {12, 125}, {16, 1},   {20, 4},   {24, 3},   {28, 1},
      {32, 1},    {36, 7},    {104, 100},  {108, 200}, {112, 800}, {116, 3}, {120, 0},  {124, 1},
      {128, 1000}, {140, 0},  {144, 1},    {148, 2147483647}, {152, 3}, {160, 0}, {164, 50}, {3968, 0},
  };
  for (const auto& [offset, value] : fields) EXPECT_EQ(GetLe32(r, offset), value) << "offset " << offset;
  EXPECT_EQ(r[232], 6);  // code 8 (1000 per second) - 2
  EXPECT_EQ(r[233], 0);
  for (uint32_t c = 0; c < 9; ++c) {
    const uint32_t at = 512 + 32 * c;
    EXPECT_EQ(GetLe32(r, at), c < 3 ? 1u : 0u) << c;
    EXPECT_EQ(GetLe32(r, at + 4), c < 3 ? 10u : 0u) << c;  // channels 3-8 are unit type 3's
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 257), 19), std::string(19, ' '));
}

TEST_F(FlashFormat, BootCodeCommandsAndClock) {
  blank(Blank(0x27, 2, {}));
  const double before = COleDateTime::GetCurrentTime().m_dt;
  ASSERT_EQ(format(), -1) << ::testing::PrintToString(messages());
  const double after = COleDateTime::GetCurrentTime().m_dt;

  // The boot image with its places filled; the flag at 280 is clear after
  // the second install.
  FlashBytes image = bootCode_;
  const FlashBytes identity = BuildIdentityRecord(blank_);
  std::copy_n(identity.begin() + 2, 28, image.begin() + 208);
  image[260] = 0x27;
  image[280] = 0;
  for (int k = 0; k < 6; ++k) WriteLe32(image.data() + 288 + 4 * k, blank_.pointers[k]);
  EXPECT_EQ(recorder_->bootMemory(0, 8192), image);

  // Boot code, 15 function 5, the flash state, the records, boot code again,
  // 25 function 5, the clock last.
  const std::vector<int> codes = commandCodes();
  EXPECT_EQ(countCommands(0x0105), 40);
  EXPECT_EQ(countCommands(kResetHold), 2);
  EXPECT_EQ(countCommands(0x0711), 256);  // one spare-area read a block
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), 0x0311);
  const auto firstSpare = std::find(codes.begin(), codes.end(), 0x0711) - codes.begin();
  EXPECT_EQ(std::count(codes.begin(), codes.begin() + firstSpare, 0x0105), 15);
  EXPECT_FALSE(recorder_->heldInReset());

  // The clock: now, in the order second, minute, hour, day of week, day,
  // month, year - 2000.
  const std::array<uint8_t, 7> c = recorder_->clockBcd();
  auto bcd = [](uint8_t b) { return (b >> 4) * 10 + (b & 15); };
  const COleDateTime set(2000 + bcd(c[6]), bcd(c[5]), bcd(c[4]), bcd(c[2]), bcd(c[1]), bcd(c[0]));
  ASSERT_EQ(set.GetStatus(), COleDateTime::valid);
  EXPECT_EQ(bcd(c[3]), set.GetDayOfWeek());
  EXPECT_GE(set.m_dt, before - 1.0 / 86400);
  EXPECT_LE(set.m_dt, after + 1.0 / 86400);

  // The firmware installation finds the flash-code chain it expects.
  EXPECT_EQ(test_._InstallFirmware(bootFile_.data(), flashFile_.data(), 0, nullptr, 0, nullptr, 0, 0, 0), -1)
      << ::testing::PrintToString(messages());
}

TEST_F(FlashFormat, AForcedDeviceCodeSizesTheFlash) {
  // A blank recorder whose device code names no flash, formatted for the
  // 1024-block code: the boot code carries it, and the recorder follows.
  blank(Blank(0x11, 2, {700}));
  ASSERT_EQ(format(1, 0x173), -1) << ::testing::PrintToString(messages());
  EXPECT_EQ(recorder_->bootMemory(260, 1)[0], 0x73);
  EXPECT_EQ(recorder_->flashBlocks(), 1024u);
  EXPECT_EQ(countCommands(0x0711), 1024);
  FlashBytes table = payload(B::kStatusTable, 3);
  EXPECT_EQ(GetLe32(table, 0), 1023u);
  EXPECT_EQ(table[4 + 700], 0xFF);
  useFormattedRecorder(1024);
}

TEST_F(FlashFormat, IdentityUnitsGetTheirTextsAndNoBootCode) {
  for (uint16_t unitType : {8, 9}) {
    SCOPED_TRACE(unitType);
    blank(Blank(0x27, unitType, {40}));
    std::string missing = folder_.path() + "/no such file";
    ASSERT_EQ(test_._FormatFlashMemory(0, 0, missing.data(), missing.data()), -1)
        << ::testing::PrintToString(messages());
    EXPECT_EQ(recorder_->bootMemory(0, 8192), FlashBytes(8192, 0xFF));

    FlashLayout expected = blank_;
    expected.flashCodeRecord = FlashBytes(220, 0);
    for (char ch : std::string("UNIT          IDHARDWARE REV")) expected.flashCodeRecord.push_back(ch);
    expected.calibrationPageDate = {0, 0, 0};
    expected.allocation.maxSignal = unitType == 9 ? 100 : 20;
    expected.allocation.maxTimer = unitType == 9 ? 5120 : 0;
    expected.setupRecord = FlashBytes(3968, 0);
    PutLe32(expected.setupRecord, 0, 15872);
    PutLe32(expected.setupRecord, 4, 3968);
    PutLe32(expected.setupRecord, 104, expected.allocation.maxSignal);
    PutLe32(expected.setupRecord, 140, expected.allocation.maxTimer);
    // Type 9's record of 5220 slots takes blocks 5 and 6.
    expected.formattedBlocks = Range(unitType == 9 ? 7 : 6, 22);
    EXPECT_EQ(compareWithBuilder(expected), std::vector<std::string>{});

    // Reset held around the writes; function 5 before and after the release;
    // the clock last.
    const std::vector<int> codes = commandCodes();
    ASSERT_GE(codes.size(), 13u);
    EXPECT_EQ(codes.front(), 0x0106);  // the identity
    const auto hold = std::find(codes.begin(), codes.end(), kResetHold) - codes.begin();
    const auto release = std::find(codes.begin(), codes.end(), kResetRelease) - codes.begin();
    EXPECT_LT(hold, std::find(codes.begin(), codes.end(), 0x0744) - codes.begin());
    EXPECT_EQ(std::vector<int>(codes.begin() + release - 5, codes.begin() + release), std::vector<int>(5, 0x0105));
    EXPECT_EQ(std::vector<int>(codes.begin() + release + 1, codes.end() - 1), std::vector<int>(5, 0x0105));
    EXPECT_EQ(codes.back(), 0x0311);

    Status s;
    ASSERT_EQ(statusAndId(s), -1) << ::testing::PrintToString(messages());
    EXPECT_STREQ(s.t1, "UNIT          ID");
    EXPECT_STREQ(s.t2, "HARDWARE REV");
    EXPECT_EQ(s.values[5], expected.allocation.maxSignal);
    EXPECT_EQ(s.values[7], expected.allocation.maxTimer);
    useFormattedRecorder(256);
  }
}

// Each failure answers 0 with its message under "_FormatFlash", leaves the
// controller released and crashes nothing; failures found before the first
// write leave flash and boot memory as they were.
TEST_F(FlashFormat, FailuresFromOneTable) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* message;
    bool untouched;
  };
  const Case cases[] = {
      {"missing flash-code file", [this] { flashFile_ = folder_.path() + "/missing.hex"; },
       "Error: the flash code file could not be opened or read.", true},
      {"flash-code file that cannot be read", [this] { flashFile_ = folder_.path(); },
       "Error: the flash code file could not be opened or read.", true},
      {"flash code too long", [this] { flashFile_ = write("long.hex", Pattern(31733, 1)); },
       "Error: the flash code is longer than its two flash blocks hold (31732 bytes).", true},
      {"missing boot file", [this] { bootFile_ = folder_.path() + "/missing.hex"; },
       "Error: the boot code was not installed (code 2).", true},
      {"short boot file", [this] { bootFile_ = write("short.hex", Pattern(8191, 1)); },
       "Error: the boot code was not installed (code 3).", true},
      {"pointers past the flash",
       [this] {
         FlashLayout l = Blank(0x27, 2, {});
         l.pointers[4] = FlashPageAddress(300, 0);
         blank(l);
       },
       "Error: the flash pointer table does not lay out the record blocks within the flash.", true},
      {"bad block among the records", [this] { FlashBuilder::MarkBad(*recorder_, 12); },
       "Error: block 12 of the record area is marked bad.", false},
      {"a buffer copy fails mid-way",
       [this] {
         // The fourth block written, the calibration record's, fails at its
         // buffer copy.
         ASSERT_EQ(format(), -1);
         int writes = 0, copies = 0;
         for (const auto& e : sim_.trace()) {
           if (e.kind != TraceEntry::Kind::Write) continue;
           if (e.out.size() >= 2 && e.out[0] == 7 && e.out[1] == 0x44 && ++copies == 4) break;
           ++writes;
         }
         blank(Blank(0x27, 2, {}));
         FaultRule rule;
         rule.kind = TraceEntry::Kind::Write;
         rule.after = writes;
         sim_.addFault(rule);
       },
       "Error: the calibration record could not be written.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    blank(Blank(0x27, 2, {}));
    c.arrange();
    forget();
    const FlashSnapshot before = TakeFlashSnapshot(*recorder_);
    EXPECT_EQ(format(), 0);
    sim_.clearFaults();
    const std::vector<std::string> texts = messages();
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.message), texts.end()) << ::testing::PrintToString(texts);
    EXPECT_FALSE(recorder_->heldInReset());
    if (c.untouched) {
      EXPECT_EQ(ChangedBlocks(before, TakeFlashSnapshot(*recorder_)), std::vector<uint32_t>{});
      EXPECT_EQ(recorder_->bootMemory(0, 8192), FlashBytes(8192, 0xFF));
    }
    bootFile_ = folder_.path() + "/boot.hex";
    flashFile_ = folder_.path() + "/flash.hex";
  }
}

TEST_F(FlashFormat, TheBadBlockMark) {
  BYTE spare[16] = {};
  EXPECT_TRUE(SpareAreaMarksBadBlock(spare));
  spare[15] = 1;
  EXPECT_FALSE(SpareAreaMarksBadBlock(spare));
  // A page the driver writes never carries the mark: a count of 0 still
  // has its check code.
  FlashBytes page = MakeFlashPage(kRecordFormatted, kFlashNoLink, kFlashNoLink, {}, nullptr, 0);
  AccessProtectedField516(1, 0, page.data());
  AccessProtectedField520(1, 0, page.data());
  std::fill(page.begin() + 512, page.begin() + 516, 0);
  EXPECT_FALSE(SpareAreaMarksBadBlock(page.data() + 512));
  // An erased page is good.
  EXPECT_FALSE(SpareAreaMarksBadBlock(FlashBytes(16, 0xFF).data()));
}

}  // namespace
