// Installing calibration and battery records, read back through the
// calibration and status exports.
#include "tests/Driver_Code/services/ServicesFixture.h"
#include "tests/support/recorder/FlashDiff.h"
#include "tests/support/recorder/ScopedTimeouts.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using namespace zvotest;
using CalibrationInstall = ServicesTest;

constexpr uint32_t kP2 = FlashMapBlocks::kCalibration;
constexpr int kEnd = 0x0103, kFlush = 0x0104;

double Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return COleDateTime(y, mo, d, h, mi, s).m_dt;
}

std::array<LONG, 232> Words() {
  std::array<LONG, 232> w;
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<LONG>(0x01020304u * (i + 1) ^ 0x5A5A0000u);
  w[0] = 992;
  return w;
}

// The clock every install sets (the simulated clock starts at no valid date).
double Clock() { return Date(2026, 7, 14, 10, 30, 15); }

bool HandedOut(int i) { return i == 0 || (i >= 4 && i <= 23) || (i >= 63 && i <= 231); }

size_t IndexOf(const std::vector<int>& codes, int code) {
  return static_cast<size_t>(std::find(codes.begin(), codes.end(), code) - codes.begin());
}

TEST_F(CalibrationInstall, StopsTheRecordingAndTheReadersSeeTheRecord) {
  recorder_->setRecordingBits(1);
  const FlashSnapshot before = TakeFlashSnapshot(*recorder_);
  std::array<LONG, 232> words = Words();
  const std::array<LONG, 232> given = words;
  char label[] = "BENCH 7";
  char text[18];
  std::memset(text, '#', sizeof text);
  char* result = text;
  LONG writeCount = -1;
  ASSERT_EQ(test_._InstallCalOrBatt(0, words.data(), Date(2027, 11, 29, 13, 45), 1, label,
                                    Date(2026, 7, 14, 10, 30, 15), 0, nullptr, &result, &writeCount),
            -1)
      << ::testing::PrintToString(messages());

  // The recording ends first; the recorder is reset last.
  const std::vector<int> codes = commandCodes();
  ASSERT_LT(IndexOf(codes, kEnd), IndexOf(codes, kFlush));
  EXPECT_LT(IndexOf(codes, kFlush), IndexOf(codes, kFlashRead));
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[codes.size() - 2], kResetHold);
  EXPECT_EQ(codes.back(), kResetRelease);
  EXPECT_FALSE(recorder_->recording());

  // Only P2's block changed, as one chain with its counts raised by one.
  const FlashSnapshot after = TakeFlashSnapshot(*recorder_);
  EXPECT_EQ(ChangedBlocks(before, after), std::vector<uint32_t>{kP2});
  EXPECT_EQ(writeCount, 2);
  const std::vector<uint8_t> page0 = recorder_->flashPage(kP2, 0);
  const uint8_t* head = page0.data() + kFlashPayloadOffset;
  EXPECT_EQ(std::vector<uint8_t>(head + 4, head + 8), (std::vector<uint8_t>{0x29, 0x11, 0x27, 0}));
  // The stamp: kind, 0, then the clock just set (its second may have moved on).
  EXPECT_EQ(head[8], 0);
  EXPECT_EQ(head[9], 0);
  EXPECT_EQ(std::vector<uint8_t>(head + 11, head + 16), (std::vector<uint8_t>{0x30, 0x10, 0x14, 0x07, 0x26}));
  EXPECT_EQ(std::vector<uint8_t>(page0.begin() + kPageDateStamp, page0.begin() + kPageDateStamp + 6),
            std::vector<uint8_t>(head + 10, head + 16));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head + 16), 16), std::string("BENCH 7") + std::string(9, '\0'));

  // The 17-byte result: the label and its terminator, nothing behind.
  EXPECT_STREQ(text, "BENCH 7");
  EXPECT_EQ(text[16], '\0');
  EXPECT_EQ(text[17], '#');
  // The words as installed: word 1 holds the date bytes.
  EXPECT_EQ(static_cast<uint32_t>(words[1]), 0x00271129u);

  std::array<LONG, 232> read;
  read.fill(-7);
  double date = 0;
  ASSERT_EQ(zvo_._CalibrationInformation(&date, read.data()), -1) << ::testing::PrintToString(messages());
  EXPECT_EQ(date, Date(2027, 11, 29));
  for (int i = 0; i < 232; ++i) EXPECT_EQ(read[i], HandedOut(i) ? given[i] : -7) << "word " << i;

  std::array<LONG, 10> values{};
  char t1[17], t2[13], t3[13], t4[13];
  char *p1 = t1, *p2 = t2, *p3 = t3, *p4 = t4;
  int connected = 0;
  double unitClock = 0, calibration = 0;
  ASSERT_EQ(zvo_._StatusAndID(&connected, &p1, &p2, &p3, &p4, &unitClock, &calibration, values.data()), -1)
      << ::testing::PrintToString(messages());
  EXPECT_EQ(calibration, Date(2027, 11, 29));
  EXPECT_GE(unitClock, Date(2026, 7, 14, 10, 30, 15));
}

