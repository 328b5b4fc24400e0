// Initiation, status and identity, the clock, starting and ending a
// recording and the optional hardware, against builder-made recorders.
#include "tests/Driver_Code/services/ServicesFixture.h"

#include <array>
#include <cmath>

namespace {

using namespace zvotest;
using Services = ServicesTest;
using NotReady = RecorderCommandSet::NotReady;

// ---- Initiation -----------------------------------------------------------------

TEST_F(Services, InitiationEscalatesUntilTheRecorderIsReady) {
  // Without the boot code in boot memory, the poll after the reset runs to its limit of 80 reads.
  const std::vector<int> boot80(80, kBootRead);
  // The first list is taken by value, so boot80 stays unchanged for the next row.
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    NotReady mode;
    int answer;
    std::vector<int> commands;
    std::vector<std::string> messages;
  };
  // Each row goes one step further than the one before: a status read, a second read after the
  // resynchronisation, then reset, boot polling, release and a third read. Only the last row needs
  // the fourth read, and only it ends in a message.
  const Case cases[] = {
      {"ready", NotReady::No, -1, {kStatusRead}, {}},
      {"ready after the resynchronisation", NotReady::UntilAbortAndResync, -1, {kStatusRead, kStatusRead}, {}},
      {"ready after the reset",
       NotReady::UntilResetCycle,
       -1,
       join(join({kStatusRead, kStatusRead, kResetHold}, boot80), {kResetRelease, kStatusRead}),
       {}},
      {"never ready",
       NotReady::Forever,
       0,
       join(join({kStatusRead, kStatusRead, kResetHold}, boot80), {kResetRelease, kStatusRead, kStatusRead}),
       {"Error: Failed to iniate communications."}},
  };
  for (const Case& c : cases) {
    forget();
    recorder_->setNotReady(c.mode);
    EXPECT_EQ(zvo_._InitiateComm(), c.answer) << c.what;
    EXPECT_EQ(commandCodes(), c.commands) << c.what;
    EXPECT_EQ(messages(), c.messages) << c.what;
    int resyncs = 0;
    // The resynchronisation is a device control request and not a recorder command, so it is
    // missing from the command lists and is counted in the simulator's trace. It happens at most
    // once, even when the recorder stays not ready.
    for (const auto& e : sim_.trace())
      resyncs += e.kind == TraceEntry::Kind::IoControl && e.ioctl == IOCTL_ZVO_ABORT_AND_RESYNC ? 1 : 0;
    EXPECT_EQ(resyncs, c.mode == NotReady::No ? 0 : 1) << c.what;
  }
}

TEST_F(Services, BootPollingStopsAtTheFirstAnswerAndCountsAFailedPoll) {
  recorder_->setNotReady(NotReady::UntilResetCycle);
  // With 0x02 at the start of boot memory the first poll already succeeds, so one read replaces
  // the 80 of the test above.
  recorder_->setBootMemory(0, {0x02});
  EXPECT_EQ(zvo_._InitiateComm(), -1);
  EXPECT_EQ(countCommands(kBootRead), 1);

  // A poll that gets no answer counts as one more poll; the next one finds
  // the boot code.
  ZvoTimeouts t;
  // The silent poll has to run into its timeout, and a short one keeps the test quick.
  t.usbTransferMs = 100;
  ZvoSetTimeouts(t);
  forget();
  g_bErrorPopupsOn = 0;
  recorder_->setNotReady(NotReady::UntilResetCycle);
  recorder_->setCommandObserver([this](const CommandRecord& c) {
    if (c.code == 6 && c.function == 0xF0) recorder_->injectFault(RecorderCommandSet::Fault::Silence);
  });
  EXPECT_EQ(zvo_._InitiateComm(), -1);
  // The observer captures this fixture and would go on injecting faults into later boot reads, so
  // it is removed as soon as the call is over.
  recorder_->setCommandObserver(nullptr);
  EXPECT_EQ(countCommands(kBootRead), 2);
}

