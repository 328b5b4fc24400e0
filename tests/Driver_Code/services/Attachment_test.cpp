// Changing the user attachment and the allocation for its updates, against
// builder-made recorders.
#include "Driver_Code/services/FlashRecords.h"
#include "tests/Driver_Code/services/RecorderFreeGTest.h"
#include "tests/Driver_Code/services/ServicesFixture.h"
#include "tests/support/recorder/FlashDiff.h"

namespace {

using namespace zvotest;
using B = FlashMapBlocks;

class Attachment : public ServicesTest {
 protected:
  void TearDown() override {
    g_lUserUpdateAllocation = 0x100000;
    ServicesTest::TearDown();
  }
  // A 1024-block unit whose setup record allots `userBlocks` user-data
  // blocks beyond a small old attachment.
  void layout(uint32_t userBlocks, std::vector<uint32_t> bad = {}) {
    FlashLayout l;
    l.deviceCode = 0x73;
    l.userData = Pattern(700, 9);
    l.userBlocks = userBlocks;
    l.badBlocks = std::move(bad);
    l.setup.maxSignal = 77;
    build(l);
  }
  static FlashBytes Pattern(size_t n, int salt) {
    FlashBytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + salt);
    return b;
  }
  FlashBytes retrieve() {
    LONG length = 0x7FFFFFFF, returned = -1;
    std::vector<unsigned char> out(2u << 20);
    EXPECT_EQ(zvo_._RetrieveUserAttachment(0, &length, &returned, out.data()), -1);
    EXPECT_EQ(returned, length);
    out.resize(static_cast<size_t>(std::max<LONG>(returned, 0)));
    return out;
  }
};

TEST_F(Attachment, WrittenThenReadBack) {
  for (LONG n : {0, 1, 492, 493, 11900, 11901, 27773, 1 << 20}) {
    SCOPED_TRACE(n);
    layout(70, {30});
    const FlashSnapshot before = TakeFlashSnapshot(*recorder_);
    FlashBytes data = Pattern(static_cast<size_t>(n), 1);
    LONG result = -1;
    ASSERT_EQ(zvo_._ChangeUserAttachment(n, data.data(), &result), -1) << ::testing::PrintToString(messages());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(retrieve(), data);

    // The chain: the old setup record with its size words renewed, then the
    // new length and data, over the record's blocks in order.
    FlashBytes record = builder_->attachmentRecord();
    record.resize(3968);
    PutLe32(record, 0, static_cast<uint32_t>((CalcExtraUserBlocks(n) + 1) * 15872));
    PutLe32(record, 3968, static_cast<uint32_t>(n));
    record.insert(record.end(), data.begin(), data.end());
    const size_t used = (record.size() + 15871) / 15872;
    std::vector<uint32_t> blocks = builder_->attachmentBlocks();
    blocks.resize(used);
    const FlashSnapshot after = TakeFlashSnapshot(*recorder_);
    EXPECT_EQ(ChangedBlocks(before, after), blocks);
    const auto faults = CheckWrittenChain(before, after, blocks, kRecordUserAttachment, record, kFlashNoLink);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    EXPECT_EQ(recorder_->systemFunctionCount(3), 0);  // idle: neither stopped
    EXPECT_EQ(recorder_->systemFunctionCount(1), 0);  // nor restarted
  }
}