TEST_F(CalibrationInstall, BatteryRecordLeavesTheCalibration) {
  std::array<LONG, 232> words = Words();
  ASSERT_EQ(test_._InstallCalOrBatt(0, words.data(), Date(2028, 2, 3), 1, nullptr, Clock(), 0, nullptr, nullptr, nullptr),
            -1)
      << ::testing::PrintToString(messages());
  double values[3] = {3.75, -0.5, 1e300};
  char label[] = "a label longer than sixteen";
  char text[17];
  char* result = text;
  ASSERT_EQ(test_._InstallCalOrBatt(1, nullptr, Date(2029, 4, 5), 1, label, Clock(), 3, values, &result, nullptr), -1)
      << ::testing::PrintToString(messages());
  EXPECT_EQ(std::string(text, 17), std::string("a label longer t") + '\0');
  const std::vector<uint8_t> page3 = recorder_->flashPage(kP2, 3);
  const uint8_t* battery = page3.data() + kFlashPayloadOffset;
  EXPECT_EQ(ReadLe32(battery), 3u);
  EXPECT_EQ(std::vector<uint8_t>(battery + 4, battery + 7), (std::vector<uint8_t>{0x05, 0x04, 0x29}));
  EXPECT_EQ(battery[8], 1) << "the stamp's kind";
  double stored[3];
  std::memcpy(stored, battery + 32, sizeof stored);
  EXPECT_EQ(std::vector<double>(stored, stored + 3), std::vector<double>(values, values + 3));

  std::array<LONG, 232> read{};
  double date = 0;
  ASSERT_EQ(zvo_._CalibrationInformation(&date, read.data()), -1);
  EXPECT_EQ(date, Date(2028, 2, 3));
  for (int i = 0; i < 232; ++i)
    if (HandedOut(i)) {
      EXPECT_EQ(read[i], words[i]) << "word " << i;
    }

  // And a new calibration leaves the battery record (pages 3-31).
  auto batteryPayloads = [this] {
    std::vector<uint8_t> bytes;
    for (uint32_t p = 3; p < kFlashPagesPerBlock; ++p) {
      const std::vector<uint8_t> page = recorder_->flashPage(kP2, p);
      bytes.insert(bytes.end(), page.begin() + kFlashPayloadOffset,
                   page.begin() + kFlashPayloadOffset + kFlashPayloadSize);
    }
    return bytes;
  };
  const std::vector<uint8_t> battery0 = batteryPayloads();
  ASSERT_EQ(test_._InstallCalOrBatt(0, words.data(), Date(2030, 6, 7), 1, nullptr, Clock(), 0, nullptr, nullptr, nullptr),
            -1)
      << ::testing::PrintToString(messages());
  EXPECT_EQ(batteryPayloads(), battery0);
}

TEST_F(CalibrationInstall, WriteCountsStopAtOneMillion) {
  struct Row {
    int32_t old;
    LONG expected;
  } rows[] = {{41, 42}, {999999, 1000000}, {1000000, 1000000}, {1048000, 1000000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.old);
    for (uint32_t p = 0; p < kFlashPagesPerBlock; ++p) {
      std::vector<uint8_t> page = recorder_->flashPage(kP2, p);
      AccessProtectedField516(1, row.old, page.data());
      recorder_->setFlashPage(kP2, p, page);
    }
    std::array<LONG, 232> words = Words();
    LONG writeCount = -1;
    ASSERT_EQ(test_._InstallCalOrBatt(0, words.data(), Date(2027, 1, 2), 1, nullptr, Clock(), 0, nullptr, nullptr,
                                      &writeCount),
              -1)
        << ::testing::PrintToString(messages());
    EXPECT_EQ(writeCount, row.expected);
    std::vector<uint8_t> last = recorder_->flashPage(kP2, 31);
    EXPECT_EQ(AccessProtectedField516(0, 0, last.data()), row.expected);
  }
}

TEST_F(CalibrationInstall, ARecordingThatDoesNotEndLeavesTheFlash) {
  ScopedTimeouts t(With(&ZvoTimeouts::endRecordingMs, 1000));
  recorder_->setRecordingBits(2);
  recorder_->setCommandObserver([this](const CommandRecord& c) {
    if (c.code == 1 && c.function == 3) recorder_->setRecordingBits(2);
  });
  const FlashSnapshot before = TakeFlashSnapshot(*recorder_);
  std::array<LONG, 232> words = Words();
  EXPECT_EQ(test_._InstallCalOrBatt(0, words.data(), Date(2027, 1, 2), 0, nullptr, 0, 0, nullptr, nullptr, nullptr),
            0);
  recorder_->setCommandObserver(nullptr);
  EXPECT_EQ(messages(), std::vector<std::string>{"Error: the recording did not end in the time allowed."});
  EXPECT_EQ(countCommands(kStatusRead), 4) << "1000 ms in polls of 250 ms";
  EXPECT_EQ(countCommands(kFlush), 0);
  EXPECT_EQ(TakeFlashSnapshot(*recorder_), before);
}

TEST_F(CalibrationInstall, RefusalsBeforeAnyCommand) {
  std::array<LONG, 232> words = Words();
  double values[1] = {1};
  struct Row {
    const char* name;
    int kind;
    LONG* words;
    double date;
    LONG count;
    double* values;
  } rows[] = {
      {"kind 2", 2, words.data(), Date(2027, 1, 2), 0, nullptr},
      {"no words", 0, nullptr, Date(2027, 1, 2), 0, nullptr},
      {"year 1999", 0, words.data(), Date(1999, 12, 31), 0, nullptr},
      {"year 2100", 0, words.data(), Date(2100, 1, 1), 0, nullptr},
      {"battery without values", 1, nullptr, Date(2027, 1, 2), 1, nullptr},
      {"too many battery values", 1, nullptr, Date(2027, 1, 2), 1795, values},
      {"negative battery count", 1, nullptr, Date(2027, 1, 2), -1, values},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    forget();
    EXPECT_EQ(test_._InstallCalOrBatt(row.kind, row.words, row.date, 0, nullptr, 0, row.count, row.values, nullptr,
                                      nullptr),
              0);
    EXPECT_TRUE(recorder_->commands().empty());
  }
}

}  // namespace