TEST_F(Services, InitiationReportsEachFailedStatusRead) {
  ZvoTimeouts t;
  t.usbTransferMs = 50;
  ZvoSetTimeouts(t);
  sim_.unplug(device_);
  // The removal is noticed with a delay. Calling earlier could still find the library believing it
  // is connected, and forget() must come after the wait to drop what the removal itself left
  // behind.
  ASSERT_TRUE(waitUntil([] { return CApi_ZvoHighLevel::m_StillConnected() == 0; }));
  forget();
  EXPECT_EQ(zvo_._InitiateComm(), 0);
  std::vector<std::string> mine;
  // Other layers may raise boxes of their own, so only those with this method's caption are
  // compared. Their order shows that a failed step does not end the escalation: every later step
  // is still tried and reported.
  for (const auto& box : standin::winman::messageBoxes())
    if (box.caption == "Api_ZvoHighLevel::_InitiateComm") mine.push_back(box.text);
  EXPECT_EQ(mine, (std::vector<std::string>{
                      "Error: Failed to acquire system status (step one).",
                      "Error: Failed to perform abort and resync (step two).",
                      "Error: Failed to acquire system status (step two).",
                      "Error: Failed to apply reset (step three).",
                      "Error: Failed to release reset (step three).",
                      "Error: Failed to acquire system status (step three).",
                      "Error: Failed to acquire system status (step four).",
                      "Error: Failed to iniate communications.",
                  }));
}

// ---- Status and identity --------------------------------------------------------

struct StatusCall {
  // Room for 16 characters in the first text and 12 in the others, each with its terminating zero.
  char t1[17] = {}, t2[13] = {}, t3[13] = {}, t4[13] = {};
  // These point into the object itself, so a copied StatusCall would still write into the
  // original's buffers.
  char *p1 = t1, *p2 = t2, *p3 = t3, *p4 = t4;
  // The starting values here and the -99 below are ones a successful call does not give in these
  // tests, which makes an untouched output recognisable.
  int connected = 7;
  double clock = -5, calibration = -5;
  std::array<LONG, 10> values{};
  int operator()(CApi_ZvoHighLevel& zvo) {
    values.fill(-99);
    return zvo._StatusAndID(&connected, &p1, &p2, &p3, &p4, &clock, &calibration, values.data());
  }
};

// COleDateTime counts days from 1899-12-30 with the time as the fraction, so noon on 1899-12-31 is
// 1.5.
double Date(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return COleDateTime(y, mo, d, h, mi, s).m_dt; }

TEST_F(Services, StatusAndIdentityOnEachFlashSize) {
  struct Size {
    uint8_t code;
    LONG blocks;
  };
  for (const Size s : {Size{0x27, 256}, Size{0x73, 1024}, Size{0x79, 8192}}) {
    SCOPED_TRACE(s.blocks);
    FlashLayout l;
    l.deviceCode = s.code;
    l.unitType = 0x0203;
    // One text is a character too long for its 16 and gets cut, one fills its 12 exactly, one is
    // shorter and one is empty.
    l.texts = {"ABCDEFGHIJKLMNOPQ", "twelve chars", "short", ""};
    l.level = 101;
    // Only bit 2 is set. It comes out as 1 in values[3], while values[2], which reports the
    // flushing bit 3, stays 0.
    l.status = 0x04;
    l.calibrationPageDate = {0x28, 0x02, 0x24};
    l.allocation.maxSignal = 300;
    l.allocation.signalRecorded = 7;
    l.allocation.maxTimer = 40;
    l.allocation.timerRecorded = 3;
    build(l);
    // The bytes are BCD in the order second, minute, hour, weekday, day, month, two-digit year,
    // here 2029-08-15 12:34:56.
    recorder_->setClockBcd({0x56, 0x34, 0x12, 0x05, 0x15, 0x08, 0x29});
    StatusCall call;
    ASSERT_EQ(call(zvo_), -1) << ::testing::PrintToString(messages());
    EXPECT_EQ(call.connected, -1);
    EXPECT_STREQ(call.t1, "ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(call.t2, "twelve chars");
    EXPECT_STREQ(call.t3, "short");
    EXPECT_STREQ(call.t4, "");
    EXPECT_EQ(call.values, (std::array<LONG, 10>{0x0203, 0, 0, 1, 102, 300, 7, 40, 3, s.blocks}));
    EXPECT_EQ(call.calibration, Date(2024, 2, 28));
    // The time of day is a sum of binary fractions, so it is compared within 1e-9 days, under a
    // tenth of a millisecond.
    EXPECT_NEAR(call.clock, Date(2029, 8, 15, 12, 34, 56), 1e-9);
    EXPECT_EQ(countCommands(0x0104), 0) << "nothing recording: no flush";
    EXPECT_TRUE(messages().empty());
  }
}

TEST_F(Services, StatusOfAnUnknownDeviceCode) {
  FlashLayout l;
  l.deviceCode = 0x55;
  build(l);
  StatusCall call;
  // An unknown code does not fail the call: the block count becomes 0 and a message tells of the
  // code.
  EXPECT_EQ(call(zvo_), -1);
  EXPECT_EQ(call.values[9], 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"Unknown DeviceCode: 0x55."});
  EXPECT_EQ(standin::winman::messageBoxes()[0].caption, "Api_ZvoHighLevel::m_RetrieveUnitIdInfo");
}