TEST_F(Attachment, TooFewFreeBlocksChangesNothing) {
  layout(3);  // four blocks in all
  const FlashSnapshot before = TakeFlashSnapshot(*recorder_);
  const LONG fits = 4 * 15872 - 3972;
  FlashBytes data = Pattern(static_cast<size_t>(fits) + 1, 2);
  LONG result = -1;
  EXPECT_EQ(zvo_._ChangeUserAttachment(fits + 1, data.data(), &result), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(TakeFlashSnapshot(*recorder_), before);
  EXPECT_EQ(zvo_._ChangeUserAttachment(fits, data.data(), &result), -1);
  EXPECT_EQ(result, 0);
  data.resize(static_cast<size_t>(fits));
  EXPECT_EQ(retrieve(), data);
}

// A user-data block that went bad since the setup is neither counted nor
// written: the record skips it.
TEST_F(Attachment, SkipsABlockGoneBad) {
  layout(3);  // blocks 23-26
  ASSERT_EQ(builder_->attachmentBlocks(), (std::vector<uint32_t>{23, 24, 25, 26}));
  FlashBytes table = recorder_->flashPage(B::kStatusTable, 0);
  table[16 + 4 + 25] = 0xFF;
  StorePageEcc(table.data());
  recorder_->setFlashPage(B::kStatusTable, 0, table);
  const LONG fits = 3 * 15872 - 3972;
  FlashBytes data = Pattern(static_cast<size_t>(fits) + 1, 6);
  LONG result = -1;
  EXPECT_EQ(zvo_._ChangeUserAttachment(fits + 1, data.data(), &result), 0);
  EXPECT_EQ(result, 1);
  const FlashSnapshot before = TakeFlashSnapshot(*recorder_);
  data.resize(static_cast<size_t>(fits));
  ASSERT_EQ(zvo_._ChangeUserAttachment(fits, data.data(), &result), -1);
  EXPECT_EQ(ChangedBlocks(before, TakeFlashSnapshot(*recorder_)), (std::vector<uint32_t>{23, 24, 26}));
  EXPECT_EQ(retrieve(), data);
}

TEST_F(Attachment, RecordingIsStoppedAndRestarted) {
  layout(2);
  recorder_->setRecordingBits(1);
  FlashBytes data = Pattern(5000, 3);
  LONG result = -1;
  ASSERT_EQ(zvo_._ChangeUserAttachment(5000, data.data(), &result), -1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(recorder_->systemFunctionCount(3), 1);
  EXPECT_EQ(recorder_->systemFunctionCount(1), 1);
  EXPECT_TRUE(recorder_->recording());
  // The stop comes before the first flash command, the restart after the last.
  const auto codes = commandCodes();
  const auto stop = std::find(codes.begin(), codes.end(), 0x0103);
  const auto firstFlash = std::find_if(codes.begin(), codes.end(), [](int c) { return c >> 8 == 7; });
  EXPECT_LT(stop, firstFlash);
  EXPECT_EQ(codes.back(), 0x0101);

  // A failed change restarts the recording all the same.
  forget();
  LONG result2 = -1;
  FlashBytes big = Pattern(4 * 15872, 4);
  EXPECT_EQ(zvo_._ChangeUserAttachment(static_cast<LONG>(big.size()), big.data(), &result2), 0);
  EXPECT_EQ(result2, 1);
  EXPECT_TRUE(recorder_->recording());
  EXPECT_EQ(commandCodes().back(), 0x0101);
}

TEST_F(Attachment, FailureCodes) {
  FlashBytes data = Pattern(100, 5);
  LONG result = -1;
  // The identity now names an 8192-block flash: the allocation's count differs.
  layout(2);
  FlashLayout l = builder_->layout();
  l.deviceCode = 0x79;
  recorder_->setSystemRecord(6, BuildIdentityRecord(l));
  EXPECT_EQ(zvo_._ChangeUserAttachment(100, data.data(), &result), 0);
  EXPECT_EQ(result, 2);
  // A damaged header record.
  layout(2);
  FlashBuilder::Spoil(*recorder_, B::kSetup, 0);
  EXPECT_EQ(zvo_._ChangeUserAttachment(100, data.data(), &result), 0);
  EXPECT_EQ(result, 2);
  // A damaged status table.
  layout(2);
  FlashBuilder::Spoil(*recorder_, B::kStatusTable, 1);
  EXPECT_EQ(zvo_._ChangeUserAttachment(100, data.data(), &result), 0);
  EXPECT_EQ(result, 2);

  // The write fails: code 3; the restart fails: code 4 (the data are written).
  auto failNthWrite = [&](bool last) {
    layout(2);
    recorder_->setRecordingBits(1);
    sim_.clearTrace();
    LONG r = -1;
    EXPECT_EQ(zvo_._ChangeUserAttachment(100, data.data(), &r), -1);
    int writes = 0;
    for (const auto& t : sim_.trace()) writes += t.kind == TraceEntry::Kind::Write ? 1 : 0;
    layout(2);
    recorder_->setRecordingBits(1);
    FaultRule rule;
    rule.kind = TraceEntry::Kind::Write;
    rule.after = last ? writes - 1 : 1;  // the stop, then the first buffer write
    sim_.addFault(rule);
    EXPECT_EQ(zvo_._ChangeUserAttachment(100, data.data(), &r), 0);
    sim_.clearFaults();
    return r;
  };
  EXPECT_EQ(failNthWrite(false), 3);
  EXPECT_TRUE(recorder_->recording());
  EXPECT_EQ(failNthWrite(true), 4);
  EXPECT_EQ(retrieve(), data);

  // Refused before any command.
  forget();
  EXPECT_EQ(zvo_._ChangeUserAttachment(1, nullptr, &result), 0);
  EXPECT_EQ(zvo_._ChangeUserAttachment(1, data.data(), nullptr), 0);
  EXPECT_TRUE(recorder_->commands().empty());
  // A negative count writes an empty attachment.
  EXPECT_EQ(zvo_._ChangeUserAttachment(-5, nullptr, &result), -1);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(retrieve().empty());
}

// The steps the Windows build is held to as well.
TEST_F(Attachment, AllocationForUserUpdates) {
  recorderfree::Results r = GTestResults();
  recorderfree::checkUserUpdateAllocation(MemberExports(zvo_), r);
  EXPECT_EQ(g_lUserUpdateAllocation, 0x100000);
  EXPECT_TRUE(recorder_->commands().empty());
}

}  // namespace