TEST_F(Services, StatusExchangesTheRecordingBitsAndFlushes) {
  struct Case {
    uint16_t unitType;
    uint8_t bits;
    int flushingAnswers;
    LONG reported;
    bool flush;
  };
  // The two recording bits change places in the report: 1 is reported as 2, 2 as 1, and 3 stays 3.
  // A flush is sent while something is recording, except on types 8 and 9 when both bits are set;
  // type 2 flushes in that case too.
  const Case cases[] = {
      {2, 1, 0, 2, true}, {2, 2, 3, 1, true}, {2, 3, 1, 3, true}, {8, 3, 2, 3, false},
      {9, 3, 0, 3, false}, {8, 1, 2, 2, true}, {9, 2, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.unitType << " bits " << int(c.bits));
    FlashLayout l;
    l.unitType = c.unitType;
    build(l);
    recorder_->setRecordingBits(c.bits);
    recorder_->setFlushReads(c.flushingAnswers);
    StatusCall call;
    ASSERT_EQ(call(zvo_), -1) << ::testing::PrintToString(messages());
    EXPECT_EQ(call.values[1], c.reported);
    EXPECT_EQ(countCommands(0x0104), c.flush ? 1 : 0);
    // The first status read, then k + 1 reads for k flushing answers.
    EXPECT_EQ(countCommands(kStatusRead), c.flush ? 1 + c.flushingAnswers + 1 : 1);
  }
}

TEST_F(Services, StatusReportsTheStatusAsItStandsAfterTheFlush) {
  // A flush already under way when the call comes: the first status read
  // shows bit 3, the reads after the call's own flush end with it clear.
  recorder_->setRecordingBits(1);
  recorder_->setFlushReads(2);
  LONG returned = 0;
  ASSERT_TRUE(g_pZvoBusControl->SystemControl(0x04, 0, 0, nullptr, &returned));
  // Drops the flush sent directly above, so the single 0x0104 counted below is the call's own.
  forget();
  StatusCall call;
  ASSERT_EQ(call(zvo_), -1) << ::testing::PrintToString(messages());
  EXPECT_EQ(countCommands(0x0104), 1);
  EXPECT_EQ(call.values[1], 2);
  EXPECT_EQ(call.values[2], 0) << "the flushing bit of the last status read";
}

TEST_F(Services, StatusGivesUpOnAFlushThatNeverEnds) {
  ZvoTimeouts t;
  t.usbTransferMs = 1000;  // four polls of the shipped interval
  ZvoSetTimeouts(t);
  recorder_->setRecordingBits(1);
  recorder_->setFlushReads(-1);
  StatusCall call;
  EXPECT_EQ(call(zvo_), 0);
  // The limit follows the transfer timeout at one poll per 250 ms: 1000 ms allow 4 polls here, and
  // 500 ms allow 2 in StartAndStop. The extra read is the one before the flush.
  EXPECT_EQ(countCommands(kStatusRead), 1 + 4);
  EXPECT_EQ(messages(), std::vector<std::string>{"Error: the recorder was still flushing after 4 status reads."});
  EXPECT_EQ(ZvoFlushPollLimit(), 4u);
  ZvoSetTimeouts(ZvoTimeouts{});
  EXPECT_EQ(ZvoFlushPollLimit(), 40u);
}

TEST_F(Services, StatusLevelAndCalibrationDateRules) {
  struct Case {
    uint8_t level;
    LONG reported;
    std::array<uint8_t, 3> date;  // BCD day, month, year
    double expected;
  };
  // Levels up to 100 are reported as they are, and each step above counts double: 101 gives 100 +
  // 2 * 1 = 102 and 255 gives 100 + 2 * 155 = 410. A date that does not exist falls back to
  // 2000-01-01 without failing the call.
  const Case cases[] = {
      {100, 100, {0x30, 0x12, 0x99}, Date(2099, 12, 30)},
      {101, 102, {0x31, 0x01, 0x20}, Date(2000, 1, 1)},
      {255, 410, {0x01, 0x13, 0x20}, Date(2000, 1, 1)},
      {0, 0, {0x00, 0x00, 0x00}, Date(2000, 1, 1)},
      {50, 50, {0x1A, 0x05, 0x20}, Date(2000, 1, 1)},  // a bad nibble makes the byte 0
      {7, 7, {0x29, 0x02, 0x21}, Date(2000, 1, 1)},    // a day February 2021 does not have
  };
  for (const Case& c : cases) {
    FlashLayout l;
    l.level = c.level;
    l.calibrationPageDate = c.date;
    build(l);
    StatusCall call;
    ASSERT_EQ(call(zvo_), -1);
    EXPECT_EQ(call.values[4], c.reported) << int(c.level);
    EXPECT_EQ(call.calibration, c.expected) << int(c.date[0]) << " " << int(c.date[1]);
  }
}

TEST_F(Services, StatusOfAnIdentityUnitReadsTheBlockAfterP3) {
  FlashLayout l;
  l.unitType = 9;
  l.allocation.maxSignal = 100;
  l.allocation.maxTimer = 5120;
  build(l);
  StatusCall call;
  ASSERT_EQ(call(zvo_), -1) << ::testing::PrintToString(messages());
  EXPECT_EQ(call.values[5], 100);
  EXPECT_EQ(call.values[7], 5120);
  EXPECT_EQ(countCommands(kFlashRead), 2) << "P2's block and P3's next block";
}

TEST_F(Services, StatusInADamagedAllocationBlockGoesOnWithoutFalseReports) {
  FlashBuilder::Spoil(*recorder_, 5, 12);
  // A damaged block is tolerated here: the call must succeed and stay silent, and the values it
  // gives are not looked at.
  StatusCall call;
  EXPECT_EQ(call(zvo_), -1);
  EXPECT_TRUE(messages().empty()) << ::testing::PrintToString(messages());
}

TEST_F(Services, StatusFailsWhereP3sChainEndsEvenInADamagedBlock) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    build(FlashLayout{});
    if (damaged) FlashBuilder::Spoil(*recorder_, 4, 25);
    // With block 4 as the end of the chain, the allocation record cannot be reached. The call must
    // then fail with one message and leave the values alone, whether or not the block is also
    // spoiled.
    FlashBuilder::SetNextLink(*recorder_, 4, 10, kFlashNoLink, true);
    StatusCall call;
    EXPECT_EQ(call(zvo_), 0);
    EXPECT_EQ(call.values[5], -99) << "no values from a page short of the allocation record";
    EXPECT_EQ(messages().size(), 1u) << ::testing::PrintToString(messages());
  }
}

TEST_F(Services, StatusWithNothingSelectedAnswersNotConnected) {
  sim_.unplug(device_);
  ASSERT_TRUE(waitUntil([] { return CApi_ZvoHighLevel::m_StillConnected() == 0; }));
  forget();
  StatusCall call;
  // Having no recorder is a valid answer rather than a failure: the call returns -1, sets
  // connected to 0 and writes no values.
  EXPECT_EQ(call(zvo_), -1);
  EXPECT_EQ(call.connected, 0);
  EXPECT_EQ(call.values[0], -99);
  EXPECT_TRUE(recorder_->commands().empty());
}

TEST_F(Services, StatusRefusesNullPointersWithoutACommand) {
  StatusCall call;
  // The texts are passed as pointers to pointers, so a valid outer pointer to a null inner one has
  // to be refused as well.
  char* none = nullptr;
  EXPECT_EQ(zvo_._StatusAndID(nullptr, &call.p1, &call.p2, &call.p3, &call.p4, &call.clock, &call.calibration,
                              call.values.data()),
            0);
  EXPECT_EQ(zvo_._StatusAndID(&call.connected, &call.p1, &none, &call.p3, &call.p4, &call.clock, &call.calibration,
                              call.values.data()),
            0);
  EXPECT_EQ(zvo_._StatusAndID(&call.connected, &call.p1, &call.p2, &call.p3, &call.p4, &call.clock,
                              &call.calibration, nullptr),
            0);
  EXPECT_TRUE(recorder_->commands().empty());
}

TEST_F(Services, StatusFailsWhenTheCalibrationBlockCannotBeRead) {
  g_bErrorPopupsOn = 0;
  recorder_->setCommandObserver([this](const CommandRecord& c) {
    if (c.code == 1 && c.function == 0x07) recorder_->injectFault(RecorderCommandSet::Fault::Truncate, 10);
  });
  ZvoTimeouts t;
  t.usbTransferMs = 100;
  ZvoSetTimeouts(t);
  StatusCall call;
  EXPECT_EQ(call(zvo_), 0) << "a short block read fails the call";
  recorder_->setCommandObserver(nullptr);
  // The connection flag is already written when the block read fails, so a caller can see it set
  // although the call answers 0.
  EXPECT_EQ(call.connected, -1);
}

// ---- Clock -------------------------------------------------------------------

TEST_F(Services, ClockReadAndWrite) {
  double date = Date(2031, 3, 9, 22, 7, 1);  // a Sunday
  EXPECT_EQ(zvo_._UnitClock(1, &date), -1);
  // The fourth byte is the weekday with Sunday as 1; the year 2031 is kept as its last two digits,
  // 0x31.
  EXPECT_EQ(recorder_->clockBcd(), (std::array<uint8_t, 7>{0x01, 0x07, 0x22, 0x01, 0x09, 0x03, 0x31}));
  double back = 0;
  EXPECT_EQ(zvo_._UnitClock(0, &back), -1);
  EXPECT_NEAR(back, date, 1e-9);

  forget();
  // The clock takes the years 2000 to 2099. The first two dates lie just outside, one second early
  // and one midnight late, and 3e6 is past the last day COleDateTime can hold, 9999-12-31 or day
  // 2958465.
  for (double bad : {Date(1999, 12, 31, 23, 59, 59), Date(2100, 1, 1), 3e6}) {
    EXPECT_EQ(zvo_._UnitClock(1, &bad), 0);
  }
  EXPECT_TRUE(recorder_->commands().empty());
  EXPECT_EQ(messages().size(), 3u);
  EXPECT_EQ(zvo_._UnitClock(1, nullptr), 0);
  EXPECT_EQ(zvo_._UnitClock(0, nullptr), 0);
  EXPECT_TRUE(recorder_->commands().empty());

  // A reading that names no time gives the invalid date's value.
  recorder_->setClockBcd({0x00, 0x00, 0x00, 0x01, 0x31, 0x13, 0x26});
  back = -1;
  EXPECT_EQ(zvo_._UnitClock(0, &back), -1);
  // The call still answers -1, so 0.0 is the caller's only sign of an unusable clock. The
  // calibration date differs: it falls back to 2000-01-01.
  EXPECT_EQ(back, 0.0);
}

// ---- Start, stop, end of session, optional hardware -------------------------------

TEST_F(Services, StartAndStop) {
  EXPECT_EQ(zvo_._StartStop(1, 1), -1);
  EXPECT_EQ(zvo_._StartStop(1, 0), -1);
  // The second argument picks the start command, 0x0101 for 1 and 0x0100 for 0 in the reverse
  // order of the codes, and a start reads no status first.
  EXPECT_EQ(commandCodes(), (std::vector<int>{0x0100, 0x0101}));

  // Stopping a recording: end with flush, then status reads until the flush
  // is over (k + 1 reads for k flushing answers).
  forget();
  recorder_->setFlushReads(2);
  EXPECT_EQ(zvo_._StartStop(0, 0), -1);
  EXPECT_EQ(commandCodes(), (std::vector<int>{kStatusRead, 0x0102, kStatusRead, kStatusRead, kStatusRead}));
  EXPECT_FALSE(recorder_->recording());

  forget();
  // With 1 as the second argument the stop sends 0x0103 instead of 0x0102 and does not wait for a
  // flush.
  EXPECT_EQ(zvo_._StartStop(0, 1), -1);
  EXPECT_EQ(commandCodes(), (std::vector<int>{kStatusRead, 0x0103}));

  ZvoTimeouts t;
  t.usbTransferMs = 500;
  ZvoSetTimeouts(t);
  forget();
  // The stops above ended the recording, so it is switched on again for the stop whose flush does
  // not finish.
  recorder_->setRecordingBits(2);
  recorder_->setFlushReads(-1);
  EXPECT_EQ(zvo_._StartStop(0, 0), 0);
  EXPECT_EQ(countCommands(kStatusRead), 1 + 2);
  EXPECT_EQ(messages(), std::vector<std::string>{"Error: the recorder was still flushing after 2 status reads."});
}

TEST_F(Services, EndSessionCodes) {
  struct Case {
    LONG code;
    int answer;
    std::vector<int> commands;
  };
  // Codes 1 and 2 send the same commands as the two starts in StartAndStop, and 3 succeeds without
  // sending anything. Codes outside 0 to 3 are refused with one message and no command.
  const Case cases[] = {{0, -1, {0x010B}}, {1, -1, {0x0100}}, {2, -1, {0x0101}},
                        {3, -1, {}},       {4, 0, {}},         {-1, 0, {}}};
  for (const Case& c : cases) {
    forget();
    EXPECT_EQ(zvo_._EndSession(c.code), c.answer) << c.code;
    EXPECT_EQ(commandCodes(), c.commands) << c.code;
    EXPECT_EQ(messages().size(), c.answer == 0 ? 1u : 0u) << c.code;
  }
}

TEST_F(Services, OptionalHardwareBits) {
  recorder_->setOptionalHardware(0x81);
  // The method fills eight flags; the ninth element is a guard that must keep its -7.
  std::array<LONG, 9> flags;
  flags.fill(-7);
  EXPECT_EQ(zvo_._OptionalHardware(flags.data()), -1);
  EXPECT_EQ(flags, (std::array<LONG, 9>{1, 0, 0, 0, 0, 0, 0, 1, -7}));
  recorder_->setOptionalHardware(0x5A);
  EXPECT_EQ(zvo_._OptionalHardware(flags.data()), -1);
  // Element i holds bit i: 0x5A has bits 1, 3, 4 and 6 set. Elements 0 and 7 were 1 after the
  // first call, so this also shows that clear bits are written as 0.
  EXPECT_EQ(flags, (std::array<LONG, 9>{0, 1, 0, 1, 1, 0, 1, 0, -7}));
  forget();
  EXPECT_EQ(zvo_._OptionalHardware(nullptr), 0);
  EXPECT_TRUE(recorder_->commands().empty());
}

}  // namespace
